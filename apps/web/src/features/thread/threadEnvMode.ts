// Where a thread's turns run (its own worktree or the local checkout), and whether the local checkout has moved
// away from the thread's branch. The thread header reads the same rules.
import type { EnvMode, LocalCheckoutBranchMismatch } from "./chatSend.logic.ts";

export { projectScriptCwd } from "@kavri/shared/smallHelpers";

export const resolveEffectiveEnvMode = (input: {
  readonly activeWorktreePath: string | null;
  readonly hasServerThread: boolean;
  readonly draftThreadEnvMode: EnvMode | null;
}): EnvMode => {
  if (input.hasServerThread) return input.activeWorktreePath ? "worktree" : "local";
  if (input.activeWorktreePath) return "local";
  return input.draftThreadEnvMode === "worktree" ? "worktree" : "local";
};

export const resolveLocalCheckoutBranchMismatch = (input: {
  readonly effectiveEnvMode: EnvMode;
  readonly activeWorktreePath: string | null;
  readonly activeThreadBranch: string | null;
  readonly currentGitBranch: string | null;
}): LocalCheckoutBranchMismatch | null =>
  input.effectiveEnvMode === "local" &&
  !input.activeWorktreePath &&
  input.activeThreadBranch &&
  input.currentGitBranch &&
  input.activeThreadBranch !== input.currentGitBranch
    ? { threadBranch: input.activeThreadBranch, currentBranch: input.currentGitBranch }
    : null;

export const sameBranchMismatch = (a: LocalCheckoutBranchMismatch | null, b: LocalCheckoutBranchMismatch | null): boolean =>
  a === b || (a !== null && b !== null && a.threadBranch === b.threadBranch && a.currentBranch === b.currentBranch);
