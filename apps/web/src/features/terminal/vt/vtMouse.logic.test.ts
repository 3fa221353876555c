import { describe, expect, it } from "vitest";
import { encodeVtMouse, vtMouseCell, type VtMouseModes } from "./vtMouse.logic.ts";
import type { VtMouseInput } from "./vtTypes.ts";

const none: VtMouseModes = {
  x10: false,
  normal: false,
  buttonEvent: false,
  anyEvent: false,
  utf8: false,
  sgr: false,
  urxvt: false,
  sgrPixels: false,
};

// A 80×24 grid of 8×16 cells with a 4 px inset on the left and top.
const at = (x: number, y: number, over: Partial<VtMouseInput> = {}): VtMouseInput => ({
  action: "press",
  button: 1,
  mods: 0,
  x,
  y,
  width: 648,
  height: 392,
  cellWidth: 8,
  cellHeight: 16,
  paddingLeft: 4,
  paddingRight: 4,
  paddingTop: 4,
  paddingBottom: 4,
  anyButtonPressed: false,
  ...over,
});

describe("encodeVtMouse", () => {
  it.each<[string, Partial<VtMouseModes>, VtMouseInput, string]>([
    ["no tracking: nothing", {}, at(20, 40), ""],
    ["X10: a press, modifiers dropped", { x10: true }, at(20, 40, { mods: 2 }), "\x1b[M ##"],
    ["X10: no release", { x10: true }, at(20, 40, { action: "release" }), ""],
    ["normal: a release says button 3", { normal: true }, at(20, 40, { action: "release" }), "\x1b[M###"],
    ["normal: no motion", { normal: true }, at(20, 40, { action: "motion", anyButtonPressed: true }), ""],
    ["button-event: motion while pressed", { buttonEvent: true }, at(20, 40, { action: "motion", anyButtonPressed: true }), "\x1b[M@##"],
    ["button-event: no motion without a button", { buttonEvent: true }, at(20, 40, { action: "motion", button: null }), ""],
    ["any-event: motion with no button", { anyEvent: true, sgr: true }, at(20, 40, { action: "motion", button: null }), "\x1b[<35;3;3M"],
    ["SGR: right button with shift and ctrl", { normal: true, sgr: true }, at(20, 40, { button: 2, mods: 3 }), "\x1b[<22;3;3M"],
    ["SGR: middle release keeps its button", { normal: true, sgr: true }, at(20, 40, { button: 3, action: "release" }), "\x1b[<1;3;3m"],
    ["SGR: wheel down", { normal: true, sgr: true }, at(20, 40, { button: 5 }), "\x1b[<65;3;3M"],
    ["wheel buttons are not released", { normal: true, sgr: true }, at(20, 40, { button: 4, action: "release" }), ""],
    ["SGR pixels: inside the inset", { normal: true, sgrPixels: true }, at(20, 40), "\x1b[<0;17;37M"],
    ["URXVT", { normal: true, urxvt: true }, at(20, 40), "\x1b[32;3;3M"],
    ["UTF-8 past column 223", { normal: true, utf8: true }, at(4 + 8 * 300, 4, { width: 4000 }), "\x1b[M \u014d!"],
    ["classic bytes cannot say column 224", { normal: true }, at(4 + 8 * 300, 4, { width: 4000 }), ""],
  ])("%s", (_, modes, input, expected) => {
    expect(encodeVtMouse(input, { ...none, ...modes })).toBe(expected);
  });

  it("clamps a position outside the grid to its edge cells", () => {
    expect(vtMouseCell(at(-50, -50))).toEqual({ col: 0, row: 0 });
    expect(vtMouseCell(at(5000, 5000))).toEqual({ col: 79, row: 23 });
  });
});
