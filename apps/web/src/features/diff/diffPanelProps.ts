// What the diff panel is given by its host.
import type { TurnDiffSummary } from "./diffPanel.logic.ts";
import type { ReviewCommentContext } from "./reviewCommentContext.ts";

/** The thread's composer draft as the panel's review comments use it. */
export interface DiffReviewComments {
  readonly comments: ReadonlyArray<ReviewCommentContext>;
  readonly add: (comment: ReviewCommentContext) => void;
  readonly remove: (commentId: string) => void;
}

export interface DiffPanelProps {
  /** The right panel uses "embedded". */
  readonly mode: "inline" | "sheet" | "sidebar" | "embedded";
  readonly environmentId: string;
  /** The routed server thread; null for a thread the server does not know. */
  readonly threadId: string | null;
  /** Read once at mount. */
  readonly initialGitScope: "branch" | "unstaged";
  /** The thread's checkpoint summaries. */
  readonly turnSummaries: ReadonlyArray<TurnDiffSummary>;
  /** True while the status loads. */
  readonly isGitRepo: boolean;
  /** The thread's worktree, else the project's root. */
  readonly activeCwd: string | null;
  /** Opens a file of the diff (checkout-relative) in the thread's file surface. */
  readonly openFileSurface?: ((relativePath: string) => void) | undefined;
  /** Opens an absolute path in the preferred editor: the way a file opens without a thread. */
  readonly openInEditor?: ((absolutePath: string) => Promise<unknown>) | undefined;
  /** Comments on selected lines go to the composer draft; without it the lines cannot be commented on. */
  readonly reviewComments?: DiffReviewComments;
}
