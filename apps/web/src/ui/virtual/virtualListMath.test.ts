import { describe, expect, test } from "vitest";
import {
  anchoredEndSpaceSize,
  captureVisibleAnchor,
  clampScroll,
  endFlags,
  expandRangeByDistance,
  resolveAnchoring,
  resolveMaintainScrollAtEnd,
  scrollTargetForIndex,
  scrollTargetIntoView,
  visibleRowRange,
  followRowKeys,
  placeKeys,
} from "./virtualListMath.ts";

/** Rows of the given heights laid out one after another below a header. */
const layout = (heights: number[], header = 0) => {
  let start = header;
  return heights.map((size, index) => {
    const row = { index, key: `k${index}`, start, end: start + size, size };
    start += size;
    return row;
  });
};

describe("expandRangeByDistance", () => {
  test("an empty list renders nothing", () => {
    expect(expandRangeByDistance({ rows: [], startIndex: -1, endIndex: -1, scrollOffset: 0, viewportHeight: 500, drawDistance: 250 })).toEqual([]);
  });

  test.each([
    // 100 px rows, viewport 300 at 1000: visible rows 10-12; 250 px beyond each edge reaches rows 8-15
    { name: "widens by the draw distance", scroll: 1000, distance: 250, anchor: undefined, expected: [7, 8, 9, 10, 11, 12, 13, 14, 15] },
    { name: "no distance keeps the visible run", scroll: 1000, distance: 0, anchor: undefined, expected: [10, 11, 12] },
    { name: "adds a far anchor in order", scroll: 1000, distance: 0, anchor: 2, expected: [2, 10, 11, 12] },
    { name: "stops at the list's ends", scroll: 0, distance: 5000, anchor: undefined, expected: Array.from({ length: 30 }, (_, i) => i) },
  ])("$name", ({ scroll, distance, anchor, expected }) => {
    const rows = layout(Array.from({ length: 30 }, () => 100));
    const visibleStart = Math.floor(scroll / 100);
    const result = expandRangeByDistance({
      rows,
      startIndex: visibleStart,
      endIndex: visibleStart + 2,
      scrollOffset: scroll,
      viewportHeight: 300,
      drawDistance: distance,
      anchorIndex: anchor,
    });
    expect(result).toEqual(expected);
  });

  test("clamps a visible range that points past the end", () => {
    const rows = layout([100, 100, 100]);
    expect(expandRangeByDistance({ rows, startIndex: 5, endIndex: 9, scrollOffset: 250, viewportHeight: 50, drawDistance: 0 })).toEqual([2]);
  });
});

describe("endFlags", () => {
  test("an empty list is at the end", () => {
    expect(endFlags({ contentLength: 0, scroll: 0, viewportHeight: 600, endInset: 0, threshold: 0.1 })).toEqual({ isAtEnd: true, isWithinThreshold: true });
  });

  test.each([0, 50, 400])("content shorter than the viewport is at the end whatever the scroll (%i)", (scroll) => {
    expect(endFlags({ contentLength: 400, scroll, viewportHeight: 600, endInset: 0, threshold: 0.1 })).toEqual({ isAtEnd: true, isWithinThreshold: true });
  });

  test.each([
    { scroll: 1400, atEnd: true, within: true },
    { scroll: 1399, atEnd: true, within: true },
    { scroll: 1398, atEnd: false, within: true },
    { scroll: 1340, atEnd: false, within: true },
    { scroll: 1339, atEnd: false, within: false },
  ])("scrolled to $scroll of 2000 in a 600 px viewport", ({ scroll, atEnd, within }) => {
    expect(endFlags({ contentLength: 2000, scroll, viewportHeight: 600, endInset: 0, threshold: 0.1 })).toEqual({ isAtEnd: atEnd, isWithinThreshold: within });
  });

  test("the end inset is scrollable room, not content", () => {
    // 2000 px of rows plus a 200 px inset: the rows' end is at the end, the bottom of the inset too
    const flags = (scroll: number) => endFlags({ contentLength: 2200, scroll, viewportHeight: 600, endInset: 200, threshold: 0 });
    expect(flags(1400).isAtEnd).toBe(true);
    expect(flags(1600).isAtEnd).toBe(true);
    expect(flags(1300).isAtEnd).toBe(false);
  });
});

