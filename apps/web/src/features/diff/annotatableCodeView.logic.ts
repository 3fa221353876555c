// Review comments as annotations of the diff code view: each file's saved comments (and the one open draft) placed
// on the line their range ends on, and the item version that makes the view redraw a file whose comments changed.
import type { DiffLineAnnotation, FileDiffMetadata, SelectedLineRange } from "@pierre/diffs";
import { fnv1a32 } from "../../lib/diffRendering.ts";
import { restoreDiffReviewCommentRange, type ReviewCommentContext } from "./reviewCommentContext.ts";

export interface DiffCommentAnnotationEntry {
  readonly id: string;
  readonly kind: "draft" | "comment";
  readonly range: SelectedLineRange;
  readonly rangeLabel: string;
  readonly text: string;
}

/** The entries shown under one line of one side, in the order they were made. */
export type DiffCommentAnnotationGroup = ReadonlyArray<DiffCommentAnnotationEntry>;
export type DiffCommentAnnotation = DiffLineAnnotation<DiffCommentAnnotationGroup>;

export interface OpenReviewDraft {
  readonly id: string;
  readonly fileKey: string;
  readonly range: SelectedLineRange;
  readonly rangeLabel: string;
}

const annotationSide = (range: SelectedLineRange) => ((range.endSide ?? range.side) === "deletions" ? "deletions" : "additions");

/** One file's annotations: the section's diff comments on this file whose range still exists, then the draft. */
export function buildDiffCommentAnnotations(input: {
  readonly fileDiff: FileDiffMetadata;
  readonly filePath: string;
  readonly sectionId: string;
  readonly comments: ReadonlyArray<ReviewCommentContext>;
  readonly draft: OpenReviewDraft | null;
}): DiffCommentAnnotation[] {
  const byLine = new Map<string, { side: "deletions" | "additions"; lineNumber: number; entries: DiffCommentAnnotationEntry[] }>();
  const place = (entry: DiffCommentAnnotationEntry) => {
    const side = annotationSide(entry.range);
    const key = `${side}:${entry.range.end}`;
    const group = byLine.get(key) ?? { side, lineNumber: entry.range.end, entries: [] };
    group.entries.push(entry);
    byLine.set(key, group);
  };
  for (const comment of input.comments) {
    if (comment.sectionId !== input.sectionId || comment.filePath !== input.filePath || (comment.fenceLanguage ?? "diff") !== "diff") continue;
    const range = restoreDiffReviewCommentRange(input.fileDiff, comment);
    if (range) place({ id: comment.id, kind: "comment", range, rangeLabel: comment.rangeLabel, text: comment.text });
  }
  if (input.draft) place({ id: input.draft.id, kind: "draft", range: input.draft.range, rangeLabel: input.draft.rangeLabel, text: "" });
  return Array.from(byLine.values(), (group) => ({ side: group.side, lineNumber: group.lineNumber, metadata: group.entries }));
}

/** Changes whenever the file's collapse state or any of its entries does, so the view redraws exactly those files. */
export function diffCommentItemVersion(collapsed: boolean, annotations: ReadonlyArray<DiffCommentAnnotation>): number {
  const entries = annotations.flatMap((annotation) => (annotation.metadata ?? []).map((entry) => `${entry.id}:${entry.rangeLabel}:${entry.text}`));
  return fnv1a32(`${collapsed ? "1" : "0"}:${entries.join(":")}`);
}

let commentCounter = 0;
/** Ids of comments made in this page: the time and a per-page counter keep two made in one millisecond apart. */
export function nextFileCommentId(now: number = Date.now()): string {
  commentCounter += 1;
  return `file-comment-${now}-${commentCounter}`;
}
