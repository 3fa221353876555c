// What the diff panel is given by its host.
import type { TurnDiffSummary } from "./diffPanel.logic.ts";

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
}
