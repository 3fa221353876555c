// Which threads are settled or snoozed, and whether a settle or snooze may be offered. The server keeps the lifecycle
// fields and enforces the same invariants on commands; these rules let every client classify threads alike. All
// times are compared as parsed milliseconds, and `now` is passed in so the rules stay deterministic.
import type { ChangeRequestState } from "@kavri/contracts";

export const QUEUED_TURN_START_GRACE_MS = 120_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;
const EVENING_HOUR = 18;
const MORNING_HOUR = 9;

export type ChangeRequestStateLike = ChangeRequestState;

/** The members of a thread shell the lifecycle rules read. */
export interface ThreadLifecycleInput {
  readonly latestUserMessageAt?: string | null;
  readonly latestTurn?: {
    readonly state?: string;
    readonly requestedAt?: string | null;
    readonly startedAt?: string | null;
    readonly completedAt?: string | null;
  } | null;
  readonly session?: { readonly status: string; readonly updatedAt?: string | null } | null;
  readonly hasPendingApprovals?: boolean;
  readonly hasPendingUserInput?: boolean;
  readonly settledOverride?: "settled" | "active" | null;
  readonly settledAt?: string | null;
  readonly archivedAt?: string | null;
  readonly snoozedUntil?: string | null;
  readonly snoozedAt?: string | null;
}

export interface LifecycleOptions {
  readonly now: string;
}

export interface SettledOptions extends LifecycleOptions {
  readonly autoSettleAfterDays: number | null;
  readonly changeRequestState?: ChangeRequestStateLike | null;
}

/** Milliseconds of a time text, or null when it is absent or not a time. */
const parse = (text: string | null | undefined): number | null => {
  if (text === null || text === undefined) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
};

// A partition passes one `now` to every thread of a list: parse it once.
let lastNow: { text: string; ms: number | null } | undefined;
const parseNow = (text: string): number | null => {
  if (lastNow?.text !== text) lastNow = { text, ms: parse(text) };
  return lastNow.ms;
};

const hasPendingRequest = (thread: ThreadLifecycleInput): boolean =>
  thread.hasPendingApprovals === true || thread.hasPendingUserInput === true;

const sessionBusy = (thread: ThreadLifecycleInput): boolean =>
  thread.session?.status === "starting" || thread.session?.status === "running";

/** The latest of the last user message and the latest turn's times (the first on ties); null when none parses. */
export const threadLastActivityAt = (thread: ThreadLifecycleInput): string | null => {
  let best: { text: string; ms: number } | null = null;
  const turn = thread.latestTurn;
  for (const text of [thread.latestUserMessageAt, turn?.requestedAt, turn?.startedAt, turn?.completedAt]) {
    const ms = parse(text);
    if (ms === null) continue;
    if (best === null || ms > best.ms) best = { text: text!, ms };
  }
  return best?.text ?? null;
};

/** A user message no turn has adopted yet, sent within two minutes of `now` (either way: other clocks drift). */
export const hasQueuedTurnStart = (thread: ThreadLifecycleInput, options: LifecycleOptions): boolean => {
  if (thread.latestUserMessageAt === null || thread.latestUserMessageAt === undefined) return false;
  if (thread.session?.status === "error") return false;
  const message = parse(thread.latestUserMessageAt);
  const now = parseNow(options.now);
  if (message === null || now === null) return false;
  if (Math.abs(message - now) > QUEUED_TURN_START_GRACE_MS) return false;
  const turn = thread.latestTurn;
  if (!turn) return true;
  for (const text of [turn.requestedAt, turn.startedAt, turn.completedAt]) {
    if (text === null || text === undefined) continue;
    const ms = parse(text);
    if (ms === null || ms >= message) return false;
  }
  return true;
};

export const canSettle = (thread: ThreadLifecycleInput, options: LifecycleOptions): boolean =>
  !hasPendingRequest(thread) && !sessionBusy(thread) && !hasQueuedTurnStart(thread, options);

/** A running session may be snoozed: snoozing only hides the thread. */
export const canSnooze = (thread: ThreadLifecycleInput, options: LifecycleOptions): boolean =>
  !hasPendingRequest(thread) && !hasQueuedTurnStart(thread, options);

const completedAfterSnooze = (thread: ThreadLifecycleInput): boolean => {
  const snoozedAt = parse(thread.snoozedAt);
  const turn = thread.latestTurn;
  if (snoozedAt === null || !turn || turn.state !== "completed") return false;
  const completedAt = parse(turn.completedAt);
  return completedAt !== null && completedAt > snoozedAt;
};

const failedAfterSnooze = (thread: ThreadLifecycleInput): boolean => {
  if (thread.session?.status !== "error") return false;
  if (thread.snoozedAt === null || thread.snoozedAt === undefined) return true;
  const snoozedAt = parse(thread.snoozedAt);
  const updatedAt = parse(thread.session.updatedAt);
  return snoozedAt !== null && updatedAt !== null && updatedAt > snoozedAt;
};

