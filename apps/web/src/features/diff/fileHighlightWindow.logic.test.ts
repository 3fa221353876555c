import { describe, expect, it } from "vitest";
import {
  BACKGROUND_CHUNK_LINES,
  backgroundHighlightChunk,
  countFileLines,
  fileHighlightMode,
  mayStartBackgroundChunk,
  placeWindowRows,
  reachesDrawnRows,
  rowTokens,
  splitFileLines,
  uncoveredSpans,
  viewHighlightWindow,
  WINDOW_CONTEXT_LINES,
  WINDOW_MARGIN_LINES,
  WINDOWED_HIGHLIGHT_MIN_LINES,
  windowText,
  type LineSpan,
} from "./fileHighlightWindow.logic.ts";

const LINES = 50_000;

describe("fileHighlightMode", () => {
  it.each([
    { lines: 2_000, workers: true, mode: "whole" },
    { lines: WINDOWED_HIGHLIGHT_MIN_LINES, workers: true, mode: "whole" },
    { lines: WINDOWED_HIGHLIGHT_MIN_LINES + 1, workers: true, mode: "windows" },
    { lines: 50_000, workers: true, mode: "windows" },
    // without workers the page highlights the file as before: windows need a worker to go to
    { lines: 50_000, workers: false, mode: "whole" },
  ])("$lines lines, workers $workers: $mode", ({ lines, workers, mode }) => {
    expect(fileHighlightMode(lines, workers)).toBe(mode);
  });
});

describe("line counting matches the file view's", () => {
  it.each([
    { contents: "", lines: [""] },
    { contents: "a", lines: ["a"] },
    { contents: "a\n", lines: ["a", ""] },
    { contents: "a\r\nb\rc\nd", lines: ["a", "b", "c", "d"] },
    { contents: "a\r", lines: ["a", ""] },
    { contents: "\r\n\n\r", lines: ["", "", "", ""] },
    { contents: "\n\n", lines: ["", "", ""] },
    { contents: "one\ntwo\n\nfour", lines: ["one", "two", "", "four"] },
  ])("$contents", ({ contents, lines }) => {
    expect(countFileLines(contents)).toBe(lines.length);
    expect(splitFileLines(contents)).toEqual(lines);
  });
});

describe("viewHighlightWindow", () => {
  it.each<{ name: string; drawn: LineSpan; covered: LineSpan[]; rows: LineSpan | null; from?: number }>([
    { name: "the top of a fresh file: no context above line 1", drawn: { start: 0, end: 84 }, covered: [], rows: { start: 0, end: 84 + WINDOW_MARGIN_LINES }, from: 0 },
    {
      name: "deep in the file: a margin each side, context above",
      drawn: { start: 30_000, end: 30_084 },
      covered: [],
      rows: { start: 30_000 - WINDOW_MARGIN_LINES, end: 30_084 + WINDOW_MARGIN_LINES },
      from: 30_000 - WINDOW_MARGIN_LINES - WINDOW_CONTEXT_LINES,
    },
    { name: "the end of the file: clipped", drawn: { start: 49_950, end: 50_010 }, covered: [], rows: { start: 49_950 - WINDOW_MARGIN_LINES, end: LINES } },
    { name: "drawn rows already asked for", drawn: { start: 100, end: 184 }, covered: [{ start: 0, end: 234 }], rows: null },
    { name: "drawn rows covered by two spans", drawn: { start: 100, end: 184 }, covered: [{ start: 150, end: 400 }, { start: 0, end: 150 }], rows: null },
    { name: "one drawn row uncovered asks again", drawn: { start: 100, end: 184 }, covered: [{ start: 0, end: 183 }], rows: { start: 0, end: 184 + WINDOW_MARGIN_LINES } },
  ])("$name", ({ drawn, covered, rows, from }) => {
    const window = viewHighlightWindow(drawn, LINES, covered);
    expect(window?.rows ?? null).toEqual(rows);
    if (from !== undefined) expect(window?.tokenizeFrom).toBe(from);
  });
});

describe("backgroundHighlightChunk", () => {
  const drawn = { start: 30_000, end: 30_084 };
  it("colours the rest below the view first, then above it nearest first, until all is covered", () => {
    const covered: LineSpan[] = [viewHighlightWindow(drawn, LINES, [])!.rows];
    const order: LineSpan[] = [];
    for (let chunk = backgroundHighlightChunk(drawn, LINES, covered); chunk; chunk = backgroundHighlightChunk(drawn, LINES, covered)) {
      expect(chunk.rows.end - chunk.rows.start).toBeLessThanOrEqual(BACKGROUND_CHUNK_LINES);
      expect(chunk.tokenizeFrom).toBe(Math.max(0, chunk.rows.start - WINDOW_CONTEXT_LINES));
      order.push(chunk.rows);
      covered.push(chunk.rows);
    }
    expect(uncoveredSpans(LINES, covered)).toEqual([]);
    // below the view in order to the end, then upwards from the view to the top
    const viewEnd = drawn.end + WINDOW_MARGIN_LINES;
    const viewStart = drawn.start - WINDOW_MARGIN_LINES;
    expect(order[0]).toEqual({ start: viewEnd, end: viewEnd + BACKGROUND_CHUNK_LINES });
    const belowCount = order.findIndex((span) => span.start < drawn.start);
    expect(order[belowCount - 1]!.end).toBe(LINES);
    expect(order[belowCount]).toEqual({ start: viewStart - BACKGROUND_CHUNK_LINES, end: viewStart });
    expect(order.at(-1)!.start).toBe(0);
    // no line asked for twice
    expect(order.reduce((sum, span) => sum + span.end - span.start, 0)).toBe(LINES - (viewEnd - viewStart));
  });

  it("answers null once every line is covered", () => {
    expect(backgroundHighlightChunk(drawn, LINES, [{ start: 0, end: LINES }])).toBeNull();
  });
});

