// URLs and file paths in terminal text: finding them in a (possibly soft-wrapped) line, the link under a cell
// of the visible grid, and the editor target of a path against the terminal's working directory.
import { isMacPlatform } from "./platform.ts";

export interface TerminalLinkMatch {
  readonly kind: "url" | "path";
  readonly text: string;
  /** Offsets into the searched text, end exclusive. */
  readonly start: number;
  readonly end: number;
}

export interface WrappedTerminalLinkSegment {
  /** 1-based row number. */
  readonly bufferLineNumber: number;
  readonly text: string;
  readonly startIndex: number;
  readonly endIndex: number;
}

export interface WrappedTerminalLinkLine {
  readonly text: string;
  readonly segments: ReadonlyArray<WrappedTerminalLinkSegment>;
}

/** A row as the wrapped-line collector reads it. */
export interface TerminalBufferLineLike {
  /** This row continues the previous row's soft wrap. */
  readonly isWrapped: boolean;
  translateToString(trimRight?: boolean): string;
}

export interface TerminalCellPoint {
  readonly x: number;
  readonly y: number;
}

export interface TerminalCellRange {
  readonly start: TerminalCellPoint;
  /** Inclusive. */
  readonly end: TerminalCellPoint;
}

export interface TerminalLinkWithRange {
  readonly kind: TerminalLinkMatch["kind"];
  readonly text: string;
  readonly range: TerminalCellRange;
}

/** The part of a visible row that link lookup reads. */
export interface TerminalLinkRow {
  readonly cells: ReadonlyArray<{ readonly text: string }>;
  readonly isWrapContinuation: boolean;
  readonly wrapsToNext: boolean;
}

