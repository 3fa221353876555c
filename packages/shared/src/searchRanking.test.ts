import { describe, expect, it } from "vitest";
import {
  insertRankedSearchResult,
  normalizeSearchQuery,
  scoreQueryMatch,
  scoreSubsequenceMatch,
  type RankedSearchResult,
} from "./searchRanking.ts";

const bases = { exactBase: 0, prefixBase: 100, boundaryBase: 200, includesBase: 300, fuzzyBase: 400 };

describe("scoreQueryMatch", () => {
  const { boundaryBase: _boundary, ...withoutBoundary } = bases;
  it.each([
    ["abc", "abc", bases, 0],
    ["abcdef", "abc", bases, 103],
    ["foo-bar", "bar", bases, 212],
    ["foo-bar", "bar", withoutBoundary, 312],
    ["abc", "ac", bases, 405],
    ["abc", "", bases, undefined],
    ["abc", "zz", bases, undefined],
    ["x/y_q-q", "q", bases, 200 + 8 + 6],
    // the first occurrence is inside a word, the second after a marker
    ["xbar foo-bar", "bar", bases, 200 + 18 + 9],
    ["a-aa", "aa", bases, 200 + 4 + 2],
    ["foo::bar", "bar", { ...bases, boundaryMarkers: ["::"] }, 200 + 10 + 5],
    ["foo:bar", "bar", { ...bases, boundaryMarkers: ["::"] }, 300 + 8 + 4],
  ])("%j against %j scores %#", (value, query, tiers, expected) => {
    expect(scoreQueryMatch({ value, query, ...tiers })).toBe(expected);
  });

  it("caps the length penalty at 64 and tries only the tiers given", () => {
    expect(scoreQueryMatch({ value: `q${"x".repeat(100)}`, query: "q", exactBase: 0, prefixBase: 10 })).toBe(74);
    expect(scoreQueryMatch({ value: "abc", query: "ac", exactBase: 0 })).toBeUndefined();
    expect(scoreSubsequenceMatch("abc", "ac")).toBe(5);
  });
});

describe("normalizeSearchQuery", () => {
  it.each([
    ["  @Foo ", /^@/, "foo"],
    ["   ", /^@/, ""],
    ["Bar Baz", undefined, "bar baz"],
  ])("%j gives %j", (input, pattern, expected) => {
    expect(normalizeSearchQuery(input, pattern)).toBe(expected);
  });
});

describe("insertRankedSearchResult", () => {
  const result = (item: string, score: number, tieBreaker = item): RankedSearchResult<string> => ({ item, score, tieBreaker });

  it("keeps the best entries in order within the limit, equal ones in arrival order", () => {
    const list: Array<RankedSearchResult<string>> = [];
    for (const candidate of [result("c", 3), result("a", 1), result("b1", 2, "b"), result("b2", 2, "b")]) {
      insertRankedSearchResult(list, candidate, 3);
    }
    expect(list.map((entry) => entry.item)).toEqual(["a", "b1", "b2"]);
    insertRankedSearchResult(list, result("z", 9), 3);
    expect(list.map((entry) => entry.item)).toEqual(["a", "b1", "b2"]);
    insertRankedSearchResult(list, result("first", 0), 3);
    expect(list.map((entry) => entry.item)).toEqual(["first", "a", "b1"]);
    insertRankedSearchResult(list, result("none", 0), 0);
    expect(list).toHaveLength(3);
  });
});
