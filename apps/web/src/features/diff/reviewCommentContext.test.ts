import type { FileDiffMetadata } from "@pierre/diffs";
import { describe, expect, test } from "vitest";
import { getRenderablePatch } from "../../lib/diffRendering.ts";
import {
  appendReviewCommentsToPrompt,
  buildDiffReviewComment,
  buildFileReviewComment,
  buildReviewCommentRenderablePatch,
  formatReviewCommentContext,
  formatReviewCommentFence,
  inferReviewCommentFenceLanguage,
  isReviewCommentContext,
  restoreDiffReviewCommentRange,
  type ReviewCommentContext,
} from "./reviewCommentContext.ts";
import { parseReviewCommentMessageSegments } from "./reviewCommentMessage.logic.ts";

// old 9..11 = ctx, old, ctx; new 9..13 = ctx, new-a, new-b, ctx, added
const PATCH = [
  "diff --git a/src/app.ts b/src/app.ts",
  "--- a/src/app.ts",
  "+++ b/src/app.ts",
  "@@ -9,3 +9,5 @@",
  " const nine = 9;",
  "-const old = 1;",
  "+const newA = 1;",
  "+const newB = 2;",
  " const ten = 10;",
  "+export { ten };",
  "",
].join("\n");

const parse = (patch: string): FileDiffMetadata => {
  const renderable = getRenderablePatch(patch, "review-comment-test");
  if (renderable?.kind !== "files") throw new Error("patch did not parse");
  return renderable.files[0]!;
};

const comment = (fileDiff: FileDiffMetadata, range: Parameters<typeof buildDiffReviewComment>[0]["range"], text = " check this ") =>
  buildDiffReviewComment({ id: "c1", sectionId: "turn:t1", sectionTitle: "Turn 1", filePath: "src/app.ts", fileDiff, range, text });

describe("diff comments", () => {
  const fileDiff = parse(PATCH);

  test.each([
    { name: "two added lines", range: { start: 10, side: "additions", end: 11 }, label: "+10 to +11", header: "@@ -0,0 +10,2 @@", body: ["+const newA = 1;", "+const newB = 2;"] },
    { name: "one deleted line", range: { start: 10, side: "deletions", end: 10 }, label: "-10", header: "@@ -10,1 +0,0 @@", body: ["-const old = 1;"] },
    { name: "context and an addition", range: { start: 12, side: "additions", end: 13 }, label: "12 to 13", header: "@@ -11,1 +12,2 @@", body: [" const ten = 10;", "+export { ten };"] },
    {
      name: "deletion through addition, ends given bottom-up",
      range: { start: 11, side: "additions", end: 10, endSide: "deletions" },
      label: "10 to 11",
      header: "@@ -10,1 +10,2 @@",
      body: ["-const old = 1;", "+const newA = 1;", "+const newB = 2;"],
    },
  ] as const)("$name → $label", ({ range, label, header, body }) => {
    const made = comment(fileDiff, range)!;
    expect(made.rangeLabel).toBe(label);
    expect(made.diff).toBe([header, ...body].join("\n"));
    expect(made.text).toBe("check this");
    expect(made.fenceLanguage).toBe("diff");
  });

  test("a range outside the file's rows makes no comment", () => {
    expect(comment(fileDiff, { start: 40, side: "additions", end: 41 })).toBeNull();
  });

  test("a stored comment finds its lines again, and loses them when the diff no longer has its rows", () => {
    const made = comment(fileDiff, { start: 11, side: "additions", end: 10, endSide: "deletions" })!;
    expect(restoreDiffReviewCommentRange(fileDiff, made)).toEqual({ start: 10, side: "deletions", end: 11, endSide: "additions" });
    // the agent's next change keeps only the first addition: the comment's last row (index 3) is gone
    const shorter = parse([...PATCH.split("\n").slice(0, 3), "@@ -9,2 +9,2 @@", " const nine = 9;", "-const old = 1;", "+const newA = 1;", ""].join("\n"));
    expect(made.endIndex).toBe(3);
    expect(restoreDiffReviewCommentRange(shorter, made)).toBeNull();
  });
});

