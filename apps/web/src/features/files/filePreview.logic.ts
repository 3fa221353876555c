// Rules of the file preview: which view a file gets, the truncation note, line reveals, Markdown task boxes,
// breadcrumbs and the content revision that keys caches of one file's text.
import { isWorkspaceImagePreviewPath } from "@kavri/shared/preview";

/** FNV-1a over the UTF-16 code units, unsigned base 36, after the length: cheap and stable per text. */
export function fileContentRevision(contents: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < contents.length; index++) {
    hash ^= contents.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return `${contents.length}:${hash.toString(36)}`;
}

export const projectFileCacheKey = (cwd: string, relativePath: string, contents: string) => `${cwd}:${relativePath}:${fileContentRevision(contents)}`;

export type FileViewKind = "image" | "markdown" | "truncated" | "editable";

export const isMarkdownPreviewFile = (path: string) => /\.(md|mdx)$/i.test(path);
export const isImageFile = (path: string) => isWorkspaceImagePreviewPath(path);

/** How an open file is shown once read (images are decided before reading). */
export function resolveFileViewKind(input: {
  readonly path: string;
  readonly truncated: boolean;
  readonly renderMarkdownPreferred: boolean;
  /** A line reveal asked for and not yet handled: the line exists only in the source. */
  readonly revealPending: boolean;
}): FileViewKind {
  if (isImageFile(input.path)) return "image";
  if (isMarkdownPreviewFile(input.path) && input.renderMarkdownPreferred && !input.revealPending) return "markdown";
  return input.truncated ? "truncated" : "editable";
}

export const truncatedFileNote = (byteLength: number) =>
  `Preview limited to the first 1 MB of a ${byteLength.toLocaleString("en-US")} byte file.`;

/** Lines split on "\n", "\r" and "\r\n". */
export const countFileLines = (contents: string) => contents.split(/\r\n|\r|\n/).length;

export const clampFileLine = (contents: string, line: number) => Math.min(Math.max(1, Math.trunc(line) || 1), countFileLines(contents));

/** Scroll top that puts a line in the middle of the viewport, kept within the scrollable range. */
export function resolveCenteredFileLineScrollTop(input: {
  readonly lineTop: number;
  readonly lineHeight: number;
  readonly viewportHeight: number;
  readonly scrollHeight: number;
}): number {
  const target = input.lineTop - (input.viewportHeight - input.lineHeight) / 2;
  const max = Math.max(0, input.scrollHeight - input.viewportHeight);
  return Math.min(Math.max(0, target), max);
}

/**
 * Ticks or clears the task box whose "[" stands at `markerOffset`; null when the source has no box there (the
 * rendered text and the source drifted apart).
 */
export function setMarkdownTaskChecked(markdown: string, markerOffset: number, checked: boolean): string | null {
  const marker = markdown.slice(markerOffset, markerOffset + 3);
  if (!/^\[[ xX]\]$/.test(marker)) return null;
  return `${markdown.slice(0, markerOffset + 1)}${checked ? "x" : " "}${markdown.slice(markerOffset + 2)}`;
}

/** Offsets of each task box's "[" in source order, as the rendered list items come. */
export function markdownTaskMarkerOffsets(markdown: string): number[] {
  const offsets: number[] = [];
  let fence: string | null = null;
  let lineStart = 0;
  for (const line of markdown.split("\n")) {
    const fenceMatch = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fenceMatch) {
      const run = fenceMatch[1]!;
      if (fence === null) fence = run;
      else if (run[0] === fence[0] && run.length >= fence.length) fence = null;
    } else if (fence === null) {
      const task = /^(\s*(?:>\s*)*(?:[-*+]|\d+[.)])\s+)\[[ xX]\](?=\s|$)/.exec(line);
      if (task) offsets.push(lineStart + task[1]!.length);
    }
    lineStart += line.length + 1;
  }
  return offsets;
}

