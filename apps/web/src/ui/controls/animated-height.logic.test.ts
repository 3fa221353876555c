import { expect, test } from "vitest";
import { measuredHeight } from "./animated-height.logic.ts";

test.each([
  [60, 60.4, 61],
  [60, 60, 60],
  [0, 12.2, 13],
  [80, 60, 80],
])("scroll height %d with bounding height %d measures %d", (scroll, bounding, expected) => {
  expect(measuredHeight(scroll, bounding)).toBe(expected);
});
