import type { VtMouseInput } from "./vtTypes.ts";
import { VT_MODS } from "./vtTypes.ts";

/** The mouse modes an application set, read from the terminal before each report. */
export interface VtMouseModes {
  /** 9: presses only, no modifiers. */
  readonly x10: boolean;
  /** 1000: presses and releases. */
  readonly normal: boolean;
  /** 1002: also motion while a button is held. */
  readonly buttonEvent: boolean;
  /** 1003: all motion. */
  readonly anyEvent: boolean;
  /** 1005, 1006, 1015 and 1016: report formats; none set means the classic byte form. */
  readonly utf8: boolean;
  readonly sgr: boolean;
  readonly urxvt: boolean;
  readonly sgrPixels: boolean;
}

export const VT_MOUSE_MODE_NUMBERS = {
  x10: 9,
  normal: 1000,
  buttonEvent: 1002,
  anyEvent: 1003,
  utf8: 1005,
  sgr: 1006,
  urxvt: 1015,
  sgrPixels: 1016,
} as const satisfies Record<keyof VtMouseModes, number>;

export const isVtMouseTracking = (modes: VtMouseModes): boolean =>
  modes.x10 || modes.normal || modes.buttonEvent || modes.anyEvent;

/** The grid cell under a pixel position, clamped into the grid; the paddings frame the grid inside the canvas. */
export const vtMouseCell = (input: VtMouseInput): { col: number; row: number } => {
  const cellWidth = Math.max(1, Math.round(input.cellWidth));
  const cellHeight = Math.max(1, Math.round(input.cellHeight));
  const left = Math.max(0, Math.round(input.paddingLeft));
  const top = Math.max(0, Math.round(input.paddingTop));
  const usableWidth = Math.max(0, input.width - left - Math.max(0, Math.round(input.paddingRight)));
  const usableHeight = Math.max(0, input.height - top - Math.max(0, Math.round(input.paddingBottom)));
  const cols = Math.max(1, Math.floor(usableWidth / cellWidth));
  const rows = Math.max(1, Math.floor(usableHeight / cellHeight));
  const clamp = (value: number, max: number) => Math.min(max - 1, Math.max(0, value));
  return {
    col: clamp(Math.floor((input.x - left) / cellWidth), cols),
    row: clamp(Math.floor((input.y - top) / cellHeight), rows),
  };
};

// Report button codes: left 0, middle 1, right 2, none 3; the wheel buttons start at 64.
const buttonCode = (button: number | null): number | null => {
  switch (button) {
    case 1:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    case 4:
      return 64;
    case 5:
      return 65;
    case null:
      return 3;
    default:
      return null;
  }
};

const wantsEvent = (input: VtMouseInput, modes: VtMouseModes): boolean => {
  const wheel = input.button === 4 || input.button === 5;
  if (modes.anyEvent || modes.buttonEvent || modes.normal) {
    if (input.action !== "motion") return !(wheel && input.action === "release");
    if (modes.anyEvent) return true;
    return modes.buttonEvent && input.anyButtonPressed;
  }
  if (modes.x10) return input.action === "press";
  return false;
};

const utf8Coordinate = (value: number): string | null => {
  const code = value + 32;
  return code > 2047 ? null : String.fromCodePoint(code);
};

/**
 * The bytes an application asked for when it enabled mouse reporting, or "" when it does not want this event (or the
 * position cannot be written in its format).
 */
export const encodeVtMouse = (input: VtMouseInput, modes: VtMouseModes): string => {
  if (!wantsEvent(input, modes)) return "";
  const code = buttonCode(input.button);
  if (code === null) return "";
  const { col, row } = vtMouseCell(input);
  let mods = 0;
  if (!modes.x10 || modes.normal || modes.buttonEvent || modes.anyEvent) {
    if (input.mods & VT_MODS.shift) mods |= 4;
    if (input.mods & (VT_MODS.alt | VT_MODS.meta)) mods |= 8;
    if (input.mods & VT_MODS.ctrl) mods |= 16;
  }
  const motion = input.action === "motion" ? 32 : 0;
  if (modes.sgr || modes.sgrPixels) {
    const x = modes.sgrPixels ? Math.max(0, Math.round(input.x - input.paddingLeft)) + 1 : col + 1;
    const y = modes.sgrPixels ? Math.max(0, Math.round(input.y - input.paddingTop)) + 1 : row + 1;
    return `\x1b[<${code + mods + motion};${x};${y}${input.action === "release" ? "m" : "M"}`;
  }
  // The older formats cannot say which button was released.
  const reported = (input.action === "release" ? 3 : code) + mods + motion;
  if (modes.urxvt) return `\x1b[${reported + 32};${col + 1};${row + 1}M`;
  if (modes.utf8) {
    const x = utf8Coordinate(col + 1);
    const y = utf8Coordinate(row + 1);
    return x === null || y === null ? "" : `\x1b[M${String.fromCharCode(reported + 32)}${x}${y}`;
  }
  if (col + 1 + 32 > 255 || row + 1 + 32 > 255) return "";
  return `\x1b[M${String.fromCharCode(reported + 32, col + 1 + 32, row + 1 + 32)}`;
};
