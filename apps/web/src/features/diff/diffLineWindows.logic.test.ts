import { describe, expect, it } from "vitest";
import { lineWindow, nextWindow, WINDOW_CONTEXT_LINES, WINDOW_LINES, WINDOWED_MIN_LINES, windowCount, windowedSide, windowOf } from "./diffLineWindows.logic.ts";

const lines = (count: number) => Array.from({ length: count }, (_, index) => `line ${index}\n`);

describe("windowedSide", () => {
  it.each([
    ["a long new file", 0, WINDOWED_MIN_LINES + 1, "additions"],
    ["a long removed file", WINDOWED_MIN_LINES + 1, 0, "deletions"],
    ["a new file at the bound", 0, WINDOWED_MIN_LINES, null],
    ["a long change with both sides", 10, 5_000, null],
    ["an empty file", 0, 0, null],
  ] as const)("%s", (_, deletions, additions, side) => {
    expect(windowedSide({ deletionLines: lines(deletions), additionLines: lines(additions) })).toBe(side);
  });
});

describe("lineWindow", () => {
  it("covers every line once, each window tokenised from the context above it", () => {
    const count = 5 * WINDOW_LINES + 17;
    expect(windowCount(count)).toBe(6);
    const windows = Array.from({ length: windowCount(count) }, (_, window) => lineWindow("additions", window, count));
    expect(windows[0]).toEqual({ side: "additions", from: 0, to: WINDOW_LINES, tokenizeFrom: 0 });
    expect(windows[1]!.tokenizeFrom).toBe(WINDOW_LINES - WINDOW_CONTEXT_LINES);
    expect(windows.at(-1)).toEqual({ side: "additions", from: 5 * WINDOW_LINES, to: count, tokenizeFrom: 5 * WINDOW_LINES - WINDOW_CONTEXT_LINES });
    windows.forEach((window, index) => expect(window.from).toBe(windows[index - 1]?.to ?? 0));
    for (const line of [0, WINDOW_LINES - 1, WINDOW_LINES, count - 1]) {
      const window = windows[windowOf(line)]!;
      expect(line >= window.from && line < window.to).toBe(true);
    }
  });
});

describe("nextWindow", () => {
  it.each([
    ["the view's own windows first", 10, [], [4, 5], 5],
    ["the view's other window next", 10, [5], [4, 5], 4],
    ["then below the view before above it", 10, [4, 5], [4, 5], 6],
    ["then above", 10, [4, 5, 6], [4, 5], 3],
    ["from the top for a file after the view", 4, [], [0, 0], 0],
    ["from the end for a file before the view", 4, [3], [3, 3], 2],
    ["past the end, the nearest", 4, [], [9, 9], 3],
    ["none once all are asked for", 3, [0, 1, 2], [1, 1], -1],
  ] as const)("%s", (_, count, asked, near, next) => {
    expect(nextWindow(count, new Set(asked), near)).toBe(next);
  });
});
