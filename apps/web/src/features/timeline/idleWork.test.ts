import { createRoot } from "solid-js";
import { afterEach, expect, test, vi } from "vitest";
import { createFastScrollTracker, createIdleFlag, FAST_SCROLL_QUIET_MS, FAST_SCROLL_STEP_PX, scrollingFast, whenIdle } from "./idleWork.ts";

afterEach(() => vi.useRealTimers());

test("idle work runs later in the order asked, visible work first, and cancelled work never runs", async () => {
  vi.useFakeTimers();
  const ran: Array<string> = [];
  whenIdle(() => ran.push("first"));
  const cancel = whenIdle(() => ran.push("cancelled"));
  whenIdle(() => ran.push("second"));
  whenIdle(() => ran.push("visible"), true);
  const cancelVisible = whenIdle(() => ran.push("visible, cancelled"), true);
  cancel();
  cancelVisible();
  expect(ran).toEqual([]);
  await vi.advanceTimersByTimeAsync(50);
  expect(ran).toEqual(["visible", "first", "second"]);
});

test("a deferred flag turns on when idle or at once when asked, and a row that leaves first drops its work", async () => {
  vi.useFakeTimers();
  const flags = createRoot((dispose) => ({ dispose, idle: createIdleFlag(true), eager: createIdleFlag(false), hovered: createIdleFlag(true) }));
  expect([flags.idle.ready(), flags.eager.ready(), flags.hovered.ready()]).toEqual([false, true, false]);
  flags.hovered.now();
  expect(flags.hovered.ready()).toBe(true);
  await vi.advanceTimersByTimeAsync(50);
  expect(flags.idle.ready()).toBe(true);
  const gone = createRoot((dispose) => ({ dispose, flag: createIdleFlag(true) }));
  gone.dispose();
  await vi.advanceTimersByTimeAsync(50);
  expect(gone.flag.ready()).toBe(false);
  flags.dispose();
});

test("while a list scrolls fast, idle work waits and a row sliding under the pointer does not count as hovered", async () => {
  vi.useFakeTimers();
  const track = createFastScrollTracker();
  const ran: Array<string> = [];
  track(10_000);
  track(10_000 - FAST_SCROLL_STEP_PX + 1);
  expect(scrollingFast()).toBe(false);
  track(9_000);
  expect(scrollingFast()).toBe(true);
  whenIdle(() => ran.push("idle"));
  const flag = createRoot((dispose) => ({ dispose, value: createIdleFlag(true) }));
  flag.value.hover();
  expect(flag.value.ready()).toBe(false);
  // a fling keeps going: the work waits past the usual idle time
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS - 20);
  track(8_000);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS - 20);
  expect(ran).toEqual([]);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS);
  expect(ran).toEqual(["idle"]);
  expect(flag.value.ready()).toBe(true);
  // once still, the pointer reaching a row shows its controls at once
  const later = createRoot((dispose) => ({ dispose, value: createIdleFlag(true) }));
  later.value.hover();
  expect(later.value.ready()).toBe(true);
  flag.dispose();
  later.dispose();
});

test("a list's tracker tells once when it starts scrolling fast and once when it has been quiet long enough", async () => {
  vi.useFakeTimers();
  const heard: Array<boolean> = [];
  const track = createFastScrollTracker((fast) => heard.push(fast));
  track(10_000);
  track(10_000 - FAST_SCROLL_STEP_PX + 1);
  expect(heard).toEqual([]);
  track(9_000);
  track(8_000);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS - 20);
  track(7_000);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS - 20);
  expect(heard).toEqual([true]);
  await vi.advanceTimersByTimeAsync(20);
  expect(heard).toEqual([true, false]);
  track(6_000);
  expect(heard).toEqual([true, false, true]);
  await vi.advanceTimersByTimeAsync(FAST_SCROLL_QUIET_MS);
  expect(heard).toEqual([true, false, true, false]);
});
