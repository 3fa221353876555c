import { describe, expect, it } from "vitest";
import {
  isTerminalAltGraphText,
  isTerminalCopyShortcut,
  isTerminalPasteShortcut,
  terminalContentOriginY,
  terminalFontSize,
  terminalGridSize,
  terminalScrollbarGeometry,
  terminalScrollbarOffsetAtPointer,
  terminalWheelArrowData,
  terminalWheelDeltaRows,
} from "./terminalSurface.logic.ts";

describe("terminal sizes", () => {
  it("fits whole cells inside the inset, never fewer than one", () => {
    expect(terminalGridSize(500, 300, { width: 7.2, height: 16 }, 4)).toEqual({ cols: 68, rows: 18 });
    expect(terminalGridSize(0, 0, { width: 7.2, height: 16 }, 4)).toEqual({ cols: 1, rows: 1 });
  });

  it("rounds and clamps the font size, with 12 for none", () => {
    expect([40, Number.NaN, undefined, 2, 13.6, Number.POSITIVE_INFINITY].map(terminalFontSize)).toEqual([32, 12, 12, 6, 14, 12]);
  });

  it("keeps the last row on the bottom edge only when anchored", () => {
    expect(terminalContentOriginY(306, 4, 18, 16, true)).toBe(14);
    expect(terminalContentOriginY(306, 4, 18, 16, false)).toBe(4);
    expect(terminalContentOriginY(100, 4, 18, 16, true)).toBe(4);
  });
});

describe("terminal scrollbar", () => {
  it("has a thumb only with something to scroll, at least 18 px high", () => {
    expect(terminalScrollbarGeometry(200, { total: 24, offset: 0, len: 24 })).toBeNull();
    expect(terminalScrollbarGeometry(0, { total: 100, offset: 0, len: 24 })).toBeNull();
    expect(terminalScrollbarGeometry(200, { total: 100, offset: 38, len: 24 })).toEqual({ maxOffset: 76, thumbHeight: 48, thumbTop: 76 });
    expect(terminalScrollbarGeometry(200, { total: 10_024, offset: 99_999, len: 24 })).toEqual({ maxOffset: 10_000, thumbHeight: 18, thumbTop: 182 });
  });

  it("maps a dragged thumb back to an offset, clamped to the track", () => {
    const geometry = terminalScrollbarGeometry(200, { total: 100, offset: 0, len: 24 })!;
    expect(terminalScrollbarOffsetAtPointer(100, 24, 200, geometry)).toBe(38);
    expect(terminalScrollbarOffsetAtPointer(-50, 24, 200, geometry)).toBe(0);
    expect(terminalScrollbarOffsetAtPointer(900, 24, 200, geometry)).toBe(76);
  });
});

describe("terminal wheel", () => {
  it("turns pixels, lines and pages into rows and keeps the rest for the next event", () => {
    const first = terminalWheelDeltaRows({ deltaY: 10, deltaMode: 0 }, 0, 16, 24);
    expect(first.rows).toBe(0);
    expect(terminalWheelDeltaRows({ deltaY: 10, deltaMode: 0 }, first.remainder, 16, 24)).toEqual({ rows: 1, remainder: 0.25 });
    expect(terminalWheelDeltaRows({ deltaY: -3, deltaMode: 1 }, 0, 16, 24)).toEqual({ rows: -3, remainder: 0 });
    expect(terminalWheelDeltaRows({ deltaY: 1, deltaMode: 2 }, 0, 16, 24)).toEqual({ rows: 24, remainder: 0 });
  });

  it("sends arrows in the cursor-key mode's form", () => {
    expect(terminalWheelArrowData(3, true)).toBe("\u001bOB\u001bOB\u001bOB");
    expect(terminalWheelArrowData(-1, false)).toBe("\u001b[A");
  });
});

describe("terminal shortcuts", () => {
  const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });

  it.each([
    ["Linux x86_64", key("C", { ctrlKey: true, shiftKey: true }), true],
    ["Linux x86_64", key("c", { ctrlKey: true }), false],
    ["MacIntel", key("c", { metaKey: true }), true],
    ["MacIntel", key("C", { ctrlKey: true, shiftKey: true }), false],
  ])("copy on %s: %o", (platform, event, copies) => {
    expect(isTerminalCopyShortcut(event, platform)).toBe(copies);
  });

  it.each([
    ["Linux x86_64", key("V", { ctrlKey: true, shiftKey: true }), true],
    ["Linux x86_64", key("Insert", { shiftKey: true }), true],
    ["Linux x86_64", key("Insert", { shiftKey: true, ctrlKey: true }), false],
    ["Linux x86_64", key("v", { ctrlKey: true }), false],
    ["MacIntel", key("v", { metaKey: true }), true],
  ])("paste on %s: %o", (platform, event, pastes) => {
    expect(isTerminalPasteShortcut(event, platform)).toBe(pastes);
  });

  it("takes AltGraph with one character as text", () => {
    const altGraph = (key: string, held: boolean) => ({ key, getModifierState: (name: string) => held && name === "AltGraph" });
    expect([altGraph("@", true), altGraph("@", false), altGraph("Dead", true)].map(isTerminalAltGraphText)).toEqual([true, false, false]);
  });
});
