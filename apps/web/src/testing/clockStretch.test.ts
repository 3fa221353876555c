import { describe, expect, it } from "vitest";
import { clockStretch } from "./clockStretch.ts";

describe("clockStretch", () => {
  it.each([
    [-5, 1],
    [0, 1],
    [1, 1.3],
    [10, 9.3],
    [19, 69.4],
    [40, 69.4],
  ])("niceness %d stretches the clock's limits %s times", (niceness, stretch) => {
    expect(clockStretch(niceness)).toBe(stretch);
  });
});
