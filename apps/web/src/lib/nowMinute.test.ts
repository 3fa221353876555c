import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { getNowMinute, subscribeNowMinute } from "./nowMinute.ts";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:30.000Z"));
});
afterEach(() => vi.useRealTimers());

test("notifies once per minute change, at the first frame after the UTC minute turns", () => {
  const listener = vi.fn();
  const unsubscribe = subscribeNowMinute(listener);
  expect(getNowMinute()).toBe("2026-03-01T10:00");
  vi.advanceTimersByTime(29_999);
  expect(listener).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  // The minute has turned; readers keep the one the listeners know until the frame tells them.
  expect(listener).not.toHaveBeenCalled();
  expect(getNowMinute()).toBe("2026-03-01T10:00");
  vi.advanceTimersToNextFrame();
  expect(listener).toHaveBeenCalledTimes(1);
  expect(getNowMinute()).toBe("2026-03-01T10:01");
  vi.advanceTimersByTime(60_000);
  vi.advanceTimersToNextFrame();
  expect(listener).toHaveBeenCalledTimes(2);
  unsubscribe();
});

test("a late timer still notifies exactly once for the minute it finds", () => {
  const listener = vi.fn();
  const unsubscribe = subscribeNowMinute(listener);
  // The clock jumps ahead of the timer (a suspended tab): the tick that finally runs sees the new minute once.
  vi.setSystemTime(new Date("2026-03-01T10:01:40.000Z"));
  vi.advanceTimersByTime(30_000);
  vi.advanceTimersToNextFrame();
  expect(listener).toHaveBeenCalledTimes(1);
  expect(getNowMinute()).toBe("2026-03-01T10:02");
  unsubscribe();
});

test("a page out of sight, which draws no frames, is told of the new minute at once", () => {
  const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
  const listener = vi.fn();
  const unsubscribe = subscribeNowMinute(listener);
  vi.advanceTimersByTime(30_000);
  expect(listener).toHaveBeenCalledTimes(1);
  expect(getNowMinute()).toBe("2026-03-01T10:01");
  unsubscribe();
  visibility.mockRestore();
});

test("readers see the stored minute between ticks, and the live clock without subscribers", () => {
  const unsubscribe = subscribeNowMinute(() => {});
  vi.setSystemTime(new Date("2026-03-01T10:00:59.000Z"));
  expect(getNowMinute()).toBe("2026-03-01T10:00");
  unsubscribe();
  vi.setSystemTime(new Date("2026-03-01T10:05:00.000Z"));
  expect(getNowMinute()).toBe("2026-03-01T10:05");
  expect(vi.getTimerCount()).toBe(0);
});