describe("file comments", () => {
  test("lines given bottom-up are put in order, quoted, and labelled by line", () => {
    const made = buildFileReviewComment({ id: "f", filePath: "src/App.TSX", startLine: 7, endLine: 5, text: " hi ", contents: "1\n2\n3\n4\nfive\nsix\nseven\n8" });
    expect(made).toMatchObject({ sectionId: "file:src/App.TSX", sectionTitle: "File comment", startIndex: 4, endIndex: 6, rangeLabel: "L5 to L7", diff: "five\nsix\nseven", fenceLanguage: "tsx", text: "hi" });
    expect(buildFileReviewComment({ id: "f", filePath: "a", startLine: 0, endLine: 0, text: "", contents: "x" }).rangeLabel).toBe("L1");
  });

  test.each([
    ["src/App.TSX", "tsx"],
    [".env", "env"],
    ["Makefile", "text"],
    ["dir.d/notes.", "text"],
  ])("fence language of %s is %s", (path, language) => {
    expect(inferReviewCommentFenceLanguage(path)).toBe(language);
  });
});

describe("prompt text", () => {
  const sample: ReviewCommentContext = {
    id: "c",
    sectionId: "turn:t1",
    sectionTitle: 'Turn "1"',
    filePath: "src/<a>&b.ts",
    startIndex: 1,
    endIndex: 2,
    rangeLabel: "+10 to +11",
    text: "  rename these  ",
    diff: "@@ -0,0 +10,2 @@\n+a\n+b   ",
    fenceLanguage: "diff",
  };

  test("one block: escaped attributes in order, the trimmed remark, the fenced lines", () => {
    expect(formatReviewCommentContext(sample)).toBe(
      [
        '<review_comment sectionId="turn:t1" sectionTitle="Turn &quot;1&quot;" filePath="src/&lt;a&gt;&amp;b.ts" startIndex="1" endIndex="2" rangeLabel="+10 to +11">',
        "rename these",
        "```diff",
        "@@ -0,0 +10,2 @@\n+a\n+b",
        "```",
        "</review_comment>",
      ].join("\n"),
    );
  });

  test("quoted lines holding five backticks are fenced with six", () => {
    expect(formatReviewCommentFence("md", "a ````` b")).toBe("``````md\na ````` b\n``````");
  });

  test("comments follow the trimmed prompt after a blank line, or stand alone", () => {
    const block = formatReviewCommentContext(sample);
    expect(appendReviewCommentsToPrompt("  hello ", [])).toBe("  hello ");
    expect(appendReviewCommentsToPrompt("  hello ", [sample, sample])).toBe(`hello\n\n${block}\n\n${block}`);
    expect(appendReviewCommentsToPrompt("  ", [sample])).toBe(block);
  });

  test("a sent message reads back into its text and comments", () => {
    const message = appendReviewCommentsToPrompt("Please fix", [sample, { ...sample, startIndex: 4, endIndex: 4, text: "second" }]);
    const segments = parseReviewCommentMessageSegments(message);
    expect(segments.map((segment) => segment.kind)).toEqual(["text", "comment", "text", "comment"]);
    const [first, second] = segments.filter((segment) => segment.kind === "comment").map((segment) => segment.comment);
    expect(first).toEqual({ ...sample, id: "review-comment:0:turn:t1:src/<a>&b.ts:1:2", text: "rename these", diff: "@@ -0,0 +10,2 @@\n+a\n+b" });
    expect(second!.id).toBe("review-comment:1:turn:t1:src/<a>&b.ts:4:4");
  });

  test("a block with startIndex -1 stays text", () => {
    const text = '<review_comment sectionId="s" filePath="a.ts" startIndex="-1" endIndex="2">x</review_comment>';
    expect(parseReviewCommentMessageSegments(`hi ${text}`)).toEqual([
      { kind: "text", id: "review-comment-text:0", text: "hi " },
      { kind: "text", id: "review-comment-invalid:3", text },
    ]);
  });

  test("a block without a fence is all remark; a missing title and label take their defaults", () => {
    const [segment] = parseReviewCommentMessageSegments('<review_comment sectionId="s" filePath="a.ts" startIndex="5" endIndex="2">\nlook here\n</review_comment>');
    expect(segment).toMatchObject({ kind: "comment", comment: { sectionTitle: "Review", rangeLabel: "line", startIndex: 2, endIndex: 5, text: "look here", diff: "", fenceLanguage: "diff" } });
  });
});

