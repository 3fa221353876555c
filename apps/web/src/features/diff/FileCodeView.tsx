// One workspace file drawn by the platform's file view, in the code theme of the appearance shown: editable through
// the platform's editor (each change reported as the whole text), or read-only; a revealed line is marked and
// centred (and held there for a few frames against late resets), and picked lines are reported for comments.
import { File, type SelectedLineRange } from "@pierre/diffs";
import { Editor } from "@pierre/diffs/edit";
import { createEffect, on, onCleanup, untrack, type JSX } from "solid-js";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import { endHoldOnUserInput, holdScrollTop } from "./revealScrollHold.logic.ts";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { DIFF_SURFACE_THEME_UNSAFE_CSS } from "./diffSurfaceCss.ts";
import { diffWorkerPool, followDiffWorkerPoolTheme } from "./diffWorkerPool.ts";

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
}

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
  let currentView: File<undefined, undefined> | null = null;
  createEffect(() => {
    // a new path, theme or mode makes a new view; an editor's own text is never fed back into it, while a
    // read-only view follows its text
    const theme = resolveDiffThemeName(resolvedAppearance());
    const path = props.path;
    const editable = props.editable;
    const wrap = props.wrap;
    const view = new File<undefined, undefined>(
      {
        theme,
        overflow: wrap ? "wrap" : "scroll",
        disableFileHeader: true,
        unsafeCSS: FILE_VIEW_CSS,
        enableLineSelection: true,
        onLineSelected: (range: SelectedLineRange | null) =>
          props.onLinesSelected?.(range ? { start: Math.min(range.start, range.end), end: Math.max(range.start, range.end) } : null),
      },
      diffWorkerPool(theme),
    );
    const contents = editable ? untrack(() => props.contents) : props.contents;
    view.render({ file: { name: path, contents }, containerWrapper: host });
    currentView = view;
    followDiffWorkerPoolTheme(theme);
    let editor: Editor<"file", undefined, undefined> | null = null;
    let stopCaretSync = () => {};
    if (editable) {
      editor = new Editor<"file", undefined, undefined>("file", { onChange: () => props.onChange?.(editor!.getText()) });
      editor.edit(view);
      stopCaretSync = syncCaretBeforeKeys(host);
    }
    onCleanup(() => {
      if (currentView === view) currentView = null;
      stopCaretSync();
      editor?.cleanUp("complete");
      view.cleanUp();
      host.replaceChildren();
    });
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
    if (!reveal) return;
    let attempts = 0;
    let frame = 0;
    const tryReveal = () => {
      const root = (host.querySelector("diffs-container") as HTMLElement | null)?.shadowRoot ?? host;
      const rows = Array.from(root.querySelectorAll<HTMLElement>(`[data-line="${reveal.line}"]`));
      if (rows.length === 0) {
        if (++attempts < REVEAL_FRAMES) frame = requestAnimationFrame(tryReveal);
        return;
      }
      for (const marked of Array.from(root.querySelectorAll("[data-file-link-reveal]"))) marked.removeAttribute("data-file-link-reveal");
      for (const row of rows) row.setAttribute("data-file-link-reveal", "");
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
    frame = requestAnimationFrame(tryReveal);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      stopHold();
    });
  });

  return <div ref={host} data-file-code-view={props.path} />;
}
