import { expect, test } from "vitest";
import { LRUCache } from "./lru.ts";

test("evicts the least recently used entry at the entry bound", () => {
  const cache = new LRUCache<string>(2, 100);
  cache.set("a", "A", 1);
  cache.set("b", "B", 1);
  expect(cache.get("a")).toBe("A");
  cache.set("c", "C", 1);
  expect(cache.get("b")).toBeNull();
  expect([cache.get("a"), cache.get("c")]).toEqual(["A", "C"]);
});

test("evicts oldest entries until the size fits, ignores an entry over the bound, and replaces in place", () => {
  const cache = new LRUCache<string>(10, 10);
  cache.set("a", "A", 4);
  cache.set("b", "B", 4);
  cache.set("c", "C", 4);
  expect(cache.has("a")).toBe(false);
  expect(cache.totalSize).toBe(8);
  cache.set("huge", "H", 11);
  expect(cache.has("huge")).toBe(false);
  expect(cache.size).toBe(2);
  cache.set("b", "B2", 2);
  expect(cache.get("b")).toBe("B2");
  expect(cache.totalSize).toBe(6);
});
