import { describe, expect, it } from "vitest";
import {
  clampDrawerHeight,
  resolveActiveGroupIndex,
  resolveTerminalGroups,
  terminalActionLabels,
} from "./ThreadTerminalDrawer.logic.ts";

describe("drawer layout", () => {
  it.each([
    { height: 5000, window: 900, shown: 675 },
    { height: Number.NaN, window: 900, shown: 280 },
    { height: 100, window: 900, shown: 180 },
    { height: 333.6, window: 900, shown: 334 },
    { height: 400, window: 200, shown: 180 },
    { height: 400, window: null, shown: 280 },
  ])("shows a stored height of $height on a $window px window as $shown", ({ height, window, shown }) => {
    expect(clampDrawerHeight(height, window)).toBe(shown);
  });

  it("resolves duplicate stored group ids to g and g-2, and orders groups by their terminals' first position", () => {
    expect(
      resolveTerminalGroups(
        ["term-1", "term-2", "term-3"],
        [
          { id: "g", terminalIds: ["term-1", "term-2"] },
          { id: "g", terminalIds: ["term-2", "term-3"] },
        ],
      ),
    ).toEqual([
      { id: "g", terminalIds: ["term-1", "term-2"] },
      { id: "g-2", terminalIds: ["term-3"] },
    ]);
    expect(
      resolveTerminalGroups(
        ["term-1", "term-2", "term-3"],
        [
          { id: " ", terminalIds: ["term-3", "term-9", "term-3"], splitDirection: "vertical" },
          { id: "group-term-2", terminalIds: ["term-1"] },
        ],
      ),
    ).toEqual([
      { id: "group-term-2", terminalIds: ["term-1"] },
      { id: "group-term-2-2", terminalIds: ["term-2"] },
      { id: "group-term-3", terminalIds: ["term-3"], splitDirection: "vertical" },
    ]);
    expect(resolveTerminalGroups([], [{ id: "g", terminalIds: ["term-1"] }])).toEqual([]);
  });

  it("finds the active group by id, then by its active terminal, then the first", () => {
    const groups = [
      { id: "a", terminalIds: ["term-1"] },
      { id: "b", terminalIds: ["term-2"] },
    ];
    expect(resolveActiveGroupIndex(groups, "b", "term-1")).toBe(1);
    expect(resolveActiveGroupIndex(groups, "gone", "term-2")).toBe(1);
    expect(resolveActiveGroupIndex(groups, "gone", "term-9")).toBe(0);
  });

  it("labels the actions with their shortcuts, and both splits with the limit note at four", () => {
    const shortcuts = { splitShortcutLabel: "Ctrl+D", splitVerticalShortcutLabel: "Ctrl+Shift+D", newShortcutLabel: "Ctrl+N", closeShortcutLabel: null };
    expect(terminalActionLabels({ splitLimitReached: false, ...shortcuts })).toEqual({
      split: "Split Terminal Horizontally (Ctrl+D)",
      splitVertical: "Split Terminal Vertically (Ctrl+Shift+D)",
      newTerminal: "New Terminal (Ctrl+N)",
      close: "Close Terminal",
    });
    expect(terminalActionLabels({ splitLimitReached: true, ...shortcuts })).toMatchObject({
      split: "Split Terminal Horizontally (max 4 per group)",
      splitVertical: "Split Terminal Vertically (max 4 per group)",
    });
  });
});
