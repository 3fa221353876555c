import { describe, expect, it } from "vitest";
import { visualLineCount, type CodeWrapMetrics } from "./diffWrap.logic.ts";

// A 10-cell column of 8 px cells (with the half cell the view leaves to spare); glyphs drawn from fallback fonts at
// widths of their own.
const GLYPHS: Record<string, number> = { "中": 13, "😀": 15, "e\u0301": 8, "👍🏽": 15 };
const measured: string[] = [];
const metrics: CodeWrapMetrics = {
  cell: 8,
  width: 84,
  glyph: (grapheme) => {
    measured.push(grapheme);
    return GLYPHS[grapheme] ?? 8;
  },
};

describe("visualLineCount", () => {
  it.each([
    ["an empty line", "", 1],
    ["a line that fills the column exactly", "x".repeat(10), 1],
    ["one character more", "x".repeat(11), 2],
    ["a 3,000-character line", "x".repeat(3000), 300],
    ["spaces, which wrap like other characters", " ".repeat(25), 3],
    // 6 × 13 = 78 fits, the seventh starts a line
    ["wide characters at their drawn width", "中".repeat(7), 2],
    // eight cells are 64 px, an emoji fits after them (79), the next does not
    ["emoji at their drawn width", `${"x".repeat(8)}😀😀`, 2],
    // a combining mark takes no room of its own: ten accented letters fill one line
    ["characters with combining marks", "e\u0301".repeat(10), 1],
    ["an emoji with its skin tone kept whole", "👍🏽".repeat(5), 1],
    // each letter and its tab end on the next stop, two cells on: five pairs take 80 px
    ["tabs to the next stop", "a\t".repeat(5), 1],
    ["a tab past the edge starting the next line", `${"x".repeat(9)}\tb`, 2],
  ])("%s", (_name, text, lines) => {
    expect(visualLineCount(text, metrics)).toBe(lines);
  });

  it("asks for the width of characters other than printable ASCII only", () => {
    measured.length = 0;
    visualLineCount("ab\tc中😀e\u0301", metrics);
    expect(measured).toEqual(["中", "😀", "e\u0301"]);
  });
});
