// Colours a long file a window at a time through the page's worker pool: the rows drawn (and a margin around them)
// go to a worker as soon as they are drawn and again whenever the view moves onto rows not yet coloured; beside
// them the rest of the file goes in short chunks, nearest the view first, so a window never waits long for a worker
// and a closed view leaves only short tasks behind. Rows show as plain text until their colours arrive.
import { VirtualizedFile, type FileContents, type FileRenderer, type RenderFileOptions, type ThemedFileResult } from "@pierre/diffs";
import type { FileRendererInstance, WorkerPoolManager } from "@pierre/diffs/worker";
import { backgroundHighlightChunk, countFileLines, mayStartBackgroundChunk, placeWindowRows, reachesDrawnRows, rowTokens, type LineToken, uncoveredSpans, viewHighlightWindow, windowText, type HighlightWindow, type LineSpan } from "./fileHighlightWindow.logic.ts";

/** What the renderer's own (page-side) highlighting is called with: the file, and whether it is drawn plain. */
type PageHighlight = (file: FileContents, highlighter: unknown, forcePlainText?: boolean, lazyLineAST?: boolean) => unknown;

/**
 * The file view, with the renderer its rows come from reachable, so colours made here can be handed to it; and the
 * lines its renderer highlights on the page itself counted (`onPageHighlight`), so a check can tell that a long
 * file is never highlighted whole on the page.
 */
export class WindowedVirtualizedFile<LAnnotation = undefined, Caret = undefined> extends VirtualizedFile<LAnnotation, Caret> {
  onPageHighlight: ((lines: number) => void) | null = null;

  constructor(...args: ConstructorParameters<typeof VirtualizedFile<LAnnotation, Caret>>) {
    super(...args);
    const renderer = this.fileRenderer as unknown as { renderFileWithHighlighter?: PageHighlight };
    const highlight = renderer.renderFileWithHighlighter;
    if (typeof highlight !== "function") return;
    renderer.renderFileWithHighlighter = (file, ...rest) => {
      this.onPageHighlight?.(countFileLines(file.contents));
      return highlight.call(renderer, file, ...rest);
    };
  }

  get highlightTarget(): FileRenderer<LAnnotation> {
    return this.fileRenderer;
  }
}

export interface WindowedHighlightInput {
  readonly view: WindowedVirtualizedFile<unknown, undefined>;
  /** The file exactly as given to the view's render. */
  readonly file: FileContents;
  readonly lines: ReadonlyArray<string>;
  readonly pool: WorkerPoolManager;
  /** The rows drawn, by 0-based line; null before any is drawn. */
  readonly drawnRows: () => LineSpan | null;
  /**
   * Called once the rows in view are coloured, with the view holding those colours as its highlighted rows (the
   * rest plain): the place to hand the file to the editor. Answers where later colours go from then on, as the
   * editor's tokens by line (null: to the view as before).
   */
  readonly onViewColoured?: (() => ((tokens: Map<number, LineToken[]>) => void) | null) | undefined;
  /** Called when the pool gives up on its workers: the view should colour the file on the page instead. */
  readonly onWorkersLost: () => void;
  /** Called as colours arrive, with the count of lines the workers have coloured so far. */
  readonly onLinesColoured?: ((lines: number) => void) | undefined;
  /** Called each time colours are handed to the view, with the count of lines they cover. */
  readonly onColoursGiven?: ((lines: number) => void) | undefined;
}

let windowCounter = 0;

