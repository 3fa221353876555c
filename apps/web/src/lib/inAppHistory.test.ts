import { describe, expect, it } from "vitest";
import { canGoBackInApp } from "./inAppHistory.ts";

describe("canGoBackInApp", () => {
  it.each([
    // a bookmark opened over another page: the tab has history, the app has none
    ["the app's first entry after another page", { history: { length: 3 }, navigation: { canGoBack: false } }, false],
    ["an entry the app pushed", { history: { length: 3 }, navigation: { canGoBack: true } }, true],
    ["a fresh tab without the Navigation API", { history: { length: 1 } }, false],
    ["an engine without the Navigation API and earlier entries", { history: { length: 2 } }, true],
    ["no window at all", undefined, false],
  ] as const)("%s", (_name, target, expected) => {
    expect(canGoBackInApp(target)).toBe(expected);
  });
});
