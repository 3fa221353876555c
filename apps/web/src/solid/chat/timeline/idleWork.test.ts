import { createRoot } from "solid-js";
import { afterEach, expect, test, vi } from "vitest";
import { createIdleFlag, whenIdle } from "./idleWork.ts";

afterEach(() => vi.useRealTimers());

test("idle work runs later in the order asked, and cancelled work never runs", async () => {
  vi.useFakeTimers();
  const ran: Array<string> = [];
  whenIdle(() => ran.push("first"));
  const cancel = whenIdle(() => ran.push("cancelled"));
  whenIdle(() => ran.push("second"));
  cancel();
  expect(ran).toEqual([]);
  await vi.advanceTimersByTimeAsync(50);
  expect(ran).toEqual(["first", "second"]);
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
