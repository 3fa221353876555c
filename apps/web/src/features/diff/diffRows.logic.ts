// The diff body as one flat list of rows of known heights: each file's header, then its hunks with a separator
// counting the unchanged lines hidden before each one, and its lines with their numbers, each a whole number of 20 px
// visual lines (one unless wrapped). Stacked, a row is one line (context, removed, added); split, a row holds the old
// side's line beside the new side's: context on both, a change's removed lines beside its added ones in order. Offsets are kept as one prefix sum so the
// row at a scroll position is a binary search, whatever the diff's size.
import type { FileDiffMetadata } from "@pierre/diffs";
import { visualLineCount, type CodeWrapMetrics } from "./diffWrap.logic.ts";

/** A header row holds its 32 px bar with 6 px above and below; a file's lines end with 8 px of space; a line row is
 * one 20 px line per visual line. */
export const DIFF_ROW_HEIGHT = { header: 44, separator: 24, line: 20, gap: 8 } as const;
/** The bar of the header that stays on top while its file scrolls under it. */
export const STICKY_HEADER_HEIGHT = 32;
const HEADER_INSET = (DIFF_ROW_HEIGHT.header - STICKY_HEADER_HEIGHT) / 2;

export type DiffLineKind = "context" | "addition" | "deletion";

export type DiffRow =
  | { readonly kind: "header"; readonly file: number }
  /** Widgets under a line (review comments), as tall as they were last measured. */
  | { readonly kind: "annotation"; readonly file: number; readonly key: string; readonly height: number }
  | { readonly kind: "separator"; readonly file: number; readonly hidden: number }
  | { readonly kind: "gap"; readonly file: number }
  | {
      readonly kind: "line";
      readonly file: number;
      readonly line: DiffLineKind;
      /** Index into the file's addition lines (context and added) or deletion lines (removed). */
      readonly index: number;
      readonly oldNumber: number | null;
      readonly newNumber: number | null;
      /** The visual lines the code takes. */
      readonly lines: number;
    }
  | {
      readonly kind: "split";
      readonly file: number;
      /** The old side's line (context or removed), none where the change only adds. */
      readonly left: SplitCell | null;
      /** The new side's line (context or added), none where the change only removes. */
      readonly right: SplitCell | null;
      /** The visual lines of the taller side. */
      readonly lines: number;
    };

/** One side of a split row: an index into the file's deletion lines (left) or addition lines (right). */
export interface SplitCell {
  readonly line: DiffLineKind;
  readonly index: number;
  readonly number: number;
}

export type LineRow = Extract<DiffRow, { kind: "line" | "split" }>;

export interface DiffRowLayout {
  readonly rows: ReadonlyArray<DiffRow>;
  /** offsets[i] is row i's top; offsets[rows.length] is the whole height. */
  readonly offsets: Float64Array;
  /** Each file's header row. */
  readonly headerRows: ReadonlyArray<number>;
  /** The longest line's length in characters, for the body's width. */
  readonly longestLine: number;
  /** The digits of the largest line number, for the gutter's width. */
  readonly numberDigits: number;
}

const rowHeight = (row: DiffRow) => (row.kind === "annotation" ? row.height : row.kind === "line" || row.kind === "split" ? row.lines * DIFF_ROW_HEIGHT.line : DIFF_ROW_HEIGHT[row.kind]);

export type DiffSide = "additions" | "deletions";

/** Where a line row sits for a selection or an annotation: a removed line by its old number, others by the new. */
export const linePoint = (row: Extract<DiffRow, { kind: "line" }>): { readonly line: number; readonly side: DiffSide } =>
  row.line === "deletion" ? { line: row.oldNumber!, side: "deletions" } : { line: row.newNumber!, side: "additions" };

/**
 * Where a split row's side sits for a selection or an annotation: the old side by its old number, the new by its new
 * one; a side the row lacks answers the other.
 */
export const splitPoint = (row: Extract<DiffRow, { kind: "split" }>, side: DiffSide): { readonly line: number; readonly side: DiffSide } => {
  const onLeft = side === "deletions" ? row.left !== null : row.right === null;
  return onLeft ? { line: row.left!.number, side: "deletions" } : { line: row.right!.number, side: "additions" };
};

