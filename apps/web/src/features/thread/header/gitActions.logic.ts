// What the header's git control offers for a repository's state: the one quick action, the menu's items and why one
// is off, when pushing to the default branch asks first and what that dialog says, the stages and live state of a
// running stacked action's progress toast, when the thread's recorded branch follows the checkout, and opening a
// changed file.
import type { GitActionProgressEvent, GitRunStackedActionResult, VcsStatusResult } from "@kavri/contracts";
import { isTemporaryWorktreeBranch } from "@kavri/shared/gitRefs";
import { resolvePathLinkTarget } from "../../../lib/terminalLinks.ts";

export type BareGitAction = "commit" | "push" | "commit_push";
export type GitActionIconName = "commit" | "push";
export type DefaultBranchConfirmableAction = "push" | "commit_push";

export interface GitActionMenuItem {
  readonly id: "commit" | "push";
  readonly label: string;
  readonly disabled: boolean;
  readonly icon: GitActionIconName;
  readonly kind: "open_dialog";
  readonly dialogAction: "commit" | "push";
}

export type GitQuickAction =
  | { readonly label: string; readonly disabled: boolean; readonly kind: "run_action"; readonly action: BareGitAction }
  | { readonly label: string; readonly disabled: boolean; readonly kind: "run_pull" }
  | { readonly label: string; readonly disabled: boolean; readonly kind: "show_hint"; readonly hint: string };

export interface GitActionProgressState {
  readonly actionId: string;
  readonly title: string;
  readonly phaseStartedAtMs: number | null;
  readonly hookStartedAtMs: number | null;
  readonly hookName: string | null;
  readonly lastOutputLine: string | null;
  readonly currentPhaseLabel: string | null;
}

export const COMMIT_DIALOG_TITLE = "Commit changes";
export const COMMIT_DIALOG_DESCRIPTION = "Review and confirm your commit. Leave the message blank to auto-generate one.";

/** The status facts the rules read; the full status record satisfies it. */
export type GitStatusFacts = Pick<VcsStatusResult, "refName" | "hasWorkingTreeChanges" | "aheadCount" | "behindCount" | "hasUpstream"> &
  Partial<Pick<VcsStatusResult, "aheadOfDefaultCount">>;

/**
 * Whether the branch has commits to push. Without an upstream nothing is counted against one, so a new branch
 * counts what it has beyond the default branch: that is what publishing it sends.
 */
const hasCommitsToPush = (status: GitStatusFacts): boolean =>
  status.hasUpstream ? status.aheadCount > 0 : (status.aheadOfDefaultCount ?? 0) > 0;

const hint = (label: string, text: string): GitQuickAction => ({ label, disabled: true, kind: "show_hint", hint: text });
const NO_ORIGIN = 'Add an "origin" remote before pushing.';

export const resolveQuickAction = (
  status: GitStatusFacts | null,
  isBusy: boolean,
  isDefaultRef = false,
  hasPrimaryRemote = true,
): GitQuickAction => {
  if (isBusy) return hint("Commit", "Git action in progress.");
  if (!status) return hint("Commit", "Git status is unavailable.");
  if (status.refName === null) return hint("Commit", "Create and checkout a ref before pushing.");
  const ahead = hasCommitsToPush(status);
  const behind = status.behindCount > 0;
  // On the default branch a push runs as commit-and-push, so the confirmation's feature-branch path can commit first.
  const pushAction: BareGitAction = isDefaultRef ? "commit_push" : "push";
  if (status.hasWorkingTreeChanges) {
    return !status.hasUpstream && !hasPrimaryRemote
      ? { label: "Commit", disabled: false, kind: "run_action", action: "commit" }
      : { label: "Commit & push", disabled: false, kind: "run_action", action: "commit_push" };
  }
  if (!status.hasUpstream) {
    if (!hasPrimaryRemote) return hint("Push", NO_ORIGIN);
    if (!ahead) return hint("Push", "No local commits to push.");
    return { label: "Push", disabled: false, kind: "run_action", action: pushAction };
  }
  if (ahead && behind) return hint("Sync ref", "Branch has diverged from upstream. Rebase/merge first.");
  if (behind) return { label: "Pull", disabled: false, kind: "run_pull" };
  if (ahead) return { label: "Push", disabled: false, kind: "run_action", action: pushAction };
  return hint("Commit", "Branch is up to date. No action needed.");
};

