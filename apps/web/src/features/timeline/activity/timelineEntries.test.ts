import { describe, expect, test } from "vitest";
import type { OrchestrationMessage, OrchestrationProposedPlan } from "@kavri/contracts";
import { createTimelineEntriesDeriver, deriveTimelineEntries, type TimelineEntry } from "./timelineEntries.ts";
import { deriveWorkLogEntries, type WorkLogEntry } from "./workLog.ts";
import { sharedPrefix } from "@kavri/shared/sharedPrefix";
import { activity, iso, message } from "./testActivities.ts";

// A settled turn with a tool call, a proposed plan, and a second turn whose reply streams (the work row last).
const work = deriveWorkLogEntries([
  activity("tool.completed", { toolCallId: "a" }, { at: 3, id: "tool-a" }),
  activity("tool.completed", { toolCallId: "b" }, { at: 14, id: "tool-b", turnId: "turn-2" }),
]);
const plans = [
  { id: "plan-1", turnId: null, planMarkdown: "x", implementedAt: null, implementationThreadId: null, createdAt: iso(5), updatedAt: iso(5) },
] as unknown as ReadonlyArray<OrchestrationProposedPlan>;
const u1 = message("u1", "user", 0);
const r1 = message("r1", "assistant", 4);
const u2 = message("u2", "user", 10);
const r2 = message("r2", "assistant", 12, { turnId: "turn-2", streaming: true, text: "He" });
const before: ReadonlyArray<OrchestrationMessage> = [u1, r1, u2, r2];
const token = (list: ReadonlyArray<OrchestrationMessage>, index: number) =>
  list.map((m, i) => (i === index ? { ...m, text: `${m.text}x` } : m));

const expectSameEntries = (actual: ReadonlyArray<TimelineEntry>, expected: ReadonlyArray<TimelineEntry>) => {
  expect(actual.map((entry) => entry.id)).toEqual(expected.map((entry) => entry.id));
  actual.forEach((entry, index) => expect(entry).toBe(expected[index]));
};

describe("timeline entries followed from one derivation to the next", () => {
  // [edit, messages before, messages after, work log after, plans after]
  const plansCopy = [...plans];
  const moreWork: ReadonlyArray<WorkLogEntry> = [...work, ...deriveWorkLogEntries([activity("tool.completed", { toolCallId: "c" }, { at: 15, id: "tool-c", turnId: "turn-2" })])];
  test.each<[string, ReadonlyArray<OrchestrationMessage>, ReadonlyArray<OrchestrationMessage>, ReadonlyArray<WorkLogEntry>, ReadonlyArray<OrchestrationProposedPlan>]>([
    ["a token into the streaming reply", before, token(before, 3), work, plans],
    ["a token into an earlier message", before, token(before, 1), work, plans],
    ["a message after every entry", before, [...before, message("u3", "user", 20)], work, plans],
    ["two messages after every entry", before, [...before, message("u3", "user", 20), message("r3", "assistant", 21, { turnId: "turn-3" })], work, plans],
    ["a message at the time of the last (work) entry, which it precedes", before, [...before, message("u3", "user", 14)], work, plans],
    ["a message at the time of the last message", [u1, r1, u2], [u1, r1, u2, message("u3", "user", 10)], work.slice(0, 1), plans],
    ["a message earlier than the last entry", before, [...before, message("late", "assistant", 13)], work, plans],
    ["a message moved in time", before, [u1, r1, u2, { ...r2, createdAt: iso(2) }], work, plans],
    ["a message removed", before, [u1, r1, u2], work, plans],
    ["messages out of time order, a token into one", [u2, u1, r2, r1], token([u2, u1, r2, r1], 2), work, plans],
    ["the same message twice, a token into one of them", [u1, r1, u2, r2, r2], token([u1, r1, u2, r2, r2], 3), work, plans],
    ["a new work row with a token", before, token(before, 3), moreWork, plans],
    ["the plans in a new but equal list", before, token(before, 3), work, plansCopy],
  ])("%s gives the entries of a full derivation", (_edit, first, after, workAfter, plansAfter) => {
    const derive = createTimelineEntriesDeriver();
    const firstEntries = derive(first, plans, work);
    expectSameEntries(firstEntries, deriveTimelineEntries(first, plans, work));
    const afterEntries = derive(after, plansAfter, workAfter);
    expectSameEntries(afterEntries, deriveTimelineEntries(after, plansAfter, workAfter));
    // and the next token still agrees
    const next = token(after, after.length - 1);
    const nextEntries = derive(next, plansAfter, workAfter);
    expectSameEntries(nextEntries, deriveTimelineEntries(next, plansAfter, workAfter));
    // what a patched list notes as kept from the one before is kept, item for item, and no more is claimed
    for (const [list, previous] of [[afterEntries, firstEntries], [nextEntries, afterEntries]] as const) {
      let kept = 0;
      while (kept < Math.min(list.length, previous.length) && list[kept] === previous[kept]) kept += 1;
      expect(sharedPrefix(list, previous)).toBe(kept);
    }
  });

  test("a token swaps one entry into a copy; nothing changed gives the same list", () => {
    const derive = createTimelineEntriesDeriver();
    const first = derive(before, plans, work);
    const streamed = token(before, 3);
    const second = derive(streamed, plans, work);
    expect(second).not.toBe(first);
    expect(second.filter((entry, index) => entry !== first[index]).map((entry) => entry.id)).toEqual(["r2"]);
    expect(derive(streamed, plans, work)).toBe(second);
    // empty lists count as unchanged, whatever their identity
    const bare = createTimelineEntriesDeriver();
    const once = bare(before, [], []);
    expect(bare([...before], [], [])).toBe(once);
  });
});