describe("anchoredEndSpaceSize", () => {
  const sizes = (list: Array<number | undefined>) => (index: number) => list[index];
  const base = { anchorOffset: 0, footerHeight: 0, viewportHeight: 600 };

  test("is 0 when the rows from the anchor fill the viewport", () => {
    expect(anchoredEndSpaceSize({ ...base, anchorIndex: 1, rowCount: 4, sizeAt: sizes([50, 300, 200, 150]) })).toBe(0);
  });

  test("fills what the rows from the anchor, the footer and the offset leave", () => {
    expect(anchoredEndSpaceSize({ ...base, anchorIndex: 2, rowCount: 4, sizeAt: sizes([50, 300, 200, 150]), footerHeight: 40, anchorOffset: 10 })).toBe(200);
  });

  test("counts the anchor row at most anchorMaxSize", () => {
    expect(anchoredEndSpaceSize({ ...base, anchorIndex: 0, rowCount: 2, sizeAt: sizes([900, 100]), anchorMaxSize: 300 })).toBe(200);
  });

  test.each([
    { name: "a row below the anchor is unmeasured", anchorIndex: 1, sizeAt: sizes([100, 100, undefined]), viewportHeight: 600 },
    { name: "the anchor is outside the list", anchorIndex: 3, sizeAt: sizes([100, 100, 100]), viewportHeight: 600 },
    { name: "the anchor is negative", anchorIndex: -1, sizeAt: sizes([100, 100, 100]), viewportHeight: 600 },
    { name: "the viewport has no height", anchorIndex: 0, sizeAt: sizes([100, 100, 100]), viewportHeight: 0 },
  ])("is absent when $name", ({ anchorIndex, sizeAt, viewportHeight }) => {
    expect(anchoredEndSpaceSize({ ...base, anchorIndex, rowCount: 3, sizeAt, viewportHeight })).toBeUndefined();
  });
});

describe("scroll targets", () => {
  const row = { start: 1000, size: 120 };

  test.each([
    { viewPosition: 0, viewOffset: 0, expected: 1000 },
    // the row's bottom (1120) at the viewport's bottom: 1120 - 500
    { viewPosition: 1, viewOffset: 0, expected: 620 },
    { viewPosition: 0.5, viewOffset: 0, expected: 810 },
    { viewPosition: 0, viewOffset: 30, expected: 970 },
  ])("scrollTargetForIndex at view position $viewPosition, offset $viewOffset", ({ viewPosition, viewOffset, expected }) => {
    const target = scrollTargetForIndex(row, 500, viewPosition, viewOffset)!;
    expect(target).toBe(expected);
    if (viewPosition === 1) expect(row.start + row.size - target).toBe(500);
  });

  test("no row, no target", () => {
    expect(scrollTargetForIndex(undefined, 500)).toBeUndefined();
    expect(scrollTargetIntoView(undefined, 0, 500)).toBeUndefined();
  });

  test.each([
    { name: "above the view goes to its start", scroll: 1050, expected: 1000 },
    { name: "below the view brings its end to the bottom", scroll: 500, expected: 620 },
    { name: "fully visible needs nothing", scroll: 900, expected: undefined },
  ])("scrollTargetIntoView: a row $name", ({ scroll, expected }) => {
    expect(scrollTargetIntoView(row, scroll, 500)).toBe(expected);
  });

  test("clampScroll keeps offsets within 0 and the maximum", () => {
    expect([clampScroll(-5, 100), clampScroll(50, 100), clampScroll(150, 100), clampScroll(10, -20)]).toEqual([0, 50, 100, 0]);
  });
});

describe("configuration", () => {
  test.each([
    { value: undefined, expected: { animated: false, dataChange: false, itemLayout: false, layout: false } },
    { value: true, expected: { animated: false, dataChange: true, itemLayout: true, layout: true } },
    { value: { animated: true }, expected: { animated: true, dataChange: true, itemLayout: true, layout: true } },
    { value: { on: { itemLayout: true } }, expected: { animated: false, dataChange: false, itemLayout: true, layout: false } },
  ])("maintainScrollAtEnd $value", ({ value, expected }) => {
    expect(resolveMaintainScrollAtEnd(value)).toEqual(expected);
  });

  test.each([
    { value: undefined, data: false, size: true },
    { value: true, data: true, size: true },
    { value: false, data: false, size: false },
    { value: { data: true }, data: true, size: true },
  ])("maintainVisibleContentPosition $value", ({ value, data, size }) => {
    expect(resolveAnchoring(value)).toMatchObject({ data, size });
  });
});

