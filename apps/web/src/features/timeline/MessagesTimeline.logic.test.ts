import { describe, expect, test } from "vitest";
import type { OrchestrationMessage, OrchestrationThreadActivity, TurnId } from "@kavri/contracts";
import { deriveTimelineEntries } from "./activity/timelineEntries.ts";
import { deriveWorkLogEntries } from "./activity/workLog.ts";
import { activity, iso, message, untouchedTimelineView } from "./activity/testActivities.ts";
import {
  computeMessageDurationStart,
  computeStableMessagesTimelineRows,
  createMessagesTimelineRowsDeriver,
  deriveMessagesTimelineRows,
  deriveOpeningTailRows,
  EMPTY_STABLE_ROWS_STATE,
  OPENING_TAIL_ENTRIES,
  OPENING_TAIL_MIN_ENTRIES,
  resolveAssistantMessageCopyState,
  resolveTurnFoldExpanded,
  type MessagesTimelineRowsInput,
} from "./MessagesTimeline.logic.ts";

const T = (id: string) => id as TurnId;
const tool = (n: number, at: number, extra: Record<string, unknown> = {}) =>
  activity("tool.completed", { toolCallId: `call-${n}`, title: `Tool ${n}`, ...extra }, { at, id: `tool-${n}` });

const rowsInput = (
  messages: ReadonlyArray<OrchestrationMessage>,
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  overrides: Partial<MessagesTimelineRowsInput> = {},
): MessagesTimelineRowsInput => ({
  entries: deriveTimelineEntries(messages, [], deriveWorkLogEntries(activities)),
  latestTurn: { turnId: T("turn-1"), state: "completed", startedAt: iso(0), completedAt: iso(42) },
  runningTurnId: null,
  ...untouchedTimelineView(),
  isWorking: false,
  workingStartedAt: null,
  ...overrides,
});

const build = (
  messages: ReadonlyArray<OrchestrationMessage>,
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  overrides: Partial<MessagesTimelineRowsInput> = {},
) => deriveMessagesTimelineRows(rowsInput(messages, activities, overrides));

const settledTurn = () => ({
  messages: [
    message("u1", "user", 0),
    message("c1", "assistant", 1),
    message("c2", "assistant", 6),
    message("final", "assistant", 40, { updatedAt: 42 }),
  ],
  activities: [tool(1, 2), tool(2, 3), tool(3, 4), tool(4, 5)],
});

