import { describe, expect, it } from "vitest";
import { generateSpreadPinOrderKeys, pinOrderKeyBetween, planPinnedReorder } from "./Sidebar.logic";
import {
  highlightAfterResults,
  buildSelectionMenuItems,
  bulkSnoozeToast,
  deleteThreadsConfirmMessage,
  tallySnoozeOutcomes,
  displayedPinnedOrder,
  emptyThreadListText,
  nextWake,
  orderedThreadListKeys,
  partitionThreadList,
  planForwardAfterParking,
  PREPARE_BLOCK,
  prepareThreadListSlice,
  reorderAfterDrop,
  settledShelfView,
  shelfHeaderLabel,
  shouldDropOptimisticPinOrder,
  snoozedShelfView,
  sortThreadListAhead,
  threadListKey,
  writePinOrderKeys,
  type ThreadListCapability,
  type ThreadListThread,
} from "./threadList.logic";

const NOW = "2026-03-10T12:00:30.000Z";
const MINUTE = "2026-03-10T12:00:00.000Z";
const daysAgo = (days: number) => new Date(Date.parse(NOW) - days * 86_400_000).toISOString();
const inMinutes = (minutes: number) => new Date(Date.parse(NOW) + minutes * 60_000).toISOString();

const thread = (id: string, overrides: Partial<ThreadListThread> = {}): ThreadListThread => ({
  id,
  environmentId: "env",
  projectId: "p1",
  createdAt: daysAgo(0.5),
  updatedAt: daysAgo(0.5),
  ...overrides,
});

const allOn = () => true;
const partition = (threads: ReadonlyArray<ThreadListThread>, extra: Partial<Parameters<typeof partitionThreadList>[0]> = {}) =>
  partitionThreadList({
    threads,
    scopeProjectKeys: null,
    supports: allOn,
    minuteNow: MINUTE,
    snoozeNow: NOW,
    autoSettleAfterDays: 3,
    ...extra,
  });
const ids = (list: ReadonlyArray<ThreadListThread>) => list.map((entry) => entry.id);
const sectionOf = (sections: ReturnType<typeof partition>, id: string) =>
  (["pinned", "active", "snoozed", "settled"] as const).find((name) => sections[name].some((entry) => entry.id === id));