/** Starts colouring; answers the function that stops it (and drops what is still queued in the pool). */
export function startWindowedHighlight(input: WindowedHighlightInput): () => void {
  const { view, file, lines, pool } = input;
  const renderer = view.highlightTarget;
  const id = ++windowCounter;
  const covered: LineSpan[] = [];
  const coloured: ThemedFileResult["code"] = [];
  let stopped = false;
  let windowInFlight: FileRendererInstance | null = null;
  const chunksInFlight = new Set<FileRendererInstance>();
  let frame = 0;
  let toEditor: ((tokens: Map<number, LineToken[]>) => void) | null = null;
  // windows overlap by their margins: each line is counted once
  const colouredLines = new Uint8Array(lines.length);
  let colouredCount = 0;
  const countColoured = (rows: LineSpan) => {
    for (let line = rows.start; line < rows.end; line += 1) {
      if (colouredLines[line] === 1) continue;
      colouredLines[line] = 1;
      colouredCount += 1;
    }
    input.onLinesColoured?.(colouredCount);
  };

  const lost = () => {
    if (stopped) return;
    stop();
    input.onWorkersLost();
  };

  const settle = (instance: FileRendererInstance) => {
    if (windowInFlight === instance) windowInFlight = null;
    chunksInFlight.delete(instance);
  };

  // colours arrived but not yet given to the view, and the latest result's theme fields and options
  let arrived: LineSpan[] = [];
  let latest: { result: ThemedFileResult; options: RenderFileOptions } | null = null;
  const giveColours = (complete: boolean) => {
    if (!latest) return;
    arrived = [];
    // a copy: the renderer adds plain rows to the list it is given. Until every line is coloured the result is not
    // "highlighted", so the renderer fills the rows no window has reached with plain ones.
    renderer.onHighlightSuccess(file, { ...latest.result, code: coloured.slice() }, latest.options, complete);
    input.onColoursGiven?.(colouredCount);
  };

  const request = (window: HighlightWindow, forView: boolean) => {
    const instance: FileRendererInstance = {
      __id: `file-window:${id}:${window.rows.start}`,
      onHighlightSuccess: (_file: FileContents, result: ThemedFileResult, options: RenderFileOptions) => {
        settle(instance);
        if (stopped) return;
        const complete = uncoveredSpans(lines.length, covered).length === 0 && windowInFlight === null && chunksInFlight.size === 0;
        countColoured(window.rows);
        if (toEditor) {
          const tokens = new Map<number, LineToken[]>();
          for (let line = window.rows.start; line < window.rows.end; line += 1) {
            const row = rowTokens(result.code[line - window.tokenizeFrom] as never);
            if (row) tokens.set(line, row);
          }
          toEditor(tokens);
        } else {
          placeWindowRows(coloured, window, result.code);
          latest = { result, options };
          arrived.push(window.rows);
          if (forView && input.onViewColoured) {
            // highlighted as they stand: the editor starts from these rows and shows the others plain until their
            // tokens come
            giveColours(true);
            toEditor = input.onViewColoured();
          } else if (complete) giveColours(true);
          else if (forView || reachesDrawnRows(arrived, input.drawnRows())) giveColours(false);
        }
        if (complete) stop();
        else schedule();
      },
      onHighlightError: (error: unknown) => {
        settle(instance);
        if (!stopped) renderer.onHighlightError(error);
      },
      onLocalFallback: lost,
    };
    if (forView) windowInFlight = instance;
    else chunksInFlight.add(instance);
    covered.push(window.rows);
    pool.highlightFileAST(instance, { ...file, contents: windowText(lines, window) });
  };

  // Each frame looks again at the rows drawn, until every line is coloured.
  const check = () => {
    frame = 0;
    if (stopped) return;
    const drawn = input.drawnRows();
    if (!toEditor && reachesDrawnRows(arrived, drawn)) giveColours(false);
    if (drawn) {
      const window = windowInFlight ? null : viewHighlightWindow(drawn, lines.length, covered);
      if (window) request(window, true);
      // the rest only once the view's rows have gone out, so they have the first free worker; a chunk a frame
      const chunk = mayStartBackgroundChunk(pool.getStats()) ? backgroundHighlightChunk(drawn, lines.length, covered) : null;
      if (chunk) request(chunk, false);
    }
    schedule();
  };
  const schedule = () => {
    if (!stopped && frame === 0) frame = requestAnimationFrame(check);
  };
  schedule();

  const stop = () => {
    if (stopped) return;
    stopped = true;
    cancelAnimationFrame(frame);
    if (windowInFlight) pool.cleanUpTasks(windowInFlight);
    for (const chunk of chunksInFlight) pool.cleanUpTasks(chunk);
  };
  return stop;
}

/** The lines (0-based, `end` past the last) of the rows a file view in `host` has drawn, or null before any. */
export function drawnRows(host: HTMLElement): LineSpan | null {
  const root = (host.querySelector("diffs-container") as HTMLElement | null)?.shadowRoot;
  if (!root) return null;
  let start = Number.POSITIVE_INFINITY;
  let end = -1;
  for (const row of root.querySelectorAll("[data-line]")) {
    const line = Number(row.getAttribute("data-line"));
    if (!(line > 0)) continue;
    start = Math.min(start, line - 1);
    end = Math.max(end, line);
  }
  return end < 0 ? null : { start, end };
}
