// The base-ref picker's rows: each local branch paired with a remote branch of the same name (origin first), then
// the remote branches left unpaired; the search, and which name a row stands for.

export interface BaseRefSource {
  readonly name: string;
  readonly remoteName?: string | undefined;
}

export interface BaseRefChoice {
  /** The branch name shown. */
  readonly label: string;
  readonly localName: string | null;
  readonly remoteName: string | null;
}

export const AUTOMATIC_BASE_REF_VALUE = "__automatic_base_ref__";

/** The branch part of a remote ref: "origin/main" of remote "origin" is "main". */
const remoteBranchName = (ref: BaseRefSource): string => {
  const remote = ref.remoteName ?? ref.name.slice(0, Math.max(0, ref.name.indexOf("/")));
  return remote && ref.name.startsWith(`${remote}/`) ? ref.name.slice(remote.length + 1) : ref.name;
};

const remoteOf = (ref: BaseRefSource): string => ref.remoteName ?? ref.name.slice(0, Math.max(0, ref.name.indexOf("/")));

export const buildBaseRefChoices = (input: {
  readonly localRefs: ReadonlyArray<BaseRefSource>;
  readonly remoteRefs: ReadonlyArray<BaseRefSource>;
  readonly headRef: string | null;
}): BaseRefChoice[] => {
  const unpaired = [...input.remoteRefs];
  const paired: BaseRefChoice[] = [];
  for (const local of input.localRefs) {
    if (local.name === input.headRef) continue;
    const matches = unpaired.filter((remote) => remoteBranchName(remote) === local.name);
    const match = matches.find((remote) => remoteOf(remote) === "origin") ?? matches[0];
    if (match) unpaired.splice(unpaired.indexOf(match), 1);
    paired.push({ label: local.name, localName: local.name, remoteName: match?.name ?? null });
  }
  return [...paired, ...unpaired.map((remote) => ({ label: remoteBranchName(remote), localName: null, remoteName: remote.name }))];
};

/** Case-insensitive on the label and both names. */
export const filterBaseRefChoices = (choices: ReadonlyArray<BaseRefChoice>, query: string): BaseRefChoice[] => {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...choices];
  return choices.filter((choice) => [choice.label, choice.localName, choice.remoteName].some((text) => text?.toLowerCase().includes(needle)));
};

/** The remote name when that is the current base ref, else the local name, else the remote name. */
export const baseRefChoiceValue = (choice: BaseRefChoice, currentBaseRef: string | null): string =>
  choice.remoteName !== null && choice.remoteName === currentBaseRef ? choice.remoteName : (choice.localName ?? choice.remoteName ?? choice.label);

export interface DefaultRefCandidate extends BaseRefSource {
  readonly isDefault: boolean;
  readonly current: boolean;
}

/**
 * What "Automatic" compares the branch against: the repository's default branch, its origin copy first (a thread's
 * branch usually starts from it, and the local one may lag behind), then another remote's, then the local one unless
 * it is the checked-out branch itself. Null when the lists name no default branch.
 */
export const resolveAutomaticBaseRef = (input: {
  readonly localRefs: ReadonlyArray<DefaultRefCandidate>;
  readonly remoteRefs: ReadonlyArray<DefaultRefCandidate>;
}): string | null => {
  const remotes = input.remoteRefs.filter((ref) => ref.isDefault);
  const remote = remotes.find((ref) => remoteOf(ref) === "origin") ?? remotes[0];
  if (remote) return remote.name;
  return input.localRefs.find((ref) => ref.isDefault && !ref.current)?.name ?? null;
};
