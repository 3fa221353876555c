import { afterEach, describe, expect, it, vi } from "vitest";
import { canGoBackInApp } from "./inAppHistory.ts";

describe("canGoBackInApp", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    // a bookmark opened over another page: the tab has history, the app has none
    ["the app's first entry after another page", { history: { length: 3 }, navigation: { canGoBack: false } }, false],
    ["an entry the app pushed", { history: { length: 3 }, navigation: { canGoBack: true } }, true],
    ["a fresh tab without the Navigation API", { history: { length: 1 } }, false],
    ["an engine without the Navigation API and earlier entries", { history: { length: 2 } }, true],
  ] as const)("%s", (_name, target, expected) => {
    expect(canGoBackInApp(target)).toBe(expected);
  });

  // The test document is shared by the files of a worker, whose history may hold their entries: the window itself goes.
  it("no window at all", () => {
    vi.stubGlobal("window", undefined);
    expect(canGoBackInApp()).toBe(false);
  });
});
