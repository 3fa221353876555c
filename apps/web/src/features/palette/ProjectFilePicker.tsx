// The palette's "files" mode: the workspace's files found by name on the server (debounced like the composer's
// mentions), matched characters in bold, and the chosen one opened in the thread's right panel.
import { Atom, Result } from "@effect-atom/atom";
import type { ProjectSearchEntriesResult, ScopedThreadRef } from "@kavri/contracts";
import { createMemo, createSignal, For } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { FileTypeIcon } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { PROJECT_PATH_SEARCH_DEBOUNCE_MS } from "../composer/index.ts";
import { openFile, rightPanelStore } from "../rightPanel/index.ts";
import type { CommandPaletteGroup } from "./CommandPalette.logic.ts";
import { CommandPaletteContent, CommandPaletteResults, type ActiveProjectTarget } from "./CommandPaletteChrome.tsx";
import { createProjectFileSearch } from "./createProjectFileSearch.ts";
import { getProjectFilePickerMatches, projectFilePickerEmptyText, splitHighlights } from "./projectFilePicker.logic.ts";

type SearchAtom = Atom.Atom<Result.Result<ProjectSearchEntriesResult, unknown>>;
const IDLE = Atom.make(Result.initial()) as unknown as SearchAtom;

function Highlighted(props: { readonly text: string; readonly positions: ReadonlyArray<number>; readonly active: boolean }) {
  return (
    <span class={props.active ? "text-muted-foreground" : undefined}>
      <For each={splitHighlights(props.text, props.active ? props.positions : [])}>
        {(run) => (run.bold ? <b class="font-semibold text-foreground">{run.text}</b> : run.text)}
      </For>
    </span>
  );
}

export function ProjectFilePicker(props: { readonly target: ActiveProjectTarget | null; readonly setOpen: (open: boolean) => void }) {
  const atoms = useAppAtoms();
  const [input, setInput] = createSignal("");
  const [highlighted, setHighlighted] = createSignal<string | null>(null);
  const search = createProjectFileSearch(
    { target: () => props.target, text: input },
    { search: (request) => atoms.projectEnvironment.searchEntries(request) as SearchAtom, debounceMs: PROJECT_PATH_SEARCH_DEBOUNCE_MS },
  );
  const result = createAtomValue(() => search.queryAtom() ?? IDLE);
  const pending = () => search.typing() || Result.isInitial(result()) || result().waiting;
  const error = () => {
    const current = result();
    if (!Result.isFailure(current)) return null;
    const message = (current.cause as { message?: unknown } | undefined)?.message;
    return typeof message === "string" && message ? message : "File search failed.";
  };

  const open = (path: string) => {
    const target = props.target;
    props.setOpen(false);
    if (target) rightPanelStore().update(target.threadRef as ScopedThreadRef, (state) => openFile(state, path));
  };

  const groups = createMemo((): ReadonlyArray<CommandPaletteGroup> => {
    const target = props.target;
    const current = result();
    if (!target || pending() || !Result.isSuccess(current)) return [];
    const query = search.settled();
    const active = query.trim() !== "";
    const rows = getProjectFilePickerMatches(current.value.entries, query);
    if (rows.length === 0) return [];
    return [
      {
        value: "project-files",
        label: target.projectName,
        items: rows.map((row) => ({
          kind: "action" as const,
          value: `file:${row.path}`,
          searchTerms: [row.name, row.path],
          icon: () => <FileTypeIcon path={row.path} theme={resolvedAppearance()} class="size-4" />,
          title: () => <Highlighted text={row.name} positions={row.nameHighlights} active={active} />,
          description: () => <Highlighted text={row.path} positions={row.pathHighlights} active={active} />,
          run: async () => open(row.path),
        })),
      },
    ];
  });

  return (
    <CommandPaletteContent
      value={input()}
      onValueChange={(value) => setInput(value)}
      onItemHighlighted={(value) => setHighlighted(typeof value === "string" ? value : null)}
      inputProps={{ placeholder: "Search files…", disabled: props.target === null }}
      footerActionLabel="Open file"
      escapeLabel="Back"
    >
      <div class="contents" data-testid="project-file-picker">
        <CommandPaletteResults
          groups={groups()}
          highlightedItemValue={highlighted()}
          isActionsFilter={false}
          keybindings={[]}
          onExecuteItem={(item) => void (item.kind === "action" && item.run())}
          emptyStateMessage={
            props.target === null ? "Open a project to search its files." : projectFilePickerEmptyText({ error: error(), pending: pending(), query: input() })
          }
        />
      </div>
    </CommandPaletteContent>
  );
}
