import { describe, expect, it } from "vitest";
import { NO_KEPT_TIMELINES, reconcileKeptTimelines, type KeptTimelines } from "./keptTimelines.logic.ts";

const none = () => false;
const visit = (keys: ReadonlyArray<string | null>, limit = 3, gone: (key: string) => boolean = none): KeptTimelines =>
  keys.reduce<KeptTimelines>((kept, key) => reconcileKeptTimelines(kept, key, gone, limit), NO_KEPT_TIMELINES);

describe("kept thread timelines", () => {
  it.each([
    ["a first visit mounts first", ["a", "b", "c"], { keys: ["c", "b", "a"], recency: ["c", "b", "a"] }],
    ["a revisit moves no timeline, only the recency", ["a", "b", "c", "a"], { keys: ["c", "b", "a"], recency: ["a", "c", "b"] }],
    ["one too many drops the least recently shown", ["a", "b", "c", "a", "d"], { keys: ["d", "c", "a"], recency: ["d", "a", "c"] }],
    ["no shown thread keeps the recent ones", ["a", "b", null], { keys: ["b", "a"], recency: ["b", "a"] }],
  ] as const)("%s", (_name, keys, expected) => {
    expect(visit(keys)).toEqual(expected);
  });

  it("drops a deleted thread's timeline but never the shown one", () => {
    const kept = visit(["a", "b", "c"]);
    const deleted = new Set(["a", "c"]);
    expect(reconcileKeptTimelines(kept, "c", (key) => deleted.has(key), 3)).toEqual({ keys: ["c", "b"], recency: ["c", "b"] });
  });

  it("gives back the same state when nothing changes, and keeps at least the shown one", () => {
    const kept = visit(["a", "b"]);
    expect(reconcileKeptTimelines(kept, "b", none, 3)).toBe(kept);
    expect(visit(["a", "b"], 0)).toEqual({ keys: ["b"], recency: ["b"] });
  });
});
