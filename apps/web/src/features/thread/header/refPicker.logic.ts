// The ref picker's rules: which ref the strip shows and how its trigger reads, where a chosen ref is checked out,
// the list's items, filter, badges and status line, how loaded pages merge, and the pairing of local and remote
// refs for a base-ref chooser.
import type { VcsListRefsResult, VcsRef } from "@kavri/contracts";
import { deriveLocalBranchNameFromRemoteRef } from "@kavri/shared/gitRefs";
import type { EnvMode } from "../chatSend.logic.ts";

export const CREATE_BRANCH_ITEM_PREFIX = "__create_new_branch__:";
export const VCS_REF_LIST_LIMIT = 100;

export type BranchPickerBadge = "current" | "worktree" | "remote" | "default";

export const resolveBranchToolbarValue = (input: {
  readonly envMode: EnvMode;
  readonly activeWorktreePath: string | null;
  readonly activeThreadBranch: string | null;
  readonly currentGitBranch: string | null;
}): string | null =>
  input.envMode === "worktree" && !input.activeWorktreePath
    ? (input.activeThreadBranch ?? input.currentGitBranch)
    : (input.currentGitBranch ?? input.activeThreadBranch);

export const resolveBranchTriggerLabel = (input: {
  readonly activeWorktreePath: string | null;
  readonly effectiveEnvMode: EnvMode;
  readonly resolvedActiveBranch: string | null;
  readonly resolvedActiveBranchIsRemote: boolean | null;
  readonly startFromOrigin: boolean;
}): string => {
  const branch = input.resolvedActiveBranch;
  if (!branch) return "Select ref";
  if (input.effectiveEnvMode === "worktree" && !input.activeWorktreePath) {
    return `From ${input.startFromOrigin && input.resolvedActiveBranchIsRemote === false ? `origin/${branch}` : branch}`;
  }
  return branch;
};

export interface BranchSelectionTarget {
  readonly checkoutCwd: string;
  readonly nextWorktreePath: string | null;
  readonly reuseExistingWorktree: boolean;
}

export const resolveBranchSelectionTarget = (input: {
  readonly activeProjectCwd: string;
  readonly activeWorktreePath: string | null;
  readonly refName: Pick<VcsRef, "worktreePath" | "isDefault">;
}): BranchSelectionTarget => {
  const { refName: ref } = input;
  if (ref.worktreePath) {
    return {
      checkoutCwd: ref.worktreePath,
      nextWorktreePath: ref.worktreePath === input.activeProjectCwd ? null : ref.worktreePath,
      reuseExistingWorktree: true,
    };
  }
  // The default branch lives in the project's own checkout, so a worktree thread moves back there.
  const nextWorktreePath = input.activeWorktreePath && ref.isDefault ? null : input.activeWorktreePath;
  return { checkoutCwd: nextWorktreePath ?? input.activeProjectCwd, nextWorktreePath, reuseExistingWorktree: false };
};

export const buildBranchPickerItems = (input: {
  readonly branchNames: ReadonlyArray<string>;
  readonly trimmedQuery: string;
  readonly isSelectingWorktreeBase: boolean;
}): ReadonlyArray<string> => {
  const offerCreate = !input.isSelectingWorktreeBase && input.trimmedQuery !== "" && !input.branchNames.includes(input.trimmedQuery);
  return offerCreate ? [...input.branchNames, `${CREATE_BRANCH_ITEM_PREFIX}${input.trimmedQuery}`] : input.branchNames;
};

export const shouldIncludeBranchPickerItem = (item: string, normalizedQuery: string, createBranchItemValue: string | null): boolean =>
  normalizedQuery === "" || item === createBranchItemValue || item.toLowerCase().includes(normalizedQuery);

export const filterBranchPickerItems = (input: {
  readonly items: ReadonlyArray<string>;
  readonly normalizedQuery: string;
  readonly createBranchItemValue: string | null;
}): ReadonlyArray<string> => {
  if (input.normalizedQuery === "") return input.items;
  return input.items.filter((item) => shouldIncludeBranchPickerItem(item, input.normalizedQuery, input.createBranchItemValue));
};

