// Review comments: lines picked in a diff or a file with the user's remark on them. They wait in the composer draft
// and go out appended to the next prompt as tagged blocks that carry the file, the range, the remark and the quoted
// lines; the same blocks are read back out of sent messages.
import type { FileDiffMetadata, SelectedLineRange, SelectionSide } from "@pierre/diffs";
import { Schema } from "effect";

export const ReviewCommentContextSchema = Schema.Struct({
  id: Schema.String,
  sectionId: Schema.String,
  sectionTitle: Schema.String,
  filePath: Schema.String,
  startIndex: Schema.Number,
  endIndex: Schema.Number,
  rangeLabel: Schema.String,
  text: Schema.String,
  diff: Schema.String,
  fenceLanguage: Schema.optional(Schema.String),
});
export type ReviewCommentContext = typeof ReviewCommentContextSchema.Type;

const isWholeIndex = (value: number) => Number.isInteger(value) && value >= 0;
/** A stored comment that can be sent: the schema's shape with indexes in order. */
export const isReviewCommentContext = (value: unknown): value is ReviewCommentContext =>
  Schema.is(ReviewCommentContextSchema)(value) && isWholeIndex(value.startIndex) && isWholeIndex(value.endIndex) && value.startIndex <= value.endIndex;

export interface DiffReviewLine {
  readonly kind: "context" | "delete" | "add";
  readonly oldLine: number | null;
  readonly newLine: number | null;
  readonly content: string;
}

const withoutNewline = (line: string | undefined) => (line ?? "").replace(/\r?\n$/, "");

/** The rows a comment indexes into: context rows carry both numbers, a change lists its deletions, then its additions. */
export function buildDiffReviewLines(fileDiff: FileDiffMetadata): DiffReviewLine[] {
  const rows: DiffReviewLine[] = [];
  for (const hunk of fileDiff.hunks) {
    let oldLine = hunk.deletionStart;
    let newLine = hunk.additionStart;
    for (const segment of hunk.hunkContent) {
      if (segment.type === "context") {
        for (let i = 0; i < segment.lines; i++) {
          rows.push({ kind: "context", oldLine: oldLine++, newLine: newLine++, content: withoutNewline(fileDiff.additionLines[segment.additionLineIndex + i]) });
        }
        continue;
      }
      for (let i = 0; i < segment.deletions; i++) {
        rows.push({ kind: "delete", oldLine: oldLine++, newLine: null, content: withoutNewline(fileDiff.deletionLines[segment.deletionLineIndex + i]) });
      }
      for (let i = 0; i < segment.additions; i++) {
        rows.push({ kind: "add", oldLine: null, newLine: newLine++, content: withoutNewline(fileDiff.additionLines[segment.additionLineIndex + i]) });
      }
    }
  }
  return rows;
}

const findRow = (rows: ReadonlyArray<DiffReviewLine>, line: number, side: SelectionSide | undefined): number => {
  const byOld = () => rows.findIndex((row) => row.oldLine === line);
  const byNew = () => rows.findIndex((row) => row.newLine === line);
  const first = side === "deletions" ? byOld() : byNew();
  return first !== -1 ? first : side === "deletions" ? byNew() : byOld();
};

const rowNumber = (row: DiffReviewLine) => row.newLine ?? row.oldLine;

function rangeLabelOf(selected: ReadonlyArray<DiffReviewLine>): string {
  const first = rowNumber(selected[0]!);
  const last = rowNumber(selected[selected.length - 1]!);
  if (first === null || last === null) return selected.length === 1 ? "line" : `${selected.length} lines`;
  const prefix = selected.every((row) => row.kind === "add") ? "+" : selected.every((row) => row.kind === "delete") ? "-" : "";
  return selected.length === 1 ? `${prefix}${first}` : `${prefix}${first} to ${prefix}${last}`;
}

function quoteRows(selected: ReadonlyArray<DiffReviewLine>): string {
  const olds = selected.filter((row) => row.oldLine !== null);
  const news = selected.filter((row) => row.newLine !== null);
  const header = `@@ -${olds[0]?.oldLine ?? 0},${olds.length} +${news[0]?.newLine ?? 0},${news.length} @@`;
  const body = selected.map((row) => `${row.kind === "add" ? "+" : row.kind === "delete" ? "-" : " "}${row.content}`);
  return [header, ...body].join("\n");
}

export interface DiffReviewCommentInput {
  readonly id: string;
  readonly sectionId: string;
  readonly sectionTitle: string;
  readonly filePath: string;
  readonly fileDiff: FileDiffMetadata;
  readonly range: SelectedLineRange;
  readonly text: string;
}

