// Search across the active project's file contents: the overlay's "content" surface. Matching lines are listed by
// file, highlighted with their matches marked, drawn a window at a time; the arrows walk them and Enter opens the
// file at that line in the thread's right panel.
import type { ScopedThreadRef } from "@kavri/contracts";
import { For, Show, createEffect, createMemo, createSelector, createSignal, on, onCleanup, onMount, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { ScrollArea } from "../../ui/controls/scroll-area.tsx";
import { Spinner } from "../../ui/controls/status-marks.tsx";
import { FileTypeIcon } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { openFile, rightPanelStore } from "../rightPanel/index.ts";
import { CommandPaletteContent, type ActiveProjectTarget } from "./CommandPaletteChrome.tsx";
import { createProjectContentSearch, type ContentSearchFamily } from "./createProjectContentSearch.ts";
import { HighlightedSearchLine } from "./HighlightedSearchLine.tsx";
import {
  contentSearchEmptyText,
  contentSearchStatus,
  groupVisibleMatches,
  moveContentSelection,
  VISIBLE_MATCH_WINDOW,
  windowForSelection,
  type IndexedMatch,
} from "./projectContentSearch.logic.ts";
import { getSyntaxHighlighterPromise } from "../../lib/syntaxHighlighting.ts";

// The first part of a window fills the view; later parts are smaller, since each comes into view with its frame's
// style, layout and paint.
const FIRST_DRAWN_ROWS = 30;
const DRAW_CHUNK_ROWS = 12;
// A line row and a file header in pixels (text-xs with their padding), the size of a section not yet drawn.
const LINE_ROW_PX = 20;
const FILE_HEADER_PX = 24;
const sectionHeightEstimate = (lines: number) => FILE_HEADER_PX + lines * LINE_ROW_PX;

interface ContentSearchSection {
  readonly path: string;
  readonly fileName: string;
  readonly directory: string;
}

interface ContentSearchLine {
  readonly path: string;
  readonly entry: IndexedMatch;
}

export interface ProjectContentSearchProps {
  readonly target: ActiveProjectTarget | null;
  readonly setOpen: (open: boolean) => void;
}

/** The surface over the app's environments. */
export function ProjectContentSearch(props: ProjectContentSearchProps): JSX.Element {
  const atoms = useAppAtoms();
  return <ProjectContentSearchView target={props.target} setOpen={props.setOpen} search={atoms.projectContentSearch as ContentSearchFamily} />;
}

/** The surface over any search family (the benchmark hands it a stand-in). */
export function ProjectContentSearchView(props: ProjectContentSearchProps & { readonly search: ContentSearchFamily }): JSX.Element {
  // A new workspace starts afresh: its own query and options.
  const workspaceKey = () => (props.target ? JSON.stringify([props.target.environmentId, props.target.cwd]) : null);
  return (
    <Show when={workspaceKey()} keyed fallback={<NoTargetSearch />}>
      {(_key) => <TargetSearch target={props.target!} setOpen={props.setOpen} search={props.search} />}
    </Show>
  );
}

function NoTargetSearch(): JSX.Element {
  return (
    <CommandPaletteContent value="" inputProps={{ placeholder: "Search project contents…", disabled: true }} footerActionLabel="Open file" escapeLabel="Back">
      <div class="px-4 py-8 text-center text-muted-foreground text-sm" data-testid="command-palette-empty">
        Open a project to search its files.
      </div>
    </CommandPaletteContent>
  );
}

function TargetSearch(props: { readonly target: ActiveProjectTarget; readonly setOpen: (open: boolean) => void; readonly search: ContentSearchFamily }): JSX.Element {
  const [query, setQuery] = createSignal("");
  const [caseSensitive, setCaseSensitive] = createSignal(false);
  const [wholeWord, setWholeWord] = createSignal(false);
  const [useRegex, setUseRegex] = createSignal(false);
  const search = createProjectContentSearch(
    {
      environmentId: () => props.target.environmentId,
      cwd: () => props.target.cwd,
      query,
      caseSensitive,
      wholeWord,
      useRegex,
    },
    { registry: useAtomRegistry(), search: props.search },
  );

  // The highlighter's core loads while the user types, not when the first results are drawn.
  onMount(() => void getSyntaxHighlighterPromise("text").catch(() => undefined));
  const [selected, setSelected] = createSignal(0);
  // How far the list is open (the window) and drawn, for one answer: a new answer starts again from its first rows
  // in the same pass that lists it, never drawn to the previous answer's length first. The window's rows are drawn a
  // part per frame (the first part fills the view), so a new window never holds the page in one long task; a row the
  // keyboard selects is drawn at once.
  const [extent, setExtent] = createSignal({ answer: search.matches(), window: VISIBLE_MATCH_WINDOW, drawn: FIRST_DRAWN_ROWS });
  const currentExtent = createMemo(() => {
    const kept = extent();
    return kept.answer === search.matches() ? kept : { answer: search.matches(), window: VISIBLE_MATCH_WINDOW, drawn: FIRST_DRAWN_ROWS };
  });
  const windowSize = () => currentExtent().window;
  const drawnCount = () => currentExtent().drawn;
  const updateExtent = (change: (current: { window: number; drawn: number }) => { window: number; drawn: number }) =>
    setExtent({ answer: search.matches(), ...change(currentExtent()) });
  const setWindowSize = (change: (window: number) => number) => updateExtent((current) => ({ ...current, window: change(current.window) }));
  createEffect(on(search.matches, () => setSelected(0)));
  createEffect(() => {
    const target = Math.min(windowSize(), search.matches().length);
    if (drawnCount() >= target) return;
    const frame = requestAnimationFrame(() => updateExtent((current) => ({ ...current, drawn: Math.min(target, current.drawn + DRAW_CHUNK_ROWS) })));
    onCleanup(() => cancelAnimationFrame(frame));
  });
  const windowDrawn = () => drawnCount() >= Math.min(windowSize(), search.matches().length);
  // Each file is its own section, so its header sticks only while its lines pass under it (in one flat list every
  // header passed stays stuck at the top, all of them painted over each other). Sections and lines keep their
  // identity while the window grows, so drawing the next hundred rows leaves the drawn ones (and their highlighting)
  // alone.
  const groups = createMemo(() => groupVisibleMatches(search.matches(), Math.min(drawnCount(), windowSize())));
  const itemCache = createMemo(() => (search.matches(), { sections: new Map<string, ContentSearchSection>(), lines: new Map<number, ContentSearchLine>() }));
  const sections = createMemo((): ReadonlyArray<ContentSearchSection> => {
    const cache = itemCache().sections;
    return groups().map((group) => {
      let section = cache.get(group.path);
      if (!section) cache.set(group.path, (section = { path: group.path, fileName: group.fileName, directory: group.directory }));
      return section;
    });
  });
  const linesByPath = createMemo(() => {
    const cache = itemCache().lines;
    return new Map(
      groups().map((group) => [
        group.path,
        group.matches.map((entry) => {
          let line = cache.get(entry.index);
          if (!line) cache.set(entry.index, (line = { path: group.path, entry }));
          return line;
        }),
      ]),
    );
  });
  const fileCounts = createMemo(() => new Map(groups().map((group) => [group.path, group.matches.length])));
  const isSelected = createSelector(selected);
  const status = createMemo(() =>
    contentSearchStatus({
      hasQuery: search.hasQuery(),
      isPending: search.isPending(),
      error: search.error(),
      isRegexInvalid: search.isRegexInvalid(),
      matches: search.matches(),
      truncated: search.truncated(),
      locale: typeof navigator === "undefined" ? undefined : navigator.language,
    }),
  );

  const rows = new Map<number, HTMLElement>();
  const select = (index: number) => {
    updateExtent((current) => ({ window: windowForSelection(current.window, index), drawn: Math.max(current.drawn, index + 1) }));
    setSelected(index);
    queueMicrotask(() => rows.get(index)?.scrollIntoView({ block: "nearest" }));
  };
  const openMatch = (index: number) => {
    const match = search.matches()[index];
    if (!match) return;
    const threadRef = props.target.threadRef as ScopedThreadRef;
    props.setOpen(false);
    rightPanelStore().update(threadRef, (state) => openFile(state, match.path, match.lineNumber));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    const count = search.matches().length;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = moveContentSelection(selected(), count, event.key === "ArrowDown" ? 1 : -1);
      if (next !== null) select(next);
    } else if (event.key === "Enter") {
      event.preventDefault();
      // The listed matches answer the previous query until the new one has settled.
      if (search.isPending()) return;
      openMatch(selected());
    }
  };

  const toggles = (
    <div class="flex items-center gap-0.5" data-testid="content-search-options">
      <OptionToggle label="Match case" pressed={caseSensitive()} onToggle={() => setCaseSensitive((value) => !value)}>
        Aa
      </OptionToggle>
      <OptionToggle label="Match whole word" pressed={wholeWord()} onToggle={() => setWholeWord((value) => !value)}>
        <span class="underline underline-offset-2">ab</span>
      </OptionToggle>
      <OptionToggle label="Use regular expression" pressed={useRegex()} onToggle={() => setUseRegex((value) => !value)}>
        .*
      </OptionToggle>
    </div>
  );

  return (
    <div class="flex min-h-0 flex-1 flex-col" role="region" aria-label={`Search file contents in ${props.target.projectName}`} data-testid="content-search">
      <CommandPaletteContent
        value={query()}
        onValueChange={(value) => setQuery(value)}
        autoHighlight={false}
        inputProps={{ placeholder: `Search in ${props.target.projectName}`, onKeyDown }}
        inputAccessory={toggles}
        panelClass="min-h-0"
        footerActionLabel="Open file"
        escapeLabel="Back"
      >
        <Show when={status().kind !== "hidden"}>
          <ContentSearchStatusLine status={status()} />
        </Show>
        <Show
          when={search.matches().length > 0}
          fallback={
            <div class="px-4 py-8 text-center text-muted-foreground text-sm" data-testid="command-palette-empty">
              {contentSearchEmptyText({ hasQuery: search.hasQuery(), isPending: search.isPending(), error: search.error() })}
            </div>
          }
        >
          <ScrollArea scrollbarGutter scrollFade class="min-h-0 flex-1">
            <div class="pb-2" data-testid="content-search-results">
              <For each={sections()}>
                {(section) => (
                  <section
                    // A file's section out of view skips style, layout and paint, its sticky header with it; until
                    // first drawn it holds the place of its header and lines.
                    class="[content-visibility:auto]"
                    style={{ "contain-intrinsic-size": `auto ${sectionHeightEstimate(fileCounts().get(section.path) ?? 0)}px` }}
                    data-slot="content-search-group"
                    data-file={section.path}
                  >
                    <header
                      class="sticky top-0 z-10 flex items-center gap-1.5 bg-popover px-3 py-1 text-xs"
                      data-slot="content-search-file"
                      data-file={section.path}
                    >
                      <FileTypeIcon path={section.path} theme={resolvedAppearance()} class="size-3.5" />
                      <span class="shrink-0 font-medium text-foreground">{section.fileName}</span>
                      <Show when={section.directory}>
                        <span class="min-w-0 truncate text-muted-foreground">{section.directory}</span>
                      </Show>
                      <span class="ms-auto shrink-0 rounded-full bg-muted px-1.5 text-[10px] text-muted-foreground tabular-nums" data-slot="content-search-file-count">
                        {fileCounts().get(section.path) ?? 0}
                      </span>
                    </header>
                    <For each={linesByPath().get(section.path) ?? []}>
                      {(item) => (
                        <button
                          type="button"
                          ref={(element) => {
                            rows.set(item.entry.index, element);
                            onCleanup(() => rows.get(item.entry.index) === element && rows.delete(item.entry.index));
                          }}
                          class={cn(
                            // Rows out of view skip style, layout and paint: hundreds of lines of dozens of coloured pieces each.
                            "flex w-full min-w-0 items-baseline gap-2 px-3 py-0.5 text-start [contain-intrinsic-size:auto_20px] [content-visibility:auto] disabled:cursor-default",
                            isSelected(item.entry.index) ? "bg-accent text-accent-foreground" : "hover:bg-accent/50",
                          )}
                          data-slot="content-search-line"
                          data-file={item.path}
                          data-selected={isSelected(item.entry.index) ? "true" : undefined}
                          data-index={item.entry.index}
                          disabled={search.isPending()}
                          tabIndex={-1}
                          onMouseDown={(event) => event.preventDefault()}
                          onMouseMove={() => selected() !== item.entry.index && setSelected(item.entry.index)}
                          onClick={() => openMatch(item.entry.index)}
                        >
                          <span class="w-10 shrink-0 text-end font-mono text-[11px] text-muted-foreground tabular-nums">{item.entry.match.lineNumber}</span>
                          <HighlightedSearchLine match={item.entry.match} path={item.path} theme={resolvedAppearance()} />
                        </button>
                      )}
                    </For>
                  </section>
                )}
              </For>
              <Show when={windowDrawn() && search.matches().length > windowSize()}>
                <WindowMarker drawn={windowSize()} onVisible={() => setWindowSize((current) => current + VISIBLE_MATCH_WINDOW)} />
              </Show>
            </div>
          </ScrollArea>
        </Show>
      </CommandPaletteContent>
    </div>
  );
}

