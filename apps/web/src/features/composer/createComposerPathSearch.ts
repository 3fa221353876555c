// Workspace entries for an "@" mention: the target is debounced, then searched on the server through the
// environment's query family, so repeated keystrokes cost one request and unchanged targets none.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import type { ProjectSearchEntriesInput, ProjectSearchEntriesResult } from "@kavri/contracts";
import { createComputed, createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { COMPOSER_PATH_SEARCH_LIMIT, PROJECT_PATH_SEARCH_DEBOUNCE_MS } from "./composerCommandMenu.logic.ts";

export interface ComposerPathSearchTarget {
  readonly environmentId: string | null;
  readonly cwd: string | null;
  readonly query: string | null;
}

export interface ComposerPathEntry {
  readonly path: string;
  readonly kind: "file" | "directory";
}

export type PathSearchFamily = (target: {
  readonly environmentId: string;
  readonly input: ProjectSearchEntriesInput;
}) => Atom.Atom<Result.Result<ProjectSearchEntriesResult, unknown>>;

const IDLE: Atom.Atom<Result.Result<ProjectSearchEntriesResult, unknown>> = Atom.make(Result.initial());
const NO_ENTRIES: ReadonlyArray<ComposerPathEntry> = [];

const sameTarget = (a: ComposerPathSearchTarget, b: ComposerPathSearchTarget) =>
  a.environmentId === b.environmentId && a.cwd === b.cwd && a.query === b.query;

export function createComposerPathSearch(
  target: Accessor<ComposerPathSearchTarget>,
  deps: { readonly registry: Registry.Registry; readonly search: PathSearchFamily },
): { readonly entries: Accessor<ReadonlyArray<ComposerPathEntry>>; readonly isPending: Accessor<boolean> } {
  const normalized = createMemo(
    (): ComposerPathSearchTarget => {
      const raw = target();
      return { environmentId: raw.environmentId, cwd: raw.cwd, query: raw.query === null ? null : raw.query.trim() };
    },
    undefined,
    { equals: sameTarget },
  );
  const [debounced, setDebounced] = createSignal(untrack(normalized), { equals: sameTarget });
  let timer: ReturnType<typeof setTimeout> | undefined;
  createComputed(() => {
    const next = normalized();
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      setDebounced(next);
    }, PROJECT_PATH_SEARCH_DEBOUNCE_MS);
  });
  onCleanup(() => {
    if (timer !== undefined) clearTimeout(timer);
  });

  const queryAtom = createMemo(() => {
    const current = debounced();
    if (!current.environmentId || !current.cwd || !current.query) return null;
    return deps.search({
      environmentId: current.environmentId,
      input: { cwd: current.cwd, query: current.query, limit: COMPOSER_PATH_SEARCH_LIMIT },
    });
  });
  const [result, setResult] = createSignal<Result.Result<ProjectSearchEntriesResult, unknown>>(Result.initial());
  createComputed(() => {
    const atom = queryAtom() ?? IDLE;
    const stop = deps.registry.subscribe(atom, (next) => setResult(() => next), { immediate: true });
    onCleanup(stop);
  });

  const entries = createMemo((): ReadonlyArray<ComposerPathEntry> => {
    const current = result();
    if (queryAtom() === null || !Result.isSuccess(current)) return NO_ENTRIES;
    return current.value.entries.map((entry) => ({ path: entry.path, kind: entry.kind }));
  });
  const isPending = createMemo(() => {
    if (!sameTarget(normalized(), debounced())) return true;
    if (queryAtom() === null) return false;
    const current = result();
    return Result.isInitial(current) || current.waiting;
  });
  return { entries, isPending };
}
