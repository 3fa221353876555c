import { describe, expect, it, test } from "vitest";
import {
  buildFileCommentAnnotations,
  clampFileLine,
  fileBreadcrumbs,
  fileContentRevision,
  followEditedLines,
  markdownTaskMarkerOffsets,
  resolveCenteredFileLineScrollTop,
  resolveFileViewKind,
  setMarkdownTaskChecked,
  truncatedFileNote,
} from "./filePreview.logic.ts";

describe("file preview rules", () => {
  test("a 3 MB file's note names its size with separators", () => {
    expect(truncatedFileNote(3 * 1024 * 1024)).toBe("Preview limited to the first 1 MB of a 3,145,728 byte file.");
  });

  test.each([
    { name: "beyond the last line", line: 10, expected: 3 },
    { name: "line 0", line: 0, expected: 1 },
    { name: "negative", line: -4, expected: 1 },
    { name: "fraction", line: 2.9, expected: 2 },
  ])("reveal $name in a 3-line file highlights line $expected", ({ line, expected }) => {
    expect(clampFileLine("a\r\nb\rc", line)).toBe(expected);
  });

  test.each([
    { name: "image", path: "img/logo.PNG", truncated: false, rendered: true, reveal: false, expected: "image" },
    { name: "markdown rendered", path: "README.md", truncated: false, rendered: true, reveal: false, expected: "markdown" },
    { name: "markdown with a pending reveal shows its source", path: "notes.MDX", truncated: false, rendered: true, reveal: true, expected: "editable" },
    { name: "markdown as source", path: "README.md", truncated: false, rendered: false, reveal: false, expected: "editable" },
    { name: "truncated markdown still renders", path: "big.md", truncated: true, rendered: true, reveal: false, expected: "markdown" },
    { name: "truncated code is read-only", path: "big.log", truncated: true, rendered: true, reveal: false, expected: "truncated" },
  ] as const)("$name", ({ path, truncated, rendered, reveal, expected }) => {
    expect(resolveFileViewKind({ path, truncated, renderMarkdownPreferred: rendered, revealPending: reveal })).toBe(expected);
  });

  test("task boxes: [X] clears to [ ], [ ] ticks to [x], anything else is refused", () => {
    const source = "# Todo\n- [X] done\n- [ ] open\n```\n- [ ] in a fence\n```\n* [x] star";
    const offsets = markdownTaskMarkerOffsets(source);
    expect(offsets.map((offset) => source.slice(offset, offset + 3))).toEqual(["[X]", "[ ]", "[x]"]);
    expect(setMarkdownTaskChecked(source, offsets[0]!, false)).toBe(source.replace("[X]", "[ ]"));
    expect(setMarkdownTaskChecked(source, offsets[1]!, true)).toBe(source.replace("- [ ] open", "- [x] open"));
    expect(setMarkdownTaskChecked(source, 0, true)).toBeNull();
  });

  test("centring a line stays within the scrollable range", () => {
    expect(resolveCenteredFileLineScrollTop({ lineTop: 1000, lineHeight: 20, viewportHeight: 400, scrollHeight: 5000 })).toBe(810);
    expect(resolveCenteredFileLineScrollTop({ lineTop: 40, lineHeight: 20, viewportHeight: 400, scrollHeight: 5000 })).toBe(0);
    expect(resolveCenteredFileLineScrollTop({ lineTop: 4990, lineHeight: 20, viewportHeight: 400, scrollHeight: 5000 })).toBe(4600);
  });

  test("breadcrumbs and revisions", () => {
    expect(fileBreadcrumbs("app", "src/lib/x.ts").map((crumb) => [crumb.label, crumb.path])).toEqual([
      ["app", ""],
      ["src", "src/"],
      ["lib", "src/lib/"],
      ["x.ts", "src/lib/x.ts"],
    ]);
    expect(fileContentRevision("")).toBe("0:" + (0x811c9dc5).toString(36));
    expect(fileContentRevision("abc")).not.toBe(fileContentRevision("abd"));
  });
});

describe("followEditedLines", () => {
  const base = "a\nb\nc\nd\ne\n";
  it.each([
    ["a line added above moves the range down", "new\na\nb\nc\nd\ne\n", { start: 3, end: 4 }, { start: 4, end: 5 }],
    ["two lines removed above move it up", "c\nd\ne\n", { start: 3, end: 4 }, { start: 1, end: 2 }],
    ["an edit below leaves it", "a\nb\nc\nd\nE\n", { start: 3, end: 4 }, { start: 3, end: 4 }],
    ["typing inside a commented line leaves it", "a\nb\nc // note\nd\ne\n", { start: 3, end: 4 }, { start: 3, end: 4 }],
    ["a line added inside the range: it follows its end line down and keeps its length", "a\nb\nc\nX\nd\ne\n", { start: 3, end: 4 }, { start: 4, end: 5 }],
    ["the commented lines deleted: it ends at the line after, not before line 1", "a\nb\ne\n", { start: 3, end: 4 }, { start: 2, end: 3 }],
    ["everything deleted: it sits on line 1", "", { start: 3, end: 4 }, { start: 1, end: 1 }],
    ["CRLF files count lines the same way", "new\r\na\r\nb\r\nc\r\nd\r\ne\r\n", { start: 2, end: 2 }, { start: 3, end: 3 }],
  ])("%s", (_name, after, range, expected) => {
    const before = after.includes("\r\n") ? base.replace(/\n/g, "\r\n") : base;
    expect(followEditedLines(before, after, range)).toEqual(expected);
  });
});

describe("file comment widgets", () => {
  const comment = (id: string, start: number, end: number, path = "src/a.ts", sectionId = `file:${path}`) => ({
    id,
    sectionId,
    filePath: path,
    startIndex: start - 1,
    endIndex: end - 1,
    rangeLabel: start === end ? `L${start}` : `L${start} to L${end}`,
    text: `note ${id}`,
  });

  test.each([
    { name: "none", comments: [], draft: null, expected: [] },
    {
      name: "a comment sits under its last line; other files and diff comments stay out",
      comments: [comment("c1", 5, 7), comment("c2", 2, 2, "src/b.ts"), comment("c3", 3, 3, "src/a.ts", "turn:t1")],
      draft: null,
      expected: [{ lineNumber: 7, metadata: [{ id: "c1", kind: "comment", range: { start: 5, end: 7 }, rangeLabel: "L5 to L7", text: "note c1" }] }],
    },
    {
      name: "two on one line keep their order, the draft comes after them",
      comments: [comment("c1", 4, 4), comment("c2", 1, 4)],
      draft: { id: "d", start: 4, end: 2 },
      expected: [
        {
          lineNumber: 4,
          metadata: [
            { id: "c1", kind: "comment", range: { start: 4, end: 4 }, rangeLabel: "L4", text: "note c1" },
            { id: "c2", kind: "comment", range: { start: 1, end: 4 }, rangeLabel: "L1 to L4", text: "note c2" },
            { id: "d", kind: "draft", range: { start: 2, end: 4 }, rangeLabel: "L2 to L4", text: "" },
          ],
        },
      ],
    },
  ])("$name", ({ comments, draft, expected }) => {
    expect(buildFileCommentAnnotations("src/a.ts", comments, draft)).toEqual(expected);
  });
});