export const resolveQuickActionIconName = (quick: GitQuickAction): GitActionIconName | "info" => {
  if (quick.kind === "run_pull") return "info";
  if (quick.kind === "run_action") return quick.action === "commit" ? "commit" : "push";
  return quick.label === "Commit" ? "commit" : "info";
};

const canPush = (status: GitStatusFacts, hasPrimaryRemote: boolean): boolean =>
  status.refName !== null && status.behindCount === 0 && hasCommitsToPush(status) && (status.hasUpstream || hasPrimaryRemote);

export const buildMenuItems = (
  status: GitStatusFacts | null,
  isBusy: boolean,
  hasPrimaryRemote = true,
): ReadonlyArray<GitActionMenuItem> => {
  if (!status) return [];
  const commit: GitActionMenuItem = {
    id: "commit",
    label: "Commit",
    disabled: isBusy || !status.hasWorkingTreeChanges,
    icon: "commit",
    kind: "open_dialog",
    dialogAction: "commit",
  };
  if (!hasPrimaryRemote) return [commit];
  const push: GitActionMenuItem = {
    id: "push",
    label: "Push",
    disabled: isBusy || !canPush(status, hasPrimaryRemote),
    icon: "push",
    kind: "open_dialog",
    dialogAction: "push",
  };
  return [commit, push];
};

export const getMenuActionDisabledReason = (input: {
  readonly item: GitActionMenuItem;
  readonly gitStatus: GitStatusFacts | null;
  readonly isBusy: boolean;
  readonly hasPrimaryRemote: boolean;
}): string | null => {
  const { item, gitStatus: status } = input;
  if (!item.disabled) return null;
  if (input.isBusy) return "Git action in progress.";
  if (!status) return "Git status is unavailable.";
  if (item.id === "commit") {
    return status.hasWorkingTreeChanges ? "Commit is currently unavailable." : "Worktree is clean. Make changes before committing.";
  }
  if (item.id === "push") {
    if (status.refName === null) return "Detached HEAD: checkout a refName before pushing.";
    if (status.hasWorkingTreeChanges) return "Commit or stash local changes before pushing.";
    if (status.behindCount > 0) return "Branch is behind upstream. Pull/rebase before pushing.";
    if (!status.hasUpstream && !input.hasPrimaryRemote) return NO_ORIGIN;
    if (!hasCommitsToPush(status)) return "No local commits to push.";
    return "Push is currently unavailable.";
  }
  return "Git action is currently unavailable.";
};

export const requiresDefaultBranchConfirmation = (action: BareGitAction, isDefaultRef: boolean): boolean =>
  isDefaultRef && (action === "push" || action === "commit_push");

export interface DefaultBranchActionDialogCopy {
  readonly title: string;
  readonly description: string;
  readonly continueLabel: string;
}

export const resolveDefaultBranchActionDialogCopy = (input: {
  readonly action: DefaultBranchConfirmableAction;
  readonly branchName: string;
  readonly includesCommit: boolean;
}): DefaultBranchActionDialogCopy => {
  const suffix = ` on "${input.branchName}". You can continue on this ref or create a feature ref and run the same action there.`;
  return input.includesCommit
    ? {
        title: "Commit & push to default ref?",
        description: `This action will commit and push changes${suffix}`,
        continueLabel: `Commit & push to ${input.branchName}`,
      }
    : {
        title: "Push to default ref?",
        description: `This action will push local commits${suffix}`,
        continueLabel: `Push to ${input.branchName}`,
      };
};

export const buildGitActionProgressStages = (input: {
  readonly action: BareGitAction;
  readonly hasCustomCommitMessage: boolean;
  readonly hasWorkingTreeChanges: boolean;
  readonly pushTarget?: string | undefined;
  readonly featureBranch?: boolean | undefined;
}): ReadonlyArray<string> => {
  const push = input.pushTarget ? `Pushing to ${input.pushTarget}...` : "Pushing...";
  if (input.action === "push") return [push];
  const commits = input.action === "commit" || input.hasWorkingTreeChanges;
  const commitStages = !commits ? [] : input.hasCustomCommitMessage ? ["Committing..."] : ["Generating commit message...", "Committing..."];
  const feature = input.featureBranch ? ["Preparing feature ref..."] : [];
  return input.action === "commit" ? [...feature, ...commitStages] : [...feature, ...commitStages, push];
};

export const createGitActionProgressState = (actionId: string, title: string): GitActionProgressState => ({
  actionId,
  title,
  phaseStartedAtMs: null,
  hookStartedAtMs: null,
  hookName: null,
  lastOutputLine: null,
  currentPhaseLabel: title,
});