describe("turn folds", () => {
  test("a settled turn folds behind 'Worked for …' and shows only the final reply", () => {
    const { messages, activities } = settledTurn();
    const rows = build(messages, activities);
    expect(rows.map((row) => row.id)).toEqual(["u1", "turn-fold:turn-1", "final"]);
    expect(rows[1]).toMatchObject({ kind: "turn-fold", label: "Worked for 42s", expanded: false, createdAt: iso(1) });
    const expanded = build(messages, activities, { expandedTurnIds: new Set(["turn-1"]) });
    expect(expanded.map((row) => row.id)).toEqual(["u1", "turn-fold:turn-1", "c1", "tool-4", "work-toggle:tool-1", "c2", "final"]);
    const collapsedByHand = build(messages, activities, { turnFoldsExpandedByDefault: true, collapsedTurnIds: new Set(["turn-1"]) });
    expect(collapsedByHand).toHaveLength(3);
  });

  test("the running turn and a turn with a streaming message never fold", () => {
    const { messages, activities } = settledTurn();
    expect(build(messages, activities, { runningTurnId: T("turn-1") }).some((row) => row.kind === "turn-fold")).toBe(false);
    const streaming = [...messages.slice(0, 3), message("final", "assistant", 40, { streaming: true })];
    expect(build(streaming, activities).some((row) => row.kind === "turn-fold")).toBe(false);
  });

  test("an interrupted latest turn folds as 'You stopped after …', measured to its last entry", () => {
    const { messages, activities } = settledTurn();
    const rows = build(messages, activities, { latestTurn: { turnId: T("turn-1"), state: "interrupted", startedAt: iso(2), completedAt: iso(45) } });
    expect(rows[1]).toMatchObject({ kind: "turn-fold", label: "You stopped after 42s" });
  });

  test("a turn something else cut off says what did, latest or not, instead of 'You stopped'", () => {
    const { messages, activities } = settledTurn();
    const restart = activity("turn.aborted", { reason: "The turn was interrupted: the server restarted while it was running." }, {
      at: 41,
      id: "cut",
      tone: "info",
      summary: "Interrupted by a server restart",
    });
    const cut = [...activities, restart];
    const interrupted = { latestTurn: { turnId: T("turn-1"), state: "interrupted" as const, startedAt: iso(0), completedAt: iso(41) } };
    expect(build(messages, cut, interrupted)[1]).toMatchObject({ kind: "turn-fold", label: "Interrupted by a server restart after 42s" });
    // once a later turn is the latest, the fold still names the restart, with the same duration
    const later = { latestTurn: { turnId: T("turn-2"), state: "completed" as const, startedAt: iso(50), completedAt: iso(60) } };
    expect(build(messages, cut, later)[1]).toMatchObject({ label: "Interrupted by a server restart after 42s" });
    // the row is in the fold, and shows once the fold opens
    const open = build(messages, cut, { ...interrupted, expandedTurnIds: new Set(["turn-1"]) });
    expect(open.map((row) => row.id)).toContain("cut");
  });

  test("a latest turn rebuilt from its checkpoint (a revert) measures from its entries, as an older turn does", () => {
    const { messages, activities } = settledTurn();
    const rows = build(messages, activities, { latestTurn: { turnId: T("turn-1"), state: "completed", startedAt: iso(42), completedAt: iso(42) } });
    expect(rows[1]).toMatchObject({ label: "Worked for 42s" });
  });

  test("an older turn measures from its user message to its last end", () => {
    const { messages, activities } = settledTurn();
    const rows = build(messages, activities, { latestTurn: { turnId: T("turn-2"), state: "running", startedAt: iso(50), completedAt: null } });
    expect(rows[1]).toMatchObject({ label: "Worked for 42s" });
  });

  // The agent starts working a moment after the prompt is sent, and the turn's checkpoint lands after it ended:
  // neither moves the duration of a turn that is over.
  test.each([
    ["latest, as its session ends", { turnId: T("turn-1"), state: "completed" as const, startedAt: iso(2), completedAt: iso(42) }],
    ["latest, once its checkpoint is captured", { turnId: T("turn-1"), state: "completed" as const, startedAt: iso(2), completedAt: iso(45) }],
    ["a later turn running", { turnId: T("turn-2"), state: "running" as const, startedAt: iso(50), completedAt: null }],
    ["a later turn done", { turnId: T("turn-2"), state: "completed" as const, startedAt: iso(50), completedAt: iso(60) }],
  ])("a finished turn keeps its duration: %s", (_when, latestTurn) => {
    const { messages, activities } = settledTurn();
    expect(build(messages, activities, { latestTurn })[1]).toMatchObject({ kind: "turn-fold", label: "Worked for 42s" });
  });
});

describe("work groups", () => {
  // Inside the running turn, so no fold hides the runs.
  const live = { runningTurnId: T("turn-1") };
  test("five visible tool rows show the last one and a toggle hiding four", () => {
    const rows = build([], [1, 2, 3, 4, 5].map((n) => tool(n, n)), live);
    expect(rows.map((row) => row.id)).toEqual(["tool-5", "work-toggle:tool-1"]);
    expect(rows[1]).toMatchObject({ groupId: "work-group:tool-1", hiddenCount: 4, expanded: false, onlyToolEntries: true });
    const open = build([], [1, 2, 3, 4, 5].map((n) => tool(n, n)), { ...live, expandedWorkGroupIds: new Set(["work-group:tool-1"]) });
    expect(open.map((row) => row.id)).toEqual(["tool-1", "tool-2", "tool-3", "tool-4", "tool-5", "work-toggle:tool-1"]);
  });

  test("a spawn row in the run stays in its place", () => {
    const spawn = activity("task.started", { taskId: "agent-1", agentKind: "agent", summary: "Explore" }, { at: 3, id: "spawn", tone: "info" });
    const rows = build([], [tool(1, 1), tool(2, 2), spawn, tool(4, 4), tool(5, 5)], live);
    expect(rows.map((row) => row.id)).toEqual(["spawn", "tool-5", "work-toggle:tool-1"]);
    expect(rows[2]).toMatchObject({ hiddenCount: 3, onlyToolEntries: false });
  });

  test("a run of neutral entries emits nothing; one visible entry takes the run's first id", () => {
    const running = (n: number, at: number) =>
      activity("tool.updated", { toolCallId: `run-${n}`, status: "inProgress", title: `Run ${n}` }, { at, id: `run-${n}` });
    expect(build([], [running(1, 1), running(2, 2)], live)).toEqual([]);
    const rows = build([], [running(1, 1), tool(9, 2)], live);
    expect(rows).toEqual([{ kind: "work", id: "run-1", createdAt: iso(2), groupedEntries: [expect.objectContaining({ id: "tool-9" })] }]);
  });
});

