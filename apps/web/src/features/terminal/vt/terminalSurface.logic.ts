// The terminal surface's rules that need no canvas: font size, grid size and origin, scrollbar geometry, wheel
// rows, and which keys copy, paste or carry text.
import { isMacPlatform } from "../../../lib/platform.ts";

export const DEFAULT_TERMINAL_FONT_SIZE = 12;
export const MIN_TERMINAL_FONT_SIZE = 6;
export const MAX_TERMINAL_FONT_SIZE = 32;
export const TERMINAL_CONTENT_INSET = 4;
export const MIN_TERMINAL_SCROLLBAR_THUMB = 18;
export const TERMINAL_CURSOR_BLINK_MS = 500;
export const TERMINAL_RESIZE_DELAY_MS = 150;
export const DEFAULT_TERMINAL_SELECTION_COLOR = "rgba(72, 122, 191, 0.35)";

export interface TerminalCellMetrics {
  readonly width: number;
  readonly height: number;
  readonly baseline?: number;
}

export interface TerminalScrollbarState {
  readonly total: number;
  readonly offset: number;
  readonly len: number;
}

export interface TerminalScrollbarGeometry {
  readonly maxOffset: number;
  readonly thumbHeight: number;
  readonly thumbTop: number;
}

/** A requested size rounded and kept within 6 to 32 px; 12 when none or not finite. */
export const terminalFontSize = (size: number | null | undefined): number => {
  if (size === null || size === undefined || !Number.isFinite(size)) return DEFAULT_TERMINAL_FONT_SIZE;
  return Math.min(MAX_TERMINAL_FONT_SIZE, Math.max(MIN_TERMINAL_FONT_SIZE, Math.round(size)));
};

export const terminalGridSize = (
  width: number,
  height: number,
  cell: TerminalCellMetrics,
  inset: number,
): { readonly cols: number; readonly rows: number } => ({
  cols: Math.max(1, Math.floor((width - 2 * inset) / cell.width)),
  rows: Math.max(1, Math.floor((height - 2 * inset) / cell.height)),
});

/** The grid's top: at the inset, or pushed down so its last row sits on the bottom edge. */
export const terminalContentOriginY = (mountHeight: number, inset: number, rows: number, cellHeight: number, anchorBottom: boolean): number =>
  anchorBottom ? inset + Math.max(0, mountHeight - 2 * inset - rows * cellHeight) : inset;

/** The thumb of a track, or null when there is nothing to scroll. */
export const terminalScrollbarGeometry = (track: number, state: TerminalScrollbarState): TerminalScrollbarGeometry | null => {
  const total = Math.max(0, state.total);
  const len = Math.min(total, Math.max(0, state.len));
  const maxOffset = total - len;
  if (track <= 0 || len <= 0 || maxOffset === 0) return null;
  const thumbHeight = Math.min(track, Math.max(MIN_TERMINAL_SCROLLBAR_THUMB, (track * len) / total));
  const offset = Math.min(maxOffset, Math.max(0, state.offset));
  return { maxOffset, thumbHeight, thumbTop: ((track - thumbHeight) * offset) / maxOffset };
};

/** The scrollback offset for a pointer at `pointerY` of the track, holding the thumb `grabOffset` below its top. */
export const terminalScrollbarOffsetAtPointer = (pointerY: number, grabOffset: number, track: number, geometry: TerminalScrollbarGeometry): number => {
  const travel = track - geometry.thumbHeight;
  if (travel <= 0) return 0;
  return Math.round((Math.min(travel, Math.max(0, pointerY - grabOffset)) / travel) * geometry.maxOffset);
};

/** Whole rows of a wheel event plus the stored remainder, and the new remainder. */
export const terminalWheelDeltaRows = (
  event: Pick<WheelEvent, "deltaY" | "deltaMode">,
  remainder: number,
  cellHeight: number,
  viewportRows: number,
): { readonly rows: number; readonly remainder: number } => {
  const delta = event.deltaMode === 1 ? event.deltaY : event.deltaMode === 2 ? event.deltaY * viewportRows : event.deltaY / cellHeight;
  const total = delta + remainder;
  const rows = Math.trunc(total);
  return { rows, remainder: total - rows };
};

/** Arrow keys for wheel rows on the alternate screen, in the form the cursor-key mode asks for. */
export const terminalWheelArrowData = (rows: number, applicationCursorKeys: boolean): string => {
  const arrow = `\u001b${applicationCursorKeys ? "O" : "["}${rows < 0 ? "A" : "B"}`;
  return arrow.repeat(Math.abs(rows));
};

export const shouldBlinkTerminalCursor = (focused: boolean, coreBlinking: boolean, cursorVisible: boolean, reducedMotion: boolean): boolean =>
  focused && coreBlinking && cursorVisible && !reducedMotion;

type ShortcutEvent = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export const isTerminalCopyShortcut = (event: ShortcutEvent, platform: string): boolean =>
  event.key.toLowerCase() === "c" && (isMacPlatform(platform) ? event.metaKey : event.ctrlKey && event.shiftKey);

export const isTerminalPasteShortcut = (event: ShortcutEvent, platform: string): boolean => {
  if (isMacPlatform(platform)) return event.metaKey && event.key.toLowerCase() === "v";
  if (event.ctrlKey && event.shiftKey && event.key.toLowerCase() === "v") return true;
  return event.shiftKey && event.key === "Insert" && !event.ctrlKey && !event.metaKey;
};

export const isTerminalAltGraphText = (event: Pick<KeyboardEvent, "key" | "getModifierState">): boolean =>
  event.getModifierState("AltGraph") && [...event.key].length === 1;

export const isTerminalCompositionCommitInput = (inputType: string): boolean =>
  inputType === "" || inputType === "insertCompositionText" || inputType === "insertFromComposition";