/** Something needs the user; it never clears the snooze fields, it only stops the thread from reading as snoozed. */
export const threadRaisedHandWhileSnoozed = (thread: ThreadLifecycleInput): boolean =>
  hasPendingRequest(thread) || failedAfterSnooze(thread) || completedAfterSnooze(thread);

/** Snoozed until a wake time still ahead of `now`, unless the thread raised its hand. */
export const effectiveSnoozed = (thread: ThreadLifecycleInput, options: LifecycleOptions): boolean => {
  const until = parse(thread.snoozedUntil);
  const now = parseNow(options.now);
  if (until === null || now === null || until <= now) return false;
  return !threadRaisedHandWhileSnoozed(thread);
};

/** When a snoozed thread woke (compared with the user's last visit for a woke marker); null while still snoozed. */
export const threadWokeAt = (thread: ThreadLifecycleInput, options: LifecycleOptions): string | null => {
  const until = parse(thread.snoozedUntil);
  if (until === null) return null;
  if (threadRaisedHandWhileSnoozed(thread)) {
    if (completedAfterSnooze(thread)) return thread.latestTurn?.completedAt ?? null;
    return thread.session?.updatedAt ?? thread.snoozedAt ?? null;
  }
  const now = parseNow(options.now);
  return now !== null && until <= now ? thread.snoozedUntil! : null;
};

export const effectiveSettled = (thread: ThreadLifecycleInput, options: SettledOptions): boolean => {
  if (hasPendingRequest(thread) || sessionBusy(thread)) return false;
  if (hasQueuedTurnStart(thread, options)) {
    // The server already ruled on this message: the user settled the thread after it was sent.
    const settledAt = parse(thread.settledAt);
    const message = parse(thread.latestUserMessageAt);
    return thread.settledOverride === "settled" && settledAt !== null && message !== null && settledAt >= message;
  }
  if (thread.settledOverride === "settled") return true;
  if (thread.archivedAt !== null && thread.archivedAt !== undefined) return true;
  if (thread.settledOverride === "active") return false;
  const changeRequest = options.changeRequestState;
  if (changeRequest === "merged" || changeRequest === "closed") return true;
  if (changeRequest === "open") return false;
  if (options.autoSettleAfterDays === null) return false;
  const lastActivity = parse(threadLastActivityAt(thread));
  const now = parseNow(options.now);
  if (lastActivity === null || now === null) return false;
  return lastActivity < now - options.autoSettleAfterDays * DAY_MS;
};

// Snooze presets ------------------------------------------------------------------------------------------------

export interface SnoozePreset {
  readonly id: "hour" | "evening" | "tomorrow" | "next-week";
  readonly label: string;
  readonly whenLabel: string;
  readonly snoozedUntil: string;
}

/** Calendar days, never 24-hour steps, so a daylight-saving change never skips a day. */
const atLocal = (base: Date, addDays: number, hour: number): Date =>
  new Date(base.getFullYear(), base.getMonth(), base.getDate() + addDays, hour, 0, 0, 0);

/** The snooze menu from the local `now`; `locale` shapes the time labels (the runtime's locale when absent). */
export const resolveSnoozePresets = (options: LifecycleOptions & { readonly locale?: string }): ReadonlyArray<SnoozePreset> => {
  const nowMs = parseNow(options.now);
  if (nowMs === null) return [];
  const now = new Date(nowMs);
  const time = new Intl.DateTimeFormat(options.locale, { hour: "numeric", minute: "2-digit" });
  const weekday = new Intl.DateTimeFormat(options.locale, { weekday: "short" });
  const preset = (id: SnoozePreset["id"], label: string, when: Date, withDay = false): SnoozePreset => ({
    id,
    label,
    whenLabel: withDay ? `${weekday.format(when)} ${time.format(when)}` : time.format(when),
    snoozedUntil: when.toISOString(),
  });
  const presets: Array<SnoozePreset> = [preset("hour", "In 1 hour", new Date(nowMs + HOUR_MS))];
  const evening = atLocal(now, 0, EVENING_HOUR);
  if (evening.getTime() - nowMs > HOUR_MS) presets.push(preset("evening", "This evening", evening));
  presets.push(preset("tomorrow", "Tomorrow", atLocal(now, 1, MORNING_HOUR)));
  const daysToMonday = (8 - now.getDay()) % 7 || 7;
  presets.push(preset("next-week", "Next week", atLocal(now, daysToMonday, MORNING_HOUR), true));
  return presets;
};

/** How long until a snoozed thread wakes: "now", then minutes, hours or days rounded up. */
export const snoozeWakeLabel = (snoozedUntil: string, options: LifecycleOptions): string => {
  const until = parse(snoozedUntil);
  const now = parseNow(options.now);
  if (until === null || now === null || until <= now) return "now";
  const remaining = until - now;
  if (remaining < HOUR_MS) return `${Math.max(1, Math.ceil(remaining / 60_000))}m`;
  if (remaining < DAY_MS) return `${Math.ceil(remaining / HOUR_MS)}h`;
  return `${Math.ceil(remaining / DAY_MS)}d`;
};
