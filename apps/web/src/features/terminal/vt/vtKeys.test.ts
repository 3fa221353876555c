import { describe, expect, it } from "vitest";
import { VT_KEY_COUNT, vtKeyForCode, vtUnshiftedCodepoint } from "./vtKeys.ts";

describe("vtKeyForCode", () => {
  it("numbers the keys by their place in the core's list", () => {
    expect(VT_KEY_COUNT).toBe(176);
    const cases: Array<[string | undefined, number]> = [
      ["Unidentified", 0],
      [undefined, 0],
      ["NoSuchKey", 0],
      ["Digit0", 6],
      ["KeyA", 20],
      ["KeyZ", 45],
      ["Numpad0", 80],
      ["Escape", 120],
      ["F25", 145],
      ["Paste", 175],
    ];
    for (const [code, number] of cases) expect(vtKeyForCode(code)).toBe(number);
  });
});

describe("vtUnshiftedCodepoint", () => {
  const key = (key: string, code: string, shiftKey = false) => ({ key, code, shiftKey });

  it.each([
    ["Shift+1 without a layout map", key("!", "Digit1", true), null, 0x31],
    ["Shift+F", key("F", "KeyF", true), null, 0x66],
    ["Shift+é whose lower case differs", key("É", "Quote", true), null, 0xe9],
    ["Shift+a symbol with no unshifted form", key("§", "Backquote", true), null, 0],
    ["an unshifted key", key("ü", "BracketLeft"), null, 0xfc],
    ["a named key", key("Enter", "Enter"), null, 0],
    ["the layout's character first", key("Ö", "Semicolon", true), new Map([["Semicolon", "ö"]]), 0xf6],
    ["a layout entry of two code points is passed over", key("A", "KeyA", true), new Map([["KeyA", "ab"]]), 0x61],
  ])("%s", (_name, event, layout, codepoint) => {
    expect(vtUnshiftedCodepoint(event, layout)).toBe(codepoint);
  });
});
