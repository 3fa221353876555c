// A thread in the project's own checkout remembers the branch it ran on. When the checkout has since moved, this
// unit decides when the notice shows (once something is typed, then for as long as that mismatch lasts), and
// restores the thread's branch on request, asking first when uncommitted changes would come along.
import { createEffect, createMemo, createSignal, untrack, type Accessor } from "solid-js";
import {
  branchMismatchKey,
  dismissBranchMismatchForSession,
  shouldShowBranchMismatchBanner,
  type LocalCheckoutBranchMismatch,
} from "../chatSend.logic.ts";
import type { CommandOutcome } from "./commandOutcome.ts";

export interface BranchMismatchInput {
  readonly activeThreadId: string | null;
  /** The branch the thread records. */
  readonly activeThreadBranch: string | null;
  readonly activeProjectCwd: string | null;
  readonly localCheckoutBranchMismatch: LocalCheckoutBranchMismatch | null;
  readonly composerHasContent: boolean;
  readonly hasWorkingTreeChanges: boolean;
}

export interface BranchMismatchServices {
  readonly switchRef: (input: { readonly cwd: string; readonly refName: string }) => Promise<CommandOutcome<{ readonly refName: string | null }>>;
  readonly updateThreadBranch: (input: { readonly threadId: string; readonly branch: string; readonly worktreePath: null }) => Promise<CommandOutcome<unknown>>;
  readonly refreshStatus: () => void;
  readonly errorToast: (title: string, description: string) => void;
  readonly scheduleComposerFocus: () => void;
}

export interface BranchRestoreDialogState {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly threadBranch: string;
  readonly onConfirm: () => void;
}

export interface BranchMismatchApi {
  readonly activeBranchMismatchKey: Accessor<string | null>;
  readonly showBranchMismatchBanner: Accessor<boolean>;
  readonly isRestoringThreadBranch: Accessor<boolean>;
  readonly handleSwitchCheckoutToThread: () => Promise<void>;
  readonly handleRestoreThreadBranch: () => void;
  readonly dismiss: () => void;
  readonly branchRestoreDialog: BranchRestoreDialogState;
}

export function createBranchMismatch(input: BranchMismatchInput, services: BranchMismatchServices): BranchMismatchApi {
  const key = createMemo(() => branchMismatchKey(input.activeThreadId, input.localCheckoutBranchMismatch));
  const [revealedKey, setRevealedKey] = createSignal<string | null>(null);
  // A dismissal is page-wide; this only makes the notice re-evaluate at once.
  const [dismissals, setDismissals] = createSignal(0);
  const [restoring, setRestoring] = createSignal(false);
  const [dialogOpen, setDialogOpen] = createSignal(false);

  const show = createMemo(() => {
    dismissals();
    return shouldShowBranchMismatchBanner({ key: key(), composerHasContent: input.composerHasContent, revealedKey: revealedKey() });
  });
  createEffect(() => {
    const active = key();
    if (show()) setRevealedKey(active);
    else if (untrack(revealedKey) !== active) setRevealedKey(null);
  });

  const switchCheckout = async () => {
    const cwd = untrack(() => input.activeProjectCwd);
    const threadId = untrack(() => input.activeThreadId);
    const mismatch = untrack(() => input.localCheckoutBranchMismatch);
    const recorded = untrack(() => input.activeThreadBranch);
    if (!cwd || !threadId || !mismatch || untrack(restoring)) return;
    setRestoring(true);
    const switched = await services.switchRef({ cwd, refName: mismatch.threadBranch });
    if (switched.kind !== "ok") {
      setRestoring(false);
      if (switched.kind === "failed") services.errorToast("Failed to switch checkout", switched.message);
      return;
    }
    const branch = switched.value.refName ?? mismatch.threadBranch;
    if (branch !== recorded) {
      const updated = await services.updateThreadBranch({ threadId, branch, worktreePath: null });
      if (updated.kind !== "ok") {
        setRestoring(false);
        if (updated.kind === "failed") services.errorToast("Checkout switched, but the thread could not be updated", updated.message);
        services.refreshStatus();
        return;
      }
    }
    services.refreshStatus();
    setRestoring(false);
    services.scheduleComposerFocus();
  };

  return {
    activeBranchMismatchKey: key,
    showBranchMismatchBanner: show,
    isRestoringThreadBranch: restoring,
    handleSwitchCheckoutToThread: switchCheckout,
    handleRestoreThreadBranch: () => {
      if (untrack(() => input.hasWorkingTreeChanges)) setDialogOpen(true);
      else void switchCheckout();
    },
    dismiss: () => {
      dismissBranchMismatchForSession(untrack(key));
      setDismissals((count) => count + 1);
    },
    branchRestoreDialog: {
      get open() {
        return dialogOpen();
      },
      onOpenChange: setDialogOpen,
      get threadBranch() {
        return input.localCheckoutBranchMismatch?.threadBranch ?? "";
      },
      onConfirm: () => {
        setDialogOpen(false);
        void switchCheckout();
      },
    },
  };
}
