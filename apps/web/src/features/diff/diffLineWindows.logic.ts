// A long new (or removed) file is highlighted a window of lines at a time instead of whole: the highlighter's time
// grows with the lines it is given, and one job of thousands of lines held a worker for seconds while the rows in
// view waited. The windows holding the rows in view go first, the rest after them, nearest first; each window is
// tokenised from some lines above it, so a comment or string opened just above starts in its right colours.
import type { FileDiffMetadata } from "@pierre/diffs";
import type { DiffSide } from "./diffRows.logic.ts";
import type { LineWindow } from "./diffTokenWorkers.ts";

/** Files with more lines than this on their one side are highlighted in windows. */
export const WINDOWED_MIN_LINES = 1000;
/** The lines of a window: a worker's job of well under a second. */
export const WINDOW_LINES = 200;
/** Lines tokenised above a window, for the grammar's state where it starts, and then dropped. */
export const WINDOW_CONTEXT_LINES = 100;

/**
 * The side of a file highlighted in windows: a long file with lines on one side only. A file with both sides (and
 * hunks, each highlighted on its own) is highlighted whole.
 */
export const windowedSide = (fileDiff: Pick<FileDiffMetadata, "deletionLines" | "additionLines">): DiffSide | null => {
  const deletions = fileDiff.deletionLines.length;
  const additions = fileDiff.additionLines.length;
  if (deletions === 0 && additions > WINDOWED_MIN_LINES) return "additions";
  if (additions === 0 && deletions > WINDOWED_MIN_LINES) return "deletions";
  return null;
};

export const windowCount = (lineCount: number): number => Math.ceil(lineCount / WINDOW_LINES);

/** The window holding a line. */
export const windowOf = (line: number): number => Math.floor(line / WINDOW_LINES);

/** A window's lines on a side of `lineCount` lines, and where its tokenising starts. */
export const lineWindow = (side: DiffSide, window: number, lineCount: number): LineWindow => {
  const from = window * WINDOW_LINES;
  return { side, from, to: Math.min(lineCount, from + WINDOW_LINES), tokenizeFrom: Math.max(0, from - WINDOW_CONTEXT_LINES) };
};

/**
 * The window to ask for next among `count`, none of `asked`: the nearest to the windows `near` (inclusive; below
 * them first, the way a view is read), or -1 when all are asked for.
 */
export const nextWindow = (count: number, asked: ReadonlySet<number>, near: readonly [number, number]): number => {
  const [low, high] = near;
  for (let distance = 0, reach = count + Math.abs(low) + Math.abs(high); distance <= reach; distance += 1) {
    const below = high + distance;
    if (below >= 0 && below < count && !asked.has(below)) return below;
    const above = low - distance;
    if (above >= 0 && above < count && !asked.has(above)) return above;
  }
  return -1;
};
