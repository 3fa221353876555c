import type { EnvironmentProject, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { shellOf } from "./threadShellFixture.ts";
import { Exit } from "effect";
import { describe, expect, test, vi } from "vitest";
import {
  createThreadActions,
  getFallbackThreadIdAfterDelete,
  resolveNewDraftStartFromOrigin,
  resultError,
  startNewThreadFromContext,
  type ThreadActionCommands,
  type ThreadActionsEnvironment,
  type ThreadCapability,
} from "./threadActions.ts";

const ENV = "env-1";
const NOW = "2026-03-02T10:00:00.000Z";

const project = { environmentId: ENV, id: "p1", title: "App", workspaceRoot: "/repo/app" } as unknown as EnvironmentProject;

interface Harness {
  readonly sent: Array<[string, unknown]>;
  readonly env: ThreadActionsEnvironment;
  readonly toasts: Array<{ title?: unknown; description?: unknown }>;
  readonly navigate: ReturnType<typeof vi.fn>;
  readonly cleared: Array<string>;
  readonly visited: Array<[string, string]>;
  readonly shells: Map<string, EnvironmentThreadShell>;
}

const harness = (options: {
  readonly shells?: ReadonlyArray<EnvironmentThreadShell>;
  readonly supports?: ReadonlyArray<ThreadCapability>;
  readonly confirm?: ((message: string) => Promise<boolean>) | null;
  readonly fail?: Partial<Record<keyof ThreadActionCommands, unknown>>;
  readonly route?: ScopedThreadRef | null;
  readonly confirmThreadDelete?: boolean;
} = {}): Harness & { actions: ReturnType<typeof createThreadActions> } => {
  const sent: Array<[string, unknown]> = [];
  const shells = new Map<string, EnvironmentThreadShell>((options.shells ?? []).map((shell) => [shell.id, shell]));
  const command = (name: keyof ThreadActionCommands) => async (target: { environmentId: string; input: unknown }) => {
    sent.push([name, target.input]);
    const failure = options.fail?.[name];
    if (failure !== undefined) return Exit.fail(failure);
    if (name === "deleteThread") shells.delete((target.input as { threadId: string }).threadId);
    return Exit.succeed({ sequence: sent.length });
  };
  const commands = Object.fromEntries(
    (["stopSession", "closeTerminal", "deleteThread", "settle", "unsettle", "snooze", "unsnooze", "pin", "unpin", "reorderPin", "removeWorktree", "refreshStatus"] as const).map(
      (name) => [name, command(name)],
    ),
  ) as unknown as ThreadActionCommands;
  const toasts: Array<{ title?: unknown; description?: unknown }> = [];
  const cleared: Array<string> = [];
  const visited: Array<[string, string]> = [];
  const supports = new Set(options.supports ?? ["threadSettlement", "threadSnooze", "threadPinning", "threadPinReorder"]);
  const env: ThreadActionsEnvironment = {
    commands,
    readThreadShell: (ref) => (ref.environmentId === ENV ? (shells.get(ref.threadId) ?? null) : null),
    readThreadShells: () => [...shells.values()],
    readEnvironmentThreadRefs: (environmentId) => [...shells.keys()].map((threadId) => ({ environmentId, threadId })),
    readProject: (ref) => (ref.projectId === project.id ? project : null),
    supports: (_id, capability) => supports.has(capability),
    confirmDialog: () => (options.confirm === undefined ? async () => true : options.confirm),
    getClientSettings: () => ({ confirmThreadDelete: options.confirmThreadDelete ?? true, sidebarThreadSortOrder: "updated_at" }),
    clearDraftThread: (ref) => cleared.push(`draft:${ref.threadId}`),
    clearProjectDraftThreadById: (projectRef, ref) => cleared.push(`project-draft:${projectRef.projectId}:${ref.threadId}`),
    clearTerminalUiState: (ref) => cleared.push(`terminal:${ref.threadId}`),
    clearPreviewThread: (ref) => cleared.push(`preview:${ref.threadId}`),
    markThreadVisited: (key, at) => visited.push([key, at]),
    addToast: (toast) => toasts.push(toast),
    now: () => new Date(NOW),
    logError: () => undefined,
  };
  const navigate = vi.fn(async () => undefined);
  const actions = createThreadActions({ getCurrentRouteThreadRef: () => options.route ?? null, navigate }, env);
  return { sent, env, toasts, navigate, cleared, visited, shells, actions };
};

const ref = (threadId: string): ScopedThreadRef => ({ environmentId: ENV, threadId });
const names = (sent: Array<[string, unknown]>) => sent.map(([name]) => name);

describe("deleteThread", () => {
  test("a thread this page does not hold is only deleted on the server", async () => {
    const confirm = vi.fn(async () => true);
    const h = harness({ confirm, route: ref("gone") });
    const result = await h.actions.deleteThread(ref("gone"));
    expect(Exit.isSuccess(result)).toBe(true);
    expect(h.sent).toEqual([["deleteThread", { threadId: "gone" }]]);
    expect(confirm).not.toHaveBeenCalled();
    expect(h.navigate).not.toHaveBeenCalled();
  });

  test("the only thread of a worktree asks, stops, closes, deletes, cleans, navigates and removes the worktree", async () => {
    const confirm = vi.fn(async () => true);
    const h = harness({
      confirm,
      route: ref("a"),
      shells: [
        shellOf("a", { worktreePath: "/trees/feature-x", session: { status: "ready" } as never }),
        shellOf("b", { updatedAt: "2026-03-01T10:00:00.000Z" }),
        shellOf("c", { updatedAt: "2026-03-01T11:00:00.000Z", projectId: "p2" as never }),
      ],
    });
    const result = await h.actions.deleteThread(ref("a"));
    expect(Exit.isSuccess(result)).toBe(true);
    expect(confirm).toHaveBeenCalledWith("This thread is the only one linked to this worktree:\nfeature-x\n\nDelete the worktree too?");
    expect(h.sent).toEqual([
      ["stopSession", { threadId: "a" }],
      ["closeTerminal", { threadId: "a", deleteHistory: true }],
      ["deleteThread", { threadId: "a" }],
      ["removeWorktree", { cwd: "/repo/app", path: "/trees/feature-x", force: true }],
      ["refreshStatus", { cwd: "/repo/app" }],
    ]);
    expect(h.cleared).toEqual(["draft:a", "project-draft:p1:a", "terminal:a", "preview:a"]);
    expect(h.navigate).toHaveBeenCalledWith({ to: "/$environmentId/$threadId", params: ref("b"), replace: true });
  });

  test.each([
    ["another thread shares the worktree", [shellOf("b", { worktreePath: "/trees/feature-x " })], [], true],
    ["the sharing thread went earlier in the same batch", [shellOf("b", { worktreePath: "/trees/feature-x" })], [`${ENV}:b`], false],
  ])("worktree question when %s", async (_name, others, batch, suppressed) => {
    const confirm = vi.fn(async () => false);
    const h = harness({ confirm, shells: [shellOf("a", { worktreePath: "/trees/feature-x" }), ...others] });
    const result = await h.actions.deleteThread(ref("a"), { deletedThreadKeys: batch });
    expect(confirm).toHaveBeenCalledTimes(suppressed ? 0 : 1);
    // Declining keeps the worktree but still deletes the thread.
    expect(Exit.isSuccess(result)).toBe(true);
    expect(names(h.sent)).toEqual(["closeTerminal", "deleteThread"]);
    expect(h.navigate).not.toHaveBeenCalled();
  });

  test("without a dialog no question is asked and the worktree stays", async () => {
    const h = harness({ confirm: null, shells: [shellOf("a", { worktreePath: "/trees/x" })] });
    await h.actions.deleteThread(ref("a"));
    expect(names(h.sent)).toEqual(["closeTerminal", "deleteThread"]);
  });

  test("a failed delete leaves drafts, terminal state and route alone and never removes the worktree", async () => {
    const refusal = new Error("Thread is busy.");
    const h = harness({ route: ref("a"), shells: [shellOf("a", { worktreePath: "/trees/x" })], fail: { deleteThread: refusal } });
    const result = await h.actions.deleteThread(ref("a"));
    expect(resultError(result)).toBe(refusal);
    expect(h.cleared).toEqual([]);
    expect(h.navigate).not.toHaveBeenCalled();
    expect(names(h.sent)).not.toContain("removeWorktree");
  });

  test("a failing worktree removal after the delete toasts and returns the clean-up failure", async () => {
    const h = harness({ route: ref("a"), shells: [shellOf("a", { worktreePath: "/trees/x/" })], fail: { removeWorktree: new Error("worktree is dirty") } });
    const result = await h.actions.deleteThread(ref("a"));
    expect(Exit.isFailure(result)).toBe(true);
    expect(h.shells.has("a")).toBe(false);
    expect(h.navigate).toHaveBeenCalledWith({ to: "/", replace: true });
    expect(h.toasts).toMatchObject([{ type: "error", title: "Thread deleted, but worktree removal failed", description: "Could not remove x. worktree is dirty" }]);
    expect(names(h.sent)).not.toContain("refreshStatus");
  });

  test("a removal failure that is no error object reads as unknown", async () => {
    const h = harness({ shells: [shellOf("a", { worktreePath: "/trees/x" })], fail: { refreshStatus: "boom" } });
    await h.actions.deleteThread(ref("a"));
    expect(h.toasts[0]?.description).toBe("Could not remove x. Unknown error removing worktree.");
  });

  test("a throwing dialog ends the delete before anything is sent", async () => {
    const fault = new Error("dialog broke");
    const h = harness({ confirm: async () => Promise.reject(fault), shells: [shellOf("a", { worktreePath: "/trees/x" })] });
    const result = await h.actions.deleteThread(ref("a"));
    expect(Exit.isFailure(result) && resultError(result)).toBe(fault);
    expect(h.sent).toEqual([]);
  });
});

describe("confirmAndDeleteThread", () => {
  test.each([
    ["agreed", true, true],
    ["declined", false, false],
  ])("asks with the title when the setting is on (%s)", async (_name, answer, deletes) => {
    const confirm = vi.fn(async () => answer);
    const h = harness({ confirm, shells: [shellOf("a")] });
    const result = await h.actions.confirmAndDeleteThread(ref("a"));
    expect(confirm).toHaveBeenCalledWith('Delete thread "Thread a"?\nThis permanently clears conversation history for this thread.');
    expect(Exit.isSuccess(result)).toBe(true);
    expect(names(h.sent).includes("deleteThread")).toBe(deletes);
  });

  test("with the setting off it deletes without asking", async () => {
    const confirm = vi.fn(async () => false);
    const h = harness({ confirm, confirmThreadDelete: false, shells: [shellOf("a")] });
    await h.actions.confirmAndDeleteThread(ref("a"));
    expect(confirm).not.toHaveBeenCalled();
    expect(names(h.sent)).toContain("deleteThread");
  });
});

describe("guards", () => {
  const pendingApproval = shellOf("a", { hasPendingApprovals: true });
  test.each([
    ["settle without the capability, thread unknown", [], (a: Harness & { actions: any }) => a.actions.settleThread(ref("zz")), "ThreadSettlementUnsupportedError", "This environment's server does not support settling yet. Update the server to use Settle."],
    ["settle with a pending approval", ["threadSettlement"], (a: any) => a.actions.settleThread(ref("a")), "ThreadSettleBlockedError", "This thread still needs attention. Resolve or interrupt it first, then try again."],
    ["un-settle without the capability", [], (a: any) => a.actions.unsettleThread(ref("a")), "ThreadSettlementUnsupportedError", undefined],
    ["snooze with a pending approval", ["threadSnooze"], (a: any) => a.actions.snoozeThread(ref("a"), NOW), "ThreadSnoozeBlockedError", "This thread is waiting on you. Respond to the pending request before snoozing it."],
    ["wake without the capability", [], (a: any) => a.actions.unsnoozeThread(ref("a")), "ThreadSnoozeUnsupportedError", "This environment's server does not support snoozing yet. Update the server to use Snooze."],
    ["pin without the capability", [], (a: any) => a.actions.pinThread(ref("a")), "ThreadPinningUnsupportedError", "This environment's server does not support pinning yet. Update the server to use Pin."],
    ["reorder without the capability", ["threadPinning"], (a: any) => a.actions.reorderPinnedThread(ref("a"), "n"), "ThreadPinReorderUnsupportedError", "This environment's server does not support reordering pinned threads yet. Update the server to reorder pins."],
  ] as const)("%s fails before sending", async (_name, supports, run, tag, message) => {
    const h = harness({ supports: [...supports] as ThreadCapability[], shells: [pendingApproval] });
    const result = await run(h);
    const error = resultError(result) as { _tag: string; message: string; environmentId: string };
    expect(error._tag).toBe(tag);
    if (message) expect(error.message).toBe(message);
    expect(error.environmentId).toBe(ENV);
    expect(h.sent).toEqual([]);
  });

  test("a running session does not block snoozing", async () => {
    const h = harness({ shells: [shellOf("a", { session: { status: "running" } as never })] });
    await h.actions.snoozeThread(ref("a"), "2026-03-02T11:00:00.000Z");
    expect(h.sent).toEqual([["snooze", { threadId: "a", snoozedUntil: "2026-03-02T11:00:00.000Z" }]]);
  });
});

describe("settle, un-settle, wake", () => {
  test("settling a thread that woke from snooze marks it visited at its wake time", async () => {
    const h = harness({ shells: [shellOf("a", { snoozedAt: "2026-03-02T08:00:00.000Z", snoozedUntil: "2026-03-02T09:00:00.000Z" }), shellOf("b")] });
    await h.actions.settleThread(ref("a"));
    await h.actions.settleThread(ref("b"));
    expect(h.sent).toEqual([
      ["settle", { threadId: "a" }],
      ["settle", { threadId: "b" }],
    ]);
    expect(h.visited).toEqual([[`${ENV}:a`, "2026-03-02T09:00:00.000Z"]]);
  });

  test("un-settle and wake say the user asked", async () => {
    const h = harness({ shells: [shellOf("a")] });
    await h.actions.unsettleThread(ref("a"));
    await h.actions.unsnoozeThread(ref("a"));
    expect(h.sent).toEqual([
      ["unsettle", { threadId: "a", reason: "user" }],
      ["unsnooze", { threadId: "a", reason: "user" }],
    ]);
  });
});

describe("pinning", () => {
  test.each([
    ["no reordering: no key even when given", ["threadPinning"], [], "q", undefined],
    ["the caller's key", ["threadPinning", "threadPinReorder"], [], "q", "q"],
    ["no keyed pin anywhere: the key between open bounds", ["threadPinning", "threadPinReorder"], [], undefined, "n"],
    [
      "before the smallest keyed pin",
      ["threadPinning", "threadPinReorder"],
      [shellOf("x", { pinnedAt: NOW, pinOrderKey: "t" }), shellOf("y", { pinnedAt: NOW, pinOrderKey: "p" }), shellOf("z", { pinOrderKey: "c" })],
      undefined,
      "i",
    ],
    ["corrupt keys: pinned without a key", ["threadPinning", "threadPinReorder"], [shellOf("x", { pinnedAt: NOW, pinOrderKey: "BAD" })], undefined, undefined],
  ] as const)("%s", async (_name, supports, others, given, expected) => {
    const h = harness({ supports: [...supports], shells: [shellOf("a"), ...others] });
    await h.actions.pinThread(ref("a"), given === undefined ? {} : { orderKey: given });
    expect(h.sent).toEqual([["pin", expected === undefined ? { threadId: "a" } : { threadId: "a", orderKey: expected }]]);
  });
});

describe("new-thread context", () => {
  test.each([
    ["worktree with the setting on", "worktree", true, true],
    ["worktree with the setting off", "worktree", false, false],
    ["local", "local", true, false],
  ] as const)("start from origin: %s", (_name, mode, setting, expected) => {
    expect(resolveNewDraftStartFromOrigin(mode, setting)).toBe(expected);
  });

  test("takes the active thread's project, else the draft's, else the default; none does nothing", async () => {
    const handleNewThread = vi.fn(async () => undefined);
    const base = { activeDraftThread: { environmentId: "e2", projectId: "draft-p" }, defaultProjectRef: { environmentId: "e3", projectId: "def" }, handleNewThread };
    await startNewThreadFromContext({ ...base, activeThread: { environmentId: "e1", projectId: "active-p" } });
    await startNewThreadFromContext(base);
    await startNewThreadFromContext({ ...base, activeDraftThread: null });
    expect(await startNewThreadFromContext({ activeDraftThread: null, defaultProjectRef: null, handleNewThread })).toBe(false);
    expect(handleNewThread.mock.calls).toEqual([
      [{ environmentId: "e1", projectId: "active-p" }],
      [{ environmentId: "e2", projectId: "draft-p" }],
      [{ environmentId: "e3", projectId: "def" }],
    ]);
  });
});

describe("the thread shown after a delete", () => {
  const at = (minutes: number) => new Date(Date.parse(NOW) + minutes * 60_000).toISOString();
  const inProject = (id: string, projectId: string, minutes: number) =>
    ({ id, projectId, createdAt: at(minutes), updatedAt: at(minutes), latestUserMessageAt: at(minutes) });

  test("falls back to the newest remaining thread of the same project", () => {
    const threads = [inProject("a", "p", 1), inProject("b", "p", 5), inProject("c", "q", 9), inProject("d", "p", 3)];
    expect(getFallbackThreadIdAfterDelete({ threads, deletedThreadId: "a", sortOrder: "updated_at" })).toBe("b");
    expect(getFallbackThreadIdAfterDelete({ threads, deletedThreadId: "a", sortOrder: "updated_at", deletedThreadIds: ["b"] })).toBe("d");
    expect(getFallbackThreadIdAfterDelete({ threads, deletedThreadId: "c", sortOrder: "updated_at" })).toBeNull();
    expect(getFallbackThreadIdAfterDelete({ threads, deletedThreadId: "x", sortOrder: "created_at" })).toBeNull();
  });
});
