import type { VtCell, VtColor, VtSnapshot } from "./vtTypes.ts";
import { VT_CELL_WIDE } from "./vtTypes.ts";
import { DEFAULT_TERMINAL_SELECTION_COLOR } from "./terminalSurface.logic.ts";

export interface VtCellMetrics {
  readonly width: number;
  readonly height: number;
  readonly baseline: number;
}

export interface VtLinkRange {
  readonly start: { readonly x: number; readonly y: number };
  readonly end: { readonly x: number; readonly y: number };
}

export interface VtRenderOptions {
  readonly context: CanvasRenderingContext2D;
  readonly snapshot: VtSnapshot;
  readonly metrics: VtCellMetrics;
  readonly fontFamily: string;
  readonly fontSize: number;
  readonly inset: number;
  readonly originY: number;
  readonly forceFull: boolean;
  readonly cursorPhaseOn: boolean;
  readonly previousCursorRow: number | null;
  readonly focused: boolean;
  /** In viewport cells. */
  readonly hoveredLink: VtLinkRange | null;
  readonly selectionColor?: string;
}

const cssCache = new Map<number, string>();
export const vtCss = (color: VtColor): string => {
  const key = (color.r << 16) | (color.g << 8) | color.b;
  let css = cssCache.get(key);
  if (css === undefined) {
    css = `rgb(${color.r} ${color.g} ${color.b})`;
    cssCache.set(key, css);
  }
  return css;
};

const sameColor = (a: VtColor, b: VtColor) => a === b || (a.r === b.r && a.g === b.g && a.b === b.b);

export const vtFont = (cell: Pick<VtCell, "bold" | "italic">, size: number, family: string): string =>
  `${cell.italic ? "italic" : "normal"} ${cell.bold ? 700 : 400} ${size}px ${family}`;

/** The cell box of a font: the advance of "M", a line height of 1.35 em at least, the baseline centred in it. */
export const measureVtCell = (context: CanvasRenderingContext2D, family: string, size: number): VtCellMetrics => {
  context.font = `normal 400 ${size}px ${family}`;
  const width = Math.max(1, context.measureText("M").width);
  const probe = context.measureText("Mg");
  const ascent = probe.actualBoundingBoxAscent || size;
  const descent = probe.actualBoundingBoxDescent || 0;
  const glyphHeight = ascent + descent;
  const height = Math.max(1, Math.round(size * 1.35), Math.ceil(glyphHeight));
  return { width, height, baseline: Math.round((height - glyphHeight) / 2 + ascent) };
};

const inLink = (link: VtLinkRange | null, x: number, y: number): boolean => {
  if (!link) return false;
  if (y < link.start.y || y > link.end.y) return false;
  if (y === link.start.y && x < link.start.x) return false;
  if (y === link.end.y && x > link.end.x) return false;
  return true;
};

// A text run's characters, gathered in one list for every run: joined once, not built up one string per character.
const runParts: string[] = [];

