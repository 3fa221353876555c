import { describe, expect, it } from "vitest";
import { getRenderablePatch } from "../../lib/diffRendering.ts";
import { buildDiffRows, extendRowSelection, rowAtOffset, splitPoint, stickyHeaderAt } from "./diffRows.logic.ts";

const PATCH = [
  "diff --git a/src/a.ts b/src/a.ts",
  "--- a/src/a.ts",
  "+++ b/src/a.ts",
  "@@ -10,3 +10,3 @@",
  " keep",
  "-old",
  "+new",
  " tail",
  "diff --git a/src/b.ts b/src/b.ts",
  "--- a/src/b.ts",
  "+++ b/src/b.ts",
  "@@ -1,1 +1,2 @@",
  " first",
  "+added line",
].join("\n");

const files = () => {
  const parsed = getRenderablePatch(PATCH, "test");
  if (parsed?.kind !== "files") throw new Error("patch did not parse");
  return parsed.files;
};

describe("buildDiffRows", () => {
  it("lays out headers, the separator for hidden lines, and numbered lines per file", () => {
    const layout = buildDiffRows(files(), () => false);
    const summary = layout.rows.map((row) =>
      row.kind === "line" ? `${row.line}:${row.oldNumber ?? "-"}/${row.newNumber ?? "-"}` : row.kind === "separator" ? `sep:${row.hidden}` : row.kind === "gap" ? "gap" : `header:${row.file}`,
    );
    expect(summary).toEqual(["header:0", "sep:9", "context:10/10", "deletion:11/-", "addition:-/11", "context:12/12", "gap", "header:1", "context:1/1", "addition:-/2", "gap"]);
    expect(layout.headerRows).toEqual([0, 7]);
    expect(Array.from(layout.offsets.slice(0, 4))).toEqual([0, 44, 68, 88]);
    expect(layout.offsets[layout.rows.length]).toBe(44 * 2 + 24 + 20 * 6 + 8 * 2);
    expect(layout.longestLine).toBe("added line".length);
    expect(layout.numberDigits).toBe(2);
  });

  it("wrapped, makes each line as tall as its visual lines in the column given for the gutter's digits", () => {
    const digits: number[] = [];
    // a column of 4 cells: "added line" takes three lines, the others one
    const layout = buildDiffRows(files(), () => false, undefined, (numberDigits) => {
      digits.push(numberDigits);
      return { cell: 8, width: 36, glyph: () => 8 };
    });
    expect(digits).toEqual([2]);
    const lines = layout.rows.flatMap((row) => (row.kind === "line" ? [row.lines] : []));
    expect(lines).toEqual([1, 1, 1, 1, 2, 3]);
    expect(layout.offsets[layout.rows.length]).toBe(44 * 2 + 24 + 20 * 9 + 8 * 2);
    // the row under a position inside a wrapped line is that line
    const added = layout.rows.length - 2;
    expect(rowAtOffset(layout.offsets, layout.offsets[added]! + 45)).toBe(added);
  });

  it("split, puts the old side beside the new: context on both, a change's removed lines beside its added ones", () => {
    const uneven = getRenderablePatch(["diff --git a/c.ts b/c.ts", "--- a/c.ts", "+++ b/c.ts", "@@ -1,4 +1,4 @@", " same", "-gone one", "-gone two", "+come", " end", "+tail"].join("\n"), "test");
    if (uneven?.kind !== "files") throw new Error("patch did not parse");
    const cell = (side: { line: string; number: number } | null) => (side ? `${side.line[0]}${side.number}` : "-");
    const summary = (layout: ReturnType<typeof buildDiffRows>) =>
      layout.rows.map((row) => (row.kind === "split" ? `${cell(row.left)}|${cell(row.right)}:${row.lines}` : row.kind === "annotation" ? `note:${row.key}` : row.kind));
    expect(summary(buildDiffRows(files(), () => false, undefined, undefined, true))).toEqual(["header", "separator", "c10|c10:1", "d11|a11:1", "c12|c12:1", "gap", "header", "c1|c1:1", "-|a2:1", "gap"]);
    // two removed beside one added, then an addition after the context; each side's widgets under the row
    const notes = { at: (_file: number, side: string, line: number) => (line === 2 ? `${side}:2` : undefined), height: () => 30 };
    const layout = buildDiffRows(uneven.files, () => false, notes, () => ({ cell: 8, width: 36, glyph: () => 8 }), true);
    // a row is as tall as its taller side: "gone one" wraps to two lines of 4 cells, "come" takes one
    expect(summary(layout)).toEqual(["header", "c1|c1:1", "d2|a2:2", "note:deletions:2", "note:additions:2", "d3|-:2", "c4|c3:1", "-|a4:1", "gap"]);
    expect(layout.offsets[layout.rows.length]).toBe(44 + 20 * 7 + 30 * 2 + 8);
    expect(layout.longestLine).toBe("gone one".length);
  });

  it("shows only the header of a collapsed file", () => {
    const layout = buildDiffRows(files(), (file) => file.name.endsWith("a.ts"));
    expect(layout.rows.map((row) => row.kind)).toEqual(["header", "header", "line", "line", "gap"]);
  });

  it("answers an empty layout for no files", () => {
    const layout = buildDiffRows([], () => false);
    expect(layout.rows).toEqual([]);
    expect(rowAtOffset(layout.offsets, 100)).toBe(0);
    expect(stickyHeaderAt(layout, 0)).toBeNull();
  });
});

