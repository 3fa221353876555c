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

/** The theme's colour for a cell colour the core reports for a default or palette slot. */
const slotColorAt = (bytes: Uint8Array, offset: number, slots: ReadonlyMap<number, VtColor>): VtColor | undefined =>
  slots.get((bytes[offset]! << 16) | (bytes[offset + 1]! << 8) | bytes[offset + 2]!);

const colorAt = (bytes: Uint8Array, offset: number, slots: ReadonlyMap<number, VtColor>): VtColor =>
  slotColorAt(bytes, offset, slots) ?? { r: bytes[offset]!, g: bytes[offset + 1]!, b: bytes[offset + 2]! };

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

// Cells of printable ASCII with no style, unselected, by colour pair and code point: most of a terminal's cells,
// shared by every row and frame that shows them (cells are never changed once read). Colours reported for a default
// or palette slot are the theme's own objects, so a pair is found by identity.
const asciiCells = new WeakMap<VtColor, WeakMap<VtColor, VtCell[]>>();

const asciiCellsIn = (foreground: VtColor, background: VtColor): VtCell[] => {
  let byBackground = asciiCells.get(foreground);
  if (byBackground === undefined) asciiCells.set(foreground, (byBackground = new WeakMap()));
  let cells = byBackground.get(background);
  if (cells === undefined) byBackground.set(background, (cells = []));
  return cells;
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
  // Sized once: a row is read every frame while output streams, and a growing list is copied as it grows.
  const cells = new Array<VtCell>(cols);
  // Empty cells in the same colours share one cell, and so do cells of printable ASCII in the theme's colours (cells
  // are never changed once read): every frame of a busy terminal reads every row again.
  let blank: VtCell | null = null;
  let ascii: VtCell[] | null = null;
  let asciiForeground: VtColor | null = null;
  let asciiBackground: VtColor | null = null;
  let previousHasText = false;
  for (let x = 0; x < n; x += 1) {
    const o = x * CELL_BYTES;
    const point = view.getUint32(o, true);
    const flags = bytes[o + 10]!;
    const graphemeLength = bytes[o + 14]!;
    const width = bytes[o + 11]!;
    // No style, no grapheme, not a wide character, not in a link.
    if (flags === 0 && graphemeLength === 0 && width !== 2 && view.getUint16(o + 12, true) === 0) {
      // An empty cell that is not a wide character's spacer (see widthClass).
      if (point === 0 && width !== 3 && !(previousHasText && width === 0)) {
        const fg = colorAt(bytes, o + 4, ctx.slotColors);
        const bg = colorAt(bytes, o + 7, ctx.slotColors);
        const isSelected = selected ? selected(x) : false;
        if (blank === null || blank.foreground !== fg || blank.background !== bg || blank.selected !== isSelected) blank = blankVtCell(fg, bg, isSelected);
        cells[x] = blank;
        previousHasText = false;
        continue;
      }
      const fg = point >= 0x20 && point < 0x7f ? slotColorAt(bytes, o + 4, ctx.slotColors) : undefined;
      const bg = fg === undefined ? undefined : slotColorAt(bytes, o + 7, ctx.slotColors);
      if (fg !== undefined && bg !== undefined && !(selected?.(x) ?? false)) {
        if (ascii === null || fg !== asciiForeground || bg !== asciiBackground) {
          ascii = asciiCellsIn(fg, bg);
          asciiForeground = fg;
          asciiBackground = bg;
        }
        let cell = ascii[point];
        if (cell === undefined) ascii[point] = cell = { ...blankVtCell(fg, bg), text: String.fromCharCode(point), hyperlink: false };
        cells[x] = cell;
        previousHasText = true;
        continue;
      }
    }
    let text = point === 0 || point > 0x10ffff ? "" : String.fromCodePoint(point);
    if (graphemeLength > 0) text = readGrapheme(ctx, source, x) ?? text;
    let fg = colorAt(bytes, o + 4, ctx.slotColors);
    let bg = colorAt(bytes, o + 7, ctx.slotColors);
    if (flags & FLAG.inverse) [fg, bg] = [bg, fg];
    if (flags & FLAG.faint) fg = vtFaintColor(fg, bg);
    cells[x] = {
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
    };
    previousHasText = text !== "";
  }
  for (let x = n; x < cols; x += 1) {
    const isSelected = selected ? selected(x) : false;
    if (blank === null || blank.foreground !== ctx.foreground || blank.background !== ctx.background || blank.selected !== isSelected) {
      blank = blankVtCell(ctx.foreground, ctx.background, isSelected);
    }
    cells[x] = blank;
  }
  // The row's text is made when read: a frame draws cells, and most rows read for it are never read as text.
  let text: string | undefined;
  return {
    cells,
    get text() {
      if (text === undefined) {
        let joined = "";
        for (const cell of cells) joined += cell.text === "" ? " " : cell.text;
        text = joined.replace(/ +$/u, "");
      }
      return text;
    },
    isWrapContinuation,
    wrapsToNext,
  };
};
