import { describe, expect, it } from "vitest";
import { VtWrapHistory, vtNextWriteSlice } from "./vtWrapHistory.logic.ts";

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
