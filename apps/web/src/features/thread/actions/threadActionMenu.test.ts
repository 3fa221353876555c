import type { ConnectionTarget, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { Exit } from "effect";
import { describe, expect, test, vi } from "vitest";
import {
  buildThreadActionMenuItems,
  createCopyActions,
  createThreadActionToasts,
  runThreadActionMenu,
  type ThreadActionMenuDeps,
  type ThreadActionMenuState,
} from "./threadActionMenu.ts";
import { shellOf } from "./threadShellFixture.ts";
import type { ThreadCapability } from "./threadActions.ts";

const ENV = "env-1";
const REF: ScopedThreadRef = { environmentId: ENV, threadId: "a" };
const PRESETS = [
  { id: "hour", label: "In 1 hour", whenLabel: "11:00", snoozedUntil: "2026-03-02T11:00:00.000Z" },
  { id: "tomorrow", label: "Tomorrow", whenLabel: "09:00", snoozedUntil: "2026-03-03T09:00:00.000Z" },
] as const;
const ALL = { settlement: true, snooze: true, pinning: true, titleRegeneration: true };
const state = (overrides: Partial<ThreadActionMenuState> = {}): ThreadActionMenuState => ({
  branch: "feature",
  isPinned: false,
  isSettled: false,
  isSnoozed: false,
  canSnoozeNow: true,
  isRegeneratingTitle: false,
  supports: ALL,
  snoozePresets: PRESETS,
  ...overrides,
});
const labels = (s: ThreadActionMenuState) => buildThreadActionMenuItems(s).map((item) => item.label);

describe("buildThreadActionMenuItems", () => {
  test("lists every entry in order, with the snooze presets as a submenu", () => {
    const items = buildThreadActionMenuItems(state());
    expect(items.map((item) => item.label)).toEqual([
      "New thread on feature",
      "Pin thread",
      "Settle thread",
      "Snooze",
      "Rename thread",
      "Regenerate title",
      "Mark unread",
      "Copy path",
      "Copy branch",
      "Delete",
    ]);
    expect(items[3]?.children).toEqual([
      { id: "snooze:hour", label: "In 1 hour (11:00)" },
      { id: "snooze:tomorrow", label: "Tomorrow (09:00)" },
    ]);
    expect(items.at(-1)).toEqual({ id: "delete", label: "Delete", destructive: true, icon: "trash" });
  });

  test.each([
    ["no branch: no new-thread or copy-branch", { branch: null }, ["Pin thread", "Settle thread", "Snooze", "Rename thread", "Regenerate title", "Mark unread", "Copy path", "Delete"]],
    [
      "pinned, settled, snoozed",
      { isPinned: true, isSettled: true, isSnoozed: true, branch: null },
      ["Unpin thread", "Un-settle thread", "Wake thread", "Rename thread", "Regenerate title", "Mark unread", "Copy path", "Delete"],
    ],
    ["an older server", { branch: null, supports: { settlement: false, snooze: false, pinning: false, titleRegeneration: false } }, ["Rename thread", "Mark unread", "Copy path", "Delete"]],
  ])("%s", (_name, overrides, expected) => {
    expect(labels(state(overrides as Partial<ThreadActionMenuState>))).toEqual(expected);
  });

  test("snooze is disabled while not allowed; a running regeneration reads Regenerating… and is disabled", () => {
    const items = buildThreadActionMenuItems(state({ canSnoozeNow: false, isRegeneratingTitle: true }));
    expect(items.find((item) => item.id === "snooze")?.disabled).toBe(true);
    expect(items.find((item) => item.id === "regenerate-title")).toEqual({ id: "regenerate-title", label: "Regenerating…", disabled: true });
  });
});

const menuHarness = (options: {
  pick: string | null | ((items: ReadonlyArray<{ id: string; label: string; disabled?: boolean; children?: ReadonlyArray<unknown> }>) => string | null);
  shell?: EnvironmentThreadShell | null;
  supports?: ReadonlyArray<ThreadCapability>;
  confirm?: boolean;
  results?: Partial<Record<string, Exit.Exit<unknown, unknown>>>;
  projectCwd?: string | null;
  newThreadFails?: Error;
}) => {
  const calls: Array<[string, ...unknown[]]> = [];
  const toasts: Array<Record<string, any>> = [];
  const failures: Array<[string, unknown, string | null]> = [];
  let shell = options.shell === undefined ? shellOf("a", { branch: "feature" }) : options.shell;
  const action = (name: string) =>
    vi.fn(async (...args: unknown[]) => {
      calls.push([name, ...args]);
      return options.results?.[name] ?? Exit.succeed(undefined);
    });
  const actions = {
    settleThread: action("settle"),
    unsettleThread: action("unsettle"),
    snoozeThread: action("snooze"),
    unsnoozeThread: action("unsnooze"),
    pinThread: action("pin"),
    unpinThread: action("unpin"),
    deleteThread: vi.fn(async (...args: unknown[]) => {
      calls.push(["delete", ...args]);
      const result = options.results?.["delete"] ?? Exit.succeed(undefined);
      if (options.results?.["deleteRemovesShell"]) shell = null;
      return result;
    }),
  };
  let shown: unknown = null;
  const deps: ThreadActionMenuDeps = {
    threadRef: REF,
    projectCwd: options.projectCwd === undefined ? "/repo/app" : options.projectCwd,
    changeRequestState: null,
    onStartRename: () => calls.push(["rename"]),
    actions,
    handleNewThread: vi.fn(async (...args: unknown[]) => {
      if (options.newThreadFails) throw options.newThreadFails;
      calls.push(["new-thread", ...args]);
    }),
    updateThreadMetadata: vi.fn(async (target) => {
      calls.push(["meta", target]);
      return options.results?.["meta"] ?? Exit.succeed(undefined);
    }),
    markThreadUnread: (key, at) => calls.push(["unread", key, at]),
    settings: { sidebarAutoSettleAfterDays: null, confirmThreadDelete: true, timestampFormat: "24-hour" },
    copyPath: async (text) => void calls.push(["copy-path", text]),
    copyBranch: async (text) => void calls.push(["copy-branch", text]),
  };
  const supports = new Set(options.supports ?? ["threadSettlement", "threadSnooze", "threadPinning", "threadTitleRegeneration"]);
  const confirm = vi.fn(async () => options.confirm ?? true);
  const run = () =>
    runThreadActionMenu(deps, { x: 10, y: 20 }, {
      contextMenu: () => async (items) => {
        shown = items;
        return typeof options.pick === "function" ? options.pick(items as never) : options.pick;
      },
      confirmDialog: () => confirm,
      readThreadShell: () => shell,
      supports: (_env, capability) => supports.has(capability),
      now: () => new Date("2026-03-02T10:00:00.000Z"),
      addToast: (toast) => toasts.push(toast as Record<string, any>),
      failureToast: (title, error, environmentId) => failures.push([title, error, environmentId]),
    });
  return { run, calls, toasts, failures, confirm, shown: () => shown };
};

describe("runThreadActionMenu", () => {
  test("a snooze preset snoozes and toasts with an Undo that wakes the thread", async () => {
    const h = menuHarness({ pick: "snooze:hour" });
    await h.run();
    expect(h.calls).toEqual([["snooze", REF, "2026-03-02T11:00:00.000Z"]]);
    const toast = h.toasts[0]!;
    expect(toast).toMatchObject({ type: "success", timeout: 5000, actionProps: { children: "Undo" } });
    expect(toast.title).toMatch(/^Snoozed until \S/);
    toast.actionProps.onClick();
    await vi.waitFor(() => expect(h.calls.at(-1)).toEqual(["unsnooze", REF]));
  });

  test("a pending approval disables Snooze in the shown menu", async () => {
    const h = menuHarness({ pick: null, shell: shellOf("a", { hasPendingApprovals: true }) });
    await h.run();
    expect((h.shown() as Array<{ id: string; disabled?: boolean }>).find((item) => item.id === "snooze")?.disabled).toBe(true);
  });

  test("without settlement support the thread never reads settled", async () => {
    const h = menuHarness({ pick: null, supports: ["threadSnooze"], shell: shellOf("a", { settledOverride: "settled" }) });
    await h.run();
    expect((h.shown() as Array<{ id: string }>).map((item) => item.id)).not.toContain("unsettle");
  });

  test.each([
    ["settle", "settle", "Failed to settle thread"],
    ["unpin", "unpin", "Failed to unpin thread"],
    ["pin", "pin", "Failed to pin thread"],
    ["unsnooze", "unsnooze", "Failed to wake thread"],
  ])("%s failing toasts %s with the environment", async (pick, action, title) => {
    const error = new Error("not connected");
    const h = menuHarness({ pick, results: { [action]: Exit.fail(error) } });
    await h.run();
    expect(h.calls[0]?.[0]).toBe(action);
    expect(h.failures).toEqual([[title, error, ENV]]);
  });

  test("an interrupted action toasts nothing", async () => {
    const h = menuHarness({ pick: "settle", results: { settle: Exit.interrupt("fiber" as never) } });
    await h.run();
    expect(h.failures).toEqual([]);
  });

  test("new thread on the branch reuses the thread's worktree; a failure says it could not create", async () => {
    const h = menuHarness({ pick: "new-thread-on-branch", shell: shellOf("a", { branch: "feature", worktreePath: "/trees/f" }) });
    await h.run();
    expect(h.calls).toEqual([["new-thread", { environmentId: ENV, projectId: "p1" }, { branch: "feature", worktreePath: "/trees/f", envMode: "worktree", startFromOrigin: false }]]);
    const failing = menuHarness({ pick: "new-thread-on-branch", newThreadFails: new Error("navigation refused") });
    await failing.run();
    expect(failing.failures).toEqual([["Could not create thread", new Error("navigation refused"), ENV]]);
  });

  test("regenerate sends regenerateTitle, unless a regeneration was already under way", async () => {
    const h = menuHarness({ pick: "regenerate-title" });
    await h.run();
    expect(h.calls).toEqual([["meta", { environmentId: ENV, input: { threadId: "a", regenerateTitle: true } }]]);
    const busy = menuHarness({ pick: "regenerate-title", shell: shellOf("a", { titleRegeneration: { requestedAt: "x" } as never }) });
    await busy.run();
    expect(busy.calls).toEqual([]);
  });

  test.each([
    ["the worktree first", "/trees/f", "/repo/app", ["copy-path", "/trees/f"]],
    ["else the project path", null, "/repo/app", ["copy-path", "/repo/app"]],
  ])("copy path takes %s", async (_name, worktreePath, projectCwd, expected) => {
    const h = menuHarness({ pick: "copy-path", shell: shellOf("a", { worktreePath }), projectCwd });
    await h.run();
    expect(h.calls).toEqual([expected]);
  });

  test("copy path with neither shows Path unavailable", async () => {
    const h = menuHarness({ pick: "copy-path", projectCwd: null });
    await h.run();
    expect(h.toasts).toMatchObject([{ type: "error", title: "Path unavailable", description: "This thread does not have a workspace path to copy." }]);
  });

  test("mark unread passes the latest turn's completion", async () => {
    const h = menuHarness({ pick: "mark-unread", shell: shellOf("a", { latestTurn: { completedAt: "2026-03-02T09:00:00.000Z" } as never }) });
    await h.run();
    expect(h.calls).toEqual([["unread", `${ENV}:a`, "2026-03-02T09:00:00.000Z"]]);
  });

  test("delete asks, and a failure shows only while the thread is still there", async () => {
    const declined = menuHarness({ pick: "delete", confirm: false });
    await declined.run();
    expect(declined.confirm).toHaveBeenCalledWith('Delete thread "Thread a"?\nThis permanently clears conversation history for this thread.');
    expect(declined.calls).toEqual([]);

    const failed = menuHarness({ pick: "delete", results: { delete: Exit.fail(new Error("refused")) } });
    await failed.run();
    expect(failed.failures.map(([title]) => title)).toEqual(["Failed to delete thread"]);

    const cleanup = menuHarness({ pick: "delete", results: { delete: Exit.fail(new Error("worktree")), deleteRemovesShell: Exit.succeed(true) } });
    await cleanup.run();
    expect(cleanup.failures).toEqual([]);
  });

  test("no menu or no thread: nothing happens", async () => {
    const h = menuHarness({ pick: "settle", shell: null });
    await h.run();
    expect(h.calls).toEqual([]);
    expect(h.shown()).toBeNull();
  });
});

describe("failure toasts and offline machines", () => {
  const targets: Record<string, { target: ConnectionTarget; connected: boolean }> = {
    remote: { target: { _tag: "BearerConnectionTarget", connectionId: "saved-1", label: "Studio Mac" } as unknown as ConnectionTarget, connected: false },
    solo: { target: { _tag: "BearerConnectionTarget", connectionId: "saved-2", label: "Pi" } as unknown as ConnectionTarget, connected: false },
    online: { target: { _tag: "BearerConnectionTarget", connectionId: "saved-3", label: "Up" } as unknown as ConnectionTarget, connected: true },
    primary: { target: { _tag: "PrimaryConnectionTarget", label: "Local" } as unknown as ConnectionTarget, connected: false },
    desktopLocal: { target: { _tag: "BearerConnectionTarget", connectionId: "local:wsl", label: "WSL" } as unknown as ConnectionTarget, connected: false },
  };
  const toastHarness = (answer = true, removal: Exit.Exit<unknown, unknown> = Exit.succeed(undefined)) => {
    const toasts: Array<Record<string, any>> = [];
    const confirm = vi.fn(async (_message: string) => answer);
    const removeEnvironment = vi.fn(async () => removal);
    const api = createThreadActionToasts({
      readEnvironmentPresentation: (id) => targets[id] ?? null,
      countEnvironmentThreadRefs: (id) => (id === "solo" ? 1 : 3),
      isDesktopLocalConnectionTarget: (target) => target._tag === "BearerConnectionTarget" && (target as { connectionId: string }).connectionId.startsWith("local:"),
      confirmDialog: () => confirm,
      removeEnvironment,
      addToast: (toast) => toasts.push(toast as Record<string, any>),
    });
    return { api, toasts, confirm, removeEnvironment };
  };

  test.each([
    ["a saved machine that is not connected", "remote", true],
    ["a connected machine", "online", false],
    ["the primary", "primary", false],
    ["a desktop-local backend", "desktopLocal", false],
    ["an unknown environment", "nowhere", false],
    ["no environment", null, false],
  ])("failure on %s offers Remove machine: %s", (_name, environmentId, offered) => {
    const h = toastHarness();
    h.api.toastThreadActionFailure("Failed to settle thread", "not an error", environmentId);
    expect(h.toasts[0]).toMatchObject({ type: "error", title: "Failed to settle thread", description: "An error occurred." });
    expect(h.toasts[0]?.actionProps?.children === "Remove machine").toBe(offered);
  });

  test.each([
    ["solo", "Pi", "Its 1 cached thread disappear here."],
    ["remote", "Studio Mac", "Its 3 cached threads disappear here."],
  ])("removing %s asks about its cached threads and confirms", async (id, label, sentence) => {
    const h = toastHarness();
    h.api.threadActionFailureToast("Failed to delete thread", new Error("offline"), id);
    h.toasts[0]!.actionProps.onClick();
    await vi.waitFor(() => expect(h.toasts).toHaveLength(2));
    expect(h.confirm.mock.calls[0]?.[0]).toContain(`Remove "${label}" from this device?\n${sentence}`);
    expect(h.removeEnvironment).toHaveBeenCalledWith(id);
    expect(h.toasts[1]).toMatchObject({ type: "success", title: `Removed "${label}"`, timeout: 5000 });
  });

  test("a declined question removes nothing; a failed removal toasts", async () => {
    const declined = toastHarness(false);
    await declined.api.confirmRemoveOfflineEnvironment("remote");
    expect(declined.removeEnvironment).not.toHaveBeenCalled();
    const failing = toastHarness(true, Exit.fail(new Error("catalog locked")));
    await failing.api.confirmRemoveOfflineEnvironment("remote");
    expect(failing.toasts).toMatchObject([{ type: "error", title: "Could not remove machine", description: "catalog locked" }]);
  });

  test("copy toasts on success, says why on failure, and stays silent for empty text", async () => {
    const toasts: Array<Record<string, any>> = [];
    const failures: Array<unknown[]> = [];
    const write = vi.fn(async (text: string, target: string) => {
      if (text === "") return false;
      if (text === "refuse") throw new Error(`Failed to copy ${target} to the clipboard.`);
      return true;
    });
    const copy = createCopyActions(write, (...args) => failures.push(args), (toast) => toasts.push(toast as Record<string, any>));
    await copy.copyPath("/repo/app");
    await copy.copyBranch("refuse");
    await copy.copyPath("");
    expect(toasts).toEqual([{ type: "success", title: "Path copied", description: "/repo/app" }]);
    expect(failures).toEqual([["Failed to copy branch", new Error("Failed to copy branch name to the clipboard."), null]]);
  });
});