/** Paints a snapshot: every row when forced, else the dirty rows and the old and new cursor rows. */
export const renderVtSnapshot = (options: VtRenderOptions): void => {
  const { context: ctx, snapshot, metrics, inset, originY } = options;
  const rows = new Set<number>();
  if (options.forceFull) for (let y = 0; y < snapshot.rows; y += 1) rows.add(y);
  else for (const y of snapshot.dirtyRows) rows.add(y);
  if (options.previousCursorRow !== null && options.previousCursorRow < snapshot.rows) rows.add(options.previousCursorRow);
  if (snapshot.cursorVisible && snapshot.cursorY >= 0) rows.add(snapshot.cursorY);
  const background = vtCss(snapshot.background);
  if (options.forceFull) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.restore();
  }
  const selectionColor = options.selectionColor ?? DEFAULT_TERMINAL_SELECTION_COLOR;
  const cw = metrics.width;
  const ch = metrics.height;
  for (const y of rows) {
    const row = snapshot.rowData[y];
    if (!row) continue;
    const top = originY + y * ch;
    ctx.fillStyle = background;
    ctx.fillRect(inset, top, snapshot.cols * cw, ch);
    // Backgrounds, in runs of one colour and one selection state.
    for (let x = 0; x < row.cells.length; ) {
      const first = row.cells[x]!;
      let end = x + 1;
      while (end < row.cells.length && row.cells[end]!.selected === first.selected && sameColor(row.cells[end]!.background, first.background)) end += 1;
      if (!sameColor(first.background, snapshot.background)) {
        ctx.fillStyle = vtCss(first.background);
        ctx.fillRect(inset + x * cw, top, (end - x) * cw, ch);
      }
      if (first.selected) {
        ctx.fillStyle = selectionColor;
        ctx.fillRect(inset + x * cw, top, (end - x) * cw, ch);
      }
      x = end;
    }
    // Text, in runs of one style; the selection never splits a run, so glyph spacing stays put.
    for (let x = 0; x < row.cells.length; ) {
      const first = row.cells[x]!;
      if (first.text === "") {
        x += 1;
        continue;
      }
      let end = x + 1;
      runParts.length = 0;
      runParts.push(first.text);
      while (end < row.cells.length) {
        const cell = row.cells[end]!;
        if (cell.wide === VT_CELL_WIDE.spacerTail) {
          end += 1;
          continue;
        }
        if (cell.text === "" || !sameColor(cell.foreground, first.foreground) || cell.bold !== first.bold || cell.italic !== first.italic || cell.invisible !== first.invisible) break;
        runParts.push(cell.text);
        end += 1;
      }
      const text = runParts.length === 1 ? first.text : runParts.join("");
      if (!first.invisible && text.trim() !== "") {
        ctx.save();
        ctx.beginPath();
        ctx.rect(inset + x * cw, top, (end - x) * cw, ch);
        ctx.clip();
        ctx.font = vtFont(first, options.fontSize, options.fontFamily);
        ctx.fillStyle = vtCss(first.foreground);
        ctx.textBaseline = "alphabetic";
        ctx.fillText(text, inset + x * cw, top + metrics.baseline, (end - x) * cw);
        ctx.restore();
      }
      x = end;
    }
    for (let x = 0; x < row.cells.length; x += 1) {
      const cell = row.cells[x]!;
      const left = inset + x * cw;
      const underline = cell.underline || inLink(options.hoveredLink, x, y);
      if (!underline && !cell.strikethrough && !cell.overline) continue;
      ctx.fillStyle = vtCss(cell.foreground);
      if (underline) ctx.fillRect(left, top + ch - 2, cw, 1);
      if (cell.strikethrough) ctx.fillRect(left, top + Math.floor(ch * 0.55), cw, 1);
      if (cell.overline) ctx.fillRect(left, top + 1, cw, 1);
    }
  }
  drawCursor(options);
};

const drawCursor = (options: VtRenderOptions): void => {
  const { context: ctx, snapshot, metrics, inset, originY } = options;
  if (!options.cursorPhaseOn || !snapshot.cursorVisible || snapshot.cursorX < 0 || snapshot.cursorY < 0) return;
  const left = inset + snapshot.cursorX * metrics.width;
  const top = originY + snapshot.cursorY * metrics.height;
  const color = vtCss(snapshot.cursor);
  const hollow = () => {
    ctx.strokeStyle = color;
    ctx.lineWidth = 1;
    ctx.strokeRect(left + 0.5, top + 0.5, metrics.width - 1, metrics.height - 1);
  };
  if (!options.focused || snapshot.cursorStyle === 3) return hollow();
  ctx.fillStyle = color;
  if (snapshot.cursorStyle === 0) return ctx.fillRect(left, top, 2, metrics.height);
  if (snapshot.cursorStyle === 2) return ctx.fillRect(left, top + metrics.height - 2, metrics.width, 2);
  ctx.fillRect(left, top, metrics.width, metrics.height);
  const cell = snapshot.rowData[snapshot.cursorY]?.cells[snapshot.cursorX];
  if (cell && cell.text !== "" && !cell.invisible) {
    ctx.font = vtFont(cell, options.fontSize, options.fontFamily);
    ctx.fillStyle = vtCss(snapshot.background);
    ctx.fillText(cell.text, left, top + metrics.baseline, metrics.width * (cell.wide === VT_CELL_WIDE.wide ? 2 : 1));
  }
};
