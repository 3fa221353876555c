import { describe, expect, it } from "vitest";
import { noteSharedPrefix, sharedPrefix } from "./sharedPrefix.ts";

describe("sharedPrefix", () => {
  const a = { id: "a" };
  const b = { id: "b" };
  const c = { id: "c" };
  const d = { id: "d" };
  // [case, previous, next, noted length (undefined: nothing noted), shared prefix]
  const cases: ReadonlyArray<[string, ReadonlyArray<object>, ReadonlyArray<object>, number | undefined, number]> = [
    ["nothing noted: compared item by item", [a, b, c], [a, b, d], undefined, 2],
    ["a noted prefix is taken without comparing it", [a, b, c], [a, b, d], 2, 2],
    ["items past the noted prefix that are the same still count", [a, b, c], [a, b, c, d], 1, 3],
    ["a shorter list shares at most its length", [a, b, c], [a], 3, 1],
    ["a list compared with itself shares all of it", [a, b], [a, b], undefined, 2],
  ];
  it.each(cases)("%s", (_, previous, next, noted, shared) => {
    const made = next === previous || previous.length !== next.length || next.some((item, index) => item !== previous[index]) ? [...next] : next;
    if (noted !== undefined) noteSharedPrefix(made, previous, noted);
    expect(sharedPrefix(made, previous)).toBe(shared);
  });

  it("trusts a note only against the list it was made from", () => {
    const previous = [a, b, c];
    const next = [a, b, d];
    noteSharedPrefix(next, previous, 2);
    // a noted prefix is not compared again: a note that overstates it is believed, which shows it was used
    const overstated = [a, d];
    noteSharedPrefix(overstated, previous, 2);
    expect(sharedPrefix(overstated, previous)).toBe(2);
    expect(sharedPrefix(overstated, [a, b])).toBe(1);
  });

  it("a list that a newer one was noted against still compares rightly with the list before it", () => {
    // a stream of patched copies: each noted against the one before
    const first = [a, b, c];
    const second = [a, b, d];
    const third = [a, c, d];
    noteSharedPrefix(second, first, 2);
    noteSharedPrefix(third, second, 1);
    expect(sharedPrefix(second, first)).toBe(2);
    expect(sharedPrefix(third, second)).toBe(1);
    expect(sharedPrefix(third, first)).toBe(1);
  });
});