describe("message rows", () => {
  test("only the terminal reply gets the metadata line, and not before the turn settles", () => {
    const messages = [message("u1", "user", 0), message("c1", "assistant", 1), message("final", "assistant", 2)];
    const meta = (rows: ReturnType<typeof build>) =>
      rows.filter((row) => row.kind === "message").map((row) => (row.kind === "message" ? row.showAssistantMeta : null));
    expect(meta(build(messages, [], { expandedTurnIds: new Set(["turn-1"]) }))).toEqual([false, false, true]);
    const running = build(messages, [], { runningTurnId: T("turn-1"), isWorking: true, workingStartedAt: iso(0) });
    expect(meta(running)).toEqual([false, false, false]);
    expect(running.at(-1)).toEqual({ kind: "working", id: "working-indicator-row", createdAt: iso(0) });
  });

  test("duration starts run from the last user message or the last finished reply", () => {
    const starts = computeMessageDurationStart([
      message("a0", "assistant", 0),
      message("u1", "user", 1),
      message("a1", "assistant", 2, { updatedAt: 3 }),
      message("a2", "assistant", 4),
    ]);
    expect(Object.fromEntries(starts)).toEqual({ a0: iso(0), u1: iso(1), a1: iso(1), a2: iso(3) });
  });

  test("helpers", () => {
    expect(resolveAssistantMessageCopyState({ text: "  ", showCopyButton: true, streaming: false })).toEqual({ text: null, visible: false });
    expect(resolveAssistantMessageCopyState({ text: "hi", showCopyButton: true, streaming: false })).toEqual({ text: "hi", visible: true });
    const state = { expandedIds: new Set(["t"]), collapsedIds: new Set(["t"]), expandedByDefault: true };
    expect(resolveTurnFoldExpanded(state, "t")).toBe(false);
    expect(resolveTurnFoldExpanded(state, "other")).toBe(true);
  });
});

describe("stable rows", () => {
  test("streaming a token into the last message leaves every other row object identical", () => {
    const { messages, activities } = settledTurn();
    const turn2 = [...messages, message("u2", "user", 50), message("r2", "assistant", 51, { turnId: "turn-2", streaming: true, text: "He" })];
    const input = { runningTurnId: T("turn-2"), latestTurn: { turnId: T("turn-2"), state: "running" as const, startedAt: iso(50), completedAt: null }, isWorking: true, workingStartedAt: iso(50) };
    const first = computeStableMessagesTimelineRows(build(turn2, activities, input), EMPTY_STABLE_ROWS_STATE);
    const streamed = [...turn2.slice(0, -1), { ...turn2.at(-1)!, text: "Hel" }];
    const second = computeStableMessagesTimelineRows(build(streamed, activities, input), first);
    expect(second.result).toHaveLength(first.result.length);
    second.result.forEach((row, index) => {
      if (row.id === "r2") expect(row).not.toBe(first.result[index]);
      else expect(row).toBe(first.result[index]);
    });
    const third = computeStableMessagesTimelineRows(build(streamed, activities, input), second);
    expect(third).toBe(second);
  });

  test("rows built on the kept ones, changed only where the derivation changed them, are kept as derived", () => {
    const { messages, activities } = settledTurn();
    const live = message("r2", "assistant", 51, { turnId: "turn-2", streaming: true, text: "He" });
    const input = { runningTurnId: T("turn-2"), latestTurn: { turnId: T("turn-2"), state: "running" as const, startedAt: iso(50), completedAt: null }, isWorking: true, workingStartedAt: iso(50) };
    const first = computeStableMessagesTimelineRows(build([...messages, message("u2", "user", 50), live], activities, input), EMPTY_STABLE_ROWS_STATE);
    const streamed = build([...messages, message("u2", "user", 50), { ...live, text: "Hel" }], activities, input);
    // the deriver hands back the shown rows before the live one: only the live row is new
    const derived = first.result.map((row, index) => (streamed[index]!.id === "r2" ? streamed[index]! : row));
    expect(computeStableMessagesTimelineRows(derived, first).result).toBe(derived);
    // a derived row equal to the one shown is swapped for the shown one, in a list of its own
    const rebuilt = [...derived.slice(0, -1), { ...derived.at(-1)! }];
    const kept = computeStableMessagesTimelineRows(rebuilt, computeStableMessagesTimelineRows(derived, first));
    expect(kept.result.at(-1)).toBe(derived.at(-1));
  });
});

