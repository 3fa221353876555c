// The open thread's parking: snoozed or settled exactly as the sidebar classifies it, the wake timer that flips a
// snoozed view to woken on time, the woke acknowledgement and the revive actions with their per-thread markers.
import { effectiveSettled, effectiveSnoozed, threadWokeAt, type ThreadLifecycleInput } from "@kavri/client-runtime/state/threadLifecycle";
import { createEffect, createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import type { AppNotification } from "./chatNotifications.logic.ts";
import { chatActionErrorMessage } from "./chatViewErrors.logic.ts";
import {
  buildParkedThreadNotification,
  buildWokeThreadNotification,
  deriveThreadWokeVisible,
  releasePendingThreadKey,
  snoozeWakeDelayMs,
} from "./threadParking.logic.ts";
import { commandFailureError } from "./createChatPending.ts";
import type { AtomCommandResult } from "@kavri/client-runtime/state/commands";
import type { LocalDispatchClock } from "./createLocalDispatchState.ts";

export interface ParkingThreadRef {
  readonly environmentId: string;
  readonly threadId: string;
}

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface ThreadParkingInput {
  readonly activeThread: { readonly id: string; readonly latestTurn?: { readonly completedAt?: string | null } | null } | null;
  readonly activeThreadRef: ParkingThreadRef | null;
  readonly activeThreadKey: string | null;
  /** Null for a draft. */
  readonly activeThreadShell: ThreadLifecycleInput | null;
  readonly supportsSnooze: boolean;
  readonly supportsSettlement: boolean;
  readonly autoSettleAfterDays: number | null;
  /** The stored last visit of the open thread. */
  readonly lastVisitedAt: string | null;
}

export interface ThreadParkingServices {
  readonly clock: LocalDispatchClock;
  readonly subscribeNowMinute: (listener: () => void) => () => void;
  readonly getNowMinute: () => string;
  readonly markThreadVisited: (threadKey: string, visitedAt: string) => void;
  readonly revive: (kind: "unsettle" | "unsnooze", ref: ParkingThreadRef) => Promise<AtomCommandResult<unknown, unknown>>;
  readonly errorToast: (title: string, description: string) => void;
}

export interface ThreadParkingApi {
  readonly activeThreadSnoozed: Accessor<boolean>;
  readonly activeThreadSettled: Accessor<boolean>;
  readonly activeThreadWokeAt: Accessor<string | null>;
  readonly activeThreadWokeVisible: Accessor<boolean>;
  readonly isUnsettling: Accessor<boolean>;
  readonly isUnsnoozing: Accessor<boolean>;
  readonly acknowledgeActiveThreadWoke: () => void;
  readonly handleUnsettleActiveThread: () => Promise<void>;
  readonly handleUnsnoozeActiveThread: () => Promise<void>;
  readonly wokeThreadNotification: Accessor<AppNotification | null>;
  readonly parkedThreadNotification: Accessor<AppNotification | null>;
}

const keyOf = (ref: ParkingThreadRef): string => `${ref.environmentId}:${ref.threadId}`;

/** Must run inside a reactive owner. */
export const createThreadParking = (input: ThreadParkingInput, services: ThreadParkingServices): ThreadParkingApi => {
  const [minute, setMinute] = createSignal(services.getNowMinute());
  onCleanup(services.subscribeNowMinute(() => setMinute(services.getNowMinute())));
  const [wakeTick, setWakeTick] = createSignal(0);
  const [unsettlingKey, setUnsettlingKey] = createSignal<string | null>(null);
  const [unsnoozingKey, setUnsnoozingKey] = createSignal<string | null>(null);

  const shell = () => (input.supportsSnooze ? input.activeThreadShell : null);
  // The clock is read afresh whenever an input changes, the minute ticks or the wake timer fires.
  const snoozeNow = createMemo(() => {
    shell();
    minute();
    wakeTick();
    return new Date(services.clock.now()).toISOString();
  });
  const activeThreadSnoozed = createMemo(() => {
    const current = shell();
    return current !== null && effectiveSnoozed(current, { now: snoozeNow() });
  });
  const activeThreadWokeAt = createMemo(() => {
    const current = shell();
    return current === null ? null : threadWokeAt(current, { now: snoozeNow() });
  });
  const activeThreadSettled = createMemo(() => {
    const current = input.supportsSettlement ? input.activeThreadShell : null;
    if (current === null) return false;
    return effectiveSettled(current, { now: `${minute()}:00.000Z`, autoSettleAfterDays: input.autoSettleAfterDays, changeRequestState: null });
  });
  const activeThreadWokeVisible = createMemo(() =>
    deriveThreadWokeVisible(activeThreadWokeAt(), input.lastVisitedAt, input.activeThread?.latestTurn?.completedAt ?? null),
  );

  createEffect(() => {
    if (!activeThreadSnoozed()) return;
    const delay = snoozeWakeDelayMs(shell()?.snoozedUntil ?? null, services.clock.now());
    if (delay === null) return;
    const handle = services.clock.setTimeout(() => setWakeTick((tick) => tick + 1), delay);
    onCleanup(() => services.clock.clearTimeout(handle));
  });

  const acknowledgeActiveThreadWoke = () => {
    const ref = untrack(() => input.activeThreadRef);
    const wokeAt = untrack(activeThreadWokeAt);
    if (ref === null || wokeAt === null) return;
    services.markThreadVisited(keyOf(ref), wokeAt);
  };

  const revive = (kind: "unsettle" | "unsnooze") => async () => {
    const ref = untrack(() => input.activeThreadRef);
    if (ref === null) return;
    const key = keyOf(ref);
    const setMarker = kind === "unsettle" ? setUnsettlingKey : setUnsnoozingKey;
    setMarker(key);
    try {
      const failure = commandFailureError(await services.revive(kind, ref));
      if (failure) {
        services.errorToast(kind === "unsettle" ? "Failed to un-settle thread" : "Failed to wake thread", chatActionErrorMessage(failure.error));
      }
    } finally {
      setMarker((current) => releasePendingThreadKey(current, key));
    }
  };
  const handleUnsettleActiveThread = revive("unsettle");
  const handleUnsnoozeActiveThread = revive("unsnooze");

  const isUnsettling = createMemo(() => input.activeThreadKey !== null && unsettlingKey() === input.activeThreadKey);
  const isUnsnoozing = createMemo(() => input.activeThreadKey !== null && unsnoozingKey() === input.activeThreadKey);

  const wokeThreadNotification = createMemo(() =>
    buildWokeThreadNotification({
      visible: activeThreadWokeVisible(),
      threadId: input.activeThread?.id ?? null,
      threadRef: input.activeThreadRef,
      onDismiss: acknowledgeActiveThreadWoke,
    }),
  );
  const parkedThreadNotification = createMemo(() =>
    buildParkedThreadNotification({
      snoozed: activeThreadSnoozed(),
      settled: activeThreadSettled(),
      threadId: input.activeThread?.id ?? null,
      threadRef: input.activeThreadRef,
      isUnsnoozing: isUnsnoozing(),
      isUnsettling: isUnsettling(),
      onUnsnooze: () => void handleUnsnoozeActiveThread(),
      onUnsettle: () => void handleUnsettleActiveThread(),
    }),
  );

  return {
    activeThreadSnoozed,
    activeThreadSettled,
    activeThreadWokeAt,
    activeThreadWokeVisible,
    isUnsettling,
    isUnsnoozing,
    acknowledgeActiveThreadWoke,
    handleUnsettleActiveThread,
    handleUnsnoozeActiveThread,
    wokeThreadNotification,
    parkedThreadNotification,
  };
};
