import { expect, test } from "vitest";
import { moveIndex, moveOf, radioKeys, radioTabStop } from "./radio-group.logic.ts";
import { nextGroupValue, toggleKeys, toggleTabStop } from "./toggle-group.logic.ts";

test("single choice: with a pressed, pressing b gives [b] and pressing b again gives []", () => {
  const afterB = nextGroupValue(["a"], "b", true, false);
  expect(afterB).toEqual(["b"]);
  expect(nextGroupValue(afterB, "b", false, false)).toEqual([]);
});

test("multiple: pressing appends, unpressing removes every occurrence; a fresh list each time", () => {
  const list = ["a", "b", "a"];
  expect(nextGroupValue(list, "c", true, true)).toEqual(["a", "b", "a", "c"]);
  expect(nextGroupValue(list, "a", false, true)).toEqual(["b"]);
  const same = nextGroupValue(list, undefined, true, true);
  expect(same).toEqual(list);
  expect(same).not.toBe(list);
});

test("the toggle tab stop: the active toggle, else the first pressed, else the first", () => {
  const toggles = [{ value: "a" }, { value: "b" }, { value: "c" }];
  expect(toggleTabStop(toggles, undefined, [])).toBe(toggles[0]);
  expect(toggleTabStop(toggles, undefined, ["c"])).toBe(toggles[2]);
  expect(toggleTabStop(toggles, toggles[1], ["c"])).toBe(toggles[1]);
  expect(toggleTabStop([], undefined, ["c"])).toBeUndefined();
});

test("the radio tab stop: the checked radio, none when no radio has the value, else the first enabled", () => {
  const radios = [
    { value: "a", disabled: true },
    { value: "b", disabled: false },
    { value: "c", disabled: false },
  ];
  expect(radioTabStop(radios, undefined)).toBe(1);
  expect(radioTabStop(radios, "c")).toBe(2);
  expect(radioTabStop(radios, "zzz")).toBe(-1);
});

test.each([
  ["ArrowRight", false, "horizontal", "next"],
  ["ArrowLeft", true, "horizontal", "next"],
  ["ArrowLeft", false, "vertical", undefined],
  ["ArrowDown", false, "vertical", "next"],
  ["End", false, "horizontal", "last"],
] as const)("toggle key %s (rtl %s, %s) is %s", (key, rtl, orientation, move) => {
  expect(moveOf(key, toggleKeys(orientation, rtl))).toBe(move);
});

test("radio keys: ArrowLeft moves forward in right-to-left text", () => {
  expect(moveOf("ArrowLeft", radioKeys(true))).toBe("next");
  expect(moveOf("ArrowDown", radioKeys(true))).toBe("next");
  expect(moveOf("ArrowLeft", radioKeys(false))).toBe("previous");
});

test("moves wrap only when looping", () => {
  expect(moveIndex("next", 2, 3, true)).toBe(0);
  expect(moveIndex("next", 2, 3, false)).toBe(2);
  expect(moveIndex("previous", 0, 3, true)).toBe(2);
  expect(moveIndex("first", 2, 3, false)).toBe(0);
});