describe("incremental rows", () => {
  const { messages, activities } = settledTurn();
  const u2 = message("u2", "user", 50);
  const r2 = message("r2", "assistant", 51, { turnId: "turn-2", streaming: true, text: "He" });
  const tool2 = activity("tool.completed", { toolCallId: "call-9", title: "Tool 9" }, { at: 52, id: "tool-9", turnId: "turn-2" });
  const running = { runningTurnId: T("turn-2"), latestTurn: { turnId: T("turn-2"), state: "running" as const, startedAt: iso(50), completedAt: null } };
  const input = (list: ReadonlyArray<OrchestrationMessage>, acts: ReadonlyArray<OrchestrationThreadActivity>, overrides: Partial<MessagesTimelineRowsInput> = {}): MessagesTimelineRowsInput => ({
    entries: deriveTimelineEntries(list, [], deriveWorkLogEntries(acts)),
    latestTurn: running.latestTurn,
    runningTurnId: running.runningTurnId,
    // the view keeps its sets until they change
    expandedTurnIds: NONE,
    collapsedTurnIds: NONE,
    expandedWorkGroupIds: NONE,
    collapsedWorkGroupIds: NONE,
    turnFoldsExpandedByDefault: false,
    workGroupsExpandedByDefault: false,
    isWorking: true,
    workingStartedAt: iso(50),
    turnDiffSummaryByAssistantMessageId: new Map(),
    revertTurnCountByUserMessageId: new Map([["u1", 1]]),
    ...overrides,
  });
  const before = [...messages, u2, r2];
  const NONE: ReadonlySet<string> = new Set();

  // [case, messages after, activities after, overrides after, rows before the live turn kept]
  const edits: ReadonlyArray<[string, ReadonlyArray<OrchestrationMessage>, ReadonlyArray<OrchestrationThreadActivity>, Partial<MessagesTimelineRowsInput>, boolean]> = [
    ["a streamed token", [...messages, u2, { ...r2, text: "Hel" }], activities, {}, true],
    ["a new tool row in the live turn", before, [...activities, tool2], {}, true],
    [
      "a new turn",
      [...messages, u2, { ...r2, streaming: false }, message("u3", "user", 60), message("r3", "assistant", 61, { turnId: "turn-3", streaming: true })],
      activities,
      { runningTurnId: T("turn-3"), latestTurn: { turnId: T("turn-3"), state: "running", startedAt: iso(60), completedAt: null } },
      false,
    ],
    ["a turn reaching back across the last user message", [...before, message("late", "assistant", 53)], activities, {}, false],
    ["a turn fold opened by hand", before, activities, { expandedTurnIds: new Set(["turn-1"]) }, false],
    ["the same revert counts in a new map", [...messages, u2, { ...r2, text: "Hel" }], activities, { revertTurnCountByUserMessageId: new Map([["u1", 1]]) }, true],
  ];
  test.each(edits)("%s gives the rows of a full derivation", (_name, after, afterActivities, overrides, keepsPrefix) => {
    const derive = createMessagesTimelineRowsDeriver();
    const first = derive(input(before, activities));
    expect(first).toEqual(deriveMessagesTimelineRows(input(before, activities)));
    const next = input(after, afterActivities, overrides);
    const rows = derive(next);
    expect(rows).toEqual(deriveMessagesTimelineRows(next));
    if (keepsPrefix) expect(rows.slice(0, 3).every((row, index) => row === first[index])).toBe(true);
    // and the derivation after that still agrees
    const again = input([...after, message("u9", "user", 90)], afterActivities, overrides);
    expect(derive(again)).toEqual(deriveMessagesTimelineRows(again));
  });

  // The timeline hands its stable rows back to the deriver; what it shows must be what a full derivation, kept
  // stable the same way, shows: equal rows, and the same rows kept as the objects shown before.
  test.each(edits)("%s, with the stable rows adopted, shows the rows of a full derivation", (_name, after, afterActivities, overrides) => {
    const derive = createMessagesTimelineRowsDeriver();
    let shown = EMPTY_STABLE_ROWS_STATE;
    let full = EMPTY_STABLE_ROWS_STATE;
    const step = (next: MessagesTimelineRowsInput) => {
      const [shownBefore, fullBefore] = [shown.result, full.result];
      shown = computeStableMessagesTimelineRows(derive(next), shown);
      derive.adopt(shown.result);
      full = computeStableMessagesTimelineRows(deriveMessagesTimelineRows(next), full);
      expect(shown.result).toEqual(full.result);
      expect(shown.result.map((row, index) => row === shownBefore[index])).toEqual(full.result.map((row, index) => row === fullBefore[index]));
    };
    step(input(before, activities));
    const streamed = (list: ReadonlyArray<OrchestrationMessage>) => [...list.slice(0, -1), { ...list.at(-1)!, text: `${list.at(-1)!.text}!` }];
    step(input(streamed(before), activities));
    step(input(after, afterActivities, overrides));
    step(input(streamed(after), afterActivities, overrides));
    step(input([...after, message("u9", "user", 90)], afterActivities, overrides));
  });
});

