import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { DECORATIVE_MOTION_REST_ATTRIBUTE, installDecorativeMotionRest, watchDecorativeMotionRest } from "./decorativeMotion.ts";

const resting = () => document.documentElement.hasAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE);

describe("decorative motion rest", () => {
  let uninstall: (() => void) | undefined;
  let visibility: DocumentVisibilityState = "visible";
  beforeEach(() => {
    vi.useFakeTimers();
    visibility = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  });
  afterEach(() => {
    uninstall?.();
    uninstall = undefined;
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
  const install = () => (uninstall = installDecorativeMotionRest(window, { idleMs: 1_000, now: () => Date.now() }));

  test("at rest from the start until the first input, at rest again once no input came for the quiet period, awake at the next input", () => {
    install();
    // a page nobody has touched yet holds still, however long it is left
    expect(resting()).toBe(true);
    vi.advanceTimersByTime(5_000);
    expect(resting()).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    window.dispatchEvent(new Event("pointermove"));
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(600);
    window.dispatchEvent(new Event("pointermove"));
    // the input pushed the rest on: 600 ms after it the page is still awake
    vi.advanceTimersByTime(600);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(400);
    expect(resting()).toBe(true);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(resting()).toBe(false);
  });

  test.each([
    ["the page is hidden", () => ((visibility = "hidden"), document.dispatchEvent(new Event("visibilitychange")))],
    ["the window loses focus", () => window.dispatchEvent(new Event("blur"))],
  ])("at rest at once while %s, however recent the input", (_name, leave) => {
    install();
    window.dispatchEvent(new Event("pointerdown"));
    leave();
    expect(resting()).toBe(true);
    // input on a hidden or unfocused page does not wake the sweeps
    window.dispatchEvent(new Event("wheel"));
    expect(resting()).toBe(true);
  });

  test("coming back (focus) wakes the page and starts a fresh quiet period", () => {
    install();
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(5_000);
    window.dispatchEvent(new Event("focus"));
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(999);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(resting()).toBe(true);
  });

  test("uninstalling removes the mark and stops listening", () => {
    install();
    vi.advanceTimersByTime(1_000);
    expect(resting()).toBe(true);
    uninstall!();
    uninstall = undefined;
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(5_000);
    expect(resting()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a watcher hears the state at once and each change of the mark, until it unsubscribes", async () => {
    install();
    window.dispatchEvent(new Event("pointerdown"));
    const heard: boolean[] = [];
    const unwatch = watchDecorativeMotionRest((rests) => heard.push(rests));
    expect(heard).toEqual([false]);
    vi.advanceTimersByTime(1_000);
    await Promise.resolve();
    window.dispatchEvent(new Event("pointerdown"));
    await Promise.resolve();
    expect(heard).toEqual([false, true, false]);
    unwatch();
    window.dispatchEvent(new Event("blur"));
    await Promise.resolve();
    expect(heard).toEqual([false, true, false]);
  });
});
