// Every thread has one action menu. Its entries come from one builder the sidebar row and the thread header both
// render, so labels, order and capability gating cannot drift; this module also runs the header's menu and words
// the failure toasts of thread actions, which offer to forget a saved machine that is not connected.
import {
  canSnooze,
  effectiveSettled,
  effectiveSnoozed,
  isAtomCommandInterrupted,
  scopedThreadKey,
  scopeProjectRef,
  type AtomCommandResult,
  type ChangeRequestStateLike,
  type ConnectionTarget,
  type EnvironmentThreadShell,
  type ScopedProjectRef,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import type { ClientSettings, ContextMenuItem } from "@kavri/contracts";
import { Exit } from "effect";
import { resolveSnoozePresets, snoozeWakeDescription, type SnoozePreset } from "./threadSnooze.ts";
import { stackedThreadToast, type ThreadToastData, type ToastAddOptions } from "../../../ui/toast/toast.logic.ts";
import { deleteThreadConfirmMessage, resultError, type ThreadActions, type ThreadCapability } from "./threadActions.ts";
import type { NewThreadHandler } from "./newThreadHandler.ts";

type Result = AtomCommandResult<unknown, unknown>;

export const SNOOZE_PRESET_IDS = ["hour", "evening", "tomorrow", "next-week"] as const;
export type ThreadActionMenuId =
  | "new-thread-on-branch"
  | "pin"
  | "unpin"
  | "settle"
  | "unsettle"
  | "snooze"
  | "unsnooze"
  | "rename"
  | "regenerate-title"
  | "mark-unread"
  | "copy-path"
  | "copy-branch"
  | "delete"
  | `snooze:${(typeof SNOOZE_PRESET_IDS)[number]}`;

export interface ThreadActionMenuItem extends ContextMenuItem {
  readonly id: ThreadActionMenuId;
  readonly children?: ReadonlyArray<ThreadActionMenuItem>;
}

export interface ThreadActionMenuState {
  readonly branch: string | null;
  readonly isPinned: boolean;
  readonly isSettled: boolean;
  readonly isSnoozed: boolean;
  readonly canSnoozeNow: boolean;
  readonly isRegeneratingTitle: boolean;
  readonly supports: {
    readonly settlement: boolean;
    readonly snooze: boolean;
    readonly pinning: boolean;
    readonly titleRegeneration: boolean;
  };
  readonly snoozePresets: ReadonlyArray<SnoozePreset>;
}

export const buildThreadActionMenuItems = (state: ThreadActionMenuState): Array<ThreadActionMenuItem> => {
  const items: Array<ThreadActionMenuItem> = [];
  if (state.branch) items.push({ id: "new-thread-on-branch", label: `New thread on ${state.branch}` });
  if (state.supports.pinning) items.push(state.isPinned ? { id: "unpin", label: "Unpin thread" } : { id: "pin", label: "Pin thread" });
  if (state.supports.settlement) {
    items.push(state.isSettled ? { id: "unsettle", label: "Un-settle thread" } : { id: "settle", label: "Settle thread" });
  }
  if (state.supports.snooze) {
    items.push(
      state.isSnoozed
        ? { id: "unsnooze", label: "Wake thread" }
        : {
            id: "snooze",
            label: "Snooze",
            ...(state.canSnoozeNow ? {} : { disabled: true }),
            children: state.snoozePresets.map((preset) => ({
              id: `snooze:${preset.id}`,
              label: `${preset.label} (${preset.whenLabel})`,
            })),
          },
    );
  }
  items.push({ id: "rename", label: "Rename thread" });
  if (state.supports.titleRegeneration) {
    items.push(
      state.isRegeneratingTitle
        ? { id: "regenerate-title", label: "Regenerating…", disabled: true }
        : { id: "regenerate-title", label: "Regenerate title" },
    );
  }
  items.push({ id: "mark-unread", label: "Mark unread" });
  items.push({ id: "copy-path", label: "Copy path", icon: "copy" });
  if (state.branch) items.push({ id: "copy-branch", label: "Copy branch", icon: "copy" });
  items.push({ id: "delete", label: "Delete", destructive: true, icon: "trash" });
  return items;
};

/** The minute the sidebar and the parked notice classify by: the ISO time cut to its whole UTC minute. */
export const minuteOf = (iso: string): string => `${iso.slice(0, 16)}:00.000Z`;

// ---------------------------------------------------------------------------------------------------------------
// Failure toasts and forgetting an offline machine

export interface OfflineEnvironmentRemoval {
  readonly environmentId: string;
  readonly label: string;
  readonly threadCount: number;
}

export interface ThreadActionToastEnvironment {
  /** The catalogued environment's connection target and whether it is connected; null when not catalogued. */
  readonly readEnvironmentPresentation: (environmentId: string) => {
    readonly target: ConnectionTarget;
    readonly connected: boolean;
  } | null;
  readonly countEnvironmentThreadRefs: (environmentId: string) => number;
  readonly isDesktopLocalConnectionTarget: (target: ConnectionTarget) => boolean;
  readonly confirmDialog: () => ((message: string) => Promise<boolean>) | null;
  readonly removeEnvironment: (environmentId: string) => Promise<Result>;
  readonly addToast: (options: ToastAddOptions<ThreadToastData>) => void;
}

export interface ThreadActionToasts {
  readonly threadActionFailureToast: (title: string, error: unknown, environmentId: string | null) => void;
  readonly toastThreadActionFailure: (title: string, error: unknown, environmentId: string | null) => void;
  readonly readOfflineEnvironmentRemoval: (environmentId: string) => OfflineEnvironmentRemoval | null;
  readonly confirmRemoveOfflineEnvironment: (environmentId: string) => Promise<void>;
}

const messageOf = (error: unknown): string => (error instanceof Error && error.message !== "" ? error.message : "An error occurred.");

export const removeMachineConfirmMessage = (removal: OfflineEnvironmentRemoval): string =>
  [
    `Remove "${removal.label}" from this device?`,
    `Its ${removal.threadCount} cached thread${removal.threadCount === 1 ? "" : "s"} disappear here. Nothing changes on the machine itself, and pairing it again brings them back. If it is only asleep or offline, wait for it to reconnect instead.`,
  ].join("\n");

export const createThreadActionToasts = (env: ThreadActionToastEnvironment): ThreadActionToasts => {
  const readOfflineEnvironmentRemoval = (environmentId: string): OfflineEnvironmentRemoval | null => {
    const presentation = env.readEnvironmentPresentation(environmentId);
    if (!presentation) return null;
    // The desktop itself manages its own servers: forgetting them here would only make them come back.
    if (presentation.target._tag === "PrimaryConnectionTarget" || env.isDesktopLocalConnectionTarget(presentation.target)) return null;
    if (presentation.connected) return null;
    return { environmentId, label: presentation.target.label, threadCount: env.countEnvironmentThreadRefs(environmentId) };
  };

  const confirmRemoveOfflineEnvironment = async (environmentId: string): Promise<void> => {
    const confirm = env.confirmDialog();
    const removal = readOfflineEnvironmentRemoval(environmentId);
    if (confirm === null || removal === null) return;
    try {
      if (!(await confirm(removeMachineConfirmMessage(removal)))) return;
    } catch {
      return;
    }
    const result = await env.removeEnvironment(environmentId);
    if (Exit.isFailure(result)) {
      if (isAtomCommandInterrupted(result)) return;
      env.addToast(stackedThreadToast({ type: "error", title: "Could not remove machine", description: messageOf(resultError(result)) }));
      return;
    }
    env.addToast(stackedThreadToast({ type: "success", title: `Removed "${removal.label}"`, timeout: 5_000 }));
  };

  const threadActionFailureToast = (title: string, error: unknown, environmentId: string | null): void => {
    const removal = environmentId === null ? null : readOfflineEnvironmentRemoval(environmentId);
    env.addToast(
      stackedThreadToast({
        type: "error",
        title,
        description: messageOf(error),
        ...(removal
          ? { actionProps: { children: "Remove machine", onClick: () => void confirmRemoveOfflineEnvironment(removal.environmentId) } }
          : {}),
      }),
    );
  };

  return {
    threadActionFailureToast,
    toastThreadActionFailure: threadActionFailureToast,
    readOfflineEnvironmentRemoval,
    confirmRemoveOfflineEnvironment,
  };
};

// ---------------------------------------------------------------------------------------------------------------
// Copying

export const createCopyActions = (
  writeTextToClipboard: (text: string, target: string) => Promise<boolean>,
  failureToast: (title: string, error: unknown, environmentId: string | null) => void,
  addToast: (options: ToastAddOptions<ThreadToastData>) => void,
) => {
  const copy = (target: string, copied: string, failed: string) => async (text: string) => {
    try {
      if (await writeTextToClipboard(text, target)) addToast({ type: "success", title: copied, description: text });
    } catch (error) {
      failureToast(failed, error, null);
    }
  };
  return {
    copyPath: copy("text", "Path copied", "Failed to copy path"),
    copyBranch: copy("branch name", "Branch copied", "Failed to copy branch"),
  };
};

// ---------------------------------------------------------------------------------------------------------------
// Running the header menu

export interface ThreadActionMenuDeps {
  readonly threadRef: ScopedThreadRef;
  readonly projectCwd: string | null;
  readonly changeRequestState: ChangeRequestStateLike | null;
  readonly onStartRename: () => void;
  readonly actions: Pick<
    ThreadActions,
    "settleThread" | "unsettleThread" | "snoozeThread" | "unsnoozeThread" | "pinThread" | "unpinThread" | "deleteThread"
  >;
  readonly handleNewThread: NewThreadHandler;
  readonly updateThreadMetadata: (target: {
    readonly environmentId: string;
    readonly input: { readonly threadId: string; readonly regenerateTitle: true };
  }) => Promise<Result>;
  readonly markThreadUnread: (threadKey: string, latestTurnCompletedAt: string | null | undefined) => void;
  readonly settings: Pick<ClientSettings, "sidebarAutoSettleAfterDays" | "confirmThreadDelete" | "timestampFormat">;
  readonly copyPath: (text: string) => Promise<void>;
  readonly copyBranch: (text: string) => Promise<void>;
}

export interface ThreadActionMenuEnvironment {
  /** The menu at a window position, answering the picked id or null; null where no menu can be shown. */
  readonly contextMenu: () => ((items: ReadonlyArray<ContextMenuItem>, position: { x: number; y: number }) => Promise<string | null>) | null;
  readonly confirmDialog: () => ((message: string) => Promise<boolean>) | null;
  readonly readThreadShell: (ref: ScopedThreadRef) => EnvironmentThreadShell | null;
  readonly supports: (environmentId: string, capability: ThreadCapability) => boolean;
  readonly now: () => Date;
  readonly addToast: (options: ToastAddOptions<ThreadToastData>) => void;
  readonly failureToast: (title: string, error: unknown, environmentId: string | null) => void;
}

/** The state the menu is built from, as the user sees the thread now. */
export const readThreadActionMenuState = (
  shell: EnvironmentThreadShell,
  input: {
    readonly now: string;
    readonly supports: ThreadActionMenuState["supports"];
    readonly autoSettleAfterDays: number | null;
    readonly changeRequestState: ChangeRequestStateLike | null;
    readonly snoozePresets: ReadonlyArray<SnoozePreset>;
  },
): ThreadActionMenuState => ({
  branch: shell.branch ?? null,
  isPinned: !!shell.pinnedAt,
  isSettled:
    input.supports.settlement &&
    effectiveSettled(shell, {
      now: minuteOf(input.now),
      autoSettleAfterDays: input.autoSettleAfterDays,
      changeRequestState: input.changeRequestState,
    }),
  isSnoozed: input.supports.snooze && effectiveSnoozed(shell, { now: input.now }),
  canSnoozeNow: canSnooze(shell, { now: input.now }),
  isRegeneratingTitle: !!shell.titleRegeneration,
  supports: input.supports,
  snoozePresets: input.snoozePresets,
});

export const runThreadActionMenu = async (
  deps: ThreadActionMenuDeps,
  position: { readonly x: number; readonly y: number },
  env: ThreadActionMenuEnvironment,
): Promise<void> => {
  try {
    await runMenu(deps, position, env);
  } catch (error) {
    // The flow never rejects: a fault in a picked action is reported like any other failure.
    console.error("[thread-action-menu]", error);
  }
};

const runMenu = async (deps: ThreadActionMenuDeps, position: { x: number; y: number }, env: ThreadActionMenuEnvironment) => {
  const show = env.contextMenu();
  const ref = deps.threadRef;
  const shell = env.readThreadShell(ref);
  if (show === null || shell === null) return;
  const now = env.now();
  const nowIso = now.toISOString();
  const supports = {
    settlement: env.supports(ref.environmentId, "threadSettlement"),
    snooze: env.supports(ref.environmentId, "threadSnooze"),
    pinning: env.supports(ref.environmentId, "threadPinning"),
    titleRegeneration: env.supports(ref.environmentId, "threadTitleRegeneration"),
  };
  const snoozePresets = resolveSnoozePresets(now, deps.settings.timestampFormat);
  const state = readThreadActionMenuState(shell, {
    now: nowIso,
    supports,
    autoSettleAfterDays: deps.settings.sidebarAutoSettleAfterDays,
    changeRequestState: deps.changeRequestState,
    snoozePresets,
  });

  let picked: string | null;
  try {
    picked = await show(buildThreadActionMenuItems(state), { x: position.x, y: position.y });
  } catch {
    return;
  }
  if (picked === null) return;

  const failed = (title: string, result: Result) => {
    if (Exit.isFailure(result) && !isAtomCommandInterrupted(result)) env.failureToast(title, resultError(result), ref.environmentId);
  };

  if (picked.startsWith("snooze:")) {
    const preset = snoozePresets.find((each) => `snooze:${each.id}` === picked);
    if (!preset) return;
    const result = await deps.actions.snoozeThread(ref, preset.snoozedUntil);
    if (Exit.isFailure(result)) return failed("Failed to snooze thread", result);
    env.addToast(
      stackedThreadToast({
        type: "success",
        title: `Snoozed until ${snoozeWakeDescription(preset.snoozedUntil, now, deps.settings.timestampFormat)}`,
        timeout: 5_000,
        actionProps: {
          children: "Undo",
          onClick: () => void deps.actions.unsnoozeThread(ref).then((woken) => failed("Failed to wake thread", woken)),
        },
      }),
    );
    return;
  }

  switch (picked as ThreadActionMenuId) {
    case "new-thread-on-branch": {
      try {
        await deps.handleNewThread(scopeProjectRef(ref.environmentId, shell.projectId) as ScopedProjectRef, {
          branch: shell.branch ?? null,
          worktreePath: shell.worktreePath ?? null,
          envMode: shell.worktreePath ? "worktree" : "local",
          startFromOrigin: false,
        });
      } catch (error) {
        env.failureToast("Could not create thread", error, ref.environmentId);
      }
      return;
    }
    case "settle":
      return failed("Failed to settle thread", await deps.actions.settleThread(ref));
    case "unsettle":
      return failed("Failed to un-settle thread", await deps.actions.unsettleThread(ref));
    case "unsnooze":
      return failed("Failed to wake thread", await deps.actions.unsnoozeThread(ref));
    case "pin":
      return failed("Failed to pin thread", await deps.actions.pinThread(ref));
    case "unpin":
      return failed("Failed to unpin thread", await deps.actions.unpinThread(ref));
    case "rename":
      deps.onStartRename();
      return;
    case "regenerate-title":
      if (state.isRegeneratingTitle) return;
      return failed(
        "Failed to regenerate thread title",
        await deps.updateThreadMetadata({ environmentId: ref.environmentId, input: { threadId: ref.threadId, regenerateTitle: true } }),
      );
    case "mark-unread":
      deps.markThreadUnread(scopedThreadKey(ref), shell.latestTurn?.completedAt ?? null);
      return;
    case "copy-path": {
      const path = shell.worktreePath ?? deps.projectCwd;
      if (path) return deps.copyPath(path);
      env.addToast(
        stackedThreadToast({ type: "error", title: "Path unavailable", description: "This thread does not have a workspace path to copy." }),
      );
      return;
    }
    case "copy-branch":
      if (shell.branch) await deps.copyBranch(shell.branch);
      return;
    case "delete": {
      if (deps.settings.confirmThreadDelete) {
        const confirm = env.confirmDialog();
        if (confirm === null) return;
        try {
          if (!(await confirm(deleteThreadConfirmMessage(shell.title)))) return;
        } catch {
          return;
        }
      }
      const result = await deps.actions.deleteThread(ref);
      // With the thread already gone the delete itself worked: the worktree clean-up failed and said so itself.
      if (Exit.isFailure(result) && env.readThreadShell(ref) !== null) failed("Failed to delete thread", result);
      return;
    }
  }
};
