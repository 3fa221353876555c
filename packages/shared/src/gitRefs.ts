import type {
  VcsRef,
  VcsStatusLocalResult,
  VcsStatusRemoteResult,
  VcsStatusResult,
  VcsStatusStreamEvent,
} from "@kavri/contracts";

export const WORKTREE_BRANCH_PREFIX = "kavricode";

/** `randomHex` is given a byte count and returns hexadecimal text. */
export const buildTemporaryWorktreeBranchName = (randomHex: (bytes: number) => string): string => {
  const token = randomHex(4)
    .toLowerCase()
    .replace(/[^0-9a-f]/g, "")
    .slice(0, 8);
  return `${WORKTREE_BRANCH_PREFIX}/${token}`;
};

const TEMPORARY_BRANCH = new RegExp(
  `^${WORKTREE_BRANCH_PREFIX}/([0-9a-f]{8}|[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})$`,
);

export const isTemporaryWorktreeBranch = (refName: string): boolean =>
  TEMPORARY_BRANCH.test(refName.trim().toLowerCase());

export const deriveLocalBranchNameFromRemoteRef = (refName: string): string => {
  const slash = refName.indexOf("/");
  return slash > 0 && slash < refName.length - 1 ? refName.slice(slash + 1) : refName;
};

/** Hides origin's remote refs that only mirror a local branch; other remotes stay visible. */
export const dedupeRemoteBranchesWithLocalMatches = (refs: ReadonlyArray<VcsRef>): Array<VcsRef> => {
  const localNames = new Set(refs.filter((ref) => !ref.isRemote).map((ref) => ref.name));
  return refs.filter((ref) => {
    if (!ref.isRemote || ref.remoteName !== "origin") return true;
    if (localNames.has(deriveLocalBranchNameFromRemoteRef(ref.name))) return false;
    const prefix = "origin/";
    return !(ref.name.startsWith(prefix) && ref.name.length > prefix.length && localNames.has(ref.name.slice(prefix.length)));
  });
};

const EMPTY_REMOTE = {
  hasUpstream: false,
  aheadCount: 0,
  behindCount: 0,
  aheadOfDefaultCount: 0,
  pr: null,
} as unknown as VcsStatusRemoteResult;

const DEFAULT_LOCAL = {
  isRepo: true,
  hasPrimaryRemote: false,
  isDefaultRef: false,
  refName: null,
  hasWorkingTreeChanges: false,
  workingTree: { files: [], insertions: 0, deletions: 0 },
} as unknown as VcsStatusLocalResult;

const localPart = (status: VcsStatusResult): VcsStatusLocalResult => ({
  isRepo: status.isRepo,
  ...(status.sourceControlProvider !== undefined ? { sourceControlProvider: status.sourceControlProvider } : {}),
  hasPrimaryRemote: status.hasPrimaryRemote,
  isDefaultRef: status.isDefaultRef,
  refName: status.refName,
  hasWorkingTreeChanges: status.hasWorkingTreeChanges,
  workingTree: status.workingTree,
});

const remotePart = (status: VcsStatusResult): VcsStatusRemoteResult => ({
  hasUpstream: status.hasUpstream,
  aheadCount: status.aheadCount,
  behindCount: status.behindCount,
  ...(status.aheadOfDefaultCount !== undefined ? { aheadOfDefaultCount: status.aheadOfDefaultCount } : {}),
  pr: status.pr,
});

/** Folds one event of the status stream into the current status. */
export const applyGitStatusStreamEvent = (
  current: VcsStatusResult | undefined,
  event: VcsStatusStreamEvent,
): VcsStatusResult => {
  switch (event._tag) {
    case "snapshot":
      return { ...event.local, ...(event.remote ?? EMPTY_REMOTE) };
    case "localUpdated":
      return { ...event.local, ...(current ? remotePart(current) : EMPTY_REMOTE) };
    case "remoteUpdated":
      return { ...(current ? localPart(current) : DEFAULT_LOCAL), ...(event.remote ?? EMPTY_REMOTE) };
  }
};
