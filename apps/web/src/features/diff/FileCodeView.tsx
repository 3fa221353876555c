// One workspace file drawn by the platform's file view, in the code theme of the appearance shown: editable through
// the platform's editor (each change reported as the whole text), or read-only; a revealed line is marked and
// centred (and held there for a few frames against late resets), and picked lines are reported for comments, whose
// widgets sit under their last line. Only the rows near the view are drawn, so a large file opens and scrolls fast.
import { getHighlighterIfLoaded, getSharedHighlighter, Virtualizer, type LineAnnotation, type SelectedLineRange } from "@pierre/diffs";
import { Editor } from "@pierre/diffs/edit";
import { createEffect, createSignal, on, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import { installFileEditorDismissal } from "./fileEditorDismissal.ts";
import { endHoldOnUserInput, holdScrollTop, keepLineMarked } from "./revealScrollHold.logic.ts";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { DIFF_SURFACE_THEME_UNSAFE_CSS } from "./diffSurfaceCss.ts";
import { diffWorkerPool, followDiffWorkerPoolTheme } from "./diffWorkerPool.ts";
import { countFileLines, fileHighlightMode, splitFileLines, WINDOWED_HIGHLIGHT_MIN_LINES } from "./fileHighlightWindow.logic.ts";
import { drawnRows, startWindowedHighlight, WindowedVirtualizedFile } from "./windowedFileHighlight.ts";

export interface FileCodeViewProps {
  readonly path: string;
  readonly contents: string;
  readonly editable: boolean;
  readonly wrap: boolean;
  /** A line to mark and centre (already clamped to the file), asked again for each new request id. */
  readonly reveal: { readonly line: number; readonly requestId: number } | null;
  readonly onChange?: ((contents: string) => void) | undefined;
  /** Lines picked with the pointer, in order; null when the pick is cleared. */
  readonly onLinesSelected?: ((range: { readonly start: number; readonly end: number } | null) => void) | undefined;
  /** A new value clears the picked lines (a comment on them was saved or dropped). */
  readonly clearSelectionRequest?: number | undefined;
  /** A pick finished with the pointer (the place a comment draft opens). */
  readonly onLinesPicked?: ((range: { readonly start: number; readonly end: number }) => void) | undefined;
  /** Widgets under lines (comments), by line number; each group is drawn by `renderAnnotation`. */
  readonly annotations?: ReadonlyArray<FileLineAnnotation> | undefined;
  readonly renderAnnotation?: ((annotation: FileLineAnnotation) => HTMLElement) | undefined;
  /** While true (a comment draft is open) no lines can be picked and nothing dismisses the editor. */
  readonly holdSelection?: boolean | undefined;
}

export type FileLineAnnotation = LineAnnotation<unknown>;

/** How far beyond the visible part rows are drawn, and how early a file counts as visible. */
export const FILE_VIEW_VIRTUALIZER = { overscrollSize: 600, intersectionObserverMargin: 1200 } as const;

const FILE_VIEW_CSS = `${DIFF_SURFACE_THEME_UNSAFE_CSS}
[data-file-link-reveal] { background-color: color-mix(in srgb, var(--warning, #d97706) 22%, transparent) !important; }
`;

const REVEAL_FRAMES = 30;

/**
 * The editor learns where its caret is only from the page's `selectionchange`, which the browser delivers as an
 * ordinary task, while key presses are handled first: a key typed right after a click (or after a key the browser
 * moved the caret for, such as End before the editor knew its caret) found no caret and was dropped, or went to the
 * old one. Announcing the selection before each key reaches the editor lets it read the caret the key is meant for.
 * The editor ignores the announcement while it places the caret itself.
 */
export function syncCaretBeforeKeys(host: HTMLElement): () => void {
  const announce = () => document.dispatchEvent(new Event("selectionchange"));
  host.addEventListener("keydown", announce, { capture: true });
  host.addEventListener("beforeinput", announce, { capture: true });
  return () => {
    host.removeEventListener("keydown", announce, { capture: true });
    host.removeEventListener("beforeinput", announce, { capture: true });
  };
}

export function FileCodeView(props: FileCodeViewProps): JSX.Element {
  let host!: HTMLDivElement;
  let currentView: WindowedVirtualizedFile<unknown, undefined> | null = null;
  let currentEditor: Editor<"file", unknown, undefined> | null = null;
  let currentFile: { name: string; contents: string } | null = null;
  const annotationList = () => (props.annotations ?? []).map((annotation) => ({ ...annotation }));
  const virtualizer = new Virtualizer(FILE_VIEW_VIRTUALIZER);
  let virtualizerReady = false;
  // what the widgets drawn show, to tell a list handed down again from one that changed
  let drawnKey = "";
  // Bumped when a code theme a read-only view waits for has loaded; a revealed line waits for the first view.
  const [themeLoads, setThemeLoads] = createSignal(0);
  const [viewMade, setViewMade] = createSignal(false);
  const failedThemes = new Set<string>();
  onCleanup(() => virtualizer.cleanUp());
  createEffect(() => {
    // a new path, theme or mode makes a new view; an editor's own text is never fed back into it, while a
    // read-only view follows its text
    const appearance = resolvedAppearance();
    const theme = resolveDiffThemeName(appearance);
    const path = props.path;
    const editable = props.editable;
    const wrap = props.wrap;
    const pool = diffWorkerPool(theme);
    // A read-only view made before the page has its code theme draws no rows until the theme arrives (an editor draws
    // its own at once), and the virtualizer's scroll keeping holds an empty file at the scroller's top edge by its
    // bottom: when the rows come it follows that bottom down, and the file opens at its end. So a read-only view is
    // made once the theme is there, and draws its rows as it is made.
    if (!editable && !failedThemes.has(theme) && !getHighlighterIfLoaded({ theme })) {
      themeLoads();
      getSharedHighlighter({ themes: [theme], langs: ["text"] }).then(
        () => setThemeLoads((count) => count + 1),
        () => {
          // the view reports the failure itself and shows the text as it can
          failedThemes.add(theme);
          setThemeLoads((count) => count + 1);
        },
      );
      return;
    }
    if (!virtualizerReady) {
      virtualizer.setup(host.closest<HTMLElement>("[data-file-scroll]") ?? host.parentElement ?? host, host);
      virtualizerReady = true;
    }
    const contents = editable ? untrack(() => props.contents) : props.contents;
    const highlightMode = fileHighlightMode(countFileLines(contents), pool?.isWorkingPool() === true);
    const view = new WindowedVirtualizedFile<unknown, undefined>(
      {
        theme,
        // named, so the editor does not read the page's colour scheme as it attaches (a style pass over the whole
        // page in the task that opens the file); the theme's own type decides the colours in any case
        themeType: appearance,
        // past this many lines the view draws plain rows and the colours come a window at a time
        ...(highlightMode === "whole" ? {} : { tokenizeMaxLength: WINDOWED_HIGHLIGHT_MIN_LINES }),
        overflow: wrap ? "wrap" : "scroll",
        disableFileHeader: true,
        unsafeCSS: FILE_VIEW_CSS,
        enableLineSelection: !untrack(() => props.holdSelection),
        onLineSelected: (range: SelectedLineRange | null) =>
          props.onLinesSelected?.(range ? { start: Math.min(range.start, range.end), end: Math.max(range.start, range.end) } : null),
        onLineSelectionEnd: (range: SelectedLineRange | null) => {
          if (range) props.onLinesPicked?.({ start: Math.min(range.start, range.end), end: Math.max(range.start, range.end) });
        },
        renderAnnotation: (annotation: LineAnnotation<unknown>) => props.renderAnnotation?.(annotation),
      },
      virtualizer,
      undefined,
      pool,
    );
    // How the view gets its colours, shown on the element for checks: the mode, the lines the page's own highlighter
    // laid out, and (by windows) the lines the workers coloured and the lines the first colours handed to the view
    // covered.
    host.dataset["highlight"] = highlightMode;
    host.dataset["pageHighlightedLines"] = "0";
    delete host.dataset["workerColouredLines"];
    delete host.dataset["firstColouredLines"];
    let pageHighlighted = 0;
    view.onPageHighlight = (lines) => {
      pageHighlighted += lines;
      host.dataset["pageHighlightedLines"] = String(pageHighlighted);
    };
    const file = { name: path, contents };
    const initialAnnotations = untrack(annotationList);
    drawnKey = JSON.stringify(initialAnnotations);
    view.render({ file, containerWrapper: host, lineAnnotations: initialAnnotations });
    currentView = view;
    currentFile = file;
    followDiffWorkerPoolTheme(theme);
    let editor: Editor<"file", unknown, undefined> | null = null;
    let stopCaretSync = () => {};
    let closed = false;
    const attachEditor = () => {
      if (!editable || editor || closed) return;
      editor = new Editor<"file", unknown, undefined>("file", {
        onChange: () => {
          // the colours still on their way are for the text as opened; edited lines are coloured by the editor
          stopWindows();
          props.onChange?.(editor!.getText());
        },
      });
      editor.edit(view);
      stopCaretSync = syncCaretBeforeKeys(host);
      if (currentView === view) currentEditor = editor;
    };
    // A long file takes the editor once the rows in view are coloured: the editor starts from those rows (the others
    // plain until their colours come as tokens), where attaching at once would have it highlight the whole file on
    // the page first (seconds with the page frozen).
    let stopWindows = () => {};
    stopWindows =
      highlightMode === "windows" && pool
        ? startWindowedHighlight({
            view,
            file,
            lines: splitFileLines(contents),
            pool,
            drawnRows: () => drawnRows(host),
            onViewColoured: editable
              ? () => {
                  attachEditor();
                  return editor ? (tokens) => view.applyTokens(tokens) : null;
                }
              : undefined,
            onLinesColoured: (lines) => (host.dataset["workerColouredLines"] = String(lines)),
            onColoursGiven: (lines) => (host.dataset["firstColouredLines"] ??= String(lines)),
            onWorkersLost: () => {
              const { tokenizeMaxLength: _limit, ...options } = view.options;
              view.setOptions(options);
              view.rerender();
              attachEditor();
            },
          })
        : () => {};
    currentEditor = null;
    if (highlightMode === "whole") attachEditor();
    setViewMade(true);
    onCleanup(() => {
      if (currentView === view) {
        currentView = null;
        currentEditor = null;
        currentFile = null;
      }
      closed = true;
      stopWindows();
      stopCaretSync();
      editor?.cleanUp("complete");
      view.cleanUp();
      host.replaceChildren();
    });
  });

  // comments come and go without a new view: the rows stay, the widgets under them change. The list is handed down
  // anew whenever anything above it changes; only a list that differs in what it shows costs a render of the view.
  createEffect(
    on(
      annotationList,
      (list) => {
        if (!currentView || !currentFile) return;
        const key = JSON.stringify(list);
        if (key === drawnKey) return;
        drawnKey = key;
        currentView.render({ file: currentFile, lineAnnotations: list });
      },
      { defer: true },
    ),
  );

  createEffect(
    on(
      () => !!props.holdSelection,
      (hold) => currentView?.setOptions({ ...currentView.options, enableLineSelection: !hold }),
      { defer: true },
    ),
  );

  onMount(() => {
    const stop = installFileEditorDismissal({
      host,
      active: () => !props.holdSelection,
      dismiss: (cause) => {
        currentView?.setSelectedLines(null);
        props.onLinesSelected?.(null);
        // A press elsewhere moves focus by itself; blurring the editor as well costs a second redraw of its rows
        // while the press is handled (seconds on a slow machine), so only Escape lets go of focus here.
        if (cause !== "escape") return;
        currentEditor?.blur();
        host.ownerDocument.getSelection()?.removeAllRanges();
        const focused = host.ownerDocument.activeElement;
        if (focused instanceof HTMLElement && host.contains(focused)) focused.blur();
      },
    });
    onCleanup(stop);
  });

  createEffect(
    on(
      () => props.clearSelectionRequest,
      () => currentView?.setSelectedLines(null),
      { defer: true },
    ),
  );

  createEffect(() => {
    const reveal = props.reveal;
    // its frames are counted from the first view: before it there are no rows and no estimate to scroll to
    if (!reveal || !viewMade()) return;
    let attempts = 0;
    let frame = 0;
    const tryReveal = () => {
      const root = (host.querySelector("diffs-container") as HTMLElement | null)?.shadowRoot ?? host;
      const rows = Array.from(root.querySelectorAll<HTMLElement>(`[data-line="${reveal.line}"]`));
      if (rows.length === 0) {
        // not drawn yet: bring the line's estimated place into view, so its rows are drawn on a later frame
        const estimate = currentView?.getLinePosition(reveal.line);
        const scroller = host.closest<HTMLElement>("[data-file-scroll]");
        if (estimate && scroller) {
          const fileTop = host.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
          scroller.scrollTop = Math.max(0, fileTop + estimate.top - (scroller.clientHeight - estimate.height) / 2);
        }
        if (++attempts < REVEAL_FRAMES) frame = requestAnimationFrame(tryReveal);
        return;
      }
      stopMark = keepLineMarked(root, reveal.line);
      const scroller = host.closest<HTMLElement>("[data-file-scroll]");
      const row = rows[0]!;
      if (scroller) {
        const top = row.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
        const target = Math.min(Math.max(0, top - (scroller.clientHeight - row.offsetHeight) / 2), Math.max(0, scroller.scrollHeight - scroller.clientHeight));
        scroller.scrollTop = target;
        let stopListening = () => {};
        const endHold = holdScrollTop(
          {
            read: () => scroller.scrollTop,
            write: (value) => (scroller.scrollTop = value),
            requestFrame: (run) => requestAnimationFrame(run),
            cancelFrame: (handle) => cancelAnimationFrame(handle),
          },
          target,
          () => stopListening(),
        );
        stopListening = endHoldOnUserInput(scroller, endHold);
        stopHold = endHold;
      }
    };
    let stopHold = () => {};
    let stopMark = () => {};
    frame = requestAnimationFrame(tryReveal);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      stopHold();
      stopMark();
    });
  });

  return <div ref={host} data-file-code-view={props.path} />;
}
