// The one set of thread lifecycle operations (delete with the orphaned-worktree clean-up, settle, snooze, pin and
// pin reordering) the sidebar and the thread view both call, so guards, confirmations and clean-up never differ
// between the two. Free of any view framework: the app shell builds it once over its router and its stores.
import {
  canSettle,
  canSnooze,
  parseScopedThreadKey,
  pinOrderKeyBetween,
  scopedThreadKey,
  scopeProjectRef,
  sortThreads,
  squashAtomCommandFailure,
  threadWokeAt,
  type AtomCommandResult,
  type EnvironmentProject,
  type EnvironmentThreadShell,
  type ScopedProjectRef,
  type ScopedThreadRef,
  type ThreadSortInput,
} from "@kavri/client-runtime";
import type { ClientSettings, DispatchResult, SidebarThreadSortOrder } from "@kavri/contracts";
import { Data, Exit } from "effect";
import { sameThreadRef } from "../../../lib/reactive.ts";
import type { ToastAddOptions, ThreadToastData } from "../../../ui/toast/toast.logic.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { formatWorktreePathForDisplay, getOrphanedWorktreePathForThread } from "./worktreePaths.ts";

/** The thread to show after a delete: the first remaining thread of the same project in the list order. */
export const getFallbackThreadIdAfterDelete = <T extends ThreadSortInput & { readonly id: string; readonly projectId: string }>(input: {
  readonly threads: ReadonlyArray<T>;
  readonly deletedThreadId: string;
  readonly sortOrder: SidebarThreadSortOrder;
  readonly deletedThreadIds?: ReadonlySet<string> | ReadonlyArray<string> | undefined;
}): T["id"] | null => {
  const deleted = input.threads.find((thread) => thread.id === input.deletedThreadId);
  if (!deleted) return null;
  const alsoDeleted = new Set<string>(input.deletedThreadIds ?? []);
  const remaining = input.threads.filter(
    (thread) => thread.projectId === deleted.projectId && thread.id !== deleted.id && !alsoDeleted.has(thread.id),
  );
  return sortThreads(remaining, input.sortOrder)[0]?.id ?? null;
};

// ---------------------------------------------------------------------------------------------------------------
// Tagged refusals: raised before anything is sent

interface ThreadErrorFields {
  readonly environmentId: string;
  readonly threadId: string;
}

