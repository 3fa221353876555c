import { describe, expect, it } from "vitest";
import { VtWrapHistory, vtNextWriteSlice, vtPlainLinesEnd } from "./vtWrapHistory.logic.ts";

const bytes = (text: string) => new TextEncoder().encode(text);

describe("vtNextWriteSlice", () => {
  it.each([
    ["stops after as many line feeds as rows may leave", "a\nb\nc\nd\n", 2, { end: 4, lineFeeds: 2 }],
    ["counts a long line's full widths as rows", "0123456789abc\nx\n", 2, { end: 14, lineFeeds: 1 }],
    ["cuts a line without feeds at the rows it fills", "x".repeat(45), 3, { end: 30, lineFeeds: 0 }],
    ["takes VT, FF, IND and NEL as feeds", "\v\f\x1bD\x1bE", 4, { end: 5, lineFeeds: 4 }],
    ["takes the rest when it fits", "ab\ncd", 5, { end: 5, lineFeeds: 1 }],
  ] as const)("%s", (_, text, rows, expected) => {
    expect(vtNextWriteSlice(bytes(text), 0, 10, rows)).toEqual(expected);
  });
});

describe("vtPlainLinesEnd", () => {
  it.each([
    ["takes whole short lines after a CR LF", "x\r\nab\r\ncd\r\nef", 3, { end: 11, lineFeeds: 2 }],
    ["keeps colour sequences and carriage returns", "x\r\n\x1b[1mab\x1b[m\r\n12\r34\r\n", 3, { end: 21, lineFeeds: 2 }],
    ["nothing unless it starts right after a CR LF", "x\nab\r\n", 2, { end: 2, lineFeeds: 0 }],
    ["a colour sequence counts toward the width", "x\r\nab\r\n\x1b[1;31mabc\r\n", 3, { end: 7, lineFeeds: 1 }],
    ["stops before a line as long as the width", "x\r\nab\r\n0123456789\r\n", 3, { end: 7, lineFeeds: 1 }],
    ["stops before a bare line feed", "x\r\nab\r\ncd\n", 3, { end: 7, lineFeeds: 1 }],
    ["stops before other sequences and controls", "x\r\nab\r\nc\x1b[2Kd\r\ne\tf\r\n", 3, { end: 7, lineFeeds: 1 }],
    ["stops before a line holding a C1 next line", "x\r\nab\r\nc\u0085d\r\n", 3, { end: 7, lineFeeds: 1 }],
  ] as const)("%s", (_, text, start, expected) => {
    expect(vtPlainLinesEnd(bytes(text), start, 10)).toEqual(expected);
  });
});

describe("VtWrapHistory", () => {
  it("keeps the flags of rows that left the screen, newest last, and gives back the ones the screen took back", () => {
    const history = new VtWrapHistory(4);
    history.setScreen([false, true, true]);
    history.scrolled(2);
    history.setScreen([false]);
    history.scrolled(3);
    // newest first: two rows pushed past the screen, then the screen's row 0, then rows 1 and 0 of the first screen
    expect([0, 1, 2, 3, 4, 5].map((distance) => history.isContinuation(distance))).toEqual([false, false, false, true, false, false]);
    history.restored(3);
    expect([0, 1].map((distance) => history.isContinuation(distance))).toEqual([true, false]);
  });
});