export const resolveBranchPickerBadge = (ref: VcsRef, activeProjectCwd: string | null): BranchPickerBadge | null => {
  if (ref.current) return "current";
  if (ref.worktreePath && ref.worktreePath !== activeProjectCwd) return "worktree";
  if (ref.isRemote) return "remote";
  if (ref.isDefault) return "default";
  return null;
};

export const resolveBranchPickerStatusText = (input: {
  readonly isInitialLoad: boolean;
  readonly isFetchingNextPage: boolean;
  readonly hasNextPage: boolean;
  readonly shown: number;
  readonly total: number;
}): string | null => {
  if (input.isInitialLoad) return "Loading refs...";
  if (input.isFetchingNextPage) return "Loading more refs...";
  if (input.hasNextPage) return `Showing ${input.shown} of ${input.total} refs`;
  return null;
};

/** The local branch a remote ref checks out as: origin/feature/x gives feature/x. */
export const localBranchNameForRef = (ref: Pick<VcsRef, "name" | "isRemote">): string =>
  ref.isRemote ? deriveLocalBranchNameFromRemoteRef(ref.name) : ref.name;

/** The target key of a paged list; null while the environment or directory is unknown. */
export const refListTargetKey = (target: { readonly environmentId: string | null; readonly cwd: string | null; readonly query: string }): string | null =>
  target.environmentId === null || target.cwd === null ? null : JSON.stringify([target.environmentId, target.cwd, target.query.trim()]);

/**
 * Loaded pages as one list: a ref met again keeps its first position and takes the later value; repository facts of
 * the first page, the cursor of the last, the largest count.
 */
export const mergeRefPages = (pages: ReadonlyArray<VcsListRefsResult | undefined>): VcsListRefsResult | null => {
  const loaded = pages.filter((page): page is VcsListRefsResult => page !== undefined);
  const first = loaded[0];
  if (first === undefined) return null;
  const byName = new Map<string, VcsRef>();
  let totalCount = 0;
  for (const page of loaded) {
    for (const ref of page.refs) byName.set(ref.name, ref);
    totalCount = Math.max(totalCount, page.totalCount);
  }
  return {
    refs: [...byName.values()],
    isRepo: first.isRepo,
    hasPrimaryRemote: first.hasPrimaryRemote,
    nextCursor: loaded[loaded.length - 1]!.nextCursor,
    totalCount,
  };
};

export interface BaseRefChoice {
  readonly id: string;
  readonly label: string;
  readonly local: VcsRef | null;
  readonly remote: VcsRef | null;
}

const remoteBranchName = (ref: VcsRef): string => {
  const prefix = ref.remoteName ? `${ref.remoteName}/` : null;
  return prefix && ref.name.startsWith(prefix) ? ref.name.slice(prefix.length) : ref.name;
};

export const buildBaseRefChoices = (localRefs: ReadonlyArray<VcsRef>, remoteRefs: ReadonlyArray<VcsRef>): ReadonlyArray<BaseRefChoice> => {
  const paired = new Set<VcsRef>();
  const choices: Array<BaseRefChoice> = [];
  for (const local of localRefs) {
    const candidates = remoteRefs.filter((remote) => !paired.has(remote) && remoteBranchName(remote) === local.name);
    const remote = candidates.find((candidate) => candidate.remoteName === "origin") ?? candidates[0] ?? null;
    if (remote) paired.add(remote);
    choices.push({ id: `local:${local.name}`, label: local.name, local, remote });
  }
  for (const remote of remoteRefs) {
    if (!paired.has(remote)) choices.push({ id: `remote:${remote.name}`, label: remote.name, local: null, remote });
  }
  return choices;
};

export const filterBaseRefChoices = (choices: ReadonlyArray<BaseRefChoice>, query: string): ReadonlyArray<BaseRefChoice> => {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === "") return choices;
  const has = (text: string | undefined) => text !== undefined && text.toLocaleLowerCase().includes(needle);
  return choices.filter((choice) => has(choice.label) || has(choice.local?.name) || has(choice.remote?.name));
};

/** The first failed page's message ("Failed to load refs." when it is blank); null without a failed page. */
export const firstRefPageError = (pages: ReadonlyArray<{ readonly error: string | null }>): string | null => {
  const failed = pages.find((page) => page.error !== null);
  if (!failed) return null;
  return failed.error!.trim() === "" ? "Failed to load refs." : failed.error;
};