/** A line or split row's point on a side (a stacked line has one). */
export const rowPoint = (row: LineRow, side: DiffSide): { readonly line: number; readonly side: DiffSide } => (row.kind === "line" ? linePoint(row) : splitPoint(row, side));

export interface DiffRowAnnotations {
  /** The key of the widgets under a file's line, if it has any. */
  readonly at: (file: number, side: DiffSide, line: number) => string | undefined;
  readonly height: (key: string) => number;
}

/** A code line's text without its line break. */
export const stripLineBreak = (text: string | undefined): string => text?.replace(/\r?\n$/, "") ?? "";

/** A line row's code. */
export const lineRowText = (files: ReadonlyArray<FileDiffMetadata>, row: Extract<DiffRow, { kind: "line" }>): string => {
  const file = files[row.file]!;
  return stripLineBreak(row.line === "deletion" ? file.deletionLines[row.index] : file.additionLines[row.index]);
};

/** A split row's code on one side ("" for a side it lacks). */
export const splitCellText = (files: ReadonlyArray<FileDiffMetadata>, row: Extract<DiffRow, { kind: "split" }>, side: DiffSide): string => {
  const file = files[row.file]!;
  const cell = side === "deletions" ? row.left : row.right;
  return cell ? stripLineBreak(side === "deletions" ? file.deletionLines[cell.index] : file.additionLines[cell.index]) : "";
};

/**
 * Rows of the files in order, stacked or split; a collapsed file shows only its header. Given `wrapIn`, the code wraps
 * in the column it answers for the gutter of the layout's number digits (split: each side's column).
 */
