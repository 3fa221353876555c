import { describe, expect, it } from "vitest";
import {
  buildThreadListEntries,
  entryIndexAt,
  entryOffsets,
  revealScrollTop,
  windowIndices,
} from "./threadListWindow.logic.ts";

describe("the windowed list", () => {
  // five entries: 0-83, 83-166, 166-175, 175-212, 212-249
  const offsets = entryOffsets([83, 83, 9, 37, 37]);

  it("places entries one after another and finds the entry under a position", () => {
    expect([...offsets]).toEqual([0, 83, 166, 175, 212, 249]);
    expect([-5, 0, 82.9, 83, 170, 248, 999].map((y) => entryIndexAt(offsets, y))).toEqual([0, 0, 0, 1, 2, 4, 4]);
    expect(entryIndexAt(entryOffsets([]), 0)).toBe(-1);
  });

  it.each([
    ["the top screenful", 0, 100, 0, [], [0, 1]],
    ["widened by the overscan", 90, 50, 30, [], [0, 1, 2]],
    ["a list that starts below the viewport top", -450, 500, 0, [], [0]],
    ["a kept entry far away", 0, 50, 0, [4], [0, 4]],
    ["a kept entry already shown, once", 0, 100, 0, [1, 1], [0, 1]],
    ["scrolled past the end", 5_000, 100, 0, [], []],
  ])("renders %s", (_name, scrollTop, viewportHeight, overscan, keep, expected) => {
    expect(windowIndices({ offsets, scrollTop, viewportHeight, overscan, keep })).toEqual(expected);
  });

  // An entry measured empty for a moment (a row built while the page had not laid it out) must stay rendered where
  // the view holds it: only a rendered entry is measured again, and one left out would stay empty for good.
  it.each([
    // the shelf header and its only row, measured at no height, in a view that reaches well past the list's end
    ["an entry of no height at the end of the list", [33, 0], -84, 692, 240, [0, 1]],
    ["entries of no height at the top", [0, 0, 37], 0, 100, 0, [0, 1, 2]],
    ["a list of no height at all", [0, 0, 0], 0, 100, 0, [0, 1, 2]],
    ["a view of no height over a list of no height: its first entry", [0, 0], 0, 0, 0, [0]],
    ["not one below the view", [37, 37, 0, 37], 0, 37, 0, [0]],
    ["not one above the view", [37, 0, 37, 37], 50, 37, 0, [2, 3]],
  ])("renders %s", (_name, sizes, scrollTop, viewportHeight, overscan, expected) => {
    expect(windowIndices({ offsets: entryOffsets(sizes), scrollTop, viewportHeight, overscan })).toEqual(expected);
  });

  it.each([
    ["shown", 100, 37, 50, 200, null],
    ["above: its top to the viewport top", 20, 37, 50, 200, 20],
    ["below: its bottom to the viewport bottom", 300, 37, 50, 200, 137],
    ["taller than the viewport: its top", 300, 400, 50, 200, 300],
  ])("reveals an entry %s", (_name, start, size, scrollTop, viewportHeight, expected) => {
    expect(revealScrollTop({ start, size, scrollTop, viewportHeight })).toBe(expected);
  });
});

describe("the list entries", () => {
  it("orders pins, the rule, active cards, the shelves and Show more, keying cards and slim rows apart", () => {
    const entries = buildThreadListEntries({
      pinned: ["e:p"],
      active: ["e:a"],
      snoozedTotal: 2,
      shownSnoozed: ["e:s"],
      settledTotal: 12,
      shownSettled: ["e:d"],
      showMore: true,
    });
    expect(entries.map((entry) => entry.key)).toEqual([
      "e:p#card",
      "pinned-divider",
      "e:a#card",
      "snoozed-shelf-header",
      "e:s#slim",
      "settled-shelf-header",
      "e:d#slim",
      "settled-show-more",
    ]);
  });

  it("leaves out the rule and the shelf headers of empty sections", () => {
    const entries = buildThreadListEntries({ pinned: [], active: ["e:a"], snoozedTotal: 0, shownSnoozed: [], settledTotal: 3, shownSettled: [], showMore: false });
    expect(entries.map((entry) => entry.key)).toEqual(["e:a#card", "settled-shelf-header"]);
  });
});
