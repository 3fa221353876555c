import { describe, expect, it } from "vitest";
import {
  canSettle,
  canSnooze,
  effectiveSettled,
  effectiveSnoozed,
  hasQueuedTurnStart,
  resolveSnoozePresets,
  snoozeWakeLabel,
  threadLastActivityAt,
  threadWokeAt,
  type ThreadLifecycleInput,
} from "./threadLifecycle.ts";

const NOW = "2026-03-10T10:00:00.000Z";
const plus = (seconds: number, from = NOW) => new Date(Date.parse(from) + seconds * 1000).toISOString();
const idle = (overrides: Partial<ThreadLifecycleInput> = {}): ThreadLifecycleInput => ({
  latestUserMessageAt: null,
  latestTurn: null,
  session: { status: "ready", updatedAt: plus(-3600) },
  hasPendingApprovals: false,
  hasPendingUserInput: false,
  settledOverride: null,
  settledAt: null,
  archivedAt: null,
  ...overrides,
});
const turn = (completedAt: string | null, state = "completed") => ({
  state,
  requestedAt: plus(-7200),
  startedAt: plus(-7190),
  completedAt,
});

describe("queued turn starts", () => {
  it("block settle and snooze for two minutes after a user message that no turn adopted", () => {
    const thread = idle({ latestUserMessageAt: plus(-30), latestTurn: turn(plus(-3600)) });
    expect(hasQueuedTurnStart(thread, { now: NOW })).toBe(true);
    expect(canSettle(thread, { now: NOW })).toBe(false);
    expect(canSnooze(thread, { now: NOW })).toBe(false);
    const later = { now: plus(150) };
    expect(canSettle(thread, later)).toBe(true);
    expect(canSnooze(thread, later)).toBe(true);
  });

  it.each([
    ["one minute in the future", 60, true],
    ["five minutes in the future", 300, false],
    ["adopted by a turn requested after it", -30, false],
  ])("a message stamped %s", (name, offset, queued) => {
    const thread = idle({
      latestUserMessageAt: plus(offset),
      latestTurn: name.startsWith("adopted") ? { state: "running", requestedAt: plus(-29), startedAt: null, completedAt: null } : null,
    });
    expect(hasQueuedTurnStart(thread, { now: NOW })).toBe(queued);
  });

  it("does not count after a session error, or with an unreadable clock", () => {
    const message = { latestUserMessageAt: plus(-5) };
    expect(hasQueuedTurnStart(idle({ ...message, session: { status: "error", updatedAt: NOW } }), { now: NOW })).toBe(false);
    expect(hasQueuedTurnStart(idle(message), { now: "not a time" })).toBe(false);
  });
});

describe("settle and snooze offers", () => {
  it.each([
    ["a pending approval", { hasPendingApprovals: true }, false, false],
    ["pending user input", { hasPendingUserInput: true }, false, false],
    ["a running session", { session: { status: "running", updatedAt: NOW } }, false, true],
    ["a starting session", { session: { status: "starting", updatedAt: NOW } }, false, true],
    ["an idle thread", {}, true, true],
  ])("with %s", (_name, overrides, settle, snooze) => {
    expect(canSettle(idle(overrides), { now: NOW })).toBe(settle);
    expect(canSnooze(idle(overrides), { now: NOW })).toBe(snooze);
  });
});

describe("effectiveSettled", () => {
  const weekOld = idle({
    latestTurn: { state: "completed", requestedAt: plus(-8 * 86400), startedAt: null, completedAt: plus(-8 * 86400 + 60) },
  });

  it.each([
    ["an open pull request keeps an old idle thread active", weekOld, 7, "open", false],
    ["a merged pull request settles at once", idle({ latestTurn: turn(plus(-60)) }), 7, "merged", true],
    ["a closed pull request settles", idle({ latestTurn: turn(plus(-60)) }), null, "closed", true],
    ["activity older than the auto-settle days settles", weekOld, 7, null, true],
    ["no auto-settle keeps it active", weekOld, null, null, false],
    ["the keep-active pin beats the pull request", idle({ settledOverride: "active" }), 7, "merged", false],
    ["an archived thread counts as settled", idle({ archivedAt: plus(-10) }), null, null, true],
    ["a running session is never settled", idle({ settledOverride: "settled", session: { status: "running", updatedAt: NOW } }), null, null, false],
  ] as const)("%s", (_name, thread, days, changeRequestState, expected) => {
    expect(effectiveSettled(thread, { now: NOW, autoSettleAfterDays: days, changeRequestState })).toBe(expected);
  });

  it("honours a settle the server took after a queued message, not one before a newer message", () => {
    const base = { settledOverride: "settled" as const, latestUserMessageAt: "2026-03-10T10:00:00.000Z" };
    const options = { now: "2026-03-10T10:00:30.000Z", autoSettleAfterDays: null };
    expect(effectiveSettled(idle({ ...base, settledAt: "2026-03-10T10:00:05.000Z" }), options)).toBe(true);
    expect(effectiveSettled(idle({ ...base, settledAt: "2026-03-10T09:59:00.000Z" }), options)).toBe(false);
  });
});

