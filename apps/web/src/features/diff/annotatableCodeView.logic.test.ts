import type { FileDiffMetadata } from "@pierre/diffs";
import { describe, expect, test } from "vitest";
import { getRenderablePatch } from "../../lib/diffRendering.ts";
import { buildDiffCommentAnnotations, diffCommentItemVersion, nextFileCommentId } from "./annotatableCodeView.logic.ts";
import { buildDiffReviewComment, type ReviewCommentContext } from "./reviewCommentContext.ts";

const PATCH = ["diff --git a/a.ts b/a.ts", "--- a/a.ts", "+++ b/a.ts", "@@ -1,2 +1,3 @@", " one", "-two", "+deux", "+trois", ""].join("\n");
const renderable = getRenderablePatch(PATCH, "annotation-test");
const fileDiff = (renderable as unknown as { files: FileDiffMetadata[] }).files[0]!;

const make = (id: string, range: { start: number; side: "additions" | "deletions"; end: number }, text: string, sectionId = "unstaged"): ReviewCommentContext =>
  buildDiffReviewComment({ id, sectionId, sectionTitle: "Working tree", filePath: "a.ts", fileDiff, range, text })!;

describe("comment annotations of a file", () => {
  const onDeletion = make("del", { start: 2, side: "deletions", end: 2 }, "why removed");
  const first = make("first", { start: 2, side: "additions", end: 3 }, "first");
  const second = make("second", { start: 3, side: "additions", end: 3 }, "second");
  const elsewhere = [make("other-section", { start: 2, side: "additions", end: 2 }, "x", "branch"), { ...first, id: "other-file", filePath: "b.ts" }, { ...first, id: "file-comment", fenceLanguage: "ts" }];
  const stale = { ...first, id: "stale", startIndex: 7, endIndex: 9 };

  test("each comment sits under the line and side its range ends on, in order; others, stale ones and the draft's place follow the rules", () => {
    const annotations = buildDiffCommentAnnotations({
      fileDiff,
      filePath: "a.ts",
      sectionId: "unstaged",
      comments: [onDeletion, first, ...elsewhere, stale, second],
      draft: { id: "draft", fileKey: "k", range: { start: 1, side: "additions", end: 1 }, rangeLabel: "1" },
    });
    expect(annotations.map((annotation) => [annotation.side, annotation.lineNumber, annotation.metadata!.map((entry) => `${entry.kind}:${entry.id}`)])).toEqual([
      ["deletions", 2, ["comment:del"]],
      ["additions", 3, ["comment:first", "comment:second"]],
      ["additions", 1, ["draft:draft"]],
    ]);
  });

  test("the version follows the collapse state and every entry's label and text", () => {
    const base = buildDiffCommentAnnotations({ fileDiff, filePath: "a.ts", sectionId: "unstaged", comments: [first], draft: null });
    const edited = buildDiffCommentAnnotations({ fileDiff, filePath: "a.ts", sectionId: "unstaged", comments: [{ ...first, text: "changed" }], draft: null });
    const versions = [diffCommentItemVersion(false, base), diffCommentItemVersion(true, base), diffCommentItemVersion(false, edited), diffCommentItemVersion(false, [])];
    expect(new Set(versions).size).toBe(4);
    expect(diffCommentItemVersion(false, base)).toBe(diffCommentItemVersion(false, buildDiffCommentAnnotations({ fileDiff, filePath: "a.ts", sectionId: "unstaged", comments: [first], draft: null })));
  });

  test("ids made in one millisecond still differ", () => {
    const a = nextFileCommentId(1000);
    const b = nextFileCommentId(1000);
    expect(a).toMatch(/^file-comment-1000-\d+$/);
    expect(b).not.toBe(a);
  });
});
