import { describe, expect, it } from "vitest";
import { parseReviewCommentMessageSegments } from "../diff/index.ts";
import { deriveUserRowPresentation, reviewCommentCardContent, shouldCollapseUserMessage, splitOuterWhitespace } from "./userRow.logic.ts";

describe("user message row", () => {
  it.each([
    ["x".repeat(601), true],
    ["x".repeat(600), false],
    [Array.from({ length: 9 }, () => "hi").join("\n"), true],
    [Array.from({ length: 8 }, () => "hi").join("\n"), false],
    [" ".repeat(700), false],
  ])("collapses %#: %s", (text, collapses) => expect(shouldCollapseUserMessage(text)).toBe(collapses));

  it("splits outer whitespace", () => {
    expect(splitOuterWhitespace("  a b \n")).toEqual({ leading: "  ", content: "a b", trailing: " \n" });
    expect(splitOuterWhitespace("   ")).toEqual({ leading: "   ", content: "", trailing: "" });
  });

  it("keeps annotation crops out of the image grid", () => {
    const image = (name: string) => ({ type: "image", id: name, name, mimeType: "image/png", sizeBytes: 1 }) as never;
    const presentation = deriveUserRowPresentation("look", [image("preview-annotation-1.png"), image("shot.png")]);
    expect(presentation.regularImages.map((i: { name: string }) => i.name)).toEqual(["shot.png"]);
    expect(presentation.previewImages).toHaveLength(1);
  });
});

describe("a message with terminal contexts", () => {
  it("shows the text without its trailing block, chips in place of the labels, and copies the whole message", () => {
    const text = "see @terminal-1:3-4 please\n\n<terminal_context>\n- Terminal 1 lines 3-4:\n  3 | npm test\n  4 | ok\n</terminal_context>";
    const presentation = deriveUserRowPresentation(text, []);
    expect(presentation.text).toBe("see @terminal-1:3-4 please");
    expect(presentation.copyText).toBe(text);
    expect(presentation.terminalContextParts).toEqual([
      { kind: "text", text: "see " },
      { kind: "chip", context: { header: "Terminal 1 lines 3-4", body: "3 | npm test\n4 | ok" } },
      { kind: "text", text: " please" },
    ]);
    expect(deriveUserRowPresentation("plain words", []).terminalContextParts).toBeNull();
  });
});

describe("a message with review comments", () => {
  const diffBlock = [
    '<review_comment sectionId="turn:t2" sectionTitle="Turn 2" filePath="src/app.ts" startIndex="2" endIndex="3" rangeLabel="+2 to +3">',
    "Why both?",
    "```diff",
    "@@ -0,0 +2,2 @@",
    "+const answer = 42;",
    "+const extra = true;",
    "```",
    "</review_comment>",
  ].join("\n");
  const fileBlock = [
    '<review_comment sectionId="file:src/App.tsx" sectionTitle="File comment" filePath="src/App.tsx" startIndex="4" endIndex="6" rangeLabel="L5 to L7">',
    "Rename this",
    "```tsx",
    "const a = 1;",
    "```",
    "</review_comment>",
  ].join("\n");

  it("splits the text around its comments, in the order written, and copies the whole message", () => {
    const text = `Please look at my note.\n\n${diffBlock}\n\n${fileBlock}`;
    const presentation = deriveUserRowPresentation(text, []);
    expect(presentation.copyText).toBe(text);
    expect(presentation.reviewCommentSegments?.map((segment) => (segment.kind === "text" ? segment.text.trim() : segment.comment.id))).toEqual([
      "Please look at my note.",
      "review-comment:0:turn:t2:src/app.ts:2:3",
      "",
      "review-comment:1:file:src/App.tsx:src/App.tsx:4:6",
    ]);
  });

  it.each([
    ["plain words", "no block"],
    [diffBlock.replace('startIndex="2"', 'startIndex="-1"'), "an invalid block, which stays text"],
  ])("leaves %#, %s, to the plain forms", (text) => expect(deriveUserRowPresentation(text, []).reviewCommentSegments).toBeNull());

  const commentOf = (block: string) => parseReviewCommentMessageSegments(block).flatMap((segment) => (segment.kind === "comment" ? [segment.comment] : []))[0]!;

  it("shows a diff comment with its path in the workspace, its place, and its lines as a one-file patch", () => {
    expect(reviewCommentCardContent(commentOf(diffBlock), "/home/u/app")).toEqual({
      path: "app/src/app.ts",
      label: "Turn 2 · +2 to +3",
      text: "Why both?",
      snippetMarkdown: null,
      patch: "diff --git a/src/app.ts b/src/app.ts\n--- a/src/app.ts\n+++ b/src/app.ts\n@@ -0,0 +2,2 @@\n+const answer = 42;\n+const extra = true;",
      patchCacheScope: "review-comment:review-comment:0:turn:t2:src/app.ts:2:3",
    });
  });

  it("shows a file comment's lines as a fenced block in their language, without a patch", () => {
    const content = reviewCommentCardContent(commentOf(fileBlock), undefined);
    expect(content).toMatchObject({ path: "src/App.tsx", label: "File comment · L5 to L7", snippetMarkdown: "```tsx\nconst a = 1;\n```", patch: null });
    expect(reviewCommentCardContent({ ...commentOf(fileBlock), diff: "  \n" }, undefined).snippetMarkdown).toBeNull();
  });
});

describe("preview picks in a sent message", () => {
  const sent = [
    "fix the button",
    "",
    "<element_context>",
    "- <button>:",
    "  url: http://localhost:5173/",
    "</element_context>",
    "",
    "<preview_annotation>",
    "Preview annotation:",
    "Id: a1",
    "Page: Shop",
    "Comment: bigger",
    "</preview_annotation>",
  ].join("\n");

  it("shows the plain prompt with the annotation and the picked element read back", () => {
    const presentation = deriveUserRowPresentation(sent, []);
    expect(presentation.text).toBe("fix the button");
    expect(presentation.copyText).toBe(sent);
    expect(presentation.previewAnnotations.map((annotation) => [annotation.id, annotation.comment])).toEqual([["a1", "bigger"]]);
    expect(presentation.elementContexts).toEqual([{ header: "<button>", body: "url: http://localhost:5173/" }]);
  });

  it("a block followed by more text stays in the text", () => {
    const presentation = deriveUserRowPresentation(`${sent}\nthanks`, []);
    expect(presentation.text).toBe(`${sent}\nthanks`);
    expect(presentation.previewAnnotations).toEqual([]);
  });
});