describe("partitionThreadList", () => {
  it.each<[string, Partial<ThreadListThread>, ThreadListCapability | null, string]>([
    ["a pinned thread that is snoozed is only on the snoozed shelf", { pinnedAt: daysAgo(1), snoozedUntil: inMinutes(30) }, null, "snoozed"],
    ["a snooze that ended gives the pin back", { pinnedAt: daysAgo(1), snoozedUntil: inMinutes(-1) }, null, "pinned"],
    ["a pin never auto-settles", { pinnedAt: daysAgo(9), latestUserMessageAt: daysAgo(9) }, null, "pinned"],
    ["idle four days with a three-day rule settles", { latestUserMessageAt: daysAgo(4) }, null, "settled"],
    ["idle four days on a server without settlement stays active", { latestUserMessageAt: daysAgo(4) }, "threadSettlement", "active"],
    ["archived by an older client counts as settled", { archivedAt: daysAgo(1) }, null, "settled"],
    ["a snooze on a server without snooze is ignored", { snoozedUntil: inMinutes(30) }, "threadSnooze", "active"],
    ["fresh threads are active", {}, null, "active"],
    ["idle two days stays active", { latestUserMessageAt: daysAgo(2) }, null, "active"],
  ])("%s", (_name, overrides, missing, expected) => {
    const supports = (_env: string, capability: ThreadListCapability) => capability !== missing;
    expect(sectionOf(partition([thread("t", overrides)], { supports }), "t")).toBe(expected);
  });

  it("orders snoozes by wake time (unparseable first, ties in shell order), scopes by project, and marks draggable pins", () => {
    const sections = partition(
      [
        thread("late", { snoozedUntil: inMinutes(60) }),
        thread("soon-a", { snoozedUntil: inMinutes(5) }),
        thread("soon-b", { snoozedUntil: inMinutes(5) }),
        thread("other-project", { projectId: "p2" }),
        thread("pin-here", { pinnedAt: daysAgo(1), pinOrderKey: "m" }),
        thread("pin-remote", { environmentId: "remote", pinnedAt: daysAgo(1), pinOrderKey: "c" }),
      ],
      {
        scopeProjectKeys: new Set(["env:p1", "remote:p1"]),
        supports: (env, capability) => !(env === "remote" && capability === "threadPinReorder"),
      },
    );
    expect(ids(sections.snoozed)).toEqual(["soon-a", "soon-b", "late"]);
    expect(sectionOf(sections, "other-project")).toBeUndefined();
    expect(ids(sections.pinned)).toEqual(["pin-remote", "pin-here"]);
    expect([...sections.reorderablePinnedKeys]).toEqual(["env:pin-here"]);
    expect(nextWake(sections.snoozed, Date.parse(NOW))).toEqual({ delayMs: 5 * 60_000, wakeMs: Date.parse(inMinutes(5)) });
  });

  it("partitions again with the time, the rule and each changed shell: nothing is kept from an earlier pass", () => {
    // Idle 3 days and 30 seconds before NOW: inside the three-day rule at MINUTE, past it a minute later.
    const idle = thread("idle", { latestUserMessageAt: new Date(Date.parse(MINUTE) - 3 * 86_400_000 + 30_000).toISOString() });
    const other = thread("other");
    expect(sectionOf(partition([idle, other]), "idle")).toBe("active");
    const nextMinute = new Date(Date.parse(MINUTE) + 60_000).toISOString();
    expect(sectionOf(partition([idle, other], { minuteNow: nextMinute }), "idle")).toBe("settled");
    expect(sectionOf(partition([idle, other], { minuteNow: nextMinute, autoSettleAfterDays: 7 }), "idle")).toBe("active");
    // A republished shell (a new object) is classified afresh in the same minute; its neighbour is unchanged.
    const sections = partition([{ ...idle, settledOverride: "settled" }, other]);
    expect([sectionOf(sections, "idle"), sectionOf(sections, "other")]).toEqual(["settled", "active"]);
    // Sort times follow a republished shell too.
    const older = thread("older", { createdAt: daysAgo(2) });
    expect(ids(partition([older, other]).active)).toEqual(["other", "older"]);
    expect(ids(partition([{ ...older, createdAt: daysAgo(0.1) }, other]).active)).toEqual(["older", "other"]);
  });
});

describe("sortThreadListAhead", () => {
  const input = (threads: ReadonlyArray<ThreadListThread>) => ({ threads, scopeProjectKeys: null, supports: allOn, minuteNow: MINUTE, snoozeNow: NOW, autoSettleAfterDays: 3 });
  const shells = () => [
    thread("settled-old", { latestUserMessageAt: daysAgo(9) }),
    thread("live-old", { createdAt: daysAgo(2), updatedAt: daysAgo(2) }),
    thread("settled-new", { latestUserMessageAt: daysAgo(4) }),
    thread("live-new", { createdAt: daysAgo(0.1), updatedAt: daysAgo(0.1) }),
    thread("pin", { pinnedAt: daysAgo(1) }),
  ];
  const order = (sections: ReturnType<typeof partition>) => (["pinned", "active", "settled"] as const).map((name) => ids(sections[name]));

  it("leaves the partition of the same shells as it would be without it", () => {
    const expected = order(partition(shells()));
    const threads = shells();
    sortThreadListAhead(input(threads))();
    expect(order(partition(threads))).toEqual(expected);
  });

  it("a shell republished between the two halves and the partition is sorted by its new times", () => {
    const threads = shells();
    const sortSettled = sortThreadListAhead(input(threads));
    const changed = threads.map((shell) => (shell.id === "live-old" ? { ...shell, createdAt: NOW, updatedAt: NOW } : shell));
    sortSettled();
    expect(ids(partition(changed).active)).toEqual(["live-old", "live-new"]);
  });
});

