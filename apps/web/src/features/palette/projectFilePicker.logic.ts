// The file picker's rows: the server ranks the workspace's files; here they are cut to files, limited, and the
// query's characters found in order in each name and path for bold drawing.

export const PROJECT_FILE_PICKER_LIMIT = 200;

export interface ProjectFilePickerEntry {
  readonly path: string;
  readonly kind: "file" | "directory";
}

export interface ProjectFilePickerMatch {
  readonly name: string;
  readonly path: string;
  readonly nameHighlights: ReadonlyArray<number>;
  readonly pathHighlights: ReadonlyArray<number>;
}

/** The query as matched: trimmed, leading "@", "." and "/" dropped, lower case, no white space or path separators. */
export const normalizeProjectFileQuery = (raw: string): string =>
  raw
    .trim()
    .replace(/^[@./]+/, "")
    .toLowerCase()
    .replace(/[\s/\\]+/g, "");

/**
 * What the server is asked: the trimmed text without its leading "@", "." and "/" run (a mention's or a relative
 * path's prefix), which the server's substring search would otherwise have to find in every path.
 */
export const projectFileSearchQuery = (raw: string): string => raw.trim().replace(/^[@./]+/, "");

/** Positions of the first in-order occurrence of each query character; empty when they do not all occur. */
export function subsequencePositions(text: string, query: string): number[] {
  if (query === "") return [];
  const lower = text.toLowerCase();
  const positions: number[] = [];
  let from = 0;
  for (const character of query) {
    const at = lower.indexOf(character, from);
    if (at === -1) return [];
    positions.push(at);
    from = at + character.length;
  }
  return positions;
}

export function getProjectFilePickerMatches(entries: ReadonlyArray<ProjectFilePickerEntry>, rawQuery: string, limit = PROJECT_FILE_PICKER_LIMIT): ProjectFilePickerMatch[] {
  if (limit <= 0) return [];
  const query = normalizeProjectFileQuery(rawQuery);
  const matches: ProjectFilePickerMatch[] = [];
  for (const entry of entries) {
    if (matches.length >= limit) break;
    if (entry.kind !== "file") continue;
    const name = entry.path.slice(entry.path.lastIndexOf("/") + 1);
    matches.push({ name, path: entry.path, nameHighlights: subsequencePositions(name, query), pathHighlights: subsequencePositions(entry.path, query) });
  }
  return matches;
}

/** A text cut into plain and bold runs at the given positions. */
export function splitHighlights(text: string, positions: ReadonlyArray<number>): Array<{ readonly text: string; readonly bold: boolean }> {
  const marked = new Set(positions);
  const runs: Array<{ text: string; bold: boolean }> = [];
  for (let index = 0; index < text.length; index++) {
    const bold = marked.has(index);
    const last = runs[runs.length - 1];
    if (last && last.bold === bold) last.text += text[index];
    else runs.push({ text: text[index]!, bold });
  }
  return runs;
}

export function projectFilePickerEmptyText(input: { readonly error: string | null; readonly pending: boolean; readonly query: string }): string {
  if (input.error) return input.error;
  const hasQuery = input.query.trim() !== "";
  if (input.pending) return hasQuery ? "Searching workspace files…" : "Indexing workspace files…";
  return hasQuery ? "No matching files." : "No files found.";
}
