import { Exit } from "effect";
import { createRoot, createSignal } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import type { ThreadLifecycleInput } from "@kavri/client-runtime/state/threadLifecycle";
import { createThreadParking, type ParkingThreadRef } from "./createThreadParking.ts";
import { createFakeClock } from "./testClock.ts";

const START = Date.parse("2026-03-01T12:00:00.000Z");

const setup = (options: { shell: ThreadLifecycleInput; visited?: string | null }) => {
  const clock = createFakeClock(START);
  const [ref, setRef] = createSignal<ParkingThreadRef>({ environmentId: "e", threadId: "a" });
  const [shell, setShell] = createSignal<ThreadLifecycleInput>(options.shell);
  const visits: Array<[string, string]> = [];
  const releases: Array<(result: Exit.Exit<unknown, unknown>) => void> = [];
  const errorToast = vi.fn();
  let dispose!: () => void;
  const parking = createRoot((d) => {
    dispose = d;
    return createThreadParking(
      {
        get activeThread() {
          return { id: ref().threadId, latestTurn: null };
        },
        get activeThreadRef() {
          return ref();
        },
        get activeThreadKey() {
          return `${ref().environmentId}:${ref().threadId}`;
        },
        get activeThreadShell() {
          return shell();
        },
        supportsSnooze: true,
        supportsSettlement: true,
        autoSettleAfterDays: null,
        lastVisitedAt: options.visited ?? null,
      },
      {
        clock,
        subscribeNowMinute: () => () => undefined,
        getNowMinute: () => new Date(START).toISOString().slice(0, 16),
        markThreadVisited: (key, at) => visits.push([key, at]),
        revive: () => new Promise((resolve) => releases.push(resolve)),
        errorToast,
      },
    );
  });
  return { parking, clock, setRef, setShell, visits, releases, errorToast, dispose };
};

describe("createThreadParking", () => {
  test("a thread snoozed one minute ahead wakes 50 ms after the wake time with no other event", () => {
    const { parking, clock, dispose } = setup({ shell: { snoozedUntil: "2026-03-01T12:01:00.000Z", snoozedAt: "2026-03-01T11:00:00.000Z" } });
    expect(parking.parkedThreadNotification()).toMatchObject({ title: "This thread is snoozed", actions: [{ label: "Wake now" }] });
    clock.advance(60_049);
    expect(parking.activeThreadSnoozed()).toBe(true);
    clock.advance(1);
    expect(parking.activeThreadSnoozed()).toBe(false);
    expect(parking.parkedThreadNotification()).toBeNull();
    expect(parking.wokeThreadNotification()?.title).toBe("This thread woke from snooze");
    dispose();
    expect(clock.pending()).toBe(0);
  });

  test("a wake 25 days away arms the longest timer a browser accepts", () => {
    const clock = createFakeClock(START);
    const armed = vi.spyOn(clock, "setTimeout");
    createRoot(() =>
      createThreadParking(
        {
          activeThread: { id: "a" },
          activeThreadRef: { environmentId: "e", threadId: "a" },
          activeThreadKey: "e:a",
          activeThreadShell: { snoozedUntil: "2026-03-26T12:00:00.000Z" },
          supportsSnooze: true,
          supportsSettlement: true,
          autoSettleAfterDays: null,
          lastVisitedAt: null,
        },
        {
          clock,
          subscribeNowMinute: () => () => undefined,
          getNowMinute: () => "2026-03-01T12:00",
          markThreadVisited: () => undefined,
          revive: async () => Exit.void,
          errorToast: () => undefined,
        },
      ),
    );
    expect(armed).toHaveBeenCalledWith(expect.any(Function), 2_147_483_647);
  });

  test("dismissing the woke notice records the wake time as the visit", () => {
    const { parking, visits } = setup({ shell: { snoozedUntil: "2026-03-01T11:30:00.000Z", snoozedAt: "2026-03-01T11:00:00.000Z" } });
    parking.wokeThreadNotification()?.onDismiss?.();
    expect(visits).toEqual([["e:a", "2026-03-01T11:30:00.000Z"]]);
  });

  test("a visit at the wake hides the woke notice", () => {
    const { parking } = setup({ shell: { snoozedUntil: "2026-03-01T11:30:00.000Z" }, visited: "2026-03-01T11:30:00.000Z" });
    expect(parking.activeThreadWokeVisible()).toBe(false);
  });

  test("a revive pending on thread A leaves B's button enabled and A's result leaves B untouched", async () => {
    const { parking, setRef, releases, errorToast } = setup({ shell: { settledOverride: "settled" } });
    void parking.handleUnsettleActiveThread();
    expect(parking.parkedThreadNotification()?.actions[0]).toMatchObject({ label: "Un-settling...", disabled: true });
    setRef({ environmentId: "e", threadId: "b" });
    expect(parking.isUnsettling()).toBe(false);
    expect(parking.parkedThreadNotification()?.actions[0]).toMatchObject({ label: "Un-settle", disabled: false });
    void parking.handleUnsettleActiveThread();
    releases[0]!(Exit.fail(new Error("offline")));
    await Promise.resolve();
    await Promise.resolve();
    expect(errorToast).toHaveBeenCalledWith("Failed to un-settle thread", "offline");
    expect(parking.isUnsettling()).toBe(true);
  });

  test("a settled thread with a pending approval is not parked", () => {
    const { parking } = setup({ shell: { settledOverride: "settled", hasPendingApprovals: true } });
    expect(parking.activeThreadSettled()).toBe(false);
    expect(parking.parkedThreadNotification()).toBeNull();
  });
});
