import { describe, expect, it } from "vitest";
import { vtLineBounds, vtSelectionText, vtWordBounds } from "./vtSelection.logic.ts";
import { blankVtCell } from "./vtCells.ts";
import type { VtCell, VtRow } from "./vtTypes.ts";

const black = { r: 0, g: 0, b: 0 };
const cell = (text: string, wide: VtCell["wide"] = 0): VtCell => ({ ...blankVtCell(black, black), text, wide });

/** Rows from strings; "·" is an empty cell, "~" is a wide character's spacer tail, "+" at the end means the row soft-wraps. */
const grid = (...lines: string[]) => {
  const rows: VtRow[] = lines.map((line, y) => {
    const wraps = line.endsWith("+");
    const chars = [...(wraps ? line.slice(0, -1) : line)];
    return {
      cells: chars.map((ch) => (ch === "~" ? cell("", 2) : cell(ch === "·" ? "" : ch, /\p{Script=Han}/u.test(ch) ? 1 : 0))),
      text: "",
      wrapsToNext: wraps,
      isWrapContinuation: y > 0 && lines[y - 1]!.endsWith("+"),
    };
  });
  return (y: number) => rows[y] ?? null;
};

describe("terminal selection bounds and text", () => {
  it.each<[string, string[], { x: number; y: number }, string | null]>([
    ["a word between blanks", ["ls src/main.ts···"], { x: 5, y: 0 }, "3,0-13,0"],
    ["stops at a boundary character", ["(foo)bar"], { x: 2, y: 0 }, "1,0-3,0"],
    ["continues across a soft wrap", ["echo abc+", "def ok"], { x: 6, y: 0 }, "5,0-2,1"],
    ["a wide character with its spacer", ["a 漢~字~ b"], { x: 3, y: 0 }, "2,0-5,0"],
    ["nothing on a blank", ["a  b"], { x: 1, y: 0 }, null],
  ])("word: %s", (_, lines, point, expected) => {
    const bounds = vtWordBounds(grid(...lines), point);
    expect(bounds ? `${bounds.start.x},${bounds.start.y}-${bounds.end.x},${bounds.end.y}` : null).toBe(expected);
  });

  it("takes a whole soft-wrapped line from any of its rows", () => {
    const rows = grid("one", "abcd+", "efgh+", "ij··", "two");
    expect(vtLineBounds(rows, 2)).toEqual({ start: { x: 0, y: 1 }, end: { x: 3, y: 3 } });
    expect(vtLineBounds(rows, 9)).toBeNull();
  });

  it("joins soft-wrapped rows, skips spacers and trims trailing blanks", () => {
    const rows = grid("abcd+", "ef····", "漢~x···", "······");
    expect(vtSelectionText(rows, { x: 2, y: 0 }, { x: 5, y: 3 })).toBe("cdef\n漢x");
  });
});
