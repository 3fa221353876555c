// The rules of project content search, without a DOM: the query's timing and limits, the merged match ranges of a
// line and how they cut the highlighter's tokens, the status line, the groups the drawn window of matches forms, and
// how the selection moves.
import type { ProjectContentMatch } from "@kavri/contracts";

/** How long the typed query must stay unchanged before it is sent. */
export const CONTENT_SEARCH_DEBOUNCE_MS = 120;
/** The most matches one answer holds. */
export const CONTENT_SEARCH_LIMIT = 500;
/** Highlighted rows are costly: they are drawn this many more at a time. */
export const VISIBLE_MATCH_WINDOW = 100;

export interface SearchLineRange {
  readonly start: number;
  readonly end: number;
}

/** Ranges clamped into the line, empty ones dropped, sorted, and those that overlap or touch merged. */
export const normalizeSearchLineRanges = (ranges: ReadonlyArray<SearchLineRange>, lineLength: number): ReadonlyArray<SearchLineRange> => {
  const clamp = (value: number) => Math.min(Math.max(0, value), lineLength);
  const sorted = ranges
    .map((range) => ({ start: clamp(range.start), end: clamp(range.end) }))
    .filter((range) => range.end > range.start)
    .sort((a, b) => a.start - b.start);
  const merged: Array<{ start: number; end: number }> = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
};

export interface SearchLineToken {
  readonly content: string;
  readonly color?: string | undefined;
  /** Bits: 1 italic, 2 bold, 4 underline. */
  readonly fontStyle?: number | undefined;
}

export interface SearchLineSegment {
  readonly text: string;
  readonly matched: boolean;
}

/**
 * One token (starting at `offset` in the line) cut at the merged ranges: unmatched text before a range, the matched
 * part up to the range's or the token's end, the rest unmatched.
 */
export const splitSearchLineToken = (
  token: SearchLineToken,
  offset: number,
  ranges: ReadonlyArray<SearchLineRange>,
): ReadonlyArray<SearchLineSegment> => {
  const tokenEnd = offset + token.content.length;
  const segments: SearchLineSegment[] = [];
  let position = offset;
  for (const range of ranges) {
    if (range.end <= position) continue;
    if (range.start >= tokenEnd) break;
    if (range.start > position) {
      segments.push({ text: token.content.slice(position - offset, range.start - offset), matched: false });
      position = range.start;
    }
    const end = Math.min(range.end, tokenEnd);
    segments.push({ text: token.content.slice(position - offset, end - offset), matched: true });
    position = end;
  }
  if (position < tokenEnd) segments.push({ text: token.content.slice(position - offset), matched: false });
  return segments;
};

export interface SearchLineTokenStyle {
  readonly color?: string;
  readonly "font-style"?: "italic";
  readonly "font-weight"?: "700";
  readonly "text-decoration"?: "underline";
}

/** A token's colour and font style bits as inline style. */
export const searchLineTokenStyle = (token: SearchLineToken): SearchLineTokenStyle => {
  const bits = token.fontStyle ?? 0;
  return {
    ...(token.color ? { color: token.color } : {}),
    ...(bits & 1 ? { "font-style": "italic" as const } : {}),
    ...(bits & 2 ? { "font-weight": "700" as const } : {}),
    ...(bits & 4 ? { "text-decoration": "underline" as const } : {}),
  };
};

/** Whether the typed query asks for anything: blanks alone do not (blanks around words are still sent). */
export const hasContentQuery = (query: string): boolean => query.trim() !== "";

export const distinctFileCount = (matches: ReadonlyArray<ProjectContentMatch>): number => new Set(matches.map((match) => match.path)).size;

/** "12 results in 3 files", with "+" after the count of a cut answer; counts in the user's locale. */
export const contentSearchCountText = (input: {
  readonly matchCount: number;
  readonly fileCount: number;
  readonly truncated: boolean;
  readonly locale?: string | undefined;
}): string => {
  const format = new Intl.NumberFormat(input.locale);
  return `${format.format(input.matchCount)}${input.truncated ? "+" : ""} results in ${format.format(input.fileCount)} files`;
};

export type ContentSearchStatus =
  | { readonly kind: "hidden" }
  | { readonly kind: "searching" }
  | { readonly kind: "error"; readonly message: string }
  | { readonly kind: "invalid-regex" }
  | { readonly kind: "count"; readonly text: string };

export const contentSearchStatus = (input: {
  readonly hasQuery: boolean;
  readonly isPending: boolean;
  readonly error: string | null;
  readonly isRegexInvalid: boolean;
  readonly matches: ReadonlyArray<ProjectContentMatch>;
  readonly truncated: boolean;
  readonly locale?: string | undefined;
}): ContentSearchStatus => {
  if (!input.hasQuery && !input.isPending && input.error === null && !input.isRegexInvalid) return { kind: "hidden" };
  if (input.isPending) return { kind: "searching" };
  if (input.error !== null) return { kind: "error", message: input.error };
  if (input.isRegexInvalid) return { kind: "invalid-regex" };
  return {
    kind: "count",
    text: contentSearchCountText({
      matchCount: input.matches.length,
      fileCount: distinctFileCount(input.matches),
      truncated: input.truncated,
      locale: input.locale,
    }),
  };
};

/** The body's text when no match is listed. */
export const contentSearchEmptyText = (input: { readonly hasQuery: boolean; readonly isPending: boolean; readonly error: string | null }): string =>
  input.hasQuery && !input.isPending && input.error === null ? "No results found." : "Type to search across your project.";

export interface IndexedMatch {
  readonly match: ProjectContentMatch;
  /** The match's place in the whole answer. */
  readonly index: number;
}

export interface MatchGroup {
  readonly path: string;
  readonly fileName: string;
  /** Empty for a file at the project's root. */
  readonly directory: string;
  readonly matches: ReadonlyArray<IndexedMatch>;
}

export const splitMatchPath = (path: string): { readonly fileName: string; readonly directory: string } => {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? { fileName: path, directory: "" } : { fileName: path.slice(slash + 1), directory: path.slice(0, slash) };
};

/** The first `window` matches grouped by file, files in the order of their first match. */
export const groupVisibleMatches = (matches: ReadonlyArray<ProjectContentMatch>, window: number): ReadonlyArray<MatchGroup> => {
  const byPath = new Map<string, IndexedMatch[]>();
  const count = Math.min(matches.length, Math.max(0, window));
  for (let index = 0; index < count; index += 1) {
    const match = matches[index]!;
    const list = byPath.get(match.path);
    if (list) list.push({ match, index });
    else byPath.set(match.path, [{ match, index }]);
  }
  return [...byPath].map(([path, list]) => ({ path, ...splitMatchPath(path), matches: list }));
};

/** The selection after an arrow key, wrapping at both ends; null without matches. */
export const moveContentSelection = (index: number, count: number, delta: 1 | -1): number | null => {
  if (count <= 0) return null;
  return (((index + delta) % count) + count) % count;
};

/** The window that keeps `selected` drawn: it grows to the selection plus a window when the selection passes it. */
export const windowForSelection = (window: number, selected: number): number =>
  selected >= window ? selected + VISIBLE_MATCH_WINDOW : window;
