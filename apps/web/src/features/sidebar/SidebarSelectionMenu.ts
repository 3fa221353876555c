// The menu of a multi-selection and its bulk commands: settle and snooze park the whole batch together (no thread of
// the batch is where the user moves on to), snoozes report once with Undo, and deletes and title regeneration run
// one after another and stop at the first failure.
import { Exit } from "effect";
import {
  canSnooze,
  isAtomCommandInterrupted,
  scopedThreadKey,
  type AtomCommandResult,
  type EnvironmentThreadShell,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import type { ContextMenuItem } from "@kavri/contracts";
import { resolveSnoozePresets, resultError, type SnoozePreset, type ThreadActions, type ThreadSelectionStore } from "../thread/index.ts";
import {
  buildSelectionMenuItems,
  bulkSnoozeToast,
  deleteThreadsConfirmMessage,
  tallySnoozeOutcomes,
  type SnoozeOutcome,
} from "./threadList.logic.ts";
import type { ToastAddOptions, ThreadToastData } from "../../ui/toast/toast.logic.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import type { TimestampFormat } from "../../lib/timestampFormat.ts";

type Result = AtomCommandResult<unknown, unknown>;
type Capability = "threadSnooze" | "threadTitleRegeneration";

export interface SelectionMenuDeps {
  /** The selected threads whose rows are on screen now, in list order. */
  readonly actionableThreads: () => ReadonlyArray<EnvironmentThreadShell>;
  readonly supports: (environmentId: string, capability: Capability) => boolean;
  readonly selection: ThreadSelectionStore;
  readonly actions: Pick<ThreadActions, "deleteThread" | "unsnoozeThread">;
  /** The sidebar's own settle and snooze, which move the user on when the open thread leaves the inbox. */
  readonly settle: (ref: ScopedThreadRef, batch: ReadonlySet<string>) => Promise<void>;
  readonly snooze: (ref: ScopedThreadRef, preset: SnoozePreset, batch: ReadonlySet<string>) => Promise<SnoozeOutcome>;
  readonly regenerateTitle: (ref: ScopedThreadRef) => Promise<Result>;
  readonly markThreadUnread: (threadKey: string, latestTurnCompletedAt: string | null | undefined) => void;
  readonly confirmThreadDelete: () => boolean;
  readonly timestampFormat: () => TimestampFormat;
  readonly contextMenu: () => ((items: ReadonlyArray<ContextMenuItem>, position: { x: number; y: number }) => Promise<string | null>) | null;
  readonly confirmDialog: () => ((message: string) => Promise<boolean>) | null;
  readonly addToast: (options: ToastAddOptions<ThreadToastData>) => void;
  readonly failureToast: (title: string, error: unknown, environmentId: string | null) => void;
  readonly now?: () => Date;
}

const refOf = (thread: EnvironmentThreadShell): ScopedThreadRef => ({ environmentId: thread.environmentId, threadId: thread.id }) as ScopedThreadRef;
const failedResult = (result: Result) => Exit.isFailure(result) && !isAtomCommandInterrupted(result);

export function createSelectionMenu(deps: SelectionMenuDeps) {
  const now = deps.now ?? (() => new Date());

  const bulkSnooze = async (threads: ReadonlyArray<EnvironmentThreadShell>, preset: SnoozePreset) => {
    const batch = new Set(threads.map((thread) => scopedThreadKey(refOf(thread))));
    deps.selection.clearSelection();
    const outcomes = await Promise.all(threads.map((thread) => deps.snooze(refOf(thread), preset, batch)));
    const snoozed = threads.filter((_thread, index) => outcomes[index]!.kind === "snoozed");
    const toast = bulkSnoozeToast({ selected: threads.length, ...tallySnoozeOutcomes(outcomes) });
    if (toast === null) return;
    deps.addToast(
      stackedThreadToast({
        type: toast.kind,
        title: toast.title,
        ...(toast.description ? { description: toast.description } : {}),
        ...(toast.undo
          ? {
              timeout: 5_000,
              actionProps: {
                children: "Undo",
                onClick: () => {
                  for (const thread of snoozed) {
                    void deps.actions.unsnoozeThread(refOf(thread)).then((result) => {
                      if (failedResult(result)) deps.failureToast("Failed to wake thread", resultError(result), thread.environmentId);
                    });
                  }
                },
              },
            }
          : {}),
      }),
    );
  };

  const bulkSettle = async (threads: ReadonlyArray<EnvironmentThreadShell>) => {
    const batch = new Set(threads.map((thread) => scopedThreadKey(refOf(thread))));
    deps.selection.clearSelection();
    // An explicitly settled thread has nothing left to settle.
    await Promise.all(threads.filter((thread) => thread.settledOverride !== "settled").map((thread) => deps.settle(refOf(thread), batch)));
  };

  const bulkRegenerate = async (threads: ReadonlyArray<EnvironmentThreadShell>) => {
    const targets = threads.filter((thread) => deps.supports(thread.environmentId, "threadTitleRegeneration") && !thread.titleRegeneration);
    for (const thread of targets) {
      const result = await deps.regenerateTitle(refOf(thread));
      if (failedResult(result)) return deps.failureToast("Failed to regenerate thread titles", resultError(result), null);
      if (Exit.isFailure(result)) return;
    }
    deps.selection.clearSelection();
  };

  const bulkDelete = async (threads: ReadonlyArray<EnvironmentThreadShell>) => {
    if (deps.confirmThreadDelete()) {
      const confirm = deps.confirmDialog();
      if (confirm === null) return;
      try {
        if (!(await confirm(deleteThreadsConfirmMessage(threads.length)))) return;
      } catch {
        return;
      }
    }
    // Only deletions that landed count as gone, so the orphaned-worktree check discounts real deletions only.
    const deleted = new Set<string>();
    for (const thread of threads) {
      const result = await deps.actions.deleteThread(refOf(thread), { deletedThreadKeys: deleted });
      if (failedResult(result)) {
        deps.failureToast("Failed to delete threads", resultError(result), null);
        break;
      }
      if (Exit.isFailure(result)) break;
      deleted.add(scopedThreadKey(refOf(thread)));
    }
    deps.selection.removeFromSelection(threads.map((thread) => scopedThreadKey(refOf(thread))));
  };

  /** Opens the menu for the on-screen part of the selection; nothing opens when none of it is on screen. */
  const open = async (position: { readonly x: number; readonly y: number }): Promise<void> => {
    const threads = deps.actionableThreads();
    const show = deps.contextMenu();
    if (threads.length === 0 || show === null) return;
    const at = now();
    const presets = resolveSnoozePresets(at, deps.timestampFormat());
    const items = buildSelectionMenuItems({
      threads: threads.map((thread) => ({
        environmentId: thread.environmentId,
        canSnoozeNow: canSnooze(thread, { now: at.toISOString() }),
        isRegeneratingTitle: !!thread.titleRegeneration,
      })),
      supports: deps.supports,
      snoozePresets: presets,
    });
    let picked: string | null;
    try {
      picked = await show(items as ReadonlyArray<ContextMenuItem>, { x: position.x, y: position.y });
    } catch {
      return;
    }
    if (picked === null) return;
    if (picked.startsWith("snooze:")) {
      const preset = presets.find((each) => `snooze:${each.id}` === picked);
      if (preset) await bulkSnooze(threads, preset);
      return;
    }
    switch (picked) {
      case "settle":
        return bulkSettle(threads);
      case "regenerate-title":
        return bulkRegenerate(threads);
      case "mark-unread":
        for (const thread of threads) deps.markThreadUnread(scopedThreadKey(refOf(thread)), thread.latestTurn?.completedAt ?? null);
        deps.selection.clearSelection();
        return;
      case "delete":
        return bulkDelete(threads);
    }
  };

  return { open };
}
