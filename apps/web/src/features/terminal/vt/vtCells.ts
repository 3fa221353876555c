import type { VtRuntime } from "./vtRuntime.ts";
import type { VtCell, VtCellWide, VtColor, VtRow } from "./vtTypes.ts";
import { VT_CELL_WIDE } from "./vtTypes.ts";

// The core's cell record: code point (u32), foreground and background (3 bytes each), style flags, width class,
// hyperlink flag (u16), grapheme length.
const CELL_BYTES = 16;
const FLAG = { bold: 1, italic: 2, underline: 4, strikethrough: 8, inverse: 16, invisible: 32, faint: 128 } as const;
const GRAPHEME_POINTS = 1024;
const STRING_SLICE = 4096;

export interface VtCellReadContext {
  readonly runtime: VtRuntime;
  readonly terminal: number;
  /** The theme's colour for each colour the core reports for a default or palette slot (see vtColors.logic.ts). */
  readonly slotColors: ReadonlyMap<number, VtColor>;
  /** The theme's default colours, for the cells past the ones the core reported. */
  readonly foreground: VtColor;
  readonly background: VtColor;
}

export type VtRowSource = { readonly activeRow: number } | { readonly scrollbackOffset: number };

const colorAt = (bytes: Uint8Array, offset: number, slots: ReadonlyMap<number, VtColor>): VtColor => {
  const r = bytes[offset]!;
  const g = bytes[offset + 1]!;
  const b = bytes[offset + 2]!;
  return slots.get((r << 16) | (g << 8) | b) ?? { r, g, b };
};

/** Faint text is blended toward the background. */
export const vtFaintColor = (fg: VtColor, bg: VtColor): VtColor => ({
  r: Math.floor((fg.r * 155 + bg.r * 100) / 255),
  g: Math.floor((fg.g * 155 + bg.g * 100) / 255),
  b: Math.floor((fg.b * 155 + bg.b * 100) / 255),
});

/** Code points to a string in slices, so a cell with a huge run of combining marks stays within argument limits. */
export const vtCodePointsToString = (points: ArrayLike<number>): string => {
  let text = "";
  for (let start = 0; start < points.length; start += STRING_SLICE) {
    const slice = Array.prototype.slice.call(points, start, Math.min(points.length, start + STRING_SLICE)) as number[];
    text += String.fromCodePoint(...slice.filter((point) => point <= 0x10ffff));
  }
  return text;
};

const readGrapheme = (ctx: VtCellReadContext, source: VtRowSource, col: number): string | null => {
  const rt = ctx.runtime;
  const size = GRAPHEME_POINTS * 4;
  const buffer = rt.alloc(size);
  try {
    const count =
      "activeRow" in source
        ? rt.call("ghostty_render_state_get_grapheme", ctx.terminal, source.activeRow, col, buffer, GRAPHEME_POINTS)
        : rt.call("ghostty_terminal_get_scrollback_grapheme", ctx.terminal, source.scrollbackOffset, col, buffer, GRAPHEME_POINTS);
    if (count <= 0) return null;
    const view = rt.view(buffer, Math.min(count, GRAPHEME_POINTS) * 4);
    const points: number[] = [];
    for (let i = 0; i < Math.min(count, GRAPHEME_POINTS); i += 1) points.push(view.getUint32(i * 4, true));
    return vtCodePointsToString(points);
  } finally {
    rt.free(buffer, size);
  }
};

/** An empty cell in the default colours. */
export const blankVtCell = (foreground: VtColor, background: VtColor, selected = false): VtCell => ({
  text: "",
  wide: VT_CELL_WIDE.narrow,
  foreground,
  background,
  bold: false,
  italic: false,
  invisible: false,
  strikethrough: false,
  overline: false,
  underline: false,
  selected,
});

const widthClass = (coreWidth: number, text: string, previousHasText: boolean): VtCellWide => {
  if (coreWidth === 2) return VT_CELL_WIDE.wide;
  if (text === "" && previousHasText && coreWidth === 0) return VT_CELL_WIDE.spacerTail;
  if (text === "" && coreWidth === 3) return VT_CELL_WIDE.spacerHead;
  return VT_CELL_WIDE.narrow;
};

/** Converts `count` cell records at `ptr` into a row of exactly `cols` cells, padded with empty default cells. */
export const readVtCells = (
  ctx: VtCellReadContext,
  ptr: number,
  count: number,
  cols: number,
  source: VtRowSource,
  selected: ((x: number) => boolean) | null,
  isWrapContinuation: boolean,
  wrapsToNext: boolean,
): VtRow => {
  const n = Math.min(count, cols);
  const bytes = ctx.runtime.bytes(ptr, Math.max(1, n) * CELL_BYTES);
  const view = ctx.runtime.view(ptr, Math.max(1, n) * CELL_BYTES);
  const cells: VtCell[] = [];
  // Empty cells in the same colours share one cell (cells are never changed once read): a row of short output is
  // mostly empty cells, and every frame of a busy terminal reads every row again.
  let blank: VtCell | null = null;
  let previousHasText = false;
  for (let x = 0; x < n; x += 1) {
    const o = x * CELL_BYTES;
    const point = view.getUint32(o, true);
    const flags = bytes[o + 10]!;
    const graphemeLength = bytes[o + 14]!;
    const width = bytes[o + 11]!;
    // An empty cell with no style: not a wide character or its spacer (see widthClass), not in a link.
    if (point === 0 && flags === 0 && graphemeLength === 0 && width !== 2 && width !== 3 && !(previousHasText && width === 0) && view.getUint16(o + 12, true) === 0) {
      const fg = colorAt(bytes, o + 4, ctx.slotColors);
      const bg = colorAt(bytes, o + 7, ctx.slotColors);
      const isSelected = selected ? selected(x) : false;
      if (blank === null || blank.foreground !== fg || blank.background !== bg || blank.selected !== isSelected) blank = blankVtCell(fg, bg, isSelected);
      cells.push(blank);
      previousHasText = false;
      continue;
    }
    let text = point === 0 || point > 0x10ffff ? "" : String.fromCodePoint(point);
    if (graphemeLength > 0) text = readGrapheme(ctx, source, x) ?? text;
    let fg = colorAt(bytes, o + 4, ctx.slotColors);
    let bg = colorAt(bytes, o + 7, ctx.slotColors);
    if (flags & FLAG.inverse) [fg, bg] = [bg, fg];
    if (flags & FLAG.faint) fg = vtFaintColor(fg, bg);
    cells.push({
      text,
      wide: widthClass(width, text, previousHasText),
      foreground: fg,
      background: bg,
      bold: (flags & FLAG.bold) !== 0,
      italic: (flags & FLAG.italic) !== 0,
      invisible: (flags & FLAG.invisible) !== 0,
      strikethrough: (flags & FLAG.strikethrough) !== 0,
      overline: false,
      underline: (flags & FLAG.underline) !== 0,
      selected: selected ? selected(x) : false,
      hyperlink: view.getUint16(o + 12, true) !== 0,
    });
    previousHasText = text !== "";
  }
  for (let x = n; x < cols; x += 1) {
    const isSelected = selected ? selected(x) : false;
    if (blank === null || blank.foreground !== ctx.foreground || blank.background !== ctx.background || blank.selected !== isSelected) {
      blank = blankVtCell(ctx.foreground, ctx.background, isSelected);
    }
    cells.push(blank);
  }
  let text = "";
  for (const cell of cells) text += cell.text === "" ? " " : cell.text;
  return { cells, text: text.replace(/ +$/u, ""), isWrapContinuation, wrapsToNext };
};
