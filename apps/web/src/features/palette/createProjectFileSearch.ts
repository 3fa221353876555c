// The file picker's query: the typed text is sent once it stayed unchanged for the composer's mention pause, so a
// name typed quickly costs one `projects.searchEntries` for its final text, not one per key.
import type { Atom, Result } from "@effect-atom/atom";
import type { ProjectSearchEntriesInput, ProjectSearchEntriesResult } from "@kavri/contracts";
import { createComputed, createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { PROJECT_FILE_PICKER_LIMIT, projectFileSearchQuery } from "./projectFilePicker.logic.ts";

export type FileSearchFamily = (target: {
  readonly environmentId: string;
  readonly input: ProjectSearchEntriesInput;
}) => Atom.Atom<Result.Result<ProjectSearchEntriesResult, unknown>>;

export interface ProjectFileSearch {
  /** What was last sent (the settled text without its mention prefix). */
  readonly settled: Accessor<string>;
  /** The query of the settled text; null without a project. */
  readonly queryAtom: Accessor<Atom.Atom<Result.Result<ProjectSearchEntriesResult, unknown>> | null>;
  /** The typed text has not been sent yet. */
  readonly typing: Accessor<boolean>;
}

export function createProjectFileSearch(
  input: { readonly target: Accessor<{ readonly environmentId: string; readonly cwd: string } | null>; readonly text: Accessor<string> },
  deps: { readonly search: FileSearchFamily; readonly debounceMs: number },
): ProjectFileSearch {
  const [settled, setSettled] = createSignal(projectFileSearchQuery(untrack(input.text)));
  let timer: ReturnType<typeof setTimeout> | undefined;
  createComputed(() => {
    const next = projectFileSearchQuery(input.text());
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      setSettled(next);
    }, deps.debounceMs);
  });
  onCleanup(() => timer !== undefined && clearTimeout(timer));
  const queryAtom = createMemo(() => {
    const target = input.target();
    if (!target) return null;
    return deps.search({ environmentId: target.environmentId, input: { cwd: target.cwd, query: settled(), limit: PROJECT_FILE_PICKER_LIMIT, kind: "file" } });
  });
  return { settled, queryAtom, typing: () => projectFileSearchQuery(input.text()) !== settled() };
}