describe("rowAtOffset and stickyHeaderAt", () => {
  const layout = buildDiffRows(files(), () => false);
  it.each([
    [0, 0],
    [43, 0],
    [44, 1],
    [68, 2],
    [87.5, 2],
    [10_000, 10],
  ])("offset %d is in row %d", (offset, row) => expect(rowAtOffset(layout.offsets, offset)).toBe(row));

  it("keeps the current file's header bar on top once its own has scrolled away, until the next one pushes it up", () => {
    const second = layout.offsets[7]!;
    expect(stickyHeaderAt(layout, 0)).toBeNull();
    expect(stickyHeaderAt(layout, 6)).toBeNull();
    expect(stickyHeaderAt(layout, 7)).toEqual({ file: 0, shift: 0 });
    expect(stickyHeaderAt(layout, second - 40)).toEqual({ file: 0, shift: 0 });
    // the next bar starts 6 px into its row
    expect(stickyHeaderAt(layout, second - 12)).toEqual({ file: 0, shift: -14 });
    expect(stickyHeaderAt(layout, second)).toBeNull();
    expect(stickyHeaderAt(layout, second + 20)).toEqual({ file: 1, shift: 0 });
  });
});

describe("splitPoint", () => {
  const row = (left: boolean, right: boolean) => ({ kind: "split" as const, file: 0, left: left ? { line: "deletion" as const, index: 0, number: 7 } : null, right: right ? { line: "addition" as const, index: 0, number: 9 } : null, lines: 1 });
  it.each([
    [true, true, "deletions", { line: 7, side: "deletions" }],
    [true, true, "additions", { line: 9, side: "additions" }],
    // a side the row lacks answers the other
    [false, true, "deletions", { line: 9, side: "additions" }],
    [true, false, "additions", { line: 7, side: "deletions" }],
  ] as const)("left %s, right %s, on %s: %o", (left, right, side, expected) => expect(splitPoint(row(left, right), side)).toEqual(expected));
});

describe("extendRowSelection", () => {
  it.each([
    // picked from 3 down to 6
    [{ from: 3, to: 6 }, 8, { from: 3, to: 8 }],
    [{ from: 3, to: 6 }, 4, { from: 3, to: 4 }],
    [{ from: 3, to: 6 }, 1, { from: 6, to: 1 }],
    // picked from 6 up to 3
    [{ from: 6, to: 3 }, 1, { from: 6, to: 1 }],
    [{ from: 6, to: 3 }, 4, { from: 3, to: 4 }],
    [{ from: 6, to: 3 }, 8, { from: 3, to: 8 }],
    [{ from: 5, to: 5 }, 5, { from: 5, to: 5 }],
  ])("%o shift-pressed on %d gives %o", (current, row, expected) => expect(extendRowSelection(current, row)).toEqual(expected));
});