export interface FileBreadcrumb {
  readonly label: string;
  /** Directory path with a trailing "/", the file's own path, or "" for the project. */
  readonly path: string;
  readonly isFile: boolean;
}

export function fileBreadcrumbs(projectName: string, relativePath: string): FileBreadcrumb[] {
  const segments = relativePath.split("/").filter((segment) => segment.length > 0);
  const crumbs: FileBreadcrumb[] = [{ label: projectName, path: "", isFile: false }];
  segments.forEach((segment, index) => {
    const isFile = index === segments.length - 1;
    const path = segments.slice(0, index + 1).join("/");
    crumbs.push({ label: segment, path: isFile ? path : `${path}/`, isFile });
  });
  return crumbs;
}

const fileLines = (contents: string) => contents.split(/\r\n|\r|\n/);

/**
 * Where a commented range of lines (1-based, inclusive) sits after an edit turned `before` into `after`: lines
 * above the edited run stay, lines below it move with the lines the edit added or removed, and a range ending
 * inside the edited run ends at most at its last line. The range keeps its length; its start is at least line 1.
 */
export function followEditedLines(before: string, after: string, range: { readonly start: number; readonly end: number }): { start: number; end: number } {
  const old = fileLines(before);
  const next = fileLines(after);
  let prefix = 0;
  while (prefix < old.length && prefix < next.length && old[prefix] === next[prefix]) prefix++;
  let suffix = 0;
  while (suffix < old.length - prefix && suffix < next.length - prefix && old[old.length - 1 - suffix] === next[next.length - 1 - suffix]) suffix++;
  const delta = next.length - old.length;
  const length = range.end - range.start;
  let end = range.end;
  if (range.end > old.length - suffix) end = range.end + delta;
  else if (range.end > prefix) end = Math.min(range.end, Math.max(prefix + 1, next.length - suffix));
  end = Math.min(Math.max(1, end), next.length);
  return { start: Math.max(1, end - length), end };
}

export interface FileCommentEntry {
  readonly id: string;
  readonly kind: "draft" | "comment";
  readonly range: { readonly start: number; readonly end: number };
  readonly rangeLabel: string;
  readonly text: string;
}

export const fileCommentRangeLabel = (range: { readonly start: number; readonly end: number }) =>
  range.start === range.end ? `L${range.start}` : `L${range.start} to L${range.end}`;

/**
 * The comment widgets of one open file, by the line they sit under (each range's last line): the draft's comments
 * on this file in the order they were made, then the open draft.
 */
export function buildFileCommentAnnotations(
  path: string,
  comments: ReadonlyArray<{ readonly id: string; readonly sectionId: string; readonly filePath: string; readonly startIndex: number; readonly endIndex: number; readonly rangeLabel: string; readonly text: string }>,
  draft: { readonly id: string; readonly start: number; readonly end: number } | null,
): Array<{ lineNumber: number; metadata: FileCommentEntry[] }> {
  const byLine = new Map<number, FileCommentEntry[]>();
  const put = (entry: FileCommentEntry) => {
    const line = entry.range.end;
    const group = byLine.get(line);
    if (group) group.push(entry);
    else byLine.set(line, [entry]);
  };
  for (const comment of comments) {
    if (comment.sectionId !== `file:${path}` || comment.filePath !== path || comment.id === draft?.id) continue;
    put({ id: comment.id, kind: "comment", range: { start: comment.startIndex + 1, end: comment.endIndex + 1 }, rangeLabel: comment.rangeLabel, text: comment.text });
  }
  if (draft) {
    const range = { start: Math.max(1, Math.min(draft.start, draft.end)), end: Math.max(1, draft.start, draft.end) };
    put({ id: draft.id, kind: "draft", range, rangeLabel: fileCommentRangeLabel(range), text: "" });
  }
  return [...byLine].map(([lineNumber, metadata]) => ({ lineNumber, metadata }));
}