describe("prepareThreadListSlice", () => {
  // A clock that moves one millisecond each time it is read.
  const ticking = () => {
    let at = 0;
    return () => (at += 1);
  };
  const many = (count: number) =>
    Array.from({ length: count }, (_, index) =>
      thread(`t${index}`, { createdAt: daysAgo(index % 7), latestUserMessageAt: daysAgo(index % 7), pinnedAt: index % 11 === 0 ? daysAgo(1) : null }),
    );

  it.each<[string, number, number, number, number]>([
    // label, shells, from, budget (clock reads), where it stops
    ["an empty list is done at once", 0, 0, 4, 0],
    ["a short list is done in one slice", PREPARE_BLOCK - 1, 0, 1, PREPARE_BLOCK - 1],
    ["the budget stops it after a whole block of shells", 500, 0, 1, PREPARE_BLOCK],
    // a frame whose other work used up the budget still moves the list on
    ["a budget already spent still prepares a block", 500, 0, 0, PREPARE_BLOCK],
    ["it resumes where it stopped", 500, 50, 2, 50 + 2 * PREPARE_BLOCK],
    ["a list that shrank under it is done", 10, 50, 4, 50],
  ])("%s", (_label, count, from, budgetMs, stop) => {
    expect(prepareThreadListSlice({ threads: many(count), from, minuteNow: MINUTE, autoSettleAfterDays: 3, budgetMs, now: ticking() })).toBe(stop);
  });

  it("leaves the partition exactly as without it, however it was sliced", () => {
    const threads = many(240);
    const unprepared = partition(many(240));
    for (let from = 0; from < threads.length; )
      from = prepareThreadListSlice({ threads, from, minuteNow: MINUTE, autoSettleAfterDays: 3, budgetMs: 1, now: ticking() });
    const prepared = partition(threads);
    for (const section of ["pinned", "active", "snoozed", "settled"] as const) expect(ids(prepared[section])).toEqual(ids(unprepared[section]));
    expect(prepared.settled.length).toBeGreaterThan(0);
    // Prepared under another rule, the partition still classifies by its own.
    const other = many(240);
    prepareThreadListSlice({ threads: other, from: 0, minuteNow: MINUTE, autoSettleAfterDays: null, budgetMs: 1_000 });
    expect(ids(partition(other).settled)).toEqual(ids(unprepared.settled));
  });
});

describe("wake timer", () => {
  it.each([
    ["a wake ahead is timed to the millisecond", [{ snoozedUntil: inMinutes(2) }], { delayMs: 120_000, wakeMs: Date.parse(inMinutes(2)) }],
    ["a past wake fires at once", [{ snoozedUntil: inMinutes(-5) }], { delayMs: 0, wakeMs: Date.parse(inMinutes(-5)) }],
    ["far wake is capped to the longest timer", [{ snoozedUntil: "2100-01-01T00:00:00.000Z" }], { delayMs: 2_147_483_647, wakeMs: Date.parse("2100-01-01T00:00:00.000Z") }],
    ["nothing snoozed", [], null],
    ["unparseable wake", [{ snoozedUntil: "soon" }], null],
  ])("%s", (_name, snoozed, expected) => {
    expect(nextWake(snoozed, Date.parse(NOW))).toEqual(expected);
  });
});