describe("rendering a comment's lines", () => {
  const base = { id: "c", sectionId: "unstaged", sectionTitle: "Working tree", filePath: "src\\x.ts", startIndex: 0, endIndex: 0, rangeLabel: "+1", text: "t" };
  test.each([
    { name: "quoted hunk gets file headers", diff: "@@ -0,0 +1,1 @@\n+a", fenceLanguage: "diff", expected: "diff --git a/src/x.ts b/src/x.ts\n--- a/src/x.ts\n+++ b/src/x.ts\n@@ -0,0 +1,1 @@\n+a" },
    { name: "a whole patch is kept", diff: "diff --git a/x b/x\n+a", fenceLanguage: undefined, expected: "diff --git a/x b/x\n+a" },
    { name: "a file comment has none", diff: "const a = 1;", fenceLanguage: "ts", expected: null },
    { name: "empty quoted lines have none", diff: "  ", fenceLanguage: "diff", expected: null },
  ])("$name", ({ diff, fenceLanguage, expected }) => {
    expect(buildReviewCommentRenderablePatch({ ...base, diff, ...(fenceLanguage ? { fenceLanguage } : {}) })).toBe(expected);
  });

  test("stored drafts are checked before they are sent", () => {
    expect(isReviewCommentContext({ ...base, diff: "" })).toBe(true);
    expect(isReviewCommentContext({ ...base, diff: "", startIndex: 3, endIndex: 1 })).toBe(false);
    expect(isReviewCommentContext({ id: "x" })).toBe(false);
  });
});

// One table for both directions: each comment is written to its exact block and read back to the same comment.
describe("block text, written and read back", () => {
  const fileComment = buildFileReviewComment({ id: "f", filePath: "src/App.TSX", startLine: 7, endLine: 5, text: " rename ", contents: "1\n2\n3\n4\nfive\nsix\nseven" });
  test.each([
    {
      name: "a diff comment on added lines",
      comment: { id: "c", sectionId: "unstaged", sectionTitle: "Working tree", filePath: "a.ts", startIndex: 2, endIndex: 3, rangeLabel: "+12 to +13", text: "why?", diff: "@@ -0,0 +12,2 @@\n+x\n+y", fenceLanguage: "diff" },
      block: ['<review_comment sectionId="unstaged" sectionTitle="Working tree" filePath="a.ts" startIndex="2" endIndex="3" rangeLabel="+12 to +13">', "why?", "```diff", "@@ -0,0 +12,2 @@\n+x\n+y", "```", "</review_comment>"],
    },
    {
      name: "a file comment fenced by its extension",
      comment: fileComment,
      block: ['<review_comment sectionId="file:src/App.TSX" sectionTitle="File comment" filePath="src/App.TSX" startIndex="4" endIndex="6" rangeLabel="L5 to L7">', "rename", "```tsx", "five\nsix\nseven", "```", "</review_comment>"],
    },
    {
      name: "quoted backticks lengthen the fence; markup in attributes is escaped",
      comment: { id: "c", sectionId: "file:.env", sectionTitle: "A <b> & \"c\"", filePath: ".env", startIndex: 0, endIndex: 0, rangeLabel: "L1", text: "t", diff: "KEY=`````", fenceLanguage: "env" },
      block: ['<review_comment sectionId="file:.env" sectionTitle="A &lt;b&gt; &amp; &quot;c&quot;" filePath=".env" startIndex="0" endIndex="0" rangeLabel="L1">', "t", "``````env", "KEY=`````", "``````", "</review_comment>"],
    },
  ] satisfies ReadonlyArray<{ name: string; comment: ReviewCommentContext; block: string[] }>)("$name", ({ comment, block }) => {
    const text = formatReviewCommentContext(comment);
    expect(text).toBe(block.join("\n"));
    const [segment] = parseReviewCommentMessageSegments(text);
    expect(segment?.kind).toBe("comment");
    const { id: _parsedId, ...parsed } = (segment as { comment: ReviewCommentContext }).comment;
    const { id: _id, ...written } = comment;
    expect(parsed).toEqual({ ...written, text: comment.text.trim() });
  });
});