describe("captureVisibleAnchor", () => {
  const rows = layout([100, 100, 100, 100], 40);

  test("takes the first row ending below the scroll top, with the offset into it", () => {
    expect(captureVisibleAnchor(rows, 190)).toEqual({ key: "k1", offset: 50 });
    expect(captureVisibleAnchor(rows, 0)).toEqual({ key: "k0", offset: -40 });
  });

  test("skips rows the filter refuses and is absent past the end", () => {
    expect(captureVisibleAnchor(rows, 190, (index) => index !== 1)).toEqual({ key: "k2", offset: -50 });
    expect(captureVisibleAnchor(rows, 5000)).toBeUndefined();
  });
});

describe("visibleRowRange", () => {
  // rows of 100 px below a 40 px header: 40-140, 140-240, 240-340, 340-440
  test.each([
    { top: 0, bottom: 100, expected: { start: 0, end: 1 } },
    { top: 140, bottom: 240, expected: { start: 1, end: 2 } },
    { top: 139, bottom: 241, expected: { start: 0, end: 3 } },
    { top: 300, bottom: 900, expected: { start: 2, end: 4 } },
    { top: 500, bottom: 900, expected: { start: 4, end: 4 } },
  ])("[$top, $bottom) overlaps rows $expected.start to $expected.end", ({ top, bottom, expected }) => {
    expect(visibleRowRange(layout([100, 100, 100, 100], 40), top, bottom)).toEqual(expected);
  });
});

describe("followRowKeys", () => {
  const a = { id: "a" };
  const b = { id: "b" };
  const c = { id: "c" };
  const byId = (item: { id: string }) => item.id;
  const before = [a, b, c];
  const keysBefore = ["a", "b", "c"];
  // [change, data after, keys after, whether the previous key list comes back]
  test.each<[string, ReadonlyArray<{ id: string }>, ReadonlyArray<string>, boolean]>([
    ["the same rows", before, keysBefore, true],
    ["one row replaced by an object with the same key (a streamed token)", [a, { id: "b" }, c], keysBefore, true],
    ["one row replaced under a new key", [a, { id: "x" }, c], ["a", "x", "c"], false],
    ["a row appended", [a, b, c, { id: "d" }], ["a", "b", "c", "d"], false],
    ["a row removed", [a, c], ["a", "c"], false],
    ["rows moved", [c, a, b], ["c", "a", "b"], false],
  ])("%s", (_change, after, expected, same) => {
    const keys = followRowKeys(after, before, keysBefore, byId);
    expect(keys).toEqual(expected);
    expect(keys === keysBefore).toBe(same);
  });

  test("asks for the keys of new and moved rows only", () => {
    const asked: Array<string> = [];
    followRowKeys([a, { id: "b" }, c, { id: "d" }], before, keysBefore, (item) => {
      asked.push(item.id);
      return item.id;
    });
    expect(asked).toEqual(["b", "d"]);
    // nothing known (a first list, or a new extractor): every key is asked for
    expect(followRowKeys(before, [], [], (_item, index) => String(index))).toEqual(["0", "1", "2"]);
  });
});

describe("placeKeys", () => {
  const three = ["0", "1", "2"];
  // [change, count after, keys after, whether the previous key list comes back]
  test.each<[string, number, ReadonlyArray<string>, boolean]>([
    ["the same count", 3, three, true],
    ["fewer rows", 1, ["0"], false],
    ["no rows", 0, [], false],
    ["more rows", 5, ["0", "1", "2", "3", "4"], false],
  ])("%s", (_change, count, expected, same) => {
    const keys = placeKeys(three, count);
    expect(keys).toEqual(expected);
    expect(keys === three).toBe(same);
    // the keys by place are those of any rows asked for one by one
    expect(keys).toEqual(followRowKeys(Array.from({ length: count }, () => ({})), [], [], (_item, index) => String(index)));
  });
});