describe("settled paging and shelves", () => {
  const settled = Array.from({ length: 12 }, (_unused, index) => thread(`s${index + 1}`, { archivedAt: daysAgo(index + 1) }));

  it.each([
    ["ten of twelve and Show 2 more", 10, true, null, 10, 2, null],
    ["the routed 12th is appended after the tenth", 10, true, "env:s12", 11, 2, "s12"],
    ["a routed row already shown is not repeated", 10, true, "env:s3", 10, 2, "s10"],
    ["after Show more every row and no button", 35, true, "env:s12", 12, 0, "s12"],
    ["collapsed shows only the routed row", 10, false, "env:s12", 1, 0, "s12"],
    ["collapsed without a routed row is empty", 10, false, "env:x", 0, 0, null],
  ])("%s", (_name, count, expanded, routeKey, shown, more, last) => {
    const view = settledShelfView({ settled, count, expanded, routeKey });
    expect(view.shown.length).toBe(shown);
    expect(view.showMoreCount).toBe(more);
    expect(view.shown.at(-1)?.id ?? null).toBe(last ?? (shown ? view.shown.at(-1)!.id : null));
  });

  it("offers at most 25 more", () => {
    const many = Array.from({ length: 60 }, (_unused, index) => thread(`m${index}`));
    expect(settledShelfView({ settled: many, count: 10, expanded: true, routeKey: null }).showMoreCount).toBe(25);
  });

  it("labels the headers with the count only while collapsed, and hides collapsed snoozes except the open one", () => {
    expect(shelfHeaderLabel("Settled", 12, false)).toBe("Settled (12)");
    expect(shelfHeaderLabel("Snoozed", 3, true)).toBe("Snoozed");
    const snoozed = [thread("a"), thread("b")];
    expect(ids(snoozedShelfView({ snoozed, expanded: false, routeKey: "env:b" }))).toEqual(["b"]);
    expect(ids(snoozedShelfView({ snoozed, expanded: true, routeKey: null }))).toEqual(["a", "b"]);
  });

  it("orders traversal keys pins first and leaves hidden shelf rows out", () => {
    const keys = orderedThreadListKeys({ pinned: [thread("p")], active: [thread("a")], shownSnoozed: [], shownSettled: [thread("s")] });
    expect(keys).toEqual(["env:p", "env:a", "env:s"]);
  });

  it.each([
    [0, null, "No projects yet"],
    [2, "kavri", "No threads in kavri yet"],
    [2, null, "No threads yet"],
  ])("empty list with %i projects, scope %s", (projectCount, scopeDisplayName, text) => {
    expect(emptyThreadListText({ projectCount, scopeDisplayName })).toBe(text);
  });
});

describe("planForwardAfterParking", () => {
  const ordered = ["p1", "a1", "a2", "a3", "z1", "s1"];
  const base = { orderedKeys: ordered, parkedBatch: new Set<string>(), settledKeys: new Set(["s1"]), snoozedKeys: new Set(["z1"]), threadKnown: true };
  it.each([
    ["the middle card opens the next card", "a2", new Set<string>(), { kind: "open", key: "a3" }],
    ["the last card wraps past parked rows to the pins", "a3", new Set<string>(), { kind: "open", key: "p1" }],
    ["rows of the same batch are skipped", "a1", new Set(["a2", "a3", "p1"]), { kind: "new-draft" }],
  ])("%s", (_name, parkedKey, parkedBatch, expected) => {
    expect(planForwardAfterParking({ ...base, parkedKey, parkedBatch })).toEqual(expected);
  });

  it("the only card starts a draft, an unknown thread goes home", () => {
    expect(planForwardAfterParking({ ...base, orderedKeys: ["only"], parkedKey: "only" })).toEqual({ kind: "new-draft" });
    expect(planForwardAfterParking({ ...base, orderedKeys: [], parkedKey: "gone", threadKnown: false })).toEqual({ kind: "home" });
  });
});

