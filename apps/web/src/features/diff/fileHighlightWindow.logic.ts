// How a long file gets its colours: the highlighter's time grows with the whole file, so past a line count the rows
// near the view are coloured first, a window at a time as the view moves, and the whole file after them.

/** Files with more lines than this are coloured a window at a time before the whole file is. */
export const WINDOWED_HIGHLIGHT_MIN_LINES = 3000;
/** Rows coloured beyond those drawn, above and below, so a short scroll meets coloured rows. */
export const WINDOW_MARGIN_LINES = 100;
/**
 * Lines tokenised above a window and then dropped: a comment or string opened a little above the window is then
 * known, so its rows rarely show the colours of a fresh start. The whole file's colours replace them in any case.
 */
export const WINDOW_CONTEXT_LINES = 100;

/** Lines by their 0-based index; `end` is past the last. */
export interface LineSpan {
  readonly start: number;
  readonly end: number;
}

/** A window to colour: its rows are `rows`, tokenised from `tokenizeFrom` on. */
export interface HighlightWindow {
  readonly tokenizeFrom: number;
  readonly rows: LineSpan;
}

const LINE_BREAK = /\r\n|\r|\n/g;

// Both run over the whole text of every file opened (megabytes for a long one), in the task that opens it: text
// without a carriage return, nearly all, takes the plain "\n" search, several times faster than the pattern.

/** Lines as the file view counts them: every break ("\r\n", "\r" or "\n") starts one, a last empty one too. */
export const splitFileLines = (contents: string): string[] => (contents.includes("\r") ? contents.split(LINE_BREAK) : contents.split("\n"));

export const countFileLines = (contents: string): number => {
  let count = 1;
  if (contents.includes("\r")) {
    LINE_BREAK.lastIndex = 0;
    while (LINE_BREAK.exec(contents) !== null) count += 1;
    return count;
  }
  for (let at = contents.indexOf("\n"); at !== -1; at = contents.indexOf("\n", at + 1)) count += 1;
  return count;
};

/**
 * How a file gets its colours. "whole": the view has the whole file highlighted at once, in the workers (or on the
 * page when there are none). "windows": a long file with workers to colour it, the rows near the view first and the
 * rest a chunk at a time; one being edited is handed to the editor once every line is coloured, so the editor never
 * highlights the whole file on the page.
 */
export type FileHighlightMode = "whole" | "windows";

export const fileHighlightMode = (lineCount: number, workersAvailable: boolean): FileHighlightMode =>
  workersAvailable && lineCount > WINDOWED_HIGHLIGHT_MIN_LINES ? "windows" : "whole";

/**
 * Lines coloured per request once the rows in view are. The page itself unpacks every result the workers send
 * (a few hundred lines cost tens of milliseconds on a busy machine), so a chunk stays small enough not to hold the
 * page up, and a worker soon takes new work.
 */
export const BACKGROUND_CHUNK_LINES = 500;

/** What the pool is doing, as far as the choice of sending it another chunk goes. */
export interface PoolLoad {
  readonly readyWorkers: number;
  readonly busyWorkers: number;
  readonly queuedTasks: number;
}

/**
 * A chunk of the rest goes out only to a worker that is idle, with nothing queued: a window for the view (here or
 * in another view) then waits at most for one short chunk to end, while the rest still uses every free worker.
 */
export const mayStartBackgroundChunk = (load: PoolLoad): boolean => load.queuedTasks === 0 && load.busyWorkers < load.readyWorkers;

/**
 * The window for the rows drawn (`drawn`, 0-based, `end` past the last): the drawn rows and a margin around them,
 * or null when every drawn row is coloured or asked for. `covered` holds the spans coloured or on their way.
 */
export function viewHighlightWindow(drawn: LineSpan, lineCount: number, covered: ReadonlyArray<LineSpan>): HighlightWindow | null {
  const first = Math.max(0, Math.min(drawn.start, lineCount));
  const last = Math.max(first, Math.min(drawn.end, lineCount));
  if (!uncoveredSpans(lineCount, covered).some((gap) => gap.start < last && gap.end > first)) return null;
  return withContext({ start: Math.max(0, first - WINDOW_MARGIN_LINES), end: Math.min(lineCount, last + WINDOW_MARGIN_LINES) });
}

