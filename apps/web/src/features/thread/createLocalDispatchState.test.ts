import { describe, expect, test } from "vitest";
import { createRoot, createSignal } from "solid-js";
import type { DispatchThread } from "./localDispatch.logic.ts";
import { createLocalDispatchState } from "./createLocalDispatchState.ts";
import { createFakeClock } from "./testClock.ts";

const idle: DispatchThread = {
  messages: [{ id: "u1", role: "user" }],
  latestTurn: { turnId: "turn-1", requestedAt: "r1", startedAt: "s1", completedAt: "c1" },
  session: { status: "ready", updatedAt: "t1", activeTurnId: null, lastError: null },
};

const setup = () => {
  const clock = createFakeClock();
  const [thread, setThread] = createSignal<DispatchThread>(idle);
  const [threadError, setThreadError] = createSignal<string | null>(null);
  let dispose!: () => void;
  const state = createRoot((d) => {
    dispose = d;
    return createLocalDispatchState(
      {
        get thread() {
          return thread();
        },
        phase: "ready",
        pendingApprovalId: null,
        pendingUserInputId: null,
        get threadError() {
          return threadError();
        },
      },
      clock,
    );
  });
  return { state, clock, setThread, setThreadError, dispose };
};

describe("local dispatch state", () => {
  test("an unacknowledged dispatch ends 120,000 ms after it started, and a second begin keeps the start", () => {
    const { state, clock, dispose } = setup();
    state.beginLocalDispatch({ preparingWorktree: true });
    const startedAt = state.localDispatchStartedAt();
    expect(state.isSendBusy()).toBe(true);
    expect(state.isPreparingWorktree()).toBe(true);
    clock.advance(60_000);
    state.beginLocalDispatch({ preparingWorktree: false });
    expect(state.localDispatchStartedAt()).toBe(startedAt);
    expect(state.isPreparingWorktree()).toBe(false);
    clock.advance(59_999);
    expect(state.isSendBusy()).toBe(true);
    clock.advance(1);
    expect(state.isSendBusy()).toBe(false);
    expect(clock.pending()).toBe(0);
    dispose();
  });

  test("the session moving acknowledges; a dispatch begun after it gets a new window", () => {
    const { state, clock, setThread, dispose } = setup();
    state.beginLocalDispatch();
    setThread({ ...idle, session: { status: "starting", updatedAt: "t2", activeTurnId: null, lastError: null } });
    expect(state.isSendBusy()).toBe(false);
    clock.advance(10_000);
    state.beginLocalDispatch();
    expect(state.localDispatchStartedAt()).toBe(new Date(Date.UTC(2026, 0, 1) + 10_000).toISOString());
    clock.advance(119_999);
    expect(state.isSendBusy()).toBe(true);
    clock.advance(1);
    expect(state.isSendBusy()).toBe(false);
    dispose();
  });

  test("the error shown before the send does not end it; a new one does", () => {
    const { state, setThreadError, dispose } = setup();
    setThreadError("Previous failure.");
    state.beginLocalDispatch();
    expect(state.isSendBusy()).toBe(true);
    setThreadError("Thread turn start rejected.");
    expect(state.isSendBusy()).toBe(false);
    dispose();
  });
});
