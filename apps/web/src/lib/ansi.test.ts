import { describe, expect, it } from "vitest";
import { ansi256Color, hasAnsi, isNamedAnsiColor, parseAnsi, stripAnsi } from "./ansi.ts";

const ESC = "\u001b";

describe("parseAnsi", () => {
  it.each([
    ["a colour then a reset", `${ESC}[31merr${ESC}[0m ok`, [{ text: "err", fg: "red" }, { text: " ok" }]],
    ["bold with a 256-colour foreground", `${ESC}[1;38;5;196mX`, [{ text: "X", bold: true, fg: "rgb(255 0 0)" }]],
    ["a grey of the 256 colours", `${ESC}[38;5;244mg`, [{ text: "g", fg: "rgb(128 128 128)" }]],
    ["a direct colour", `${ESC}[48;2;10;20;30mb`, [{ text: "b", bg: "rgb(10 20 30)" }]],
    ["an incomplete direct colour ignores the rest of its sequence", `${ESC}[38;2;10;1mx`, [{ text: "x" }]],
    ["bright colours and flags, cut back by 22 and 39", `${ESC}[92;104;2;3;4ma${ESC}[22;39mb`, [
      { text: "a", fg: "bright-green", bg: "bright-blue", dim: true, italic: true, underline: true },
      { text: "b", bg: "bright-blue", italic: true, underline: true },
    ]],
    ["an empty parameter resets", `${ESC}[1ma${ESC}[mb${ESC}[;4mc`, [{ text: "a", bold: true }, { text: "b" }, { text: "c", underline: true }]],
    ["a line erase and a window title change nothing", `a${ESC}[2Kb${ESC}]0;title\u0007c${ESC}]2;t${ESC}\\d`, [{ text: "abcd" }]],
    ["a change to the same style joins the texts", `${ESC}[31ma${ESC}[1;22mb${ESC}[31mc`, [{ text: "abc", fg: "red" }]],
    ["charset, keypad and cursor saves are dropped", `${ESC}(Ba${ESC}=b${ESC}7c${ESC}8`, [{ text: "abc" }]],
    ["mode switches with a private marker are dropped", `${ESC}[?25la${ESC}[?2004h`, [{ text: "a" }]],
    ["nothing but sequences gives no span", `${ESC}[31m${ESC}[0m`, []],
  ])("%s", (_name, input, spans) => {
    expect(parseAnsi(input)).toEqual(spans);
  });

  it("keeps text and unknown parameters as they are", () => {
    expect(parseAnsi(`${ESC}[5;31mx ${ESC}[38;5;300my`)).toEqual([{ text: "x y", fg: "red" }]);
  });
});

describe("ANSI helpers", () => {
  it("maps the 256 colours onto the palette, the cube and the greys", () => {
    expect([0, 7, 8, 15, 16, 231, 232, 255, 256].map(ansi256Color)).toEqual([
      "black",
      "white",
      "bright-black",
      "bright-white",
      "rgb(0 0 0)",
      "rgb(255 255 255)",
      "rgb(8 8 8)",
      "rgb(238 238 238)",
      undefined,
    ]);
  });

  it("strips and detects sequences and tells palette names from CSS colours", () => {
    expect(stripAnsi(`${ESC}[1;31mbuild${ESC}[0m ok${ESC}]8;;http://x${ESC}\\`)).toBe("build ok");
    expect([hasAnsi("plain"), hasAnsi(`${ESC}c`)]).toEqual([false, true]);
    expect([isNamedAnsiColor("bright-red"), isNamedAnsiColor("rgb(1 2 3)")]).toEqual([true, false]);
  });
});
