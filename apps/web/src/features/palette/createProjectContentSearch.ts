// The content query of the search overlay: the typed query is sent once it stayed unchanged for a moment, through
// the environment's query family, so the same search asked again within seconds costs no request.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import { Cause } from "effect";
import type { ProjectContentMatch, ProjectSearchContentsInput, ProjectSearchContentsResult } from "@kavri/contracts";
import { createComputed, createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { environmentRequestErrorText } from "../../state/environmentAccessors.ts";
import { CONTENT_SEARCH_DEBOUNCE_MS, CONTENT_SEARCH_LIMIT, hasContentQuery } from "./projectContentSearch.logic.ts";

export type ContentSearchFamily = (target: {
  readonly environmentId: string;
  readonly input: ProjectSearchContentsInput;
}) => Atom.Atom<Result.Result<ProjectSearchContentsResult, unknown>>;

export interface ProjectContentSearchInput {
  readonly environmentId: Accessor<string | null>;
  readonly cwd: Accessor<string | null>;
  readonly query: Accessor<string>;
  readonly caseSensitive: Accessor<boolean>;
  readonly wholeWord: Accessor<boolean>;
  readonly useRegex: Accessor<boolean>;
}

export interface ProjectContentSearch {
  readonly matches: Accessor<ReadonlyArray<ProjectContentMatch>>;
  readonly error: Accessor<string | null>;
  readonly isPending: Accessor<boolean>;
  readonly hasQuery: Accessor<boolean>;
  readonly truncated: Accessor<boolean>;
  readonly isRegexInvalid: Accessor<boolean>;
}

const IDLE: Atom.Atom<Result.Result<ProjectSearchContentsResult, unknown>> = Atom.make(Result.initial());
const NO_MATCHES: ReadonlyArray<ProjectContentMatch> = [];

export function createProjectContentSearch(
  input: ProjectContentSearchInput,
  deps: { readonly registry: Registry.Registry; readonly search: ContentSearchFamily; readonly debounceMs?: number },
): ProjectContentSearch {
  const [settled, setSettled] = createSignal(untrack(input.query));
  let timer: ReturnType<typeof setTimeout> | undefined;
  createComputed(() => {
    const next = input.query();
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      setSettled(next);
    }, deps.debounceMs ?? CONTENT_SEARCH_DEBOUNCE_MS);
  });
  onCleanup(() => {
    if (timer !== undefined) clearTimeout(timer);
  });

  const hasQuery = createMemo(() => hasContentQuery(input.query()));
  const queryAtom = createMemo(() => {
    const environmentId = input.environmentId();
    const cwd = input.cwd();
    const query = settled();
    if (!environmentId || !cwd || !hasQuery() || !hasContentQuery(query)) return null;
    return deps.search({
      environmentId,
      input: {
        cwd,
        query,
        limit: CONTENT_SEARCH_LIMIT,
        caseSensitive: input.caseSensitive(),
        wholeWord: input.wholeWord(),
        useRegex: input.useRegex(),
      },
    });
  });
  const [result, setResult] = createSignal<Result.Result<ProjectSearchContentsResult, unknown>>(Result.initial());
  createComputed(() => {
    const atom = queryAtom() ?? IDLE;
    const stop = deps.registry.subscribe(atom, (next) => setResult(() => next), { immediate: true });
    onCleanup(stop);
  });

  const success = createMemo(() => {
    const current = result();
    return queryAtom() !== null && Result.isSuccess(current) ? current.value : null;
  });
  const isPending = createMemo(() => {
    if (!hasQuery()) return false;
    if (input.query() !== settled()) return true;
    const current = result();
    return queryAtom() !== null && (Result.isInitial(current) || current.waiting);
  });
  return {
    matches: () => success()?.matches ?? NO_MATCHES,
    error: () => {
      const current = result();
      return queryAtom() !== null && Result.isFailure(current) ? environmentRequestErrorText(Cause.squash(current.cause)) : null;
    },
    isPending,
    hasQuery,
    truncated: () => success()?.truncated ?? false,
    isRegexInvalid: () => input.useRegex() && success()?.regexFallbackError !== undefined,
  };
}
