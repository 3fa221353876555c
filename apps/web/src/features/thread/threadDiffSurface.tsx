// The right panel's diff surface for the routed thread; its review comments live in the thread's composer draft.
import { createMemo, createSignal, onCleanup, type JSX } from "solid-js";
import { composerDraftStore } from "../composer/index.ts";
import { isReviewCommentContext, LazyDiffPanel, type DiffReviewComments, type TurnDiffSummary } from "../diff/index.ts";
import type { DiffPanelGitScope } from "../rightPanel/index.ts";

export interface ThreadDiffSurfaceInput {
  readonly environmentId: string;
  readonly threadId: string | null;
  readonly initialGitScope: DiffPanelGitScope;
  readonly turnSummaries: () => ReadonlyArray<TurnDiffSummary>;
  readonly isGitRepo: () => boolean;
  readonly activeCwd: () => string | null;
  /** A file title pressed in the diff opens the file beside it; without a thread, in the preferred editor. */
  readonly openFileSurface: (relativePath: string) => void;
  readonly openInEditor: (absolutePath: string) => Promise<unknown>;
  /** The composer draft the thread's next prompt is written in. */
  readonly composerDraftTarget: () => unknown;
}

/** The draft's review comments, read reactively, with the store's add and remove bound to the thread's draft. */
export function draftReviewComments(target: () => unknown): DiffReviewComments {
  const [storeState, setStoreState] = createSignal(composerDraftStore.getState(), { equals: false });
  onCleanup(composerDraftStore.subscribe((state) => setStoreState(() => state)));
  const comments = createMemo(
    () => {
      storeState();
      return (composerDraftStore.getComposerDraft(target() as never)?.reviewComments ?? []).filter(isReviewCommentContext);
    },
    [],
    { equals: (a, b) => a.length === b.length && a.every((comment, index) => comment === b[index]) },
  );
  return {
    get comments() {
      return comments();
    },
    add: (comment) => composerDraftStore.addReviewComment(target() as never, comment),
    remove: (commentId) => composerDraftStore.removeReviewComment(target() as never, commentId),
  };
}

export const renderThreadDiffSurface =
  (input: ThreadDiffSurfaceInput) =>
  (): JSX.Element => {
    const reviewComments = draftReviewComments(input.composerDraftTarget);
    return (
      <LazyDiffPanel
        mode="embedded"
        environmentId={input.environmentId}
        threadId={input.threadId}
        initialGitScope={input.initialGitScope}
        turnSummaries={input.turnSummaries()}
        isGitRepo={input.isGitRepo()}
        activeCwd={input.activeCwd()}
        reviewComments={reviewComments}
        openFileSurface={input.openFileSurface}
        openInEditor={input.openInEditor}
      />
    );
  };
