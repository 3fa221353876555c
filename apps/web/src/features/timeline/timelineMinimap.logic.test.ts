import { describe, expect, it } from "vitest";
import { message } from "./activity/testActivities.ts";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import {
  deriveTimelineMinimapItems,
  resolveFinalAssistantTextForTurn,
  resolveTimelineMinimapHasPersistentGutter,
  resolveTimelineMinimapHeightStyle,
  resolveTimelineMinimapHitStripWidth,
  resolveTimelineMinimapIndexFromPointer,
  resolveTimelineMinimapTopPercent,
  sampleTimelineMinimapTicks,
  timelineMinimapItemsInView,
  type TimelineMinimapItem,
} from "./timelineMinimap.logic.ts";

const plain = (items: ReadonlyArray<TimelineMinimapItem>) => items.map(({ id, rowIndex, userText }) => ({ id, rowIndex, userText }));
const row = (id: string, role: "user" | "assistant", text: string): MessagesTimelineRow =>
  ({ kind: "message", id, createdAt: "", message: message(id, role, 0, { text }) }) as MessagesTimelineRow;

describe("timeline minimap", () => {
  it("makes one item per user message with collapsed text, and finds the turn's final reply", () => {
    const rows = [row("u1", "user", "  fix\n the   build "), row("a1", "assistant", "first"), row("a2", "assistant", "last"), row("u2", "user", " ")];
    expect(plain(deriveTimelineMinimapItems(rows))).toEqual([
      { id: "u1", rowIndex: 0, userText: "fix the build" },
      { id: "u2", rowIndex: 3, userText: null },
    ]);
    expect(resolveFinalAssistantTextForTurn(rows, 0)).toBe("last");
    expect(resolveFinalAssistantTextForTurn(rows, 3)).toBeNull();
  });

  it("gives 11 items an 80 px rail with the sixth tick at 50%", () => {
    expect(resolveTimelineMinimapHeightStyle(11)).toBe("min(80px, calc(100vh - 18rem))");
    expect(resolveTimelineMinimapTopPercent(5, 11)).toBe(50);
    expect(resolveTimelineMinimapTopPercent(0, 1)).toBe(0);
  });

  it.each([
    [800, 4, false],
    [900, 40, true],
    [700, 0, false],
  ])("at %d px the strip is %d px wide (persistent: %s)", (width, strip, persistent) => {
    expect(resolveTimelineMinimapHitStripWidth(width)).toBe(strip);
    expect(resolveTimelineMinimapHasPersistentGutter(width)).toBe(persistent);
  });

  it("maps a pointer to the nearest item", () => {
    expect(resolveTimelineMinimapIndexFromPointer({ itemCount: 11, railTop: 100, railHeight: 80, pointerY: 142 })).toBe(5);
    expect(resolveTimelineMinimapIndexFromPointer({ itemCount: 11, railTop: 100, railHeight: 80, pointerY: 500 })).toBe(10);
    expect(resolveTimelineMinimapIndexFromPointer({ itemCount: 3, railTop: 0, railHeight: 0, pointerY: 5 })).toBeNull();
  });

  it("keeps the previous items while user rows stay put, and rebuilds from the first change", () => {
    const rows = [row("u1", "user", "a"), row("a1", "assistant", "x"), row("u2", "user", "b")];
    const first = deriveTimelineMinimapItems(rows);
    expect(deriveTimelineMinimapItems([rows[0]!, row("a1", "assistant", "x, streamed further"), rows[2]!], first)).toBe(first);
    const moved = deriveTimelineMinimapItems([rows[0]!, row("a0", "assistant", "z"), ...rows.slice(1)], first);
    expect(plain(moved)).toEqual(plain([first[0]!, { id: "u2", rowIndex: 3, userText: "b" }]));
    expect(moved[0]).toBe(first[0]);
    expect(deriveTimelineMinimapItems(rows.slice(0, 2), first)).toEqual([first[0]]);
    // told the rows its items came from, it gives the same answers looking only past the rows that are those objects
    const streamed = [rows[0]!, row("a1", "assistant", "x, streamed further"), rows[2]!];
    expect(deriveTimelineMinimapItems(streamed, first, rows)).toBe(first);
    const movedAfterKept = deriveTimelineMinimapItems([rows[0]!, row("a0", "assistant", "z"), ...rows.slice(1)], first, rows);
    expect(plain(movedAfterKept)).toEqual(plain(moved));
    expect(movedAfterKept[0]).toBe(first[0]);
    expect(deriveTimelineMinimapItems(rows.slice(0, 2), first, rows)).toEqual([first[0]]);
    expect(plain(deriveTimelineMinimapItems([row("u0", "user", "new first"), ...rows], first, rows))).toEqual(
      plain(deriveTimelineMinimapItems([row("u0", "user", "new first"), ...rows], first)),
    );
  });

  it("finds the items whose rows overlap the viewport", () => {
    const items = Array.from({ length: 50 }, (_, i) => ({ id: `u${i}`, rowIndex: i, userText: null }));
    expect(timelineMinimapItemsInView(items, (i) => i * 100, () => 100, 1050, 1350)).toEqual(["u10", "u11", "u12", "u13"]);
  });

  it("draws every tick up to the limit and an even sample keeping both ends beyond it", () => {
    const items = Array.from({ length: 5000 }, (_, i) => ({ id: `u${i}`, rowIndex: i * 3, userText: null }));
    expect(sampleTimelineMinimapTicks(items.slice(0, 400))).toHaveLength(400);
    const sample = sampleTimelineMinimapTicks(items);
    expect(sample).toHaveLength(400);
    expect(sample[0]!.index).toBe(0);
    expect(sample.at(-1)!.index).toBe(4999);
    expect(sample.every((tick) => tick.item === items[tick.index])).toBe(true);
  });
});
