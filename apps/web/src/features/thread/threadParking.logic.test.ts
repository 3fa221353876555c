import { describe, expect, it, vi } from "vitest";
import {
  buildParkedThreadNotification,
  buildWokeThreadNotification,
  deriveThreadWokeVisible,
  releasePendingThreadKey,
  snoozeWakeDelayMs,
} from "./threadParking.logic.ts";

const NOW = Date.parse("2026-03-01T12:00:00.000Z");

describe("snoozeWakeDelayMs", () => {
  it.each([
    ["one minute ahead", "2026-03-01T12:01:00.000Z", 60_050],
    ["already past", "2026-03-01T11:00:00.000Z", 50],
    ["25 days away is capped", "2026-03-26T12:00:00.000Z", 2_147_483_647],
    ["unparseable", "soon", null],
    ["missing", null, null],
  ])("%s", (_name, wake, expected) => {
    expect(snoozeWakeDelayMs(wake, NOW)).toBe(expected);
  });
});

describe("deriveThreadWokeVisible", () => {
  const wake = "2026-03-01T12:00:00.000Z";
  it.each([
    ["never visited", wake, null, null, true],
    ["visited before the wake", wake, "2026-03-01T11:00:00.000Z", null, true],
    ["visited at the wake", wake, wake, null, false],
    ["completed after the wake counts as a visit", wake, null, "2026-03-01T12:00:05.000Z", false],
    ["unparseable visit counts as never", wake, "garbage", "2026-03-01T10:00:00.000Z", true],
    ["no wake", null, null, null, false],
    ["unparseable wake", "x", null, null, false],
  ])("%s", (_name, wokeAt, visited, completed, expected) => {
    expect(deriveThreadWokeVisible(wokeAt, visited, completed)).toBe(expected);
  });
});

describe("parking notices", () => {
  const ref = { environmentId: "env", threadId: "t1" };
  const base = { threadId: "t1", threadRef: ref, isUnsnoozing: false, isUnsettling: false, onUnsnooze: vi.fn(), onUnsettle: vi.fn() };

  it("snoozed wins over settled and shows its pending label disabled", () => {
    const notice = buildParkedThreadNotification({ ...base, snoozed: true, settled: true, isUnsnoozing: true });
    expect(notice).toMatchObject({ id: "thread-snoozed:t1", type: "info", sticky: true, title: "This thread is snoozed", threadRef: ref });
    expect(notice?.description).toBe("Sending a message wakes it and moves it back to Active in the sidebar.");
    expect(notice?.actions).toEqual([{ id: "revive", label: "Waking...", disabled: true, onClick: base.onUnsnooze }]);
  });

  it("settled offers Un-settle", () => {
    const notice = buildParkedThreadNotification({ ...base, snoozed: false, settled: true, threadId: null });
    expect(notice?.id).toBe("thread-settled:unknown");
    expect(notice?.title).toBe("This thread is settled");
    expect(notice?.description).toBe("Sending a message moves it back to Active in the sidebar.");
    expect(notice?.actions[0]).toMatchObject({ label: "Un-settle", disabled: false });
    expect(buildParkedThreadNotification({ ...base, snoozed: false, settled: true, isUnsettling: true })?.actions[0]?.label).toBe("Un-settling...");
    expect(buildParkedThreadNotification({ ...base, snoozed: false, settled: false })).toBeNull();
  });

  it("woke notice dismisses through the acknowledgement", () => {
    const onDismiss = vi.fn();
    expect(buildWokeThreadNotification({ visible: false, threadId: "t1", threadRef: ref, onDismiss })).toBeNull();
    const notice = buildWokeThreadNotification({ visible: true, threadId: "t1", threadRef: ref, onDismiss });
    expect(notice).toMatchObject({
      id: "thread-woke:t1",
      title: "This thread woke from snooze",
      description: "Dismiss to clear the Woke indicator, or send a message to keep going.",
      actions: [],
    });
    notice?.onDismiss?.();
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it("a resolved request releases only its own thread's marker", () => {
    expect(releasePendingThreadKey("env:a", "env:a")).toBeNull();
    expect(releasePendingThreadKey("env:b", "env:a")).toBe("env:b");
    expect(releasePendingThreadKey(null, "env:a")).toBeNull();
  });
});