const URL_PATTERN = /https?:\/\/[^\s"'`<>]+/g;
const PATH_PATTERN = /(?:~\/|\.\.?\/|\/|[A-Za-z]:[\\/]|\\\\)[^\s"'`<>]+|[A-Za-z0-9._-]+(?:\/[A-Za-z0-9._-]+)+(?::\d+){0,2}/g;
const URL_START = /^https?:\/\//i;
const TRAILING_PUNCTUATION = /[.,;!?]+$/;
const PAIRS = [
  ["(", ")"],
  ["[", "]"],
  ["{", "}"],
] as const;

const count = (text: string, char: string): number => text.split(char).length - 1;

/** A match without trailing punctuation and without closing brackets it does not open. */
export const trimTerminalLinkText = (raw: string): string => {
  let text = raw.replace(TRAILING_PUNCTUATION, "");
  for (const [open, close] of PAIRS) {
    while (text.endsWith(close) && count(text, close) > count(text, open)) text = text.slice(0, -1);
  }
  return text;
};

const overlaps = (start: number, end: number, taken: ReadonlyArray<TerminalLinkMatch>) =>
  taken.some((match) => start < match.end && match.start < end);

const collect = (
  text: string,
  pattern: RegExp,
  kind: TerminalLinkMatch["kind"],
  avoid: ReadonlyArray<TerminalLinkMatch>,
): Array<TerminalLinkMatch> => {
  const found: Array<TerminalLinkMatch> = [];
  for (const raw of text.matchAll(pattern)) {
    if (raw[0].length === 0) continue;
    const trimmed = trimTerminalLinkText(raw[0]);
    if (trimmed === "" || (kind === "path" && URL_START.test(trimmed))) continue;
    const start = raw.index;
    const end = start + trimmed.length;
    if (overlaps(start, end, found) || overlaps(start, end, avoid)) continue;
    found.push({ kind, text: trimmed, start, end });
  }
  return found;
};

/** The URL and path links of one text, ordered by start. */
export const extractTerminalLinks = (text: string): Array<TerminalLinkMatch> => {
  const urls = collect(text, URL_PATTERN, "url", []);
  const paths = collect(text, PATH_PATTERN, "path", urls);
  return [...urls, ...paths].sort((a, b) => a.start - b.start);
};

/** The link of a single row's text under a column, or null. */
export const terminalLinkAtColumn = (text: string, column: number): TerminalLinkMatch | null =>
  extractTerminalLinks(text).find((link) => link.start <= column && column < link.end) ?? null;

/** The whole soft-wrapped line around a 1-based row, or null when that row (or one it continues) is missing. */
export const collectWrappedTerminalLinkLine = (
  getLine: (bufferLineNumber: number) => TerminalBufferLineLike | undefined,
  bufferLineNumber: number,
): WrappedTerminalLinkLine | null => {
  let first = bufferLineNumber;
  let line = getLine(first);
  if (!line) return null;
  while (line.isWrapped) {
    const above = getLine(first - 1);
    if (!above) return null;
    first -= 1;
    line = above;
  }
  const segments: Array<WrappedTerminalLinkSegment> = [];
  let text = "";
  for (let row = first; line; row += 1) {
    const next = getLine(row + 1);
    const continues = next?.isWrapped === true;
    // A row the wrap continues keeps its trailing blanks: the line goes on right after them.
    const rowText = line.translateToString(!continues);
    segments.push({ bufferLineNumber: row, text: rowText, startIndex: text.length, endIndex: text.length + rowText.length });
    text += rowText;
    line = continues ? next : undefined;
  }
  return { text, segments };
};

const positionOf = (line: WrappedTerminalLinkLine, offset: number): TerminalCellPoint => {
  for (const segment of line.segments) {
    if (offset >= segment.startIndex && offset < segment.endIndex) return { x: offset - segment.startIndex + 1, y: segment.bufferLineNumber };
  }
  const last = line.segments[line.segments.length - 1]!;
  return { x: Math.max(1, last.text.length), y: last.bufferLineNumber };
};

/** A match of a wrapped line in 1-based buffer positions (end inclusive). */
export const resolveWrappedTerminalLinkRange = (line: WrappedTerminalLinkLine, match: Pick<TerminalLinkMatch, "start" | "end">): TerminalCellRange => ({
  start: positionOf(line, match.start),
  end: positionOf(line, Math.max(match.start, match.end - 1)),
});

export const wrappedTerminalLinkRangeIntersectsBufferLine = (range: TerminalCellRange, bufferLineNumber: number): boolean =>
  range.start.y <= bufferLineNumber && bufferLineNumber <= range.end.y;

const cellText = (text: string) => (text === "" ? " " : text);

/** Offsets of each cell in its row's text, plus the row's length; every cell counts at least 1. */
const cellOffsets = (row: TerminalLinkRow): Array<number> => {
  const offsets = [0];
  for (const cell of row.cells) offsets.push(offsets[offsets.length - 1]! + Math.max(1, cell.text.length));
  return offsets;
};

const rowAsLine = (row: TerminalLinkRow): TerminalBufferLineLike => ({
  isWrapped: row.isWrapContinuation,
  translateToString: (trimRight) => {
    const text = row.cells.map((cell) => cellText(cell.text)).join("");
    return trimRight ? text.replace(/ +$/, "") : text;
  },
});

/** The link at viewport cell (x, y) of the visible rows, with its cell range (0-based, end inclusive). */
export const terminalLinkAtPositionWithRange = (rows: ReadonlyArray<TerminalLinkRow>, x: number, y: number): TerminalLinkWithRange | null => {
  const row = rows[y];
  if (!row || x < 0 || x >= row.cells.length) return null;
  const line = collectWrappedTerminalLinkLine((n) => (rows[n - 1] ? rowAsLine(rows[n - 1]!) : undefined), y + 1);
  if (!line) return null;
  const firstRow = rows[line.segments[0]!.bufferLineNumber - 1]!;
  // Its head lies above the viewport: a truncated match would resolve to a wrong link.
  if (firstRow.isWrapContinuation) return null;
  const segment = line.segments.find((s) => s.bufferLineNumber === y + 1)!;
  const offset = segment.startIndex + cellOffsets(row)[x]!;
  const link = extractTerminalLinks(line.text).find((match) => match.start <= offset && offset < match.end);
  if (!link) return null;
  const lastRow = rows[line.segments[line.segments.length - 1]!.bufferLineNumber - 1]!;
  // The line goes on below the viewport: a cut-off tail must not act as a whole link.
  if (link.end === line.text.length && lastRow.wrapsToNext) return null;
  const cellAt = (at: number): TerminalCellPoint => {
    const holder = line.segments.find((s) => at >= s.startIndex && at < s.endIndex) ?? line.segments[line.segments.length - 1]!;
    const holderRow = rows[holder.bufferLineNumber - 1]!;
    const offsets = cellOffsets(holderRow);
    const within = at - holder.startIndex;
    let column = holderRow.cells.length - 1;
    for (let cell = 0; cell < holderRow.cells.length; cell += 1) {
      if (offsets[cell + 1]! > within) {
        column = cell;
        break;
      }
    }
    return { x: column, y: holder.bufferLineNumber - 1 };
  };
  return { kind: link.kind, text: link.text, range: { start: cellAt(link.start), end: cellAt(link.end - 1) } };
};

export const terminalLinkAtPosition = (rows: ReadonlyArray<TerminalLinkRow>, x: number, y: number): Pick<TerminalLinkWithRange, "kind" | "text"> | null => {
  const link = terminalLinkAtPositionWithRange(rows, x, y);
  return link ? { kind: link.kind, text: link.text } : null;
};

/** A path with a ":line" or ":line:column" suffix split into its parts. */
export const splitPathAndPosition = (value: string): { readonly path: string; readonly line?: string; readonly column?: string } => {
  const last = /:(\d+)$/.exec(value);
  if (!last) return { path: value };
  const rest = value.slice(0, last.index);
  const before = /:(\d+)$/.exec(rest);
  if (!before) return { path: rest, line: last[1]! };
  return { path: rest.slice(0, before.index), line: before[1]!, column: last[1]! };
};

const HOME_PATTERNS = [/^\/Users\/[^/]+/, /^\/home\/[^/]+/, /^[A-Za-z]:\\Users\\[^\\]+/];
const isAbsolutePath = (path: string) => /^\//.test(path) || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\");
const isWindowsBase = (base: string) => /^[A-Za-z]:[\\/]/.test(base) || base.startsWith("\\\\") || /[A-Za-z]:\\/.test(base);

const joinPath = (base: string, relative: string): string => {
  const trimmedBase = base.replace(/[\\/]+$/, "");
  if (isWindowsBase(base)) return `${trimmedBase}\\${relative.replace(/\//g, "\\")}`;
  return `${trimmedBase}/${relative.replace(/^\/+/, "")}`;
};

/** The absolute editor target of a path link, its ":line[:column]" suffix kept. */
export const resolvePathLinkTarget = (rawPath: string, cwd: string): string => {
  const { path, line, column } = splitPathAndPosition(rawPath);
  let target = path;
  if (path.startsWith("~/")) {
    const home = HOME_PATTERNS.map((pattern) => pattern.exec(cwd)?.[0]).find((match) => match !== undefined);
    if (home !== undefined) target = joinPath(home, path.slice(2));
  } else if (!isAbsolutePath(path)) {
    target = joinPath(cwd, path);
  }
  if (line === undefined) return target;
  return column === undefined ? `${target}:${line}` : `${target}:${line}:${column}`;
};

/** The modifier that makes a click open a link: Meta without Ctrl on macOS, Ctrl without Meta elsewhere. */
export const isTerminalLinkActivation = (event: Pick<MouseEvent, "ctrlKey" | "metaKey">, platform: string): boolean => {
  if (platform === "") return false;
  return isMacPlatform(platform) ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
};