describe("uncoveredSpans", () => {
  it.each([
    { covered: [], gaps: [{ start: 0, end: 100 }] },
    { covered: [{ start: 10, end: 20 }, { start: 15, end: 30 }], gaps: [{ start: 0, end: 10 }, { start: 30, end: 100 }] },
    { covered: [{ start: 50, end: 200 }, { start: 0, end: 10 }], gaps: [{ start: 10, end: 50 }] },
    { covered: [{ start: 0, end: 100 }], gaps: [] },
  ])("$covered.length spans", ({ covered, gaps }) => {
    expect(uncoveredSpans(100, covered)).toEqual(gaps);
  });
});

describe("mayStartBackgroundChunk", () => {
  it.each([
    { load: { readyWorkers: 0, busyWorkers: 0, queuedTasks: 0 }, may: false },
    { load: { readyWorkers: 2, busyWorkers: 1, queuedTasks: 0 }, may: true },
    { load: { readyWorkers: 2, busyWorkers: 2, queuedTasks: 0 }, may: false },
    // something waits already (a window of this view or another): the chunk would go before nothing, so it waits
    { load: { readyWorkers: 4, busyWorkers: 1, queuedTasks: 1 }, may: false },
  ])("$load", ({ load, may }) => {
    expect(mayStartBackgroundChunk(load)).toBe(may);
  });
});

describe("reachesDrawnRows", () => {
  const drawn = { start: 1000, end: 1084 };
  it.each([
    { name: "nothing arrived", arrived: [], drawn, reaches: false },
    { name: "before any row is drawn", arrived: [{ start: 0, end: 50_000 }], drawn: null, reaches: false },
    { name: "a chunk ending where the drawn rows start", arrived: [{ start: 500, end: 1000 }], drawn, reaches: false },
    { name: "a chunk holding the first drawn row", arrived: [{ start: 500, end: 1001 }], drawn, reaches: true },
    { name: "one of several chunks below the view reaching into it", arrived: [{ start: 3000, end: 3500 }, { start: 1083, end: 1583 }], drawn, reaches: true },
  ])("$name", ({ arrived, drawn: rows, reaches }) => {
    expect(reachesDrawnRows(arrived, rows)).toBe(reaches);
  });
});

describe("a window's text and rows", () => {
  const lines = Array.from({ length: 1000 }, (_, n) => `line ${n}`);
  const window = { tokenizeFrom: 300, rows: { start: 500, end: 520 } };

  it("tokenises from the context line to the window's end, without a break after the last", () => {
    const text = windowText(lines, window);
    expect(text.split("\n")).toEqual(lines.slice(300, 520));
    expect(text.endsWith("\n")).toBe(false);
  });

  it("places only the window's rows, at their lines, keeping rows placed before", () => {
    const rows: string[] = [];
    rows[10] = "earlier";
    const highlighted = lines.slice(300, 520).map((line) => `<${line}>`);
    placeWindowRows(rows, window, highlighted);
    expect(rows[10]).toBe("earlier");
    expect(rows[499]).toBeUndefined();
    expect(rows[500]).toBe("<line 500>");
    expect(rows[519]).toBe("<line 519>");
    expect(Object.keys(rows)).toHaveLength(21);
  });
});

describe("rowTokens", () => {
  const span = (char: number, style: string | null, text: string) => ({
    type: "element",
    tagName: "span",
    properties: style === null ? { "data-char": char } : { "data-char": char, style },
    children: [{ type: "text", value: text }],
  });
  it.each([
    {
      name: "coloured spans keep their colour and offsets",
      row: { type: "element", children: [span(0, "color:#D73A49", "const"), span(5, null, " "), span(6, "color:#005CC5;font-style:italic", "v1")] },
      tokens: [
        [0, "#D73A49", "const"],
        [5, "", " "],
        [6, "#005CC5", "v1"],
      ],
    },
    { name: "an empty line", row: { type: "element", children: [{ type: "element", tagName: "br", children: [] }] }, tokens: [[0, "", ""]] },
    { name: "a bare text child", row: { type: "element", children: [{ type: "text", value: "plain" }] }, tokens: [[0, "", "plain"]] },
    { name: "no row", row: undefined, tokens: null },
  ])("$name", ({ row, tokens }) => {
    expect(rowTokens(row)).toEqual(tokens);
  });
});
