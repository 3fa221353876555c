// What the thread header and the context strip read and run, through the app's one atom registry: a directory's
// repository status, its source-control actions (shared with every control of the same directory, so a running
// action shows everywhere), the paged ref list, the preferred editor, and whether the window is phone-sized.
import { Atom, Result } from "@effect-atom/atom";
import { runAtomCommand, type AtomCommand, type AtomCommandResult, type StackedActionInput, type VcsActionOperation } from "@kavri/client-runtime";
import type { EditorId, GitRunStackedActionResult, VcsListRefsResult, VcsPullResult as VcsPullResultSchema, VcsStatusResult } from "@kavri/contracts";
import { Exit } from "effect";
import { createMemo, createSignal, type Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { isPaginatedBranchesNextPagePending } from "../../../lib/branchPagination.ts";
import { createMediaQuery } from "../../../lib/reactive.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { resolveEffectivePreferredEditor } from "./openInEditor.logic.ts";
import { mergeRefPages, refListTargetKey, VCS_REF_LIST_LIMIT } from "./refPicker.logic.ts";

export interface SourceControlScope {
  readonly environmentId: string | null;
  readonly cwd: string | null;
}

export const sameScope = (a: SourceControlScope, b: SourceControlScope): boolean => a.environmentId === b.environmentId && a.cwd === b.cwd;

const usableScope = (scope: SourceControlScope): scope is { readonly environmentId: string; readonly cwd: string } =>
  scope.environmentId !== null && scope.cwd !== null;

type VcsPullResult = typeof VcsPullResultSchema.Type;

const NO_STATUS = Atom.make(Result.initial<VcsStatusResult, never>(true));

/** The directory's live status; null while it loads or without a directory. */
export function createVcsStatus(scope: Accessor<SourceControlScope>) {
  const atoms = useAppAtoms();
  const atom = createMemo(
    () => {
      const current = scope();
      return usableScope(current) ? atoms.vcsEnvironment.status({ environmentId: current.environmentId, input: { cwd: current.cwd } }) : NO_STATUS;
    },
    undefined,
    { equals: (a, b) => a === b },
  );
  const result = createAtomValue(() => atom());
  return createMemo(() => {
    const value = result();
    return Result.isSuccess(value) ? value.value : null;
  });
}

type Run = <A = unknown>(command: unknown, target: { readonly environmentId: string; readonly input: unknown }) => Promise<AtomCommandResult<A, unknown>>;

/** Runs a command with failure reporting off: the controls show their own toasts. */
export const useQuietCommandRunner = (): Run => {
  const registry = useAtomRegistry();
  return (command, target) => runAtomCommand(registry, command as AtomCommand<unknown, never, unknown>, target, { reportFailure: false });
};

export interface SourceControlActions {
  /** The scope's recorded operation, running or failed. */
  readonly operation: Accessor<VcsActionOperation | null>;
  readonly isRunning: (kinds: ReadonlyArray<VcsActionOperation>) => boolean;
  readonly init: () => Promise<AtomCommandResult<unknown, unknown>>;
  readonly pull: () => Promise<AtomCommandResult<VcsPullResult, unknown>>;
  readonly runStackedAction: (input: StackedActionInput) => Promise<AtomCommandResult<GitRunStackedActionResult, unknown>>;
  readonly refreshStatus: () => void;
}

export function createSourceControlActions(scope: Accessor<SourceControlScope>): SourceControlActions {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const run = useQuietCommandRunner();
  const state = createAtomValue(() => atoms.vcsActions.stateAtom(scope()));
  const tracked = <A>(operation: VcsActionOperation, label: string, command: unknown) => {
    const current = scope();
    return atoms.vcsActions.track(registry, current, { operation, label }, () =>
      run<A>(command, { environmentId: current.environmentId ?? "", input: { cwd: current.cwd ?? "" } }),
    );
  };
  const refreshStatus = () => {
    const current = scope();
    if (usableScope(current)) {
      void run(atoms.vcsEnvironment.refreshStatus, {
        environmentId: current.environmentId,
        input: { cwd: current.cwd },
      });
    }
  };
  return {
    operation: () => state().operation,
    isRunning: (kinds) => state().isRunning && state().operation !== null && kinds.includes(state().operation!),
    init: () => tracked("init", "Initializing repository", atoms.vcsEnvironment.init),
    pull: async () => {
      const result = await tracked<VcsPullResult>("pull", "Pulling latest changes", atoms.vcsEnvironment.pull);
      if (Exit.isSuccess(result)) refreshStatus();
      return result;
    },
    runStackedAction: async (input) => {
      const result = await runAtomCommand(registry, atoms.vcsActions.runStackedAction(scope()), input, { reportFailure: false, reportDefect: true });
      // A failed action may have changed the repository too (a branch made, a commit before a failed push).
      refreshStatus();
      return result;
    },
    refreshStatus,
  };
}

export interface PaginatedBranches {
  readonly data: Accessor<VcsListRefsResult | null>;
  readonly refs: Accessor<VcsListRefsResult["refs"]>;
  readonly isPending: Accessor<boolean>;
  readonly isFetchingNextPage: Accessor<boolean>;
  readonly refresh: () => void;
  readonly loadNext: () => void;
}

const EMPTY_REFS: VcsListRefsResult["refs"] = [];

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
    results().map((result) => ({ waiting: Result.isInitial(result) || result.waiting, value: Result.isSuccess(result) ? result.value : undefined })),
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