function ContentSearchStatusLine(props: { readonly status: ReturnType<typeof contentSearchStatus> }): JSX.Element {
  return (
    <div class="flex items-center gap-2 px-4 py-1.5 text-muted-foreground text-xs" data-testid="content-search-status">
      {(() => {
        const status = props.status;
        switch (status.kind) {
          case "searching":
            return (
              <>
                <Spinner class="size-3" />
                Searching…
              </>
            );
          case "error":
            return <span class="text-destructive">{status.message}</span>;
          case "invalid-regex":
            return <span class="text-destructive">Invalid regular expression</span>;
          case "count":
            return status.text;
          default:
            return null;
        }
      })()}
    </div>
  );
}

function OptionToggle(props: { readonly label: string; readonly pressed: boolean; readonly onToggle: () => void; readonly children: JSX.Element }): JSX.Element {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.pressed}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => props.onToggle()}
      class={cn(
        "inline-flex h-6 min-w-7 items-center justify-center rounded-md px-1.5 font-mono text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring",
        props.pressed ? "bg-primary text-primary-foreground" : "text-muted-foreground hover:bg-accent hover:text-foreground",
      )}
    >
      {props.children}
    </button>
  );
}

/**
 * An empty mark after the drawn rows: each time it scrolls into view, the window grows. It is watched afresh after
 * every growth, so a mark still in view (a tall list, a fast scroll) grows the window again. It never anchors the
 * scroll position, or the view would follow it down past the rows just drawn.
 */
function WindowMarker(props: { readonly drawn: number; readonly onVisible: () => void }): JSX.Element {
  let marker: HTMLDivElement | undefined;
  createEffect(
    on(
      () => props.drawn,
      () => {
        if (!marker || typeof IntersectionObserver === "undefined") return;
        const observer = new IntersectionObserver((entries) => {
          if (entries.some((entry) => entry.isIntersecting)) props.onVisible();
        });
        observer.observe(marker);
        onCleanup(() => observer.disconnect());
      },
    ),
  );
  return <div ref={marker} class="h-px [overflow-anchor:none]" aria-hidden="true" data-testid="content-search-more" />;
}
