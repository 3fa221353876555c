import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { navigationTarget, typeaheadStep } from "./typeahead.logic.ts";
import { createTypeahead } from "./typeahead.ts";

const fruit = ["Apple", "Banana", "Blueberry", "Cherry"];

describe("typeahead", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const withTypeahead = (run: (typeahead: ReturnType<typeof createTypeahead>) => void) =>
    createRoot((dispose) => {
      run(createTypeahead());
      dispose();
    });

  test('"b", "b", "b" cycles Banana, Blueberry, Banana', () => {
    withTypeahead((typeahead) => {
      let at = -1;
      const seen = ["b", "b", "b"].map((key) => (at = typeahead.match(key, fruit, at)));
      expect(seen.map((index) => fruit[index])).toEqual(["Banana", "Blueberry", "Banana"]);
    });
  });

  test('"bl" typed quickly finds Blueberry', () => {
    withTypeahead((typeahead) => {
      const first = typeahead.match("b", fruit, -1);
      expect(typeahead.match("l", fruit, first)).toBe(2);
    });
  });

  test('"x" matches nothing', () => {
    withTypeahead((typeahead) => expect(typeahead.match("x", fruit, 1)).toBe(-1));
  });

  test("the prefix resets 750 ms after the last key", () => {
    withTypeahead((typeahead) => {
      expect(typeahead.match("b", fruit, -1)).toBe(1);
      vi.advanceTimersByTime(749);
      expect(typeahead.isTyping()).toBe(true);
      // still typing: "bl" from Banana
      expect(typeahead.match("l", fruit, 1)).toBe(2);
      vi.advanceTimersByTime(750);
      expect(typeahead.isTyping()).toBe(false);
      // a fresh prefix after the reset
      expect(typeahead.match("c", fruit, 2)).toBe(3);
    });
  });

  test("matching trims and ignores case, and the search wraps once", () => {
    expect(typeaheadStep("", "A", ["  cherry", " apple "], 1)).toEqual({ prefix: "a", index: 1 });
  });
});

test.each([
  ["ArrowDown", -1, true, 0],
  ["ArrowDown", 3, true, 0],
  ["ArrowDown", 3, false, 3],
  ["ArrowUp", -1, false, 3],
  ["ArrowUp", 0, true, 3],
  ["ArrowUp", 0, false, 0],
  ["Home", 2, false, 0],
  ["End", 0, false, 3],
  ["Tab", 0, false, undefined],
] as const)("%s from %i (loop %s) goes to %s", (key, from, loop, to) => {
  expect(navigationTarget(key, from, 4, loop)).toBe(to);
});