describe("bulkSnoozeToast", () => {
  it.each([
    [{ selected: 3, succeeded: 2, failed: 1 }, { kind: "warning", title: "Snoozed 2 of 3 threads", description: "1 thread couldn't be snoozed.", undo: true }],
    [{ selected: 5, succeeded: 2, failed: 3 }, { kind: "warning", title: "Snoozed 2 of 5 threads", description: "3 threads couldn't be snoozed.", undo: true }],
    [{ selected: 1, succeeded: 1, failed: 0 }, { kind: "success", title: "Snoozed 1 thread", undo: true }],
    [{ selected: 3, succeeded: 3, failed: 0 }, { kind: "success", title: "Snoozed 3 threads", undo: true }],
    [{ selected: 2, succeeded: 0, failed: 2, firstFailureMessage: "waiting on you" }, { kind: "error", title: "Failed to snooze threads", description: "waiting on you", undo: false }],
    [{ selected: 2, succeeded: 0, failed: 0 }, null],
  ])("%j", (input, expected) => {
    expect(bulkSnoozeToast(input)).toEqual(expected);
  });
});

describe("pin drag reorder", () => {
  const keyless = [thread("a", { pinnedAt: daysAgo(1) }), thread("b", { pinnedAt: daysAgo(2) }), thread("c", { pinnedAt: daysAgo(3) })];

  it("dragging the third keyless pin above the first writes spread keys to the whole run", () => {
    const order = reorderAfterDrop(keyless.map(threadListKey), "env:c", "env:a")!;
    expect(order).toEqual(["env:c", "env:a", "env:b"]);
    const writes = planPinnedReorder({ orderedIds: order, keysById: new Map(), movedId: "env:c" });
    expect(writes.map((entry) => entry.id)).toEqual(order);
    expect(writes.map((entry) => entry.orderKey)).toEqual(generateSpreadPinOrderKeys(3));
  });

  it("dragging between two keyed pins writes one key to the dragged thread", () => {
    const keysById = new Map([["env:a", "d"], ["env:b", "m"], ["env:c", "t"]]);
    const order = reorderAfterDrop(["env:a", "env:b", "env:c"], "env:c", "env:b")!;
    expect(planPinnedReorder({ orderedIds: order, keysById, movedId: "env:c" })).toEqual([{ id: "env:c", orderKey: pinOrderKeyBetween("d", "m") }]);
    expect(reorderAfterDrop(order, "env:a", "env:a")).toBeNull();
  });

  it("stops at the first failed write and keeps the earlier ones", async () => {
    const sent: Array<string> = [];
    const result = await writePinOrderKeys(["x", "y", "z"], async (entry) => {
      sent.push(entry);
      return entry === "y" ? { ok: false, interrupted: false } : { ok: true };
    });
    expect(sent).toEqual(["x", "y"]);
    expect(result).toEqual({ written: 1, failure: { ok: false, interrupted: false } });
  });

  it("shows the dropped order until a write lands, the pins change, or the server order catches up", () => {
    const optimistic = { order: ["env:c", "env:a", "env:b"], keysAtDrop: new Map<string, string | null>([["env:a", null], ["env:b", null], ["env:c", null]]) };
    expect(ids(displayedPinnedOrder(keyless, optimistic))).toEqual(["c", "a", "b"]);
    expect(shouldDropOptimisticPinOrder(keyless, optimistic)).toBe(false);
    expect(shouldDropOptimisticPinOrder([keyless[0]!, keyless[1]!, { ...keyless[2]!, pinOrderKey: "m" }], optimistic)).toBe(true);
    expect(shouldDropOptimisticPinOrder(keyless.slice(0, 2), optimistic)).toBe(true);
    expect(shouldDropOptimisticPinOrder([keyless[2]!, keyless[0]!, keyless[1]!], optimistic)).toBe(true);
  });
});

