import { render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ElapsedClock, elapsedClockTimerState } from "./clocks.tsx";

describe("ElapsedClock", () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.parse("2026-03-04T10:00:00.000Z") }));
  afterEach(() => vi.useRealTimers());

  it("shows nothing and holds no timer for a start it cannot read", () => {
    const view = render(() => <ElapsedClock startedAt="garbage" />);
    expect(view.container.textContent).toBe("");
    expect(elapsedClockTimerState()).toEqual({ listeners: 0, running: false });
    view.unmount();
  });

  it("shares one timer between clocks and stops it when the last unmounts", () => {
    const [first, setFirst] = createSignal(true);
    const [second, setSecond] = createSignal(true);
    const view = render(() => (
      <>
        <Show when={first()}><ElapsedClock startedAt="2026-03-04T09:59:00.000Z" /></Show>
        <Show when={second()}><ElapsedClock startedAt="2026-03-04T10:00:00.000Z" /></Show>
      </>
    ));
    expect(view.container.textContent).toBe("1m0s");
    expect(elapsedClockTimerState()).toEqual({ listeners: 2, running: true });
    vi.advanceTimersByTime(59_000);
    expect(view.container.textContent).toBe("1m59s");
    vi.advanceTimersByTime(1_000);
    expect(view.container.textContent).toBe("2m1m");
    setFirst(false);
    expect(elapsedClockTimerState()).toEqual({ listeners: 1, running: true });
    setSecond(false);
    expect(elapsedClockTimerState()).toEqual({ listeners: 0, running: false });
    view.unmount();
  });
});
