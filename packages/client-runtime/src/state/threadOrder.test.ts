import { describe, expect, it } from "vitest";
import {
  generateSpreadPinOrderKeys,
  getLatestThreadForProject,
  getThreadSortTimestamp,
  pinOrderKeyBetween,
  planPinnedMove,
  planPinnedReorder,
  sortPinnedThreadsByOrderKey,
  sortThreads,
} from "./threadOrder.ts";

const thread = (id: string, createdAt: string, overrides: Record<string, unknown> = {}) => ({
  id,
  projectId: "p",
  createdAt,
  updatedAt: createdAt,
  latestUserMessageAt: null as string | null,
  ...overrides,
});

describe("pinOrderKeyBetween", () => {
  it.each([
    [null, null, "n"],
    ["n", null, "u"],
    [null, "n", "h"],
    ["n", "o", "nn"],
    ["b", "c", "bn"],
    [null, "b", "an"],
    [null, "ab", "aan"],
    ["ab", "b", "ao"],
    ["bz", "cb", "c"],
    ["c", "b", null],
    ["c", "c", null],
    ["ba", null, null],
    [null, "", null],
    ["B", null, null],
  ])("between %j and %j is %j", (before, after, expected) => {
    const key = pinOrderKeyBetween(before, after);
    expect(key).toBe(expected);
    if (key !== null) {
      if (before !== null) expect(before < key).toBe(true);
      if (after !== null) expect(key < after).toBe(true);
      expect(key.endsWith("a")).toBe(false);
    }
  });

  it("finds a valid key strictly between any two valid keys", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const randomKey = () => {
      const length = 1 + Math.floor(random() * 4);
      let key = "";
      for (let index = 0; index < length - 1; index++) key += String.fromCharCode(97 + Math.floor(random() * 26));
      return key + String.fromCharCode(98 + Math.floor(random() * 25));
    };
    for (let round = 0; round < 2_000; round++) {
      const [low, high] = [randomKey(), randomKey()].sort();
      if (low === high) continue;
      const key = pinOrderKeyBetween(low!, high!);
      expect(key !== null && low! < key && key < high! && !key.endsWith("a"), `${low} < ${key} < ${high}`).toBe(true);
    }
  });

  it("keeps finding room when keys are inserted repeatedly before the same key", () => {
    let after = "b";
    for (let round = 0; round < 40; round++) {
      const key = pinOrderKeyBetween(null, after);
      expect(key).not.toBeNull();
      expect(key! < after && !key!.endsWith("a")).toBe(true);
      after = key!;
    }
  });
});

describe("spread keys", () => {
  it("space a section evenly and never end in a", () => {
    expect(generateSpreadPinOrderKeys(3)).toEqual(["gn", "nb", "tn"]);
    const many = generateSpreadPinOrderKeys(200);
    expect([...many].sort()).toEqual(many);
    expect(new Set(many).size).toBe(200);
    expect(many.every((key) => !key.endsWith("a"))).toBe(true);
  });
});

describe("pinned reorder plans", () => {
  it("respreads the section between a keyed and a keyless neighbour, then writes one key between keyed ones", () => {
    const keys = new Map<string, string | null>([
      ["a", "gn"],
      ["b", null],
      ["c", null],
    ]);
    // c moves up between a (keyed) and b (keyless).
    const first = planPinnedReorder({ orderedIds: ["a", "c", "b"], keysById: keys, movedId: "c" });
    expect(first).toEqual([
      { id: "c", orderKey: "nb" },
      { id: "b", orderKey: "tn" },
    ]);
    for (const write of first) keys.set(write.id, write.orderKey);
    const second = planPinnedMove({ orderedIds: ["a", "c", "b"], keysById: keys, movedId: "b", direction: "up" });
    expect(second).toEqual([{ id: "b", orderKey: pinOrderKeyBetween("gn", "nb") }]);
  });

  it("plans nothing for an unknown id and no move off either end", () => {
    const keys = new Map([["a", "h"]]);
    expect(planPinnedReorder({ orderedIds: ["a"], keysById: keys, movedId: "z" })).toEqual([]);
    expect(planPinnedMove({ orderedIds: ["a", "b"], keysById: keys, movedId: "a", direction: "up" })).toBeNull();
    expect(planPinnedMove({ orderedIds: ["a", "b"], keysById: keys, movedId: "b", direction: "down" })).toBeNull();
  });

  it("respreads when the neighbours' keys leave no room between them", () => {
    const keys = new Map([
      ["a", "n"],
      ["b", "m"],
      ["c", "x"],
    ]);
    const plan = planPinnedReorder({ orderedIds: ["a", "c", "b"], keysById: keys, movedId: "c" });
    expect(plan.map((write) => write.id)).toEqual(["a", "c", "b"]);
  });
});

describe("pinned block order", () => {
  it("puts keyed threads first by key, then keyless ones newest first", () => {
    const yesterday = "2026-03-09T10:00:00.000Z";
    const lastWeek = "2026-03-03T10:00:00.000Z";
    const sorted = sortPinnedThreadsByOrderKey([
      { id: "old", createdAt: lastWeek, pinOrderKey: null },
      { id: "recent", createdAt: yesterday },
      { id: "k2", createdAt: lastWeek, pinOrderKey: "t" },
      { id: "k1", createdAt: yesterday, pinOrderKey: "g" },
      { id: "tie", createdAt: yesterday, pinOrderKey: "g", environmentId: "e2" },
    ]);
    expect(sorted.map((item) => item.id)).toEqual(["k1", "tie", "k2", "recent", "old"]);
  });
});

describe("thread sort", () => {
  it("orders by the last user message, falling back to loaded messages and then updatedAt", () => {
    const t = thread("t", "2026-01-01T00:00:00.000Z", {
      updatedAt: "2026-01-05T00:00:00.000Z",
      messages: [
        { role: "user", createdAt: "2026-01-03T00:00:00.000Z" },
        { role: "assistant", createdAt: "2026-01-04T00:00:00.000Z" },
      ],
    });
    expect(getThreadSortTimestamp(t, "updated_at")).toBe(Date.parse("2026-01-03T00:00:00.000Z"));
    expect(getThreadSortTimestamp({ ...t, messages: [] }, "updated_at")).toBe(Date.parse("2026-01-05T00:00:00.000Z"));
    expect(getThreadSortTimestamp(t, "created_at")).toBe(Date.parse("2026-01-01T00:00:00.000Z"));
    expect(getThreadSortTimestamp({ ...t, createdAt: "x", updatedAt: "y" }, "created_at")).toBe(Number.NEGATIVE_INFINITY);
  });

  it("sorts newest first, equal timestamps by id descending, unreadable times last", () => {
    const same = "2026-01-02T00:00:00.000Z";
    const threads = [
      thread("a", same),
      thread("bad", "never"),
      thread("c", same),
      thread("new", "2026-01-03T00:00:00.000Z"),
      thread("worse", "never"),
    ];
    expect(sortThreads(threads, "created_at").map((item) => item.id)).toEqual(["new", "c", "a", "worse", "bad"]);
    expect(getLatestThreadForProject(threads, "p", "created_at")?.id).toBe("new");
    expect(getLatestThreadForProject(threads, "other", "created_at")).toBeNull();
  });
});