/** A comment on the selected diff lines; null when either end of the range is not among the file's rows. */
export function buildDiffReviewComment(input: DiffReviewCommentInput): ReviewCommentContext | null {
  const rows = buildDiffReviewLines(input.fileDiff);
  const start = findRow(rows, input.range.start, input.range.side);
  const end = findRow(rows, input.range.end, input.range.endSide ?? input.range.side);
  if (start === -1 || end === -1) return null;
  const startIndex = Math.min(start, end);
  const endIndex = Math.max(start, end);
  const selected = rows.slice(startIndex, endIndex + 1);
  return {
    id: input.id,
    sectionId: input.sectionId,
    sectionTitle: input.sectionTitle,
    filePath: input.filePath,
    startIndex,
    endIndex,
    rangeLabel: rangeLabelOf(selected),
    text: input.text.trim(),
    diff: quoteRows(selected),
    fenceLanguage: "diff",
  };
}

const rowPoint = (row: DiffReviewLine): { line: number; side: SelectionSide } =>
  row.kind === "delete" || row.newLine === null ? { line: row.oldLine ?? 0, side: "deletions" } : { line: row.newLine, side: "additions" };

/** Where a stored diff comment sits on the current diff; null when the diff changed under it. */
export function restoreDiffReviewCommentRange(fileDiff: FileDiffMetadata, comment: ReviewCommentContext): SelectedLineRange | null {
  const rows = buildDiffReviewLines(fileDiff);
  const start = rows[comment.startIndex];
  const end = rows[comment.endIndex];
  if (!start || !end) return null;
  const from = rowPoint(start);
  const to = rowPoint(end);
  return { start: from.line, side: from.side, end: to.line, endSide: to.side };
}

/** The fence word of a file's lines: its extension, a dotfile's name, else "text". */
export function inferReviewCommentFenceLanguage(filePath: string): string {
  const name = (filePath.replace(/\\/g, "/").split("/").pop() ?? "").toLowerCase();
  const dot = name.lastIndexOf(".");
  if (dot > 0 && dot < name.length - 1) return name.slice(dot + 1);
  if (dot === 0 && name.length > 1) return name.slice(1);
  return "text";
}

export interface FileReviewCommentInput {
  readonly id: string;
  readonly filePath: string;
  readonly startLine: number;
  readonly endLine: number;
  readonly text: string;
  readonly contents: string;
}

export function buildFileReviewComment(input: FileReviewCommentInput): ReviewCommentContext {
  const start = Math.max(1, Math.min(input.startLine, input.endLine));
  const end = Math.max(start, input.startLine, input.endLine);
  return {
    id: input.id,
    sectionId: `file:${input.filePath}`,
    sectionTitle: "File comment",
    filePath: input.filePath,
    startIndex: start - 1,
    endIndex: end - 1,
    rangeLabel: start === end ? `L${start}` : `L${start} to L${end}`,
    text: input.text.trim(),
    diff: input.contents.split("\n").slice(start - 1, end).join("\n"),
    fenceLanguage: inferReviewCommentFenceLanguage(input.filePath),
  };
}

/** A fenced block whose fence outruns every backtick run inside it. */
export function formatReviewCommentFence(language: string, contents: string): string {
  const longest = Math.max(0, ...Array.from(contents.matchAll(/`+/g), (match) => match[0].length));
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}${language}\n${contents.trimEnd()}\n${fence}`;
}

const escapeAttribute = (value: string) => value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const ATTRIBUTE_ORDER = ["sectionId", "sectionTitle", "filePath", "startIndex", "endIndex", "rangeLabel"] as const;

export function formatReviewCommentContext(comment: ReviewCommentContext): string {
  const attributes = ATTRIBUTE_ORDER.map((name) => `${name}="${escapeAttribute(String(comment[name]))}"`).join(" ");
  return [`<review_comment ${attributes}>`, comment.text.trim(), formatReviewCommentFence(comment.fenceLanguage ?? "diff", comment.diff), "</review_comment>"].join("\n");
}

/** The prompt with each comment's block after it, separated by blank lines. */
export function appendReviewCommentsToPrompt(prompt: string, comments: ReadonlyArray<ReviewCommentContext>): string {
  if (comments.length === 0) return prompt;
  const blocks = comments.map(formatReviewCommentContext).join("\n\n");
  const trimmed = prompt.trim();
  return trimmed === "" ? blocks : `${trimmed}\n\n${blocks}`;
}

/** A diff comment's quoted lines as a one-file patch the diff renderer reads; null for file comments. */
export function buildReviewCommentRenderablePatch(comment: ReviewCommentContext): string | null {
  if ((comment.fenceLanguage ?? "diff") !== "diff" || comment.diff.trim() === "") return null;
  if (comment.diff.startsWith("diff --git ")) return comment.diff;
  const path = comment.filePath.replace(/\\/g, "/");
  return [`diff --git a/${path} b/${path}`, `--- a/${path}`, `+++ b/${path}`, comment.diff].join("\n");
}