describe("snoozing", () => {
  const snoozedAt = plus(-600);
  const snoozed = (overrides: Partial<ThreadLifecycleInput>) => idle({ snoozedUntil: plus(3600), snoozedAt, ...overrides });

  it("a session that failed before the snooze stays snoozed; one failing after wakes at the failure", () => {
    const before = snoozed({ session: { status: "error", updatedAt: plus(-900) } });
    expect(effectiveSnoozed(before, { now: NOW })).toBe(true);
    expect(threadWokeAt(before, { now: NOW })).toBeNull();
    const after = snoozed({ session: { status: "error", updatedAt: plus(-60) } });
    expect(effectiveSnoozed(after, { now: NOW })).toBe(false);
    expect(threadWokeAt(after, { now: NOW })).toBe(plus(-60));
  });

  it("a turn completing after the snooze wakes the thread at its completion", () => {
    const thread = snoozed({ latestTurn: turn(plus(-30)) });
    expect(effectiveSnoozed(thread, { now: NOW })).toBe(false);
    expect(threadWokeAt(thread, { now: NOW })).toBe(plus(-30));
  });

  it("stops classifying once the wake time passes and reports that time", () => {
    const thread = snoozed({});
    expect(effectiveSnoozed(thread, { now: plus(3600) })).toBe(false);
    expect(threadWokeAt(thread, { now: plus(3600) })).toBe(plus(3600));
    expect(effectiveSnoozed(idle({ snoozedUntil: "soon" }), { now: NOW })).toBe(false);
  });

  it.each([
    [61 * 60, "2h"],
    [59, "1m"],
    [59 * 60 + 1, "60m"],
    [25 * 3600, "2d"],
    [0, "now"],
  ])("a wake time %i s ahead reads %s", (seconds, label) => {
    expect(snoozeWakeLabel(plus(seconds), { now: NOW })).toBe(label);
  });
});

describe("snooze presets", () => {
  const local = (day: number, hour: number, minute = 0) => new Date(2026, 2, day, hour, minute).toISOString();

  it("at 17:30 local leave out the evening", () => {
    const presets = resolveSnoozePresets({ now: local(11, 17, 30), locale: "en-GB" });
    expect(presets.map((preset) => preset.label)).toEqual(["In 1 hour", "Tomorrow", "Next week"]);
    expect(presets[0]!.snoozedUntil).toBe(local(11, 18, 30));
    expect(presets[1]!.snoozedUntil).toBe(local(12, 9));
  });

  it("in the morning offer the evening, and next week is the following Monday at nine", () => {
    // 11 March 2026 is a Wednesday; 16 March the next Monday.
    const presets = resolveSnoozePresets({ now: local(11, 8), locale: "en-GB" });
    expect(presets.map((preset) => [preset.id, preset.whenLabel, preset.snoozedUntil])).toEqual([
      ["hour", "9:00", local(11, 9)],
      ["evening", "18:00", local(11, 18)],
      ["tomorrow", "9:00", local(12, 9)],
      ["next-week", "Mon 9:00", local(16, 9)],
    ]);
  });

  it("on a Monday next week is a week later", () => {
    const monday = resolveSnoozePresets({ now: local(16, 8), locale: "en-GB" });
    expect(monday.at(-1)!.snoozedUntil).toBe(local(23, 9));
  });
});

describe("last activity", () => {
  it("takes the latest parseable time", () => {
    expect(threadLastActivityAt(idle({ latestUserMessageAt: plus(-5), latestTurn: turn("garbage") }))).toBe(plus(-5));
    expect(threadLastActivityAt(idle())).toBeNull();
  });
});
