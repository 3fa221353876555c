// The thread view's branch-mismatch notice bound to the app (switching the project's checkout back, recording the
// branch on the thread), and the question asked first when uncommitted changes would come along.
import { createEffect, createMemo, createSignal, on, onCleanup, untrack, type Accessor } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { AlertDialog, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogPopup, AlertDialogTitle } from "../../../ui/popups/dialog.tsx";
import { composerDraftStore } from "../../composer/index.ts";
import type { AppNotification } from "../chatNotifications.logic.ts";
import type { LocalCheckoutBranchMismatch } from "../chatSend.logic.ts";
import { buildBranchMismatchNotification, composerDraftHasContent } from "./branchMismatchNotice.logic.ts";
import { commandOutcome } from "./commandOutcome.ts";
import { createBranchMismatch, type BranchRestoreDialogState } from "./createBranchMismatch.ts";
import type { SourceControlActions } from "./headerState.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { runAtomCommand, type AtomCommand } from "@kavri/client-runtime";
import type { VcsStatusResult } from "@kavri/contracts";

export function BranchRestoreDialog(props: { readonly dialog: BranchRestoreDialogState }) {
  return (
    <AlertDialog open={props.dialog.open} onOpenChange={props.dialog.onOpenChange}>
      <AlertDialogPopup data-testid="branch-restore-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>
            Switch to <code>{props.dialog.threadBranch}</code>?
          </AlertDialogTitle>
          <AlertDialogDescription>
            You have uncommitted changes. They'll carry over to the other branch, or block the switch if they conflict.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="outline" onClick={() => props.dialog.onOpenChange(false)}>
            Cancel
          </Button>
          <Button onClick={() => props.dialog.onConfirm()}>Switch branch</Button>
        </AlertDialogFooter>
      </AlertDialogPopup>
    </AlertDialog>
  );
}

export function createThreadBranchMismatch(input: {
  readonly environmentId: Accessor<string>;
  readonly threadId: Accessor<string | null>;
  readonly threadBranch: Accessor<string | null>;
  readonly projectCwd: Accessor<string | null>;
  readonly mismatch: Accessor<LocalCheckoutBranchMismatch | null>;
  readonly composerDraftTarget: Accessor<unknown>;
  readonly status: Accessor<VcsStatusResult | null>;
  readonly actions: Pick<SourceControlActions, "refreshStatus">;
  readonly errorToast: (title: string, description: string) => void;
  readonly scheduleComposerFocus: () => void;
}) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const quiet = <A,>(command: unknown, payload: unknown) =>
    runAtomCommand(registry, command as AtomCommand<unknown, A, unknown>, { environmentId: untrack(input.environmentId), input: payload }, { reportFailure: false }).then(
      (result) => commandOutcome<A>(result),
    );
  const readDraft = () => composerDraftStore.getComposerDraft(input.composerDraftTarget() as never) as Parameters<typeof composerDraftHasContent>[0];
  // The draft store is not reactive; its own notifications keep this flag current.
  const [hasContent, setHasContent] = createSignal(untrack(() => composerDraftHasContent(readDraft())));
  onCleanup(composerDraftStore.subscribe(() => setHasContent(composerDraftHasContent(readDraft()))));
  createEffect(on(input.composerDraftTarget, () => setHasContent(composerDraftHasContent(readDraft())), { defer: true }));
  const api = createBranchMismatch(
    {
      get activeThreadId() {
        return input.threadId();
      },
      get activeThreadBranch() {
        return input.threadBranch();
      },
      get activeProjectCwd() {
        return input.projectCwd();
      },
      get localCheckoutBranchMismatch() {
        return input.mismatch();
      },
      get composerHasContent() {
        return hasContent();
      },
      get hasWorkingTreeChanges() {
        return input.status()?.hasWorkingTreeChanges ?? false;
      },
    },
    {
      switchRef: (payload) => quiet(atoms.vcsEnvironment.switchRef, payload),
      updateThreadBranch: (payload) => quiet(atoms.threadEnvironment.updateMetadata, payload),
      refreshStatus: () => input.actions.refreshStatus(),
      errorToast: input.errorToast,
      scheduleComposerFocus: input.scheduleComposerFocus,
    },
  );
  const notification = createMemo<AppNotification | null>(() =>
    buildBranchMismatchNotification({
      key: api.activeBranchMismatchKey(),
      show: api.showBranchMismatchBanner(),
      mismatch: input.mismatch(),
      threadRef: input.threadId() ? { environmentId: input.environmentId(), threadId: input.threadId()! } : null,
      restoring: api.isRestoringThreadBranch(),
      onRestore: () => api.handleRestoreThreadBranch(),
      onDismiss: () => api.dismiss(),
    }),
  );
  return { notification, dialog: () => <BranchRestoreDialog dialog={api.branchRestoreDialog} /> };
}
