import { describe, expect, test } from "vitest";
import { autoScrollDistance, clampToBounds, closestCenterIndex, siblingOffset, translateY } from "./sortable.ts";

// three 40 px rows with 8 px gaps
const boxes = [
  { top: 0, height: 40 },
  { top: 48, height: 40 },
  { top: 96, height: 40 },
];

describe("sorting arithmetic", () => {
  test.each([
    { y: 12.6, expected: "translate3d(0px, 13px, 0)" },
    { y: 0, expected: "translate3d(0px, 0px, 0)" },
    { y: undefined, expected: "translate3d(0px, 0px, 0)" },
  ])("translateY($y)", ({ y, expected }) => {
    expect(translateY(y)).toBe(expected);
  });

  test.each([
    { centre: 20, expected: 0 },
    { centre: 90, expected: 1 },
    { centre: 117, expected: 2 },
    // halfway between the first and second centres: the first wins the tie
    { centre: 44, expected: 0 },
  ])("closestCenterIndex at $centre", ({ centre, expected }) => {
    expect(closestCenterIndex(boxes, centre)).toBe(expected);
  });

  test("rows without a box are never the target; no boxes gives −1", () => {
    expect(closestCenterIndex([undefined, boxes[1], undefined], 0)).toBe(1);
    expect(closestCenterIndex([], 10)).toBe(-1);
  });

  test.each([
    { name: "dragging the first past the third moves both up by a row and a gap", active: 0, over: 2, offsets: [0, -48, -48] },
    { name: "dragging the last over the first moves both down", active: 2, over: 0, offsets: [48, 48, 0] },
    { name: "dragging the first over the second moves only it", active: 0, over: 1, offsets: [0, -48, 0] },
    { name: "over itself nothing moves", active: 1, over: 1, offsets: [0, 0, 0] },
  ])("siblingOffset: $name", ({ active, over, offsets }) => {
    expect(boxes.map((_, index) => siblingOffset(boxes, index, active, over))).toEqual(offsets);
  });

  test("a row uses its own gap on the side the dragged row comes from", () => {
    const uneven = [
      { top: 0, height: 40 },
      { top: 50, height: 40 },
      { top: 94, height: 40 },
    ];
    // the third row, dragged row before it: the 4 px gap to its previous row
    expect(siblingOffset(uneven, 2, 0, 2)).toBe(-44);
    // the first row, dragged row after it: the 10 px gap to its next row
    expect(siblingOffset(uneven, 0, 2, 0)).toBe(50);
  });

  test.each([
    { delta: -50, expected: -20 },
    { delta: 30, expected: 30 },
    { delta: 500, expected: 240 },
  ])("clampToBounds keeps a row at 120 (40 high) inside 100..400 for $delta", ({ delta, expected }) => {
    expect(clampToBounds(delta, 120, 40, 100, 300)).toBe(expected);
  });
});

describe("edge scrolling", () => {
  test.each([
    // one 5 ms tick at the zone's far edge: 10 px, as fast as ever
    { depth: 1, elapsed: 5, expected: 10 },
    // a timer that fires 40 ms late on a busy page covers the same ground as the eight ticks it stands for
    { depth: 1, elapsed: 40, expected: 80 },
    { depth: 0.5, elapsed: 10, expected: 10 },
    // upward depth counts as a distance; the caller gives the sign
    { depth: -0.5, elapsed: 10, expected: 10 },
    // a long stall resumes at the normal speed rather than jumping the list by the whole gap
    { depth: 1, elapsed: 2_000, expected: 100 },
    // a clock that went backwards scrolls nothing
    { depth: 1, elapsed: -3, expected: 0 },
  ])("autoScrollDistance($depth, $elapsed ms) = $expected px", ({ depth, elapsed, expected }) => {
    expect(autoScrollDistance(depth, elapsed)).toBeCloseTo(expected);
  });
});
