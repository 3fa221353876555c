// Parked threads (snoozed or settled) as the open thread view shows them: the wake timer's delay, whether the
// "woke" notice shows, and the two notices themselves.
import type { AppNotification, NotificationThreadRef } from "./chatNotifications.logic.ts";

/** The largest delay a browser timer accepts; a longer one fires at once. */
export const MAX_TIMER_DELAY_MS = 2_147_483_647;
/** Fire a little after the wake, so the clock read on firing is already past it. */
export const SNOOZE_WAKE_MARGIN_MS = 50;

const parseTime = (value: string | null | undefined): number | null => {
  if (!value) return null;
  const time = Date.parse(value);
  return Number.isNaN(time) ? null : time;
};

export const snoozeWakeDelayMs = (wakeAt: string | null | undefined, nowMs: number): number | null => {
  const wake = parseTime(wakeAt);
  if (wake === null) return null;
  return Math.min(Math.max(0, wake - nowMs) + SNOOZE_WAKE_MARGIN_MS, MAX_TIMER_DELAY_MS);
};

/** Visible while neither a stored visit nor the latest completion reaches the wake time. */
export const deriveThreadWokeVisible = (
  wokeAt: string | null | undefined,
  lastVisitedAt: string | null | undefined,
  latestCompletedAt: string | null | undefined,
): boolean => {
  const wake = parseTime(wokeAt);
  if (wake === null) return false;
  const seen = Math.max(parseTime(lastVisitedAt) ?? Number.NEGATIVE_INFINITY, parseTime(latestCompletedAt) ?? Number.NEGATIVE_INFINITY);
  return seen < wake;
};

/** A resolved request clears the marker only when it still belongs to that request's thread. */
export const releasePendingThreadKey = (current: string | null, resolved: string): string | null => (current === resolved ? null : current);

export const buildWokeThreadNotification = (input: {
  readonly visible: boolean;
  readonly threadId: string | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly onDismiss: () => void;
}): AppNotification | null => {
  if (!input.visible) return null;
  return {
    id: `thread-woke:${input.threadId ?? "unknown"}`,
    type: "info",
    title: "This thread woke from snooze",
    description: "Dismiss to clear the Woke indicator, or send a message to keep going.",
    sticky: true,
    threadRef: input.threadRef,
    actions: [],
    onDismiss: input.onDismiss,
  };
};

export const buildParkedThreadNotification = (input: {
  readonly snoozed: boolean;
  readonly settled: boolean;
  readonly threadId: string | null;
  readonly threadRef: NotificationThreadRef | null;
  readonly isUnsnoozing: boolean;
  readonly isUnsettling: boolean;
  readonly onUnsnooze: () => void;
  readonly onUnsettle: () => void;
}): AppNotification | null => {
  if (!input.snoozed && !input.settled) return null;
  const snoozed = input.snoozed;
  const state = snoozed ? "snoozed" : "settled";
  const pending = snoozed ? input.isUnsnoozing : input.isUnsettling;
  return {
    id: `thread-${state}:${input.threadId ?? "unknown"}`,
    type: "info",
    title: `This thread is ${state}`,
    description: snoozed
      ? "Sending a message wakes it and moves it back to Active in the sidebar."
      : "Sending a message moves it back to Active in the sidebar.",
    sticky: true,
    threadRef: input.threadRef,
    actions: [
      {
        id: "revive",
        label: snoozed ? (pending ? "Waking..." : "Wake now") : pending ? "Un-settling..." : "Un-settle",
        disabled: pending,
        onClick: snoozed ? input.onUnsnooze : input.onUnsettle,
      },
    ],
  };
};
