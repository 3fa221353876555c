import { describe, expect, it } from "vitest";
import {
  buildBulkTitleRegenerationContextMenuItem,
  firstValidTimestamp,
  firstValidTimestampMs,
  formatWorkingDurationLabel,
  hasUnseenCompletion,
  isTrailingDoubleClick,
  prepareSidebarTitleSearch,
  resolveAdjacentThreadId,
  resolveSettledTimestamp,
  resolveSidebarV2Status,
  resolveThreadStatusPill,
  resolveWorkingStartedAt,
  searchSidebarThreadsByTitle,
  shouldNavigateAfterProjectRemoval,
  sortSettledThreadsForSidebarV2,
  sortThreadsForSidebarV2,
  type SidebarThreadLike,
} from "./Sidebar.logic";

const T0 = "2026-03-04T10:00:00.000Z";
const at = (minutes: number) => new Date(Date.parse(T0) + minutes * 60_000).toISOString();

const thread = (overrides: Partial<SidebarThreadLike> & { id?: string } = {}): SidebarThreadLike & { id: string } => ({
  id: "t",
  createdAt: T0,
  updatedAt: T0,
  ...overrides,
});

describe("resolveSidebarV2Status and resolveThreadStatusPill", () => {
  it.each([
    ["approval outranks a running session", { hasPendingApprovals: true, session: { status: "running" } }, "approval", "Pending Approval"],
    ["question", { hasPendingUserInput: true }, "input", "Awaiting Input"],
    ["running", { session: { status: "running" } }, "working", "Working"],
    ["starting", { session: { status: "starting" } }, "working", "Connecting"],
    ["error outranks live background work, the pill still reads working", { session: { status: "error" }, backgroundLiveness: "working" }, "failed", "Working"],
    ["a failure alone has no pill", { session: { status: "error" } }, "failed", null],
    ["background monitoring", { session: { status: "ready" }, backgroundLiveness: "monitoring" }, "monitoring", "Monitoring"],
    ["completed after the visit", { latestTurn: { completedAt: at(5) }, lastVisitedAt: at(0) }, "ready", "Completed"],
    ["completed, never visited here", { latestTurn: { completedAt: at(5) } }, "ready", null],
  ] as const)("%s", (_name, overrides, status, pill) => {
    const subject = thread(overrides as Partial<SidebarThreadLike>);
    expect(resolveSidebarV2Status(subject)).toBe(status);
    expect(resolveThreadStatusPill({ thread: subject })?.label ?? null).toBe(pill);
  });

  it("pulses only while working", () => {
    expect(resolveThreadStatusPill({ thread: thread({ backgroundLiveness: "working" }) })?.pulse).toBe(true);
    expect(resolveThreadStatusPill({ thread: thread({ backgroundLiveness: "monitoring" }) })?.pulse).toBe(false);
  });
});

describe("hasUnseenCompletion", () => {
  it.each([
    ["no completion", null, at(0), false],
    ["unparseable completion", "later", at(0), false],
    ["never visited", at(5), undefined, false],
    ["unparseable visit", at(5), "yesterday", true],
    ["completed after the visit", at(5), at(0), true],
    ["completed at the visit", at(5), at(5), false],
  ] as const)("%s", (_name, completedAt, lastVisitedAt, expected) => {
    expect(hasUnseenCompletion({ ...thread({ latestTurn: { completedAt } }), lastVisitedAt })).toBe(expected);
  });
});

describe("working clock", () => {
  it.each([
    [59_999, "59s"],
    [60_000, "1m"],
    [3_599_999, "59m"],
    [3_600_000, "1h 0m"],
    [3_725_000, "1h 2m"],
    [-5, "0s"],
    [Number.NaN, "0s"],
    [Number.POSITIVE_INFINITY, "0s"],
  ])("%d ms reads %s", (ms, label) => {
    expect(formatWorkingDurationLabel(ms)).toBe(label);
  });

  it("starts from the open turn's first valid time, else the session's", () => {
    const session = { status: "running", updatedAt: at(9) };
    expect(resolveWorkingStartedAt({ latestTurn: { startedAt: "bad", requestedAt: at(1), completedAt: null }, session })).toBe(at(1));
    expect(resolveWorkingStartedAt({ latestTurn: { startedAt: at(2), completedAt: at(3) }, session })).toBe(at(9));
    expect(resolveWorkingStartedAt({ latestTurn: null, session: { status: "ready", updatedAt: "x" } })).toBeNull();
  });
});

