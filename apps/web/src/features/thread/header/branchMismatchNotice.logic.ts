// The notice the thread view shows while the project's checkout has moved away from the thread's branch.
import type { LocalCheckoutBranchMismatch } from "../chatSend.logic.ts";
import type { AppNotification, NotificationThreadRef } from "../chatNotifications.logic.ts";

export const buildBranchMismatchNotification = (input: {
  readonly key: string | null;
  readonly show: boolean;
  readonly mismatch: LocalCheckoutBranchMismatch | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly restoring: boolean;
  readonly onRestore: () => void;
  readonly onDismiss: () => void;
}): AppNotification | null => {
  if (!input.show || input.key === null || input.mismatch === null) return null;
  const { threadBranch, currentBranch } = input.mismatch;
  return {
    id: `branch-mismatch:${input.key}`,
    type: "info",
    title: `Branch changed, was ${threadBranch}`,
    description: `This thread last ran on ${threadBranch}. Sending will continue on ${currentBranch}.`,
    sticky: true,
    threadRef: input.threadRef,
    actions: [{ id: "restore", label: input.restoring ? "Restoring..." : "Restore branch", disabled: input.restoring, onClick: input.onRestore }],
    onDismiss: input.onDismiss,
  };
};

/** Whether a composer draft holds anything a send would carry. */
export const composerDraftHasContent = (
  draft: {
    readonly prompt: string;
    readonly images: ReadonlyArray<unknown>;
    readonly terminalContexts: ReadonlyArray<unknown>;
    readonly elementContexts: ReadonlyArray<unknown>;
    readonly previewAnnotations: ReadonlyArray<unknown>;
    readonly reviewComments: ReadonlyArray<unknown>;
  } | null,
): boolean =>
  draft !== null &&
  (draft.prompt.trim() !== "" ||
    draft.images.length > 0 ||
    draft.terminalContexts.length > 0 ||
    draft.elementContexts.length > 0 ||
    draft.previewAnnotations.length > 0 ||
    draft.reviewComments.length > 0);
