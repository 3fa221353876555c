// The strip under the composer that says where the next turn runs: its labels, which environment reads how, when
// the strip shows at all, the draft's env mode after a ref choice, and which earlier worktree a draft may reuse.
import type { EnvMode } from "../chatSend.logic.ts";

export const PREVIOUS_WORKTREE_SELECT_VALUE = "previous-worktree";

export interface EnvironmentOption {
  readonly environmentId: string;
  readonly projectId: string;
  readonly label: string;
  readonly isPrimary: boolean;
}

export interface PreviousWorktreeSeed {
  readonly branch: string | null;
  readonly worktreePath: string;
}

export const resolveEnvModeLabel = (mode: EnvMode): string => (mode === "worktree" ? "New worktree" : "Current checkout");
export const resolveCurrentWorkspaceLabel = (worktreePath: string | null): string => (worktreePath ? "Current worktree" : "Current checkout");
export const resolveLockedWorkspaceLabel = (worktreePath: string | null): string => (worktreePath ? "Worktree" : "Local checkout");
export const resolvePreviousWorktreeLabel = (seed: PreviousWorktreeSeed): string =>
  seed.branch ? `Previous worktree (${seed.branch})` : "Previous worktree";

const GENERIC_LOCAL_LABELS = new Set(["local", "local environment"]);

export const resolveEnvironmentOptionLabel = (input: {
  readonly isPrimary: boolean;
  readonly environmentId: string;
  readonly runtimeLabel?: string | null | undefined;
  readonly savedLabel?: string | null | undefined;
}): string => {
  const labels = [input.runtimeLabel, input.savedLabel].map((label) => label?.trim() ?? "").filter((label) => label !== "");
  if (input.isPrimary) return labels.find((label) => !GENERIC_LOCAL_LABELS.has(label.toLowerCase())) ?? "This device";
  return labels[0] ?? input.environmentId;
};

/** A remote project is always identifiable, even when it is the only environment. */
export const shouldShowEnvironmentIndicator = (input: {
  readonly activeEnvironment: Pick<EnvironmentOption, "isPrimary"> | null;
  readonly canPickEnvironment: boolean;
}): boolean => input.canPickEnvironment || (input.activeEnvironment !== null && !input.activeEnvironment.isPrimary);

export const shouldShowComposerContextStrip = (input: {
  readonly hasActiveProject: boolean;
  readonly isGitRepo: boolean;
  readonly showEnvironmentIndicator: boolean;
}): boolean => input.hasActiveProject && (input.isGitRepo || input.showEnvironmentIndicator);

export const resolveDraftEnvModeAfterBranchChange = (input: {
  readonly nextWorktreePath: string | null;
  readonly currentWorktreePath: string | null;
  readonly effectiveEnvMode: EnvMode;
}): EnvMode => {
  if (input.nextWorktreePath) return "worktree";
  return input.effectiveEnvMode === "worktree" && !input.currentWorktreePath ? "worktree" : "local";
};

export const resolvePreviousWorktreeSeed = (input: {
  readonly threads: ReadonlyArray<{ readonly branch: string | null; readonly worktreePath: string | null; readonly updatedAt: string }>;
  readonly currentWorktreePath: string | null;
}): PreviousWorktreeSeed | null => {
  let best: PreviousWorktreeSeed | null = null;
  let bestTime = Number.NEGATIVE_INFINITY;
  for (const thread of input.threads) {
    if (!thread.worktreePath || thread.worktreePath === input.currentWorktreePath) continue;
    const time = Date.parse(thread.updatedAt);
    if (Number.isNaN(time)) continue;
    if (best === null || time > bestTime) {
      best = { branch: thread.branch, worktreePath: thread.worktreePath };
      bestTime = time;
    }
  }
  return best;
};

/** The strip stays compact until 16 pixels are spare, so a label does not flicker at the edge. */
export const resolveStripCompact = (input: { readonly compact: boolean; readonly neededWidth: number; readonly availableWidth: number }): boolean =>
  input.availableWidth <= 0
    ? input.compact
    : input.compact
      ? input.neededWidth > input.availableWidth - 16
      : input.neededWidth > input.availableWidth;

/**
 * The phone's run-context trigger text: the environment's label while the environment indicator shows ("Run on"
 * when the active environment is not listed), else the workspace's (locked, new worktree, or current).
 */
export const resolveRunContextLabel = (input: {
  readonly showEnvironmentIndicator: boolean;
  readonly activeEnvironment: Pick<EnvironmentOption, "label"> | null;
  readonly workspaceLocked: boolean;
  readonly effectiveEnvMode: EnvMode;
  readonly activeWorktreePath: string | null;
}): string => {
  if (input.showEnvironmentIndicator) return input.activeEnvironment?.label ?? "Run on";
  if (input.workspaceLocked) return resolveLockedWorkspaceLabel(input.activeWorktreePath);
  return input.effectiveEnvMode === "worktree" ? resolveEnvModeLabel("worktree") : resolveCurrentWorkspaceLabel(input.activeWorktreePath);
};
