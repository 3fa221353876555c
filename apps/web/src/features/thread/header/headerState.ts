// What the thread header and the context strip read and run, through the app's one atom registry: thread shells,
// projects, drafts and server configs, a directory's repository status, its source-control actions (shared with
// every control of the same directory, so a running action shows everywhere), the paged ref list, the preferred
// editor, and whether the window is phone-sized.
import { Atom, Result } from "@effect-atom/atom";
import {
  runAtomCommand,
  VcsActionUnavailableError,
  type AtomCommand,
  type AtomCommandResult,
  type ScopedProjectRef,
  type ScopedThreadRef,
  type StackedActionInput,
  type VcsActionOperation,
} from "@kavri/client-runtime";
import type { EditorId, GitRunStackedActionResult, ServerConfig, VcsListRefsResult, VcsPullResult as VcsPullResultSchema, VcsStatusResult } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { createMemo, createSignal, untrack, type Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { isPaginatedBranchesNextPagePending } from "../../../lib/branchPagination.ts";
import { createMediaQuery } from "../../../lib/reactive.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { createExternalStore } from "../../../lib/reactive.ts";
import { composerDraftStore, type ComposerThreadTarget, type DraftSessionState } from "../../composer/index.ts";
import { resolveEffectivePreferredEditor } from "./openInEditor.logic.ts";
import { firstRefPageError, mergeRefPages, refListTargetKey, VCS_REF_LIST_LIMIT } from "./refPicker.logic.ts";

export interface SourceControlScope {
  readonly environmentId: string | null;
  readonly cwd: string | null;
}

export const sameScope = (a: SourceControlScope, b: SourceControlScope): boolean => a.environmentId === b.environmentId && a.cwd === b.cwd;

const usableScope = (scope: SourceControlScope): scope is { readonly environmentId: string; readonly cwd: string } =>
  scope.environmentId !== null && scope.cwd !== null;

type VcsPullResult = typeof VcsPullResultSchema.Type;

const NO_STATUS = Atom.make(Result.initial<VcsStatusResult, never>(true));

/** A directory's live status and the text of a failed status stream. */
export interface VcsStatusState {
  /** The latest status; null while it loads, without a directory, or once the stream failed. */
  readonly status: Accessor<VcsStatusResult | null>;
  /** The failure's text while the status stream is failed, else null. */
  readonly error: Accessor<string | null>;
}

const failureText = (cause: Cause.Cause<unknown>): string => {
  const error = Cause.squash(cause);
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.trim() === "" ? "Git status is unavailable." : text;
};

/** The directory's live status and, when its stream failed, the failure's text. */
export function createVcsStatusState(scope: Accessor<SourceControlScope>): VcsStatusState {
  const atoms = useAppAtoms();
  const atom = createMemo(
    () => {
      const current = scope();
      return usableScope(current) ? atoms.vcsEnvironment.status({ environmentId: current.environmentId, input: { cwd: current.cwd } }) : NO_STATUS;
    },
    undefined,
    { equals: (a, b) => a === b },
  );
  const result = createAtomValue(() => atom() as Atom.Atom<Result.Result<VcsStatusResult, unknown>>);
  return {
    status: createMemo(() => {
      const value = result();
      return Result.isSuccess(value) ? value.value : null;
    }),
    error: createMemo(() => {
      const value = result();
      return Result.isFailure(value) ? failureText(value.cause) : null;
    }),
  };
}

/** The directory's live status; null while it loads or without a directory. */
export const createVcsStatus = (scope: Accessor<SourceControlScope>): Accessor<VcsStatusResult | null> => createVcsStatusState(scope).status;

type Run = <A = unknown>(command: unknown, target: { readonly environmentId: string; readonly input: unknown }) => Promise<AtomCommandResult<A, unknown>>;

/** Runs a command with failure reporting off: the controls show their own toasts. */
export const useQuietCommandRunner = (): Run => {
  const registry = useAtomRegistry();
  return (command, target) => runAtomCommand(registry, command as AtomCommand<unknown, never, unknown>, target, { reportFailure: false });
};

/** One source-control action of a scope: whether it runs, its recorded failure, running it and forgetting the failure. */
export interface SourceControlAction<I, A> {
  readonly isPending: Accessor<boolean>;
  readonly error: Accessor<string | null>;
  readonly run: (input: I) => Promise<AtomCommandResult<A, unknown>>;
  readonly resetError: () => void;
}

const unavailable = (operation: VcsActionOperation, scope: SourceControlScope): AtomCommandResult<never, unknown> =>
  Exit.fail(new VcsActionUnavailableError({ operation, environmentId: scope.environmentId, cwd: scope.cwd }));

function createScopeAction<I, A>(
  scope: Accessor<SourceControlScope>,
  operation: VcsActionOperation,
  execute: (scope: { readonly environmentId: string; readonly cwd: string }, input: I) => Promise<AtomCommandResult<A, unknown>>,
): SourceControlAction<I, A> {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const state = createAtomValue(() => atoms.vcsActions.stateAtom(scope()));
  const own = () => state().operation === operation;
  return {
    isPending: () => own() && state().isRunning,
    error: () => (own() ? state().error : null),
    run: (input) => {
      const current = untrackedScope(scope);
      return usableScope(current) ? execute(current, input) : Promise.resolve(unavailable(operation, current));
    },
    resetError: () => atoms.vcsActions.resetError(registry, untrackedScope(scope), operation),
  };
}

const untrackedScope = (scope: Accessor<SourceControlScope>): SourceControlScope => untrack(scope);

const refreshScopeStatus = (run: Run, atoms: ReturnType<typeof useAppAtoms>, scope: SourceControlScope) => {
  if (usableScope(scope)) void run(atoms.vcsEnvironment.refreshStatus, { environmentId: scope.environmentId, input: { cwd: scope.cwd } });
};

/** `vcs.init` of the scope's directory, tracked as its running operation; a success refreshes the status. */
export function createVcsInitAction(scope: Accessor<SourceControlScope>): SourceControlAction<void, unknown> {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const run = useQuietCommandRunner();
  return createScopeAction(scope, "init", async (current) => {
    const result = await atoms.vcsActions.track(registry, current, { operation: "init", label: "Initializing repository" }, () =>
      run(atoms.vcsEnvironment.init, { environmentId: current.environmentId, input: { cwd: current.cwd } }),
    );
    // The new repository's controls replace the button at once, not at the status stream's next look.
    if (Exit.isSuccess(result)) refreshScopeStatus(run, atoms, current);
    return result;
  });
}

/** `vcs.pull` of the scope's directory, tracked as its running operation; a success refreshes the status. */
export function createVcsPullAction(scope: Accessor<SourceControlScope>): SourceControlAction<void, VcsPullResult> {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const run = useQuietCommandRunner();
  return createScopeAction(scope, "pull", async (current) => {
    const result = await atoms.vcsActions.track(registry, current, { operation: "pull", label: "Pulling latest changes" }, () =>
      run<VcsPullResult>(atoms.vcsEnvironment.pull, { environmentId: current.environmentId, input: { cwd: current.cwd } }),
    );
    if (Exit.isSuccess(result)) refreshScopeStatus(run, atoms, current);
    return result;
  });
}

/** The scope's stacked action (commit, push, pull request), with its own progress state; a success refreshes the status. */
export function createGitStackedAction(scope: Accessor<SourceControlScope>): SourceControlAction<StackedActionInput, GitRunStackedActionResult> {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const run = useQuietCommandRunner();
  return createScopeAction(scope, "run_change_request", async (current, input) => {
    const result = await runAtomCommand(
      registry,
      atoms.vcsActions.runStackedAction(current),
      {
        actionId: input.actionId,
        action: input.action,
        ...(input.commitMessage ? { commitMessage: input.commitMessage } : {}),
        ...(input.featureBranch ? { featureBranch: true } : {}),
        ...(input.filePaths && input.filePaths.length > 0 ? { filePaths: input.filePaths } : {}),
        ...(input.onProgress ? { onProgress: input.onProgress } : {}),
      },
      { reportFailure: false, reportDefect: true },
    );
    // A failed action may have changed the repository too (a branch made, a commit before a failed push).
    refreshScopeStatus(run, atoms, current);
    return result;
  });
}

/** True while the scope's recorded operation runs and is one of `kinds`. */
export function createSourceControlActionRunning(scope: Accessor<SourceControlScope>, kinds: ReadonlyArray<VcsActionOperation>): Accessor<boolean> {
  const atoms = useAppAtoms();
  const state = createAtomValue(() => atoms.vcsActions.stateAtom(scope()));
  return () => state().isRunning && state().operation !== null && kinds.includes(state().operation!);
}

/** The scope's actions as the git control runs them. */
export interface SourceControlActions {
  readonly init: SourceControlAction<void, unknown>;
  readonly pull: SourceControlAction<void, VcsPullResult>;
  readonly stacked: SourceControlAction<StackedActionInput, GitRunStackedActionResult>;
  readonly refreshStatus: () => void;
}

export function createSourceControlActions(scope: Accessor<SourceControlScope>): SourceControlActions {
  const atoms = useAppAtoms();
  const run = useQuietCommandRunner();
  return {
    init: createVcsInitAction(scope),
    pull: createVcsPullAction(scope),
    stacked: createGitStackedAction(scope),
    refreshStatus: () => refreshScopeStatus(run, atoms, untrackedScope(scope)),
  };
}

export interface PaginatedBranches {
  readonly data: Accessor<VcsListRefsResult | null>;
  readonly refs: Accessor<VcsListRefsResult["refs"]>;
  /** The first failed page's message, or null. */
  readonly error: Accessor<string | null>;
  readonly isPending: Accessor<boolean>;
  readonly isFetchingNextPage: Accessor<boolean>;
  readonly refresh: () => void;
  readonly loadNext: () => void;
}

const EMPTY_REFS: VcsListRefsResult["refs"] = [];

const pageErrorText = (cause: Cause.Cause<unknown>): string => {
  const error = Cause.squash(cause);
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
};

/** The ref list of a directory for a query, 100 refs a page; pages start over when the target changes. */
export function createPaginatedBranches(target: Accessor<{ readonly environmentId: string | null; readonly cwd: string | null; readonly query: string }>): PaginatedBranches {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const key = createMemo(() => refListTargetKey(target()));
  const [cursors, setCursors] = createSignal<{ readonly key: string | null; readonly list: ReadonlyArray<number | null> }>({ key: null, list: [null] });
  const list = () => (cursors().key === key() ? cursors().list : [null]);
  const pageAtoms = createMemo(() => {
    const current = target();
    if (key() === null) return [];
    const query = current.query.trim();
    return list().map((cursor) =>
      atoms.vcsEnvironment.listRefs({
        environmentId: current.environmentId!,
        input: { cwd: current.cwd!, ...(query ? { query } : {}), ...(cursor !== null ? { cursor } : {}), limit: VCS_REF_LIST_LIMIT },
      }),
    );
  });
  const combined = createMemo(() => {
    const pages = pageAtoms();
    return Atom.readable((get) => pages.map((page) => get(page)));
  });
  const results = createAtomValue(() => combined());
  const pages = createMemo(() =>
    results().map((result) => ({
      waiting: Result.isInitial(result) || result.waiting,
      value: Result.isSuccess(result) ? result.value : undefined,
      error: Result.isFailure(result) ? pageErrorText(result.cause) : null,
    })),
  );
  // While a new query's first page loads, the last query's refs of the same directory stay: the list neither
  // empties nor reads as a first load (which disables the picker) under the user's typing.
  const directory = (current: { readonly environmentId: string | null; readonly cwd: string | null }) => JSON.stringify([current.environmentId, current.cwd]);
  const shown = createMemo<{ readonly key: string | null; readonly directory: string; readonly data: VcsListRefsResult | null }>(
    (previous) => {
      const merged = mergeRefPages(pages().map((page) => page.value));
      const current = { key: key(), directory: directory(target()) };
      if (merged !== null || previous.directory !== current.directory || previous.data === null) return { ...current, data: merged };
      return { key: previous.key, directory: current.directory, data: previous.data };
    },
    { key: null, directory: "", data: null },
  );
  const data = createMemo(() => shown().data);
  const current = () => shown().key === key();
  return {
    data,
    refs: () => data()?.refs ?? EMPTY_REFS,
    error: createMemo(() => firstRefPageError(pages())),
    isPending: () => pages().some((page) => page.waiting && page.value === undefined),
    isFetchingNextPage: () => current() && isPaginatedBranchesNextPagePending(pages()),
    refresh: () => {
      setCursors({ key: key(), list: [null] });
      const first = pageAtoms()[0];
      if (first) registry.refresh(first);
    },
    loadNext: () => {
      // A cursor of the last query's pages means nothing to this one.
      const next = current() ? (data()?.nextCursor ?? null) : null;
      if (key() === null || next === null || list().includes(next)) return;
      setCursors({ key: key(), list: [...list(), next] });
    },
  };
}

/** The effective preferred editor (a fallback is not stored) and its setter. */
export function createPreferredEditor(availableEditors: Accessor<ReadonlyArray<EditorId>>) {
  const stored = createClientSetting((settings) => settings.preferredEditor ?? null);
  const effective = createMemo(() => resolveEffectivePreferredEditor(stored(), availableEditors()));
  const set = (editor: EditorId | null) => updateClientSettings({ preferredEditor: editor } as never);
  return { stored, effective, set };
}

/** True while the window is phone-sized: the strip folds its environment and workspace choices into one menu. */
export const createIsMobile = (): Accessor<boolean> => createMediaQuery("(max-width: 767px)");

/** The thread shell of a scoped ref, or null for no ref or a thread the store does not hold. Shells, not details:
 * streamed tokens change the detail only, so the controls reading a shell do not re-run for them. */
export function createThreadShell(ref: Accessor<ScopedThreadRef | null>) {
  const atoms = useAppAtoms();
  const none = Atom.make(null);
  return createAtomValue(() => {
    const current = ref();
    return current ? atoms.environmentThreadShells.threadShellAtom(current) : none;
  });
}

/** The thread shells of the given projects. */
export function createThreadShellsForProjectRefs(refs: Accessor<ReadonlyArray<ScopedProjectRef>>) {
  const atoms = useAppAtoms();
  return createAtomValue(() => atoms.environmentThreadShells.threadShellsForProjectRefsAtom(refs()));
}

/** The project of a scoped project ref, or null. */
/** Both null, or the same environment and project: the equality of project-ref memos. */
export const sameProjectRef = (a: ScopedProjectRef | null | undefined, b: ScopedProjectRef | null | undefined): boolean =>
  (a ?? null) === null ? (b ?? null) === null : (b ?? null) !== null && a!.environmentId === b!.environmentId && a!.projectId === b!.projectId;

/** Every catalogued environment's server configuration (null until it arrives), keyed by environment. */
export function createEnvironmentServerConfigs(): Accessor<ReadonlyMap<string, ServerConfig | null>> {
  const atoms = useAppAtoms();
  const ids = createAtomValue(atoms.catalogIdsAtom);
  const configs = createMemo(() => {
    const current = ids();
    return Atom.readable((get) => new Map(current.map((id) => [id, get(atoms.serverConfigValueAtom(id))] as const)));
  });
  return createAtomValue(() => configs());
}

/**
 * The draft behind a composer target: the draft with that draft id when there is one, else the draft thread of the
 * thread ref, else null.
 */
export function createDraftThread(draftId: Accessor<string | null | undefined>, threadRef: Accessor<ScopedThreadRef | null>): Accessor<DraftSessionState | null> {
  const drafts = createExternalStore(composerDraftStore.subscribe, composerDraftStore.getState);
  return createMemo(() => {
    drafts();
    const id = draftId();
    const byId = id ? composerDraftStore.getDraftSession(id as never) : null;
    if (byId) return byId;
    const ref = threadRef();
    return ref ? composerDraftStore.getDraftThreadByRef(ref) : null;
  });
}

/** Writes branch, worktree path, env mode, start-from-origin or project of a draft. */
export const setDraftThreadContext = (target: ComposerThreadTarget, patch: Parameters<typeof composerDraftStore.setDraftThreadContext>[1]): void =>
  composerDraftStore.setDraftThreadContext(target, patch);