export class ThreadSettlementUnsupportedError extends Data.TaggedError("ThreadSettlementUnsupportedError")<ThreadErrorFields> {
  override get message() {
    return "This environment's server does not support settling yet. Update the server to use Settle.";
  }
}
export class ThreadSettleBlockedError extends Data.TaggedError("ThreadSettleBlockedError")<ThreadErrorFields> {
  override get message() {
    return "This thread still needs attention. Resolve or interrupt it first, then try again.";
  }
}
export class ThreadSnoozeUnsupportedError extends Data.TaggedError("ThreadSnoozeUnsupportedError")<ThreadErrorFields> {
  override get message() {
    return "This environment's server does not support snoozing yet. Update the server to use Snooze.";
  }
}
export class ThreadSnoozeBlockedError extends Data.TaggedError("ThreadSnoozeBlockedError")<ThreadErrorFields> {
  override get message() {
    return "This thread is waiting on you. Respond to the pending request before snoozing it.";
  }
}
export class ThreadPinningUnsupportedError extends Data.TaggedError("ThreadPinningUnsupportedError")<ThreadErrorFields> {
  override get message() {
    return "This environment's server does not support pinning yet. Update the server to use Pin.";
  }
}
export class ThreadPinReorderUnsupportedError extends Data.TaggedError("ThreadPinReorderUnsupportedError")<ThreadErrorFields> {
  override get message() {
    return "This environment's server does not support reordering pinned threads yet. Update the server to reorder pins.";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// What the operations are built over

export type ThreadCapability = "threadSettlement" | "threadSnooze" | "threadPinning" | "threadPinReorder" | "threadTitleRegeneration";

export interface EnvironmentTarget<I> {
  readonly environmentId: string;
  readonly input: I;
}
type Command<I> = (target: EnvironmentTarget<I>) => Promise<AtomCommandResult<unknown, unknown>>;

/** The bound commands; each resolves to a settled result and never rejects. */
export interface ThreadActionCommands {
  readonly stopSession: Command<{ readonly threadId: string }>;
  readonly closeTerminal: Command<{ readonly threadId: string; readonly deleteHistory: boolean }>;
  readonly deleteThread: Command<{ readonly threadId: string }>;
  readonly settle: Command<{ readonly threadId: string }>;
  readonly unsettle: Command<{ readonly threadId: string; readonly reason: "user" }>;
  readonly snooze: Command<{ readonly threadId: string; readonly snoozedUntil: string }>;
  readonly unsnooze: Command<{ readonly threadId: string; readonly reason: "user" }>;
  readonly pin: Command<{ readonly threadId: string; readonly orderKey?: string }>;
  readonly unpin: Command<{ readonly threadId: string }>;
  readonly reorderPin: Command<{ readonly threadId: string; readonly orderKey: string }>;
  readonly removeWorktree: Command<{ readonly cwd: string; readonly path: string; readonly force: boolean }>;
  readonly refreshStatus: Command<{ readonly cwd: string }>;
}

/** The app's stores, read afresh whenever an operation runs. */
export interface ThreadActionsEnvironment {
  readonly commands: ThreadActionCommands;
  readonly readThreadShell: (ref: ScopedThreadRef) => EnvironmentThreadShell | null;
  readonly readThreadShells: () => ReadonlyArray<EnvironmentThreadShell>;
  readonly readEnvironmentThreadRefs: (environmentId: string) => ReadonlyArray<ScopedThreadRef>;
  readonly readProject: (ref: ScopedProjectRef) => EnvironmentProject | null;
  readonly supports: (environmentId: string, capability: ThreadCapability) => boolean;
  /** The confirmation dialog, or null where none can be shown. */
  readonly confirmDialog: () => ((message: string) => Promise<boolean>) | null;
  readonly getClientSettings: () => Pick<ClientSettings, "confirmThreadDelete" | "sidebarThreadSortOrder">;
  readonly clearDraftThread: (ref: ScopedThreadRef) => void;
  readonly clearProjectDraftThreadById: (projectRef: ScopedProjectRef, ref: ScopedThreadRef) => void;
  readonly clearTerminalUiState: (ref: ScopedThreadRef) => void;
  readonly clearPreviewThread: (ref: ScopedThreadRef) => void;
  readonly markThreadVisited: (threadKey: string, visitedAt: string) => void;
  readonly addToast: (options: ToastAddOptions<ThreadToastData>) => void;
  readonly now: () => Date;
  readonly logError: (message: string, attributes: Record<string, unknown>) => void;
}

export interface ThreadNavigateOptions {
  readonly to: "/" | "/$environmentId/$threadId";
  readonly params?: { readonly environmentId: string; readonly threadId: string };
  readonly replace: boolean;
}

export interface ThreadActionsDeps {
  readonly getCurrentRouteThreadRef: () => ScopedThreadRef | null;
  readonly navigate: (options: ThreadNavigateOptions) => Promise<unknown>;
}

type Result = AtomCommandResult<unknown, unknown>;

export interface ThreadActions {
  readonly deleteThread: (ref: ScopedThreadRef, options?: { readonly deletedThreadKeys?: ReadonlySet<string> | ReadonlyArray<string> }) => Promise<Result>;
  readonly confirmAndDeleteThread: (ref: ScopedThreadRef) => Promise<Result>;
  readonly settleThread: (ref: ScopedThreadRef) => Promise<Result>;
  readonly unsettleThread: (ref: ScopedThreadRef) => Promise<Result>;
  readonly snoozeThread: (ref: ScopedThreadRef, snoozedUntil: string) => Promise<Result>;
  readonly unsnoozeThread: (ref: ScopedThreadRef) => Promise<Result>;
  readonly pinThread: (ref: ScopedThreadRef, options?: { readonly orderKey?: string }) => Promise<Result>;
  readonly unpinThread: (ref: ScopedThreadRef) => Promise<Result>;
  readonly reorderPinnedThread: (ref: ScopedThreadRef, orderKey: string) => Promise<Result>;
}

export const deleteThreadConfirmMessage = (title: string | null): string =>
  [title === null ? "Delete this thread?" : `Delete thread "${title}"?`, "This permanently clears conversation history for this thread."].join("\n");

export const orphanedWorktreeConfirmMessage = (displayPath: string): string =>
  ["This thread is the only one linked to this worktree:", displayPath, "", "Delete the worktree too?"].join("\n");

const errorMessage = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message !== "" ? error.message : fallback;

/** The error a failed result stands for: its first failure, else its first defect. */
export const resultError = (result: Result): unknown => (Exit.isSuccess(result) ? undefined : squashAtomCommandFailure(result.cause));

/** The smallest key among keyed pinned threads of every environment; null when there is none. */
const smallestPinOrderKey = (shells: ReadonlyArray<EnvironmentThreadShell>): string | null => {
  let smallest: string | null = null;
  for (const shell of shells) {
    if (!shell.pinnedAt || !shell.pinOrderKey) continue;
    if (smallest === null || shell.pinOrderKey < smallest) smallest = shell.pinOrderKey;
  }
  return smallest;
};

export const createThreadActions = (deps: ThreadActionsDeps, env: ThreadActionsEnvironment): ThreadActions => {
  const { commands } = env;
  const refuse = (error: Error): Result => Exit.fail(error);
  const fields = (ref: ScopedThreadRef): ThreadErrorFields => ({ environmentId: ref.environmentId, threadId: ref.threadId });
  const target = <I>(ref: ScopedThreadRef, input: I): EnvironmentTarget<I> => ({ environmentId: ref.environmentId, input });

  const deleteThread: ThreadActions["deleteThread"] = async (ref, options = {}) => {
    const shell = env.readThreadShell(ref);
    // A thread this page does not hold has nothing here to clean up: the server alone decides.
    if (!shell) return commands.deleteThread(target(ref, { threadId: ref.threadId }));

    const threads: Array<EnvironmentThreadShell> = [];
    for (const each of env.readEnvironmentThreadRefs(ref.environmentId)) {
      const found = env.readThreadShell(each);
      if (found) threads.push(found);
    }
    const projectRef = scopeProjectRef(ref.environmentId, shell.projectId);
    const project = env.readProject(projectRef);
    const batchIds = new Set<string>();
    for (const key of options.deletedThreadKeys ?? []) {
      const parsed = parseScopedThreadKey(key);
      if (parsed && parsed.environmentId === ref.environmentId) batchIds.add(parsed.threadId);
    }
    const survivors = threads.filter((thread) => thread.id === ref.threadId || !batchIds.has(thread.id));
    const orphanedPath = getOrphanedWorktreePathForThread(survivors, ref.threadId);
    const displayPath = orphanedPath === null ? null : formatWorktreePathForDisplay(orphanedPath);

    let removeWorktree = false;
    const confirm = env.confirmDialog();
    if (orphanedPath !== null && displayPath !== null && project !== null && confirm !== null) {
      try {
        removeWorktree = await confirm(orphanedWorktreeConfirmMessage(displayPath));
      } catch (defect) {
        return Exit.die(defect);
      }
    }

    if (shell.session && shell.session.status !== "stopped") await commands.stopSession(target(ref, { threadId: ref.threadId }));
    await commands.closeTerminal(target(ref, { threadId: ref.threadId, deleteHistory: true }));

    const route = deps.getCurrentRouteThreadRef();
    const routeShowsTarget = route !== null && sameThreadRef(route, ref);
    const fallbackThreadId = routeShowsTarget
      ? getFallbackThreadIdAfterDelete({
          threads,
          deletedThreadId: ref.threadId,
          deletedThreadIds: batchIds,
          sortOrder: env.getClientSettings().sidebarThreadSortOrder,
        })
      : null;

    const deleted = await commands.deleteThread(target(ref, { threadId: ref.threadId }));
    if (Exit.isFailure(deleted)) return deleted;

    env.clearDraftThread(ref);
    env.clearProjectDraftThreadById(projectRef, ref);
    env.clearTerminalUiState(ref);
    env.clearPreviewThread(ref);

    if (routeShowsTarget) {
      try {
        const fallbackRef = fallbackThreadId === null ? null : { environmentId: ref.environmentId, threadId: fallbackThreadId };
        if (fallbackRef !== null && env.readThreadShell(fallbackRef) !== null) {
          await deps.navigate({ to: "/$environmentId/$threadId", params: fallbackRef, replace: true });
        } else {
          await deps.navigate({ to: "/", replace: true });
        }
      } catch (defect) {
        return Exit.die(defect);
      }
    }

    if (!removeWorktree || orphanedPath === null || displayPath === null || project === null) return deleted;
    const cwd = project.workspaceRoot;
    let cleanup: Result = await commands.removeWorktree({ environmentId: ref.environmentId, input: { cwd, path: orphanedPath, force: true } });
    if (Exit.isSuccess(cleanup)) cleanup = await commands.refreshStatus({ environmentId: ref.environmentId, input: { cwd } });
    if (Exit.isSuccess(cleanup)) return deleted;
    const error = resultError(cleanup);
    env.logError("Failed to remove orphaned worktree after thread deletion", {
      threadId: ref.threadId,
      projectCwd: cwd,
      worktreePath: orphanedPath,
      error,
    });
    env.addToast(
      stackedThreadToast({
        type: "error",
        title: "Thread deleted, but worktree removal failed",
        description: `Could not remove ${displayPath}. ${errorMessage(error, "Unknown error removing worktree.")}`,
      }),
    );
    return cleanup;
  };

  const confirmAndDeleteThread: ThreadActions["confirmAndDeleteThread"] = async (ref) => {
    const confirm = env.confirmDialog();
    if (env.getClientSettings().confirmThreadDelete && confirm !== null) {
      const title = env.readThreadShell(ref)?.title ?? null;
      let agreed: boolean;
      try {
        agreed = await confirm(deleteThreadConfirmMessage(title));
      } catch (defect) {
        return Exit.die(defect);
      }
      if (!agreed) return Exit.succeed(undefined);
    }
    return deleteThread(ref);
  };

  const settleThread: ThreadActions["settleThread"] = async (ref) => {
    if (!env.supports(ref.environmentId, "threadSettlement")) return refuse(new ThreadSettlementUnsupportedError(fields(ref)));
    const shell = env.readThreadShell(ref);
    const now = env.now().toISOString();
    if (shell && !canSettle(shell, { now })) return refuse(new ThreadSettleBlockedError(fields(ref)));
    const wokeAt = shell ? threadWokeAt(shell, { now }) : null;
    const result = await commands.settle(target(ref, { threadId: ref.threadId }));
    // Settling a thread that woke from snooze also clears its "Woke" mark.
    if (Exit.isSuccess(result) && wokeAt !== null) env.markThreadVisited(scopedThreadKey(ref), wokeAt);
    return result;
  };

  const unsettleThread: ThreadActions["unsettleThread"] = async (ref) => {
    if (!env.supports(ref.environmentId, "threadSettlement")) return refuse(new ThreadSettlementUnsupportedError(fields(ref)));
    return commands.unsettle(target(ref, { threadId: ref.threadId, reason: "user" }));
  };

  const snoozeThread: ThreadActions["snoozeThread"] = async (ref, snoozedUntil) => {
    if (!env.supports(ref.environmentId, "threadSnooze")) return refuse(new ThreadSnoozeUnsupportedError(fields(ref)));
    const shell = env.readThreadShell(ref);
    if (shell && !canSnooze(shell, { now: env.now().toISOString() })) return refuse(new ThreadSnoozeBlockedError(fields(ref)));
    return commands.snooze(target(ref, { threadId: ref.threadId, snoozedUntil }));
  };

  const unsnoozeThread: ThreadActions["unsnoozeThread"] = async (ref) => {
    if (!env.supports(ref.environmentId, "threadSnooze")) return refuse(new ThreadSnoozeUnsupportedError(fields(ref)));
    return commands.unsnooze(target(ref, { threadId: ref.threadId, reason: "user" }));
  };

  const pinThread: ThreadActions["pinThread"] = async (ref, options = {}) => {
    if (!env.supports(ref.environmentId, "threadPinning")) return refuse(new ThreadPinningUnsupportedError(fields(ref)));
    let orderKey: string | null = null;
    if (env.supports(ref.environmentId, "threadPinReorder")) {
      // Placement never fails a pin: corrupt neighbouring keys just leave this one keyless.
      orderKey = options.orderKey ?? pinOrderKeyBetween(null, smallestPinOrderKey(env.readThreadShells()));
    }
    return commands.pin(target(ref, orderKey === null ? { threadId: ref.threadId } : { threadId: ref.threadId, orderKey }));
  };

  const unpinThread: ThreadActions["unpinThread"] = async (ref) => {
    if (!env.supports(ref.environmentId, "threadPinning")) return refuse(new ThreadPinningUnsupportedError(fields(ref)));
    return commands.unpin(target(ref, { threadId: ref.threadId }));
  };

  const reorderPinnedThread: ThreadActions["reorderPinnedThread"] = async (ref, orderKey) => {
    if (!env.supports(ref.environmentId, "threadPinReorder")) return refuse(new ThreadPinReorderUnsupportedError(fields(ref)));
    return commands.reorderPin(target(ref, { threadId: ref.threadId, orderKey }));
  };

  return {
    deleteThread,
    confirmAndDeleteThread,
    settleThread,
    unsettleThread,
    snoozeThread,
    unsnoozeThread,
    pinThread,
    unpinThread,
    reorderPinnedThread,
  };
};

// ---------------------------------------------------------------------------------------------------------------
// Which project a new-thread action applies to

export interface ThreadActionProjectSource {
  readonly environmentId: string;
  readonly projectId: string;
}

export interface ChatThreadActionContext {
  readonly activeThread?: ThreadActionProjectSource | undefined;
  readonly activeDraftThread: ThreadActionProjectSource | null;
  readonly defaultProjectRef: ScopedProjectRef | null;
  readonly handleNewThread: (projectRef: ScopedProjectRef) => Promise<void>;
}

export const resolveNewDraftStartFromOrigin = (envMode: "local" | "worktree", newWorktreesStartFromOrigin: boolean): boolean =>
  envMode === "worktree" && newWorktreesStartFromOrigin;

export const resolveThreadActionProjectRef = (context: Omit<ChatThreadActionContext, "handleNewThread">): ScopedProjectRef | null => {
  if (context.activeThread) return scopeProjectRef(context.activeThread.environmentId, context.activeThread.projectId);
  if (context.activeDraftThread) return scopeProjectRef(context.activeDraftThread.environmentId, context.activeDraftThread.projectId);
  return context.defaultProjectRef ? scopeProjectRef(context.defaultProjectRef.environmentId, context.defaultProjectRef.projectId) : null;
};

/** Only the project comes from the context: branch, worktree and mode come from the configured defaults. */
export const startNewThreadFromContext = async (context: ChatThreadActionContext): Promise<boolean> => {
  const projectRef = resolveThreadActionProjectRef(context);
  if (projectRef === null) return false;
  await context.handleNewThread(projectRef);
  return true;
};

export type { DispatchResult };