describe("timestamps", () => {
  it("skip absent and unparseable candidates alike", () => {
    expect(firstValidTimestamp(null, undefined, "nope", at(1), at(2))).toBe(at(1));
    expect(firstValidTimestampMs(null, "nope")).toBe(0);
  });

  it("settled time: settledAt, else the latest activity (earlier-listed on ties), else updatedAt", () => {
    expect(resolveSettledTimestamp(thread({ settledAt: at(1), latestTurn: { completedAt: at(9) } }))).toBe(at(1));
    const equal = new Date(Date.parse(at(3))).toISOString().replace("Z", "+00:00");
    expect(resolveSettledTimestamp(thread({ latestUserMessageAt: at(3), latestTurn: { completedAt: equal } }))).toBe(at(3));
    expect(resolveSettledTimestamp(thread({ latestUserMessageAt: at(2), latestTurn: { completedAt: at(4) } }))).toBe(at(4));
    expect(resolveSettledTimestamp(thread({ settledAt: "bad", updatedAt: at(7) }))).toBe(at(7));
    expect(resolveSettledTimestamp(thread({ updatedAt: "bad" }))).toBeNull();
  });
});

describe("orderings", () => {
  it("keeps the inbox in creation order, newest first, ties by id, malformed last", () => {
    const list = [thread({ id: "b", createdAt: at(1) }), thread({ id: "a", createdAt: at(1) }), thread({ id: "z", createdAt: "?" }), thread({ id: "c", createdAt: at(2) })];
    expect(sortThreadsForSidebarV2(list).map((t) => t.id)).toEqual(["c", "a", "b", "z"]);
  });

  // Ties go by the ids' collation (not their code units); ids that collate equal keep the given order.
  it.each<[string, ReadonlyArray<string>, ReadonlyArray<string>]>([
    ["case and accents by collation", ["b", "B", "ä", "a", "10", "9"], ["10", "9", "a", "ä", "b", "B"]],
    ["ids equal but for an ignorable character keep their order", ["a\u200Bb", "c", "ab"], ["a\u200Bb", "ab", "c"]],
    ["the same ids given the other way round", ["ab", "c", "a\u200Bb"], ["ab", "a\u200Bb", "c"]],
  ])("breaks time ties: %s", (_name, given, expected) => {
    const tied = given.map((id) => thread({ id, createdAt: at(1), settledAt: at(1) }));
    expect(sortThreadsForSidebarV2(tied).map((t) => t.id)).toEqual(expected);
    expect(sortSettledThreadsForSidebarV2(tied).map((t) => t.id)).toEqual(expected);
  });

  it("orders tied ids of lower-case letters, digits and hyphens as the collator does", () => {
    const alphabet = "-0123456789abcdefghijklmnopqrstuvwxyz";
    let seed = 7;
    const next = () => (seed = (seed * 48_271) % 2_147_483_647);
    const ids = Array.from({ length: 400 }, (_, index) =>
      index % 50 === 0 ? "" : Array.from({ length: 1 + (next() % 12) }, () => alphabet[next() % alphabet.length]).join(""),
    );
    ids.push("ab", "ab-", "ab0", "a-b", "a0b", "thread-9", "thread-10", "9f1c-22", "9f1c-2");
    const tied = ids.map((id) => thread({ id, createdAt: at(1) }));
    const collator = new Intl.Collator(undefined, { sensitivity: "variant", numeric: false });
    expect(sortThreadsForSidebarV2(tied).map((t) => t.id)).toEqual([...ids].sort(collator.compare));
  });

  it("places ids first tied in a later sort among the ids of earlier ones", () => {
    const tiedAt = (minutes: number, ids: ReadonlyArray<string>) => ids.map((id) => thread({ id, createdAt: at(minutes) }));
    expect(sortThreadsForSidebarV2(tiedAt(3, ["mango", "cherry"])).map((t) => t.id)).toEqual(["cherry", "mango"]);
    const list = [...tiedAt(3, ["zebra", "mango", "apple", "cherry", "date"]), ...tiedAt(4, ["cherry", "banana"]), thread({ id: "fig", createdAt: at(2) })];
    expect(sortThreadsForSidebarV2(list).map((t) => t.id)).toEqual(["banana", "cherry", "apple", "cherry", "date", "mango", "zebra", "fig"]);
  });

  it("sorts the same shells again to the same order, and a list with one shell replaced anew", () => {
    const list = [thread({ id: "a", createdAt: at(1) }), thread({ id: "b", createdAt: at(3) }), thread({ id: "c", createdAt: at(2) })];
    const first = sortThreadsForSidebarV2(list);
    first.reverse();
    expect(sortThreadsForSidebarV2(list).map((t) => t.id)).toEqual(["b", "c", "a"]);
    const changed = [list[0]!, thread({ id: "b", createdAt: at(0) }), list[2]!];
    expect(sortThreadsForSidebarV2(changed).map((t) => t.id)).toEqual(["c", "a", "b"]);
  });

  it("orders settled threads by their settled time", () => {
    const list = [
      thread({ id: "old", settledAt: at(1) }),
      thread({ id: "late-turn", latestUserMessageAt: at(2), latestTurn: { completedAt: at(8) } }),
      thread({ id: "mid", settledAt: at(5) }),
    ];
    expect(sortSettledThreadsForSidebarV2(list).map((t) => t.id)).toEqual(["late-turn", "mid", "old"]);
  });

  it("searches titles case-insensitively mid-word, never for a blank query", () => {
    const list = [{ title: "Fix the Parser" }, { title: "reparse logs" }, { title: "Other" }];
    expect(searchSidebarThreadsByTitle(list, "   ")).toEqual([]);
    expect(searchSidebarThreadsByTitle(list, " PARSE ")).toEqual([list[0], list[1]]);
  });

  it.each([
    ["all at once", 0, Number.POSITIVE_INFINITY, 150],
    ["two looks at the time left: two blocks", 0, 2, 128],
    ["the rest from where it stopped", 128, 1, 150],
    ["no time left: nothing", 64, 0, 64],
  ])("prepares titles for a search in blocks while there is time: %s", (_name, from, looks, expected) => {
    const list = Array.from({ length: 150 }, (_, index) => ({ title: `Thread ${index}` }));
    let left = looks;
    expect(prepareSidebarTitleSearch(list, from, () => left-- > 0)).toBe(expected);
  });

  it.each([
    [[], null, "next", null],
    [["a", "b"], null, "previous", "b"],
    [["a", "b"], null, "next", "a"],
    [["a", "b"], "x", "next", null],
    [["a", "b"], "b", "next", null],
    [["a", "b"], "a", "previous", null],
    [["a", "b"], "b", "previous", "a"],
  ] as const)("adjacent of %j from %s going %s is %s", (threadIds, currentThreadId, direction, expected) => {
    expect(resolveAdjacentThreadId({ threadIds, currentThreadId, direction })).toBe(expected);
  });

  it("treats only a click count above 1 as a double click", () => {
    expect([0, 1, 2, 3].map(isTrailingDoubleClick)).toEqual([false, false, true, true]);
  });
});

