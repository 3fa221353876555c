import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDebouncedRefresh } from "./statusRefresh.ts";

describe("createDebouncedRefresh", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const clock = { setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms), clearTimeout: (handle: unknown) => clearTimeout(handle as never) };

  it("three triggers within 250 ms send one refresh, 250 ms after the last", () => {
    const refresh = vi.fn();
    const debounced = createDebouncedRefresh(refresh, clock);
    debounced.trigger();
    vi.advanceTimersByTime(100);
    debounced.trigger();
    vi.advanceTimersByTime(100);
    debounced.trigger();
    vi.advanceTimersByTime(249);
    expect(refresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(refresh).toHaveBeenCalledTimes(1);
    debounced.trigger();
    debounced.cancel();
    vi.advanceTimersByTime(1_000);
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});