/** The next chunk of the rest: the uncovered lines nearest the view, below it first; null once all are covered. */
export function backgroundHighlightChunk(drawn: LineSpan, lineCount: number, covered: ReadonlyArray<LineSpan>): HighlightWindow | null {
  const gaps = uncoveredSpans(lineCount, covered);
  if (gaps.length === 0) return null;
  const below = gaps.find((gap) => gap.start >= drawn.end) ?? (gaps[0]!.start >= drawn.start ? gaps[0] : undefined);
  if (below) return withContext({ start: below.start, end: Math.min(below.end, below.start + BACKGROUND_CHUNK_LINES) });
  const above = gaps[gaps.length - 1]!;
  return withContext({ start: Math.max(above.start, above.end - BACKGROUND_CHUNK_LINES), end: above.end });
}

const withContext = (rows: LineSpan): HighlightWindow => ({ tokenizeFrom: Math.max(0, rows.start - WINDOW_CONTEXT_LINES), rows });

/** The spans of lines `[0, lineCount)` that no span of `covered` holds, in order. */
export function uncoveredSpans(lineCount: number, covered: ReadonlyArray<LineSpan>): LineSpan[] {
  const gaps: LineSpan[] = [];
  let line = 0;
  for (const part of [...covered].sort((a, b) => a.start - b.start)) {
    if (part.end <= line) continue;
    if (part.start >= lineCount) break;
    if (part.start > line) gaps.push({ start: line, end: part.start });
    line = Math.max(line, part.end);
  }
  if (line < lineCount) gaps.push({ start: line, end: lineCount });
  return gaps;
}

/**
 * Whether colours that arrived but were not yet given to the view must be given now: they reach the rows drawn.
 * Giving colours costs the view a new layout of the whole file, so colours for rows out of sight wait until the
 * view reaches them or the file is done.
 */
export const reachesDrawnRows = (arrived: ReadonlyArray<LineSpan>, drawn: LineSpan | null): boolean =>
  drawn !== null && arrived.some((span) => span.start < drawn.end && span.end > drawn.start);

/** The text the worker tokenises for a window: its lines from `tokenizeFrom`, without a break after the last. */
export const windowText = (lines: ReadonlyArray<string>, window: HighlightWindow): string => lines.slice(window.tokenizeFrom, window.rows.end).join("\n");

/**
 * Lays a window's highlighted rows (one per line tokenised, the first being line `tokenizeFrom`) into the rows
 * coloured so far, indexed by line; the context lines above the window are left out. Answers `rows`.
 */
export function placeWindowRows<Row>(rows: Row[], window: HighlightWindow, windowRows: ReadonlyArray<Row>): Row[] {
  for (let line = window.rows.start; line < window.rows.end; line += 1) {
    const row = windowRows[line - window.tokenizeFrom];
    if (row !== undefined) rows[line] = row;
  }
  return rows;
}

/** A highlighted row as the workers send it: spans with a colour style and their offset in the line. */
export interface HighlightedRowNode {
  readonly type: string;
  readonly value?: string;
  readonly properties?: Record<string, unknown>;
  readonly children?: ReadonlyArray<HighlightedRowNode>;
}

/** A line's tokens as the editor takes them: offset in the line, colour ("" for none) and text. */
export type LineToken = [char: number, fg: string, text: string];

const textOf = (node: HighlightedRowNode): string => (node.type === "text" ? (node.value ?? "") : (node.children ?? []).map(textOf).join(""));

/**
 * A highlighted row as the editor's tokens, so colours that arrive once the editor has the file can still be given
 * to it. Null for a row that is not an element.
 */
export function rowTokens(row: HighlightedRowNode | undefined): LineToken[] | null {
  if (!row || row.type !== "element") return null;
  const tokens: LineToken[] = [];
  let char = 0;
  for (const child of row.children ?? []) {
    const text = textOf(child);
    if (text === "") continue;
    const style = typeof child.properties?.["style"] === "string" ? (child.properties["style"] as string) : "";
    tokens.push([char, /(?:^|;)\s*color:\s*([^;]+)/.exec(style)?.[1]?.trim() ?? "", text]);
    char += text.length;
  }
  return tokens.length > 0 ? tokens : [[0, "", ""]];
}
