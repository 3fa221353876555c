// The diff panel's server data: a turn's checkpoint diff, the working-tree and branch preview (with a retry at the
// server's own directory), one file's whole contents for expanding context, and the refs of the base-ref picker,
// each as a Solid value over the app's atoms.
import { Atom, Result } from "@effect-atom/atom";
import { squashAtomCommandFailure } from "@kavri/client-runtime";
import type { ReviewDiffFileContentsResult, ReviewDiffPreviewResult, VcsListRefsResult, VcsStatusResult } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { createMemo, type Accessor } from "solid-js";
import { createAtomCommand, createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../state/environmentAccessors.ts";
import { diffPreviewRetryCwd, type CheckpointDiffRequest } from "./diffPanel.logic.ts";
import type { DiffFileContentsRequest } from "./diffFileContents.logic.ts";

export interface Loaded<A> {
  readonly value: A | undefined;
  readonly loading: boolean;
  readonly error: string | null;
  readonly refresh: () => void;
}

const IDLE = Atom.make(Result.initial<never, never>(false));

const errorText = (cause: unknown): string => {
  const text = String((cause as { message?: unknown })?.message ?? cause);
  return text.length > 0 ? text : "Failed to load the diff.";
};

function createLoaded<A>(atom: Accessor<Atom.Atom<Result.Result<A, unknown>> | null>): Loaded<A> {
  const registry = useAtomRegistry();
  const value = createAtomValue(() => atom() ?? (IDLE as unknown as Atom.Atom<Result.Result<A, unknown>>));
  const state = createMemo(() => {
    const result = value();
    if (Result.isSuccess(result)) return { value: result.value, loading: result.waiting, error: null };
    if (Result.isFailure(result)) return { value: undefined, loading: result.waiting, error: errorText(Cause.squash(result.cause)) };
    return { value: undefined, loading: atom() !== null, error: null };
  });
  return {
    get value() {
      return state().value;
    },
    get loading() {
      return state().loading;
    },
    get error() {
      return state().error;
    },
    refresh: () => {
      const current = atom();
      if (current) registry.refresh(current);
    },
  };
}

/** The patch of the checkpoint request; nothing without a request. */
export function createCheckpointDiff(environmentId: Accessor<string>, request: Accessor<CheckpointDiffRequest | null>): Loaded<{ readonly diff: string }> {
  const atoms = useAppAtoms();
  return createLoaded(
    createMemo(
      () => {
        const current = request();
        if (!current) return null;
        const family = current.method === "getFullThreadDiff" ? atoms.orchestrationEnvironment.fullThreadDiff : atoms.orchestrationEnvironment.turnDiff;
        return (family as (target: unknown) => Atom.Atom<Result.Result<{ readonly diff: string }, unknown>>)({ environmentId: environmentId(), input: current.input });
      },
      null,
      { equals: (a, b) => a === b },
    ),
  );
}

export interface DiffPreviewTarget {
  readonly cwd: string;
  readonly baseRef: string | null;
  readonly ignoreWhitespace: boolean;
}

/**
 * The preview of `target`, or null without one. A preview the server refuses because the directory lies outside its
 * configured workspace root is asked again at the server's own directory.
 */
export function createDiffPreview(environmentId: Accessor<string>, target: Accessor<DiffPreviewTarget | null>): Loaded<ReviewDiffPreviewResult> {
  const atoms = useAppAtoms();
  const serverConfig = createServerConfig(environmentId);
  const key = createMemo(() => {
    const current = target();
    return current ? JSON.stringify([environmentId(), current.cwd, current.baseRef, current.ignoreWhitespace]) : null;
  });
  const previewAt = (cwd: string) => {
    const current = target()!;
    const input = { cwd, ignoreWhitespace: current.ignoreWhitespace, ...(current.baseRef ? { baseRef: current.baseRef } : {}) };
    return (atoms.reviewEnvironment.diffPreview as (t: unknown) => Atom.Atom<Result.Result<ReviewDiffPreviewResult, unknown>>)({ environmentId: environmentId(), input });
  };
  const primary = createMemo(() => (key() === null ? null : previewAt(target()!.cwd)));
  const primaryResult = createAtomValue(() => primary() ?? (IDLE as unknown as Atom.Atom<Result.Result<ReviewDiffPreviewResult, unknown>>));
  const retryCwd = createMemo(() => {
    const current = target();
    const result = primaryResult();
    if (!current || primary() === null || !Result.isFailure(result)) return null;
    return diffPreviewRetryCwd({ error: errorText(Cause.squash(result.cause)), activeCwd: current.cwd, serverCwd: serverConfig()?.cwd ?? null });
  });
  return createLoaded(
    createMemo(() => {
      const cwd = retryCwd();
      return cwd === null ? primary() : previewAt(cwd);
    }),
  );
}

/** A fetch of one file's old and new contents on the environment; a failure rejects with the server's error. */
export function useDiffFileContentsFetch(environmentId: Accessor<string>): (request: DiffFileContentsRequest) => Promise<ReviewDiffFileContentsResult> {
  const fetchContents = createAtomCommand(useAppAtoms().reviewEnvironment.diffFileContents, { reportFailure: false });
  return async (request) => {
    const result = await fetchContents({ environmentId: environmentId(), input: request });
    if (Exit.isSuccess(result)) return result.value as ReviewDiffFileContentsResult;
    throw squashAtomCommandFailure(result.cause);
  };
}

/** Up to 100 local or remote refs matching the search, with matching remote refs included. */
export function createBaseRefList(
  environmentId: Accessor<string>,
  cwd: Accessor<string | null>,
  refKind: "local" | "remote",
  query: Accessor<string>,
): Loaded<VcsListRefsResult> {
  const atoms = useAppAtoms();
  return createLoaded(
    createMemo(() => {
      const directory = cwd();
      if (!directory) return null;
      const search = query().trim();
      return atoms.vcsEnvironment.listRefs({
        environmentId: environmentId(),
        input: { cwd: directory, includeMatchingRemoteRefs: true, refKind, limit: 100, ...(search ? { query: search } : {}) },
      }) as Atom.Atom<Result.Result<VcsListRefsResult, unknown>>;
    }),
  );
}

const NO_STATUS = Atom.make(Result.initial<VcsStatusResult, never>(true));

/** What of a repository's status a working-tree or branch diff follows: a change of it means the diff changed. */
export const statusFingerprint = (status: VcsStatusResult): string =>
  JSON.stringify([
    status.refName,
    status.workingTree.files.map((file) => [file.path, file.insertions, file.deletions]),
    status.aheadCount,
    status.behindCount,
    status.aheadOfDefaultCount ?? null,
  ]);

/**
 * The repository status stream of `cwd` as a fingerprint (null while it loads or without a folder): the working
 * tree and branch diffs are fetched again when it changes, so a commit, a checkout or an edit shows without a
 * refresh by hand.
 */
export function createStatusFingerprint(environmentId: Accessor<string>, cwd: Accessor<string | null>): Accessor<string | null> {
  const atoms = useAppAtoms();
  const atom = createMemo(() => {
    const directory = cwd();
    return directory ? atoms.vcsEnvironment.status({ environmentId: environmentId(), input: { cwd: directory } }) : NO_STATUS;
  });
  const status = createAtomValue(() => atom() as Atom.Atom<Result.Result<VcsStatusResult, unknown>>);
  return createMemo(() => {
    const value = status();
    return Result.isSuccess(value) ? statusFingerprint(value.value) : null;
  });
}
