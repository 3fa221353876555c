import { expect, test } from "vitest";
import { formatCompactDiffCount, formatScoreboardCost, hasNonZeroStat, scoreboardCountUpDurationMs } from "./chatFormat.ts";

test.each([
  [999, "999"],
  [1000, "1k"],
  [1500, "1.5k"],
  [9999, "10k"],
  [12_400, "12k"],
  [2_000_000, "2m"],
  [999_600, "1m"],
  [3_400_000_000, "3.4b"],
])("compact diff count %i is %s", (n, text) => expect(formatCompactDiffCount(n)).toBe(text));

test.each([
  [0.004, "<$0.01"],
  [1.5, "$1.50"],
  [12.34, "$12.3"],
])("scoreboard cost %f is %s", (dollars, text) => expect(formatScoreboardCost(dollars)).toBe(text));

test("scoreboard cost above a thousand is rounded whole dollars", () => {
  expect(formatScoreboardCost(1234.6)).toMatch(/^\$1\D?235$/);
});

test("non-zero stat and count-up duration", () => {
  expect(hasNonZeroStat({ additions: 0, deletions: 0 })).toBe(false);
  expect(hasNonZeroStat({ additions: 0, deletions: 1 })).toBe(true);
  expect(scoreboardCountUpDurationMs(0, 5)).toBe(580);
  expect(scoreboardCountUpDurationMs(0, 1e9)).toBe(1400);
});