describe("opening a long thread", () => {
  // turns of a user message, a tool call in every third, a progress reply and a final one (settled turns fold)
  const thread = (turns: number) => {
    const messages: Array<OrchestrationMessage> = [];
    const activities: Array<OrchestrationThreadActivity> = [];
    for (let turn = 0; turn < turns; turn += 1) {
      const at = turn * 10;
      messages.push(message(`u${turn}`, "user", at));
      if (turn % 3 === 0) activities.push(activity("tool.completed", { toolCallId: `call-${turn}`, title: `Tool ${turn}` }, { at: at + 1, id: `tool-${turn}`, turnId: `turn-${turn}` }));
      messages.push(message(`p${turn}`, "assistant", at + 2, { turnId: `turn-${turn}`, text: `Looking at ${turn}` }));
      messages.push(message(`r${turn}`, "assistant", at + 3, { turnId: `turn-${turn}`, text: `Answer ${turn}` }));
    }
    return { messages, activities };
  };
  const input = (messages: ReadonlyArray<OrchestrationMessage>, activities: ReadonlyArray<OrchestrationThreadActivity>, last: number, overrides: Partial<MessagesTimelineRowsInput> = {}) =>
    rowsInput(messages, activities, {
      latestTurn: { turnId: T(`turn-${last}`), state: "completed", startedAt: iso(last * 10), completedAt: iso(last * 10 + 3) },
      ...overrides,
    });
  const long = thread(400);
  const streaming = [...long.messages.slice(0, -1), { ...long.messages.at(-1)!, streaming: true }];
  const running = { runningTurnId: T("turn-399"), isWorking: true, workingStartedAt: iso(3990) };

  // [case, input, whether the last turns come first]
  test.each<[string, MessagesTimelineRowsInput, boolean]>([
    ["a long settled thread", input(long.messages, long.activities, 399), true],
    ["a long thread whose last turn is still streaming", input(streaming, long.activities, 399, running), true],
    ["a short thread", input(thread(100).messages, thread(100).activities, 99), false],
    ["a turn reaching back across the first user message shown", input([...long.messages, message("late", "assistant", 3995, { turnId: "turn-5" })], long.activities, 399), false],
  ])("%s", (_name, given, tailFirst) => {
    const whole = deriveMessagesTimelineRows(given);
    const tail = deriveOpeningTailRows(given);
    if (!tailFirst) {
      expect(tail).toBeNull();
      return;
    }
    expect(given.entries.length).toBeGreaterThanOrEqual(OPENING_TAIL_MIN_ENTRIES);
    expect(tail!.length).toBeLessThan(whole.length / 2);
    // the tail starts at a user message and covers the last entries, and its rows are the whole derivation's last ones
    expect(tail![0]).toMatchObject({ kind: "message", message: { role: "user" } });
    expect(given.entries.length - given.entries.findIndex((entry) => entry.id === tail![0]!.id)).toBeGreaterThanOrEqual(OPENING_TAIL_ENTRIES);
    expect(tail).toEqual(whole.slice(whole.length - tail!.length));
  });
});
