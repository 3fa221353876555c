import { describe, expect, test } from "vitest";
import type { ProjectContentMatch } from "@kavri/contracts";
import {
  contentSearchCountText,
  contentSearchEmptyText,
  contentSearchStatus,
  groupVisibleMatches,
  moveContentSelection,
  normalizeSearchLineRanges,
  searchLineTokenStyle,
  splitSearchLineToken,
  windowForSelection,
} from "./projectContentSearch.logic.ts";

const match = (path: string, lineNumber: number): ProjectContentMatch =>
  ({ path, lineNumber, lineContent: `line ${lineNumber}`, matchRanges: [{ start: 0, end: 4 }] }) as ProjectContentMatch;

describe("match ranges of a line", () => {
  test.each([
    ["overlapping ranges merge", [{ start: 2, end: 6 }, { start: 4, end: 9 }], 20, [{ start: 2, end: 9 }]],
    ["touching ranges merge", [{ start: 5, end: 8 }, { start: 0, end: 5 }], 20, [{ start: 0, end: 8 }]],
    ["a range inside another vanishes into it", [{ start: 1, end: 10 }, { start: 3, end: 4 }], 20, [{ start: 1, end: 10 }]],
    ["apart ranges stay apart, sorted", [{ start: 9, end: 11 }, { start: 1, end: 3 }], 20, [{ start: 1, end: 3 }, { start: 9, end: 11 }]],
    ["a range past the end is cut at the line's end", [{ start: 7, end: 40 }], 10, [{ start: 7, end: 10 }]],
    ["a range wholly past the end is dropped", [{ start: 12, end: 14 }], 10, []],
    ["an empty range is ignored", [{ start: 4, end: 4 }, { start: 6, end: 5 }], 10, []],
  ])("%s", (_name, ranges, length, expected) => {
    expect(normalizeSearchLineRanges(ranges, length)).toEqual(expected);
  });

  test("a match inside a coloured token keeps the colour; a match across two tokens is marked in both", () => {
    const line = "const total = 1;";
    const ranges = normalizeSearchLineRanges([{ start: 4, end: 9 }], line.length);
    const keyword = { content: "const", color: "#f00" };
    const space = { content: " " };
    const name = { content: "total", color: "#0a0", fontStyle: 2 };
    expect(splitSearchLineToken(keyword, 0, ranges)).toEqual([
      { text: "cons", matched: false },
      { text: "t", matched: true },
    ]);
    expect(splitSearchLineToken(space, 5, ranges)).toEqual([{ text: " ", matched: true }]);
    expect(splitSearchLineToken(name, 6, ranges)).toEqual([
      { text: "tot", matched: true },
      { text: "al", matched: false },
    ]);
    expect(searchLineTokenStyle(name)).toEqual({ color: "#0a0", "font-weight": "700" });
  });

  test("the plain line with several marks cuts into alternating segments that rebuild the line", () => {
    const line = "foo bar foo baz foo";
    const ranges = normalizeSearchLineRanges([{ start: 16, end: 19 }, { start: 0, end: 3 }, { start: 8, end: 11 }], line.length);
    const segments = splitSearchLineToken({ content: line }, 0, ranges);
    expect(segments.map((segment) => segment.text).join("")).toBe(line);
    expect(segments.filter((segment) => segment.matched).map((segment) => segment.text)).toEqual(["foo", "foo", "foo"]);
    expect(segments.at(-1)).toEqual({ text: "foo", matched: true });
  });

  test.each([
    [0, {}],
    [1, { "font-style": "italic" }],
    [5, { "font-style": "italic", "text-decoration": "underline" }],
    [6, { "font-weight": "700", "text-decoration": "underline" }],
  ])("font style bits %i", (bits, expected) => {
    expect(searchLineTokenStyle({ content: "x", fontStyle: bits })).toEqual(expected);
  });
});

describe("status line", () => {
  test("500 matches of a cut answer read 500+ with the file count, in the locale's digit grouping", () => {
    expect(contentSearchCountText({ matchCount: 500, fileCount: 37, truncated: true, locale: "en-US" })).toBe("500+ results in 37 files");
    expect(contentSearchCountText({ matchCount: 1234, fileCount: 1, truncated: false, locale: "en-US" })).toBe("1,234 results in 1 files");
    expect(contentSearchCountText({ matchCount: 1234, fileCount: 2, truncated: false, locale: "de-DE" })).toBe("1.234 results in 2 files");
  });

  const base = { hasQuery: true, isPending: false, error: null, isRegexInvalid: false, matches: [match("a.ts", 1), match("b.ts", 2), match("a.ts", 3)], truncated: false, locale: "en-US" };
  test.each([
    ["no query, nothing going on", { hasQuery: false, matches: [] }, { kind: "hidden" }],
    ["pending wins over everything", { isPending: true, error: "boom", isRegexInvalid: true }, { kind: "searching" }],
    ["an error before an invalid expression", { error: "boom", isRegexInvalid: true }, { kind: "error", message: "boom" }],
    ["an invalid expression before the count", { isRegexInvalid: true }, { kind: "invalid-regex" }],
    ["the count of matches and distinct files", {}, { kind: "count", text: "3 results in 2 files" }],
  ])("%s", (_name, overrides, expected) => {
    expect(contentSearchStatus({ ...base, ...overrides })).toEqual(expected);
  });

  test.each([
    [{ hasQuery: false, isPending: false, error: null }, "Type to search across your project."],
    [{ hasQuery: true, isPending: true, error: null }, "Type to search across your project."],
    [{ hasQuery: true, isPending: false, error: "boom" }, "Type to search across your project."],
    [{ hasQuery: true, isPending: false, error: null }, "No results found."],
  ])("the empty body for %o", (input, expected) => {
    expect(contentSearchEmptyText(input)).toBe(expected);
  });
});

describe("listing", () => {
  test("the drawn window groups by file in the order of each file's first match, keeping each match's index", () => {
    const matches = [match("src/b.ts", 1), match("a.md", 4), match("src/b.ts", 9), match("src/c.ts", 2)];
    const groups = groupVisibleMatches(matches, 3);
    expect(groups.map((group) => [group.fileName, group.directory, group.matches.map((entry) => entry.index)])).toEqual([
      ["b.ts", "src", [0, 2]],
      ["a.md", "", [1]],
    ]);
  });

  test.each([
    [0, 5, -1, 4],
    [4, 5, 1, 0],
    [2, 5, 1, 3],
    [0, 0, 1, null],
  ] as const)("from %i of %i by %i selects %s", (index, count, delta, expected) => {
    expect(moveContentSelection(index, count, delta)).toBe(expected);
  });

  test("a selection past the window grows it to the selection plus a window", () => {
    expect(windowForSelection(100, 99)).toBe(100);
    expect(windowForSelection(100, 100)).toBe(200);
    expect(windowForSelection(100, 499)).toBe(599);
  });
});
