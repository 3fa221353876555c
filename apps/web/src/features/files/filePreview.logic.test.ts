import { describe, expect, test } from "vitest";
import {
  clampFileLine,
  fileBreadcrumbs,
  fileContentRevision,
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
