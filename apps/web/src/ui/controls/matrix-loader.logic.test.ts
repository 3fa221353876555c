import { expect, test } from "vitest";
import { matrixDots } from "./matrix-loader.logic.ts";

const animated = (dots: ReturnType<typeof matrixDots>) => dots.filter((dot) => !dot.still && !dot.gap).length;

test.each([
  ["scan", [0, 120, 240, 360, 0]],
  ["twinkle", [525, 150, 825, 375, 1050]],
  ["orbit", [undefined, 0, 150, undefined, 1050]],
  ["pulse", [192, 192, 192, 192, 192]],
] as const)("%s delays of dots 0 to 4", (variant, delays) => {
  expect(matrixDots(variant, false).slice(0, 5).map((dot) => dot.delay)).toEqual(delays);
});

test("orbit animates 8 dots, a rounded scan 12, and corners of a rounded loader are gaps", () => {
  expect(animated(matrixDots("orbit", false))).toBe(8);
  expect(animated(matrixDots("scan", true))).toBe(12);
  expect(matrixDots("twinkle", true).filter((dot) => dot.gap).length).toBe(4);
  expect(matrixDots("pulse", false)[5]?.delay).toBe(0);
  expect(matrixDots("twinkle", false)[6]?.delay).toBe(0);
});