describe("flows", () => {
  it("navigates away only when the route shows what the removed project held", () => {
    const projectThreads = [{ id: "t1", environmentId: "e" }];
    const server = (environmentId: string, threadId: string) => ({ kind: "server" as const, threadRef: { environmentId, threadId } as never });
    expect(shouldNavigateAfterProjectRemoval({ routeTarget: server("e", "t1"), projectThreads, projectDraftId: null })).toBe(true);
    expect(shouldNavigateAfterProjectRemoval({ routeTarget: server("other", "t1"), projectThreads, projectDraftId: null })).toBe(false);
    expect(shouldNavigateAfterProjectRemoval({ routeTarget: { kind: "draft", draftId: "d" }, projectThreads, projectDraftId: "d" })).toBe(true);
    expect(shouldNavigateAfterProjectRemoval({ routeTarget: { kind: "draft", draftId: "d" }, projectThreads, projectDraftId: null })).toBe(false);
    expect(shouldNavigateAfterProjectRemoval({ routeTarget: null, projectThreads, projectDraftId: "d" })).toBe(false);
  });

  it.each([
    [0, 0, null],
    [3, 0, { id: "regenerate-title", label: "Regenerating\u2026 (3)", disabled: true }],
    [3, 2, { id: "regenerate-title", label: "Regenerate titles (2)" }],
  ])("bulk regeneration with %d supported and %d actionable", (supportedCount, actionableCount, expected) => {
    expect(buildBulkTitleRegenerationContextMenuItem({ supportedCount, actionableCount })).toEqual(expected);
  });
});