export const resolveThreadBranchUpdate = (result: Pick<GitRunStackedActionResult, "branch">): { readonly branch: string } | null =>
  result.branch.status === "created" && result.branch.name ? { branch: result.branch.name } : null;

export const resolveThreadBranchMetadataPatch = (branch: string, expectedBranch: string | null) => ({ branch, expectedBranch });

export const resolveLiveThreadBranchUpdate = (input: {
  readonly threadBranch: string | null;
  readonly gitStatus: Pick<VcsStatusResult, "refName"> | null;
}): string | null => {
  const { threadBranch, gitStatus } = input;
  if (!gitStatus) return null;
  const checkout = gitStatus.refName;
  if (checkout === null && threadBranch !== null) return null;
  if (checkout === threadBranch) return null;
  // A thread on a branch of its own does not follow the checkout onto a throwaway worktree branch.
  if (threadBranch !== null && !isTemporaryWorktreeBranch(threadBranch) && checkout !== null && isTemporaryWorktreeBranch(checkout)) {
    return null;
  }
  return checkout;
};

/**
 * The branch a draft moves to as its checkout moves: only a draft (never a server thread, nor a promoted draft)
 * follows, while no action runs and unless it is choosing the base of a new worktree (worktree mode, no worktree yet).
 */
export const resolveDraftBranchFollow = (input: {
  readonly isServerThread: boolean;
  readonly draft: { readonly branch: string | null; readonly worktreePath: string | null; readonly envMode: "local" | "worktree"; readonly promotedTo: unknown | null } | null;
  readonly actionRunning: boolean;
  readonly gitStatus: Pick<VcsStatusResult, "refName"> | null;
}): string | null => {
  const { draft } = input;
  if (input.isServerThread || draft === null || draft.promotedTo !== null || input.actionRunning) return null;
  if (draft.envMode === "worktree" && !draft.worktreePath) return null;
  return resolveLiveThreadBranchUpdate({ threadBranch: draft.branch, gitStatus: input.gitStatus });
};

export const formatElapsedDescription = (startedAtMs: number | null, nowMs: number): string | undefined => {
  if (startedAtMs === null) return undefined;
  const seconds = Math.max(0, Math.floor((nowMs - startedAtMs) / 1000));
  return seconds < 60 ? `Running for ${seconds}s` : `Running for ${Math.floor(seconds / 60)}m ${seconds % 60}s`;
};

export const resolveProgressDescription = (progress: GitActionProgressState, nowMs: number): string | undefined =>
  progress.lastOutputLine ?? formatElapsedDescription(progress.hookStartedAtMs ?? progress.phaseStartedAtMs, nowMs);

export const applyGitActionProgressEvent = (
  progress: GitActionProgressState,
  event: GitActionProgressEvent,
  context: { readonly cwd?: string | null; readonly nowMs: number },
): GitActionProgressState | null => {
  if ((context.cwd && event.cwd !== context.cwd) || event.actionId !== progress.actionId) return null;
  const noHook = { hookStartedAtMs: null, hookName: null, lastOutputLine: null };
  switch (event.kind) {
    case "action_started":
      return { ...progress, ...noHook, phaseStartedAtMs: context.nowMs };
    case "phase_started":
      return { ...progress, ...noHook, title: event.label, currentPhaseLabel: event.label, phaseStartedAtMs: context.nowMs };
    case "hook_started":
      return { ...progress, title: `Running ${event.hookName}...`, hookName: event.hookName, hookStartedAtMs: context.nowMs, lastOutputLine: null };
    case "hook_output":
      return { ...progress, lastOutputLine: event.text };
    case "hook_finished":
      return { ...progress, ...noHook, title: progress.currentPhaseLabel ?? "Committing..." };
    case "action_finished":
    case "action_failed":
      // The final toast comes from the command's own result.
      return null;
  }
};

/**
 * Opens a changed file of the working tree (its path as the status names it, resolved against the repository's
 * folder like a terminal's path link) in the preferred editor; the failure's message, or null.
 */
export const openWorkingTreeFile = async (
  path: string,
  gitCwd: string | null,
  openInPreferredEditor: (target: string) => Promise<unknown>,
): Promise<{ readonly message: string } | null> => {
  if (!gitCwd) return { message: "Editor opening is unavailable." };
  try {
    await openInPreferredEditor(resolvePathLinkTarget(path, gitCwd));
    return null;
  } catch (error) {
    return { message: error instanceof Error ? error.message : "An error occurred." };
  }
};
