import type { VtPoint, VtRow } from "./vtTypes.ts";
import { VT_CELL_WIDE } from "./vtTypes.ts";

/** Characters that end a word for double-click selection, besides whitespace. */
export const VT_WORD_BOUNDARIES = " \t'\"│`|:;,()[]{}<>$";

/** Puts two points in reading order. */
export const orderVtPoints = (a: VtPoint, b: VtPoint): [VtPoint, VtPoint] =>
  a.y < b.y || (a.y === b.y && a.x <= b.x) ? [a, b] : [b, a];

/** Whether a cell lies in the stream selection between two ordered points. */
export const isVtCellSelected = (start: VtPoint, end: VtPoint, x: number, y: number): boolean => {
  if (y < start.y || y > end.y) return false;
  if (y === start.y && x < start.x) return false;
  if (y === end.y && x > end.x) return false;
  return true;
};

const cellText = (row: VtRow, x: number): string => row.cells[x]?.text ?? "";

const isBoundary = (text: string): boolean => text === "" || /^\s$/u.test(text) || VT_WORD_BOUNDARIES.includes(text);

/**
 * The columns of the word under a cell, or null on a blank or boundary cell. Rows are given as a function of their
 * buffer index so a word that soft-wraps continues across rows.
 */
export const vtWordBounds = (
  rowAt: (y: number) => VtRow | null,
  point: VtPoint,
): { start: VtPoint; end: VtPoint } | null => {
  const row = rowAt(point.y);
  if (!row) return null;
  // The right half of a wide character belongs to the character on its left.
  let x = point.x;
  if (row.cells[x]?.wide === VT_CELL_WIDE.spacerTail && x > 0) x -= 1;
  if (isBoundary(cellText(row, x))) return null;
  let start: VtPoint = { x, y: point.y };
  let end: VtPoint = { x, y: point.y };
  for (;;) {
    const current = rowAt(start.y);
    if (!current) break;
    let sx = start.x;
    while (sx > 0 && (current.cells[sx - 1]?.wide === VT_CELL_WIDE.spacerTail || !isBoundary(cellText(current, sx - 1)))) {
      sx -= 1;
    }
    start = { x: sx, y: start.y };
    const above = sx === 0 && current.isWrapContinuation ? rowAt(start.y - 1) : null;
    if (!above || above.cells.length === 0 || isBoundary(cellText(above, above.cells.length - 1))) break;
    start = { x: above.cells.length - 1, y: start.y - 1 };
  }
  for (;;) {
    const current = rowAt(end.y);
    if (!current) break;
    let ex = end.x;
    while (ex + 1 < current.cells.length) {
      const next = current.cells[ex + 1];
      if (next?.wide === VT_CELL_WIDE.spacerTail || !isBoundary(cellText(current, ex + 1))) ex += 1;
      else break;
    }
    end = { x: ex, y: end.y };
    const below = ex === current.cells.length - 1 && current.wrapsToNext ? rowAt(end.y + 1) : null;
    if (!below || isBoundary(cellText(below, 0))) break;
    end = { x: 0, y: end.y + 1 };
  }
  return { start, end };
};

/** The whole logical line under a row: back to its first soft-wrapped row, on to its last. */
export const vtLineBounds = (
  rowAt: (y: number) => VtRow | null,
  y: number,
): { start: VtPoint; end: VtPoint } | null => {
  const row = rowAt(y);
  if (!row) return null;
  let first = y;
  while (rowAt(first)?.isWrapContinuation && rowAt(first - 1)) first -= 1;
  let last = y;
  while (rowAt(last)?.wrapsToNext && rowAt(last + 1)) last += 1;
  const lastRow = rowAt(last);
  return { start: { x: 0, y: first }, end: { x: Math.max(0, (lastRow?.cells.length ?? 1) - 1), y: last } };
};

/**
 * The text between two ordered points: spacer cells skipped, soft-wrapped rows joined, trailing blanks of each line
 * trimmed, lines ended by newlines.
 */
export const vtSelectionText = (rowAt: (y: number) => VtRow | null, start: VtPoint, end: VtPoint): string => {
  const lines: string[] = [];
  let line = "";
  for (let y = start.y; y <= end.y; y += 1) {
    const row = rowAt(y);
    if (!row) continue;
    const from = y === start.y ? start.x : 0;
    const to = y === end.y ? Math.min(end.x, row.cells.length - 1) : row.cells.length - 1;
    for (let x = from; x <= to; x += 1) {
      const cell = row.cells[x];
      if (!cell || cell.wide === VT_CELL_WIDE.spacerTail || cell.wide === VT_CELL_WIDE.spacerHead) continue;
      line += cell.text === "" ? " " : cell.text;
    }
    if (!(row.wrapsToNext && y < end.y)) {
      lines.push(line.replace(/\s+$/u, ""));
      line = "";
    }
  }
  if (line !== "") lines.push(line.replace(/\s+$/u, ""));
  return lines.join("\n").replace(/\s+$/u, "");
};
