/** Pointer rules of the terminal surface that need no canvas. */

export const TERMINAL_CLICK_GAP_MS = 500;
export const TERMINAL_CLICK_DISTANCE_PX = 4;
export const TERMINAL_CLICK_MAX_COUNT = 3;
export const TERMINAL_AUTOSCROLL_MS = 80;

type Modifiers = Pick<MouseEvent, "shiftKey" | "ctrlKey" | "metaKey">;

/** Shift, Ctrl or Meta let the user select text inside a program that tracks the mouse. */
export const shouldReportTerminalMouse = (tracking: boolean, event: Modifiers): boolean =>
  tracking && !event.shiftKey && !event.ctrlKey && !event.metaKey;

/** The core's button number of a DOM button: 1 left, 3 middle, 2 right, 4 and 5 back and forward. */
export const vtMouseButton = (domButton: number): number | null =>
  ({ 0: 1, 1: 3, 2: 2, 3: 4, 4: 5 })[domButton] ?? null;

/** The button of a motion report, from the held-buttons mask. */
export const vtMouseButtonFromButtons = (buttons: number): number | null => {
  if (buttons & 1) return 1;
  if (buttons & 4) return 3;
  if (buttons & 2) return 2;
  if (buttons & 8) return 4;
  if (buttons & 16) return 5;
  return null;
};

export const shouldShowTerminalLinkHover = (mouseTracking: boolean, linkModifierActive: boolean): boolean =>
  !mouseTracking || linkModifierActive;

export interface TerminalClickSequence {
  readonly count: number;
  readonly time: number;
  readonly x: number;
  readonly y: number;
}

/** One more click of a quick sequence in place (counting 1, 2, 3, then 1 again), or a new sequence. */
export const advanceTerminalSelectionClickSequence = (
  previous: TerminalClickSequence | null,
  event: { readonly time: number; readonly x: number; readonly y: number },
): TerminalClickSequence => {
  const continues =
    previous !== null &&
    event.time - previous.time <= TERMINAL_CLICK_GAP_MS &&
    Math.hypot(event.x - previous.x, event.y - previous.y) <= TERMINAL_CLICK_DISTANCE_PX;
  const count = continues ? (previous.count >= TERMINAL_CLICK_MAX_COUNT ? 1 : previous.count + 1) : 1;
  return { count, time: event.time, x: event.x, y: event.y };
};

export interface TerminalGridGeometry {
  readonly left: number;
  readonly top: number;
  readonly inset: number;
  readonly originY: number;
  readonly cellWidth: number;
  readonly cellHeight: number;
  readonly cols: number;
  readonly rows: number;
}

/** The grid cell under a client point, or null outside the grid. */
export const terminalGridCellAt = (grid: TerminalGridGeometry, clientX: number, clientY: number): { x: number; y: number } | null => {
  const dx = clientX - grid.left - grid.inset;
  const dy = clientY - grid.top - grid.originY;
  if (dx < 0 || dy < 0 || dx >= grid.cols * grid.cellWidth || dy >= grid.rows * grid.cellHeight) return null;
  return { x: Math.floor(dx / grid.cellWidth), y: Math.floor(dy / grid.cellHeight) };
};

/** The same cell, clamped into the grid, for drags that leave the canvas. */
export const terminalGridCellClamped = (grid: TerminalGridGeometry, clientX: number, clientY: number): { x: number; y: number } => ({
  x: Math.min(grid.cols - 1, Math.max(0, Math.floor((clientX - grid.left - grid.inset) / grid.cellWidth))),
  y: Math.min(grid.rows - 1, Math.max(0, Math.floor((clientY - grid.top - grid.originY) / grid.cellHeight))),
});