export const buildDiffRows = (
  files: ReadonlyArray<FileDiffMetadata>,
  isCollapsed: (file: FileDiffMetadata) => boolean,
  annotations?: DiffRowAnnotations,
  wrapIn?: (numberDigits: number) => CodeWrapMetrics | null,
  split = false,
): DiffRowLayout => {
  const rows: DiffRow[] = [];
  const pushSplit = (file: number, left: SplitCell | null, right: SplitCell | null) => {
    const fileDiff = files[file]!;
    for (const text of [left && fileDiff.deletionLines[left.index], right && fileDiff.additionLines[right.index]]) {
      const length = stripLineBreak(text ?? "").length;
      if (length > longestLine) longestLine = length;
    }
    rows.push({ kind: "split", file, left, right, lines: 1 });
    largestNumber = Math.max(largestNumber, left?.number ?? 0, right?.number ?? 0);
    if (!annotations) return;
    // the widgets of the old side's line, then the new side's
    if (left) {
      const key = annotations.at(file, "deletions", left.number);
      if (key !== undefined) rows.push({ kind: "annotation", file, key, height: annotations.height(key) });
    }
    if (right) {
      const key = annotations.at(file, "additions", right.number);
      if (key !== undefined) rows.push({ kind: "annotation", file, key, height: annotations.height(key) });
    }
  };
  const push = (line: Omit<Extract<DiffRow, { kind: "line" }>, "kind" | "lines">, text: string | undefined) => {
    if (text !== undefined && text.length > longestLine) longestLine = text.length;
    const row = { kind: "line" as const, ...line, lines: 1 };
    rows.push(row);
    largestNumber = Math.max(largestNumber, row.oldNumber ?? 0, row.newNumber ?? 0);
    if (!annotations) return;
    const point = linePoint(row);
    const key = annotations.at(row.file, point.side, point.line);
    if (key !== undefined) rows.push({ kind: "annotation", file: row.file, key, height: annotations.height(key) });
  };
  const headerRows: number[] = [];
  let longestLine = 0;
  let largestNumber = 0;
  files.forEach((fileDiff, file) => {
    headerRows.push(rows.length);
    rows.push({ kind: "header", file });
    if (isCollapsed(fileDiff)) return;
    const before = rows.length;
    for (const hunk of fileDiff.hunks) {
      if (hunk.collapsedBefore > 0) rows.push({ kind: "separator", file, hidden: hunk.collapsedBefore });
      let oldNumber = hunk.deletionStart;
      let newNumber = hunk.additionStart;
      for (const block of hunk.hunkContent) {
        if (split) {
          if (block.type === "context") {
            for (let i = 0; i < block.lines; i += 1) pushSplit(file, { line: "context", index: block.deletionLineIndex + i, number: oldNumber++ }, { line: "context", index: block.additionLineIndex + i, number: newNumber++ });
            continue;
          }
          for (let i = 0; i < Math.max(block.deletions, block.additions); i += 1) {
            const left = i < block.deletions ? { line: "deletion" as const, index: block.deletionLineIndex + i, number: oldNumber++ } : null;
            const right = i < block.additions ? { line: "addition" as const, index: block.additionLineIndex + i, number: newNumber++ } : null;
            pushSplit(file, left, right);
          }
          continue;
        }
        if (block.type === "context") {
          for (let i = 0; i < block.lines; i += 1) {
            const index = block.additionLineIndex + i;
            push({ file, line: "context", index, oldNumber: oldNumber++, newNumber: newNumber++ }, fileDiff.additionLines[index]);
          }
          continue;
        }
        for (let i = 0; i < block.deletions; i += 1) {
          const index = block.deletionLineIndex + i;
          push({ file, line: "deletion", index, oldNumber: oldNumber++, newNumber: null }, fileDiff.deletionLines[index]);
        }
        for (let i = 0; i < block.additions; i += 1) {
          const index = block.additionLineIndex + i;
          push({ file, line: "addition", index, oldNumber: null, newNumber: newNumber++ }, fileDiff.additionLines[index]);
        }
      }
    }
    if (rows.length > before) rows.push({ kind: "gap", file });
  });
  const numberDigits = String(largestNumber).length;
  const wrap = wrapIn?.(numberDigits);
  if (wrap)
    for (const row of rows) {
      if (row.kind === "line") (row as { lines: number }).lines = visualLineCount(lineRowText(files, row), wrap);
      else if (row.kind === "split") (row as { lines: number }).lines = Math.max(visualLineCount(splitCellText(files, row, "deletions"), wrap), visualLineCount(splitCellText(files, row, "additions"), wrap));
    }
  const offsets = new Float64Array(rows.length + 1);
  for (let i = 0; i < rows.length; i += 1) offsets[i + 1] = offsets[i]! + rowHeight(rows[i]!);
  return { rows, offsets, headerRows, longestLine, numberDigits };
};

/** The row under a vertical position (the last row for a position past the end, 0 for an empty layout). */
export const rowAtOffset = (offsets: Float64Array, offset: number): number => {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid]! <= offset) low = mid;
    else high = mid - 1;
  }
  return low;
};

/**
 * The file whose header bar sticks at the top for a scroll position, and how far the next header pushes it up; none
 * while the current file's own header bar is still in view.
 */
export const stickyHeaderAt = (layout: DiffRowLayout, scrollTop: number): { readonly file: number; readonly shift: number } | null => {
  if (layout.headerRows.length === 0) return null;
  const row = rowAtOffset(layout.offsets, scrollTop);
  const file = layout.rows[row]!.file;
  if (scrollTop <= layout.offsets[layout.headerRows[file]!]! + HEADER_INSET) return null;
  const next = layout.headerRows[file + 1];
  const nextTop = next === undefined ? Number.POSITIVE_INFINITY : layout.offsets[next]! + HEADER_INSET;
  return { file, shift: Math.min(0, nextTop - scrollTop - STICKY_HEADER_HEIGHT) };
};

/** Picked lines as rows of the layout: `from` is where the pick started, `to` where it ends now (above or below). */
export interface RowSelection {
  from: number;
  to: number;
}

/**
 * The lines picked by a shift-press on `row` while `current` is picked: the press extends from the picked end on its
 * far side, so the range grows or shrinks towards the pressed line.
 */
export const extendRowSelection = (current: RowSelection, row: number): RowSelection => {
  const fromStart = current.from <= current.to ? row >= current.from : row <= current.to;
  return { from: fromStart ? current.from : current.to, to: row };
};
