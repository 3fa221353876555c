import { describe, expect, it } from "vitest";
import {
  defaultItemToString,
  filterItems,
  foldText,
  HighlightTracker,
  highlightAfterTyping,
  isTypedChange,
  moveHighlight,
} from "./combobox.logic.ts";

describe("filtering", () => {
  it("folds case and accents", () => {
    expect(foldText("Café CRÈME")).toBe("cafe creme");
    expect(filterItems({ items: ["Café", "Tea", "cafeteria"], inputValue: "Cafe" })).toEqual(["Café", "cafeteria"]);
    expect(filterItems({ items: ["Crème brûlée"], inputValue: "  brulee " })).toEqual(["Crème brûlée"]);
  });

  it.each([
    ["no items", { inputValue: "a" }, []],
    ["blank text shows all", { items: ["a", "b"], inputValue: "  " }, ["a", "b"]],
    ["null filter shows all", { items: ["a", "b"], filter: null, inputValue: "zz" }, ["a", "b"]],
    ["filteredItems win", { items: ["a"], filteredItems: ["x"], inputValue: "a" }, ["x"]],
    ["caller filter", { items: ["ab", "b"], filter: (item: unknown) => item === "b", inputValue: "q" }, ["b"]],
  ] as const)("%s", (_name, input, expected) => {
    expect(filterItems(input)).toEqual(expected);
  });

  it("reads labels of objects", () => {
    expect(defaultItemToString({ label: "Main", value: 1 })).toBe("Main");
    expect(defaultItemToString(null)).toBe("");
    expect(defaultItemToString(42)).toBe("42");
    expect(filterItems({ items: [{ label: "Zürich" }, { label: "Bern" }], inputValue: "zur" })).toEqual([{ label: "Zürich" }]);
  });
});

describe("moving the highlight", () => {
  const defaults = { loop: true, autoHighlight: false } as const;
  it.each([
    ["down from last escapes to none", "ArrowDown", 2, 3, defaults, -1],
    ["down from none goes to first", "ArrowDown", -1, 3, defaults, 0],
    ["up from none goes to last", "ArrowUp", -1, 3, defaults, 2],
    ["up from first escapes to none", "ArrowUp", 0, 3, defaults, -1],
    ["auto highlight wraps down", "ArrowDown", 2, 3, { loop: true, autoHighlight: true }, 0],
    ["auto highlight wraps up", "ArrowUp", 0, 3, { loop: true, autoHighlight: "always" }, 2],
    ["no loop stays at last", "ArrowDown", 2, 3, { loop: false, autoHighlight: false }, 2],
    ["no loop stays at first", "ArrowUp", 0, 3, { loop: false, autoHighlight: false }, 0],
    ["empty list has none", "ArrowDown", -1, 0, defaults, -1],
  ] as const)("%s", (_name, key, from, count, options, expected) => {
    expect(moveHighlight(key, from, count, options)).toBe(expected);
  });
});

describe("reporting the highlight", () => {
  const list = (items: string[]) => (index: number) => items[index];

  it("reports a clear only once", () => {
    const tracker = new HighlightTracker();
    expect(tracker.highlight(-1, "keyboard", list([]))).toBeUndefined();
    expect(tracker.highlight(1, "keyboard", list(["a", "b"]))).toEqual({ value: "b", details: { reason: "keyboard", index: 1 } });
    expect(tracker.highlight(-1, "pointer", list(["a", "b"]))).toEqual({ value: undefined, details: { reason: "pointer", index: -1 } });
    expect(tracker.highlight(-1, "pointer", list(["a", "b"]))).toBeUndefined();
  });

  it("reports another item at the index with reason none, and clears past the end", () => {
    const tracker = new HighlightTracker();
    tracker.highlight(1, "keyboard", list(["a", "b", "c"]));
    expect(tracker.settle(3, false, list(["a", "b", "c"]))).toBeUndefined();
    expect(tracker.settle(3, false, list(["a", "x", "c"]))).toEqual({ value: "x", details: { reason: "none", index: 1 } });
    expect(tracker.settle(1, false, list(["a"]))).toEqual({ value: undefined, details: { reason: "none", index: -1 } });
    expect(tracker.active).toBe(-1);
  });

  it("keeps a highlight while `always` has items, and clears it in an empty list", () => {
    const tracker = new HighlightTracker();
    expect(tracker.settle(2, "always", list(["a", "b"]))?.details).toEqual({ reason: "none", index: 0 });
    expect(tracker.settle(0, "always", list([]))?.details).toEqual({ reason: "none", index: -1 });
    expect(tracker.settle(0, "always", list([]))).toBeUndefined();
  });
});

describe("typing", () => {
  it.each([
    ["insertText", false, true],
    ["insertReplacementText", false, false],
    ["", false, false],
    [undefined, true, true],
  ] as const)("input type %s (ends composition %s) counts: %s", (type, ends, expected) => {
    expect(isTypedChange(type, ends)).toBe(expected);
  });

  it.each([
    ["a", true, -1, 0],
    ["", true, 2, undefined],
    ["", "always", 2, 0],
    ["a", false, 2, -1],
    ["a", false, -1, undefined],
  ] as const)("text %j with auto highlight %s from %d highlights %s", (text, auto, current, expected) => {
    expect(highlightAfterTyping(text, auto, current)).toBe(expected);
  });
});
