import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { SyncClock, compareSyncClocks } from "./sync.ts";

const clock = (wallTimeMs: number, logical: number, nodeId: string) =>
  Schema.decodeUnknownSync(SyncClock)({ wallTimeMs, logical, nodeId });

describe("sync clocks", () => {
  it.each([
    [clock(1, 9, "z"), clock(2, 0, "a"), -1],
    [clock(2, 1, "a"), clock(2, 0, "z"), 1],
    [clock(2, 1, "a"), clock(2, 1, "b"), -1],
    [clock(2, 1, "b"), clock(2, 1, "b"), 0],
  ])("%j against %j is %i", (a, b, expected) => {
    expect(compareSyncClocks(a, b)).toBe(expected);
    expect(compareSyncClocks(b, a)).toBe(-expected || 0);
  });
});