describe("multi-selection menu", () => {
  const presets = [{ id: "hour", label: "In 1 hour", whenLabel: "11:00" }];
  const thread = (environmentId: string, extra: Partial<{ canSnoozeNow: boolean; isRegeneratingTitle: boolean }> = {}) => ({
    environmentId,
    canSnoozeNow: true,
    isRegeneratingTitle: false,
    ...extra,
  });
  const withSnooze = new Set(["a"]);
  const supports = (environmentId: string, capability: string) => capability === "threadSnooze" ? withSnooze.has(environmentId) : environmentId === "a";

  it.each([
    ["every server snoozes", [thread("a"), thread("a")], ["settle:Settle (2)", "snooze:Snooze (2)", "regenerate-title:Regenerate titles (2)", "mark-unread:Mark unread (2)", "delete:Delete (2)"]],
    ["one server without snooze", [thread("a"), thread("b")], ["settle:Settle (2)", "regenerate-title:Regenerate titles (1)", "mark-unread:Mark unread (2)", "delete:Delete (2)"]],
    ["one thread waits on the user", [thread("a"), thread("a", { canSnoozeNow: false })], ["settle:Settle (2)", "regenerate-title:Regenerate titles (2)", "mark-unread:Mark unread (2)", "delete:Delete (2)"]],
    ["all titles regenerating, none regenerable elsewhere", [thread("a", { isRegeneratingTitle: true }), thread("b")], ["settle:Settle (2)", "regenerate-title:Regenerating\u2026 (1)", "mark-unread:Mark unread (2)", "delete:Delete (2)"]],
  ])("%s", (_name, threads, expected) => {
    const items = buildSelectionMenuItems({ threads, supports, snoozePresets: presets });
    expect(items.map((item) => `${item.id}:${item.label}`)).toEqual(expected);
  });

  it("offers each preset under Snooze, marks delete destructive, and opens nothing for an empty set", () => {
    const items = buildSelectionMenuItems({ threads: [thread("a")], supports, snoozePresets: presets });
    expect(items.find((item) => item.id === "snooze")?.children).toEqual([{ id: "snooze:hour", label: "In 1 hour (11:00)" }]);
    expect(items.at(-1)).toMatchObject({ id: "delete", destructive: true });
    expect(buildSelectionMenuItems({ threads: [], supports, snoozePresets: presets })).toEqual([]);
  });

  it("asks before deleting, in the singular for one", () => {
    expect(deleteThreadsConfirmMessage(1)).toBe("Delete 1 thread?\nThis permanently clears conversation history for these threads.");
    expect(deleteThreadsConfirmMessage(3).split("\n")[0]).toBe("Delete 3 threads?");
  });

  it("counts neither skipped nor interrupted snoozes, and words 2 of 3 with one failure", () => {
    const tally = tallySnoozeOutcomes([
      { kind: "snoozed" },
      { kind: "failure", error: new Error("This thread is waiting on you. Respond to the pending request before snoozing it.") },
      { kind: "snoozed" },
      { kind: "skipped" },
      { kind: "interrupted" },
    ]);
    expect(tally).toEqual({ succeeded: 2, failed: 1, firstFailureMessage: "This thread is waiting on you. Respond to the pending request before snoozing it." });
    expect(bulkSnoozeToast({ selected: 3, ...tally })).toEqual({
      kind: "warning",
      title: "Snoozed 2 of 3 threads",
      description: "1 thread couldn't be snoozed.",
      undo: true,
    });
  });
});

describe("highlightAfterResults", () => {
  it.each([
    { name: "a new query starts at the first", sameQuery: false, highlightedKey: "c", nextKeys: ["a", "b", "c"], expected: 0 },
    { name: "the same query keeps the reached thread where it moved", sameQuery: true, highlightedKey: "c", nextKeys: ["d", "c", "a", "b"], expected: 1 },
    { name: "the same query keeps an unmoved thread", sameQuery: true, highlightedKey: "c", nextKeys: ["a", "b", "c", "d"], expected: 2 },
    { name: "the reached thread gone: back to the first", sameQuery: true, highlightedKey: "c", nextKeys: ["a", "b"], expected: 0 },
    { name: "a highlight past the old results: the first", sameQuery: true, highlightedKey: undefined, nextKeys: ["a"], expected: 0 },
  ])("$name", ({ sameQuery, highlightedKey, nextKeys, expected }) => {
    expect(highlightAfterResults({ sameQuery, highlightedKey, nextKeys })).toBe(expected);
  });
});
