import type { QlixAccount, QlixUsageWindow } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { describeQlixFailure, parseUsageThreshold } from "./settings.logic.ts";
import {
  abbreviateAccountLabel,
  mergeThreadAccountEntries,
  qlixThreadAccountControlView,
  resolveThreadAccountBadge,
  threadAccountOptions,
  optionDetail,
  type QlixThreadAccountEntry,
} from "./threadAccount.logic.ts";
import { createQlixTracker, qlixStatusBarAccount, type QlixNotice, type QlixNoticeContext, type QlixReadySnapshot } from "./tracker.logic.ts";
import {
  accountAccent,
  accountTierColor,
  formatClaudeTime,
  formatCompactCount,
  formatCompactResetCountdown,
  formatCostUsd,
  formatCostUsdPrecise,
  formatLifetimeSpend,
  formatResetCountdown,
  formatUpdatedAgo,
} from "./usageText.logic.ts";
import { FIVE_HOURS_MS, isWindowExhausted, pacePresentation, visibleAccountWindows, visibleCodexWindows } from "./windows.logic.ts";

const NOW = Date.parse("2026-12-17T10:00:00.000Z");
const inMs = (ms: number) => new Date(NOW + ms).toISOString();

const usageWindow = (utilization: number, resetsAt: string | null = null, model: string | null = null): QlixUsageWindow => ({
  utilization,
  resetsAt,
  expected: null,
  paceDelta: null,
  pace: null,
  model,
});
const account = (id: string, label: string, fiveHour: number | null, extra: Partial<QlixAccount> = {}): QlixAccount => ({
  id,
  label,
  plan: "Max 20x",
  active: false,
  status: "ok",
  error: null,
  fetchedAt: null,
  windows: { fiveHour: fiveHour === null ? null : usageWindow(fiveHour, inMs(3_600_000)), sevenDay: null, weeklyScoped: null },
  ...extra,
});
const ready = (accounts: ReadonlyArray<QlixAccount>): QlixReadySnapshot => ({
  version: 1,
  status: "ready",
  server: "http://127.0.0.1:1",
  fetchedAt: inMs(0),
  lifetimeSpendUsd: null,
  proxy: { status: "on", source: null },
  accounts,
});
const allWindows = { qlixShowFiveHour: true, qlixShowSevenDay: true, qlixShowScopedWeekly: true, qlixShowCodex: true };
const context = (overrides: Partial<QlixNoticeContext["settings"]> = {}): QlixNoticeContext => ({
  environmentLabel: "Local",
  now: NOW,
  settings: {
    ...allWindows,
    qlixSwitchNotificationsEnabled: true,
    qlixUsageNotificationsEnabled: true,
    qlixUsageWarningThreshold: 80,
    qlixUsageCriticalThreshold: 95,
    ...overrides,
  },
});

describe("usage texts", () => {
  it.each([
    ["no reset", null, null, "No reset time"],
    ["unparsable", "soon", null, "No reset time"],
    ["past", inMs(-1), "now", "Resets now"],
    ["30 s", inMs(30_000), "1m", "Resets in 0m"],
    ["90 min", inMs(90 * 60_000 + 1), "1h 31m", "Resets in 1h 30m"],
    ["2 days 3 hours", inMs((2 * 1_440 + 3 * 60) * 60_000), "2d 3h", "Resets in 2d 3h"],
  ])("countdowns: %s", (_name, resetsAt, compact, long) => {
    expect(formatCompactResetCountdown(resetsAt, NOW)).toBe(compact);
    expect(formatResetCountdown(resetsAt, NOW)).toBe(long);
  });

  it.each([
    [0, "<1m"],
    [59, "<1m"],
    [-30, "<1m"],
    [60, "1m"],
    [3_720, "1h 2m"],
    [7_200, "2h 0m"],
  ])("Claude time %s s reads %s", (seconds, text) => expect(formatClaudeTime(seconds)).toBe(text));

  it.each([
    [formatLifetimeSpend, 1234.5, "$1,234.50"],
    [formatLifetimeSpend, 0, "$0.00"],
    [formatLifetimeSpend, 1234567.891, "$1,234,567.89"],
    [formatCostUsd, 12345, "$12.3k"],
    [formatCostUsd, 9999.994, "$9999.99"],
    [formatCostUsd, -3, "$0.00"],
    [formatCostUsd, Number.NaN, "$0.00"],
    [formatCostUsdPrecise, 0.004, "<$0.01"],
    [formatCostUsdPrecise, 0, "$0.00"],
    [formatCostUsdPrecise, 0.015, "$0.01"],
    [formatCompactCount, 1_500, "1.5k"],
    [formatCompactCount, 2_000, "2k"],
    [formatCompactCount, 999.6, "1000"],
    [formatCompactCount, 123_456, "123k"],
    [formatCompactCount, 2_500_000_000, "2.5B"],
  ] as const)("%o(%s) reads %s", (format, value, text) => expect(format(value)).toBe(text));

  it.each([
    ["nonsense", "Updated recently"],
    [inMs(-9_000), "Updated now"],
    [inMs(5_000), "Updated now"],
    [inMs(-42_000), "Updated 42s ago"],
    [inMs(-61 * 60_000), "Updated 1h ago"],
    [inMs(-30 * 3_600_000), "Updated 30h ago"],
  ])("updated %s", (iso, text) => expect(formatUpdatedAgo(iso, NOW)).toBe(text));

  it("tints plans by tier and colours accounts stably", () => {
    expect([accountTierColor("Max 20x"), accountTierColor("PRO"), accountTierColor("Team"), accountTierColor(null)]).toEqual([
      "#ff5c7a",
      "#f5b431",
      null,
      null,
    ]);
    // The hash of "a" is 97, palette index 1; long ids wrap at 32 bits without going negative.
    expect(accountAccent("a")).toBe("#22c55e");
    expect(accountAccent("")).toBe("#3b82f6");
    expect(accountAccent("x".repeat(200))).toMatch(/^#[0-9a-f]{6}$/);
  });
});

describe("windows and pace", () => {
  it.each([
    ["zero is neutral even near the reset", 0, inMs(60_000), null, "neutral"],
    ["spent with a reset time", 99.5, inMs(60_000), "limit reached", "critical"],
    ["69 without a reset", 69, null, null, "success"],
    ["70 without a reset", 70, null, null, "warning"],
    ["90 without a reset", 90, null, null, "critical"],
    ["far ahead", 60, inMs(FIVE_HOURS_MS / 2), "10% ahead", "critical"],
    ["a little ahead", 53, inMs(FIVE_HOURS_MS / 2), "3% ahead", "warning"],
    ["under", 40, inMs(FIVE_HOURS_MS / 2), "10% under", "success"],
    ["on pace", 50.5, inMs(FIVE_HOURS_MS / 2), "on pace", "success"],
  ])("%s", (_name, utilization, resetsAt, label, tone) => {
    const pace = pacePresentation({ utilization, resetsAt }, FIVE_HOURS_MS, NOW);
    expect({ label: pace.label, tone: pace.tone }).toEqual({ label, tone });
  });

  it("marks a window spent from 99.5", () => {
    expect([99.4, 99.5, 100].map((utilization) => isWindowExhausted({ utilization }))).toEqual([false, true, true]);
  });

  it("shows the windows the settings allow, in bar order, naming the scoped model", () => {
    const subject = {
      windows: { fiveHour: usageWindow(1), sevenDay: usageWindow(2), weeklyScoped: usageWindow(3, null, "  Fable ") },
    };
    expect(visibleAccountWindows(subject, allWindows).map((shown) => [shown.key, shown.shortLabel, shown.label])).toEqual([
      ["fiveHour", "5h", "5-hour"],
      ["sevenDay", "7d", "Weekly"],
      ["weeklyScoped", "Fable 7d", "Weekly Fable"],
    ]);
    const unnamed = { windows: { fiveHour: null, sevenDay: usageWindow(2), weeklyScoped: usageWindow(3, null, " ") } };
    expect(visibleAccountWindows(unnamed, { ...allWindows, qlixShowSevenDay: false }).map((shown) => shown.shortLabel)).toEqual(["Model 7d"]);
    const codex = { active: { windows: { fiveHour: usageWindow(5), weekly: usageWindow(6) } } };
    expect(visibleCodexWindows(codex, allWindows).map((shown) => shown.key)).toEqual(["codexFiveHour", "codexWeekly"]);
    expect(visibleCodexWindows(codex, { ...allWindows, qlixShowCodex: false })).toEqual([]);
    expect(visibleCodexWindows({ active: null }, allWindows)).toEqual([]);
  });
});

describe("the workspace tracker", () => {
  const track = () => {
    const notices: QlixNotice[] = [];
    return { notices, tracker: createQlixTracker((notice) => notices.push(notice)) };
  };

  it.each([
    ["80/95", 80, 95],
    ["swapped 95/80", 95, 80],
  ])("a jump from 70 to 97 raises one critical notice (%s)", (_name, warning, critical) => {
    const { notices, tracker } = track();
    const settings = { qlixUsageWarningThreshold: warning, qlixUsageCriticalThreshold: critical };
    tracker.observeSnapshot("env", ready([account("a", "Work", 70, { active: true })]), context(settings));
    tracker.observeSnapshot("env", ready([account("a", "Work", 97, { active: true })]), context(settings));
    expect(notices).toEqual([{ kind: "error", title: "Work 5-hour usage is 97%", description: "Resets in 1h 0m", durationMs: 9_000 }]);
  });

  it("warns once on the warning level and says nothing when usage stays or notices are off", () => {
    const { notices, tracker } = track();
    tracker.observeSnapshot("env", ready([account("a", "Work", 50, { active: true })]), context());
    tracker.observeSnapshot("env", ready([account("a", "Work", 82, { active: true })]), context());
    tracker.observeSnapshot("env", ready([account("a", "Work", 84, { active: true })]), context());
    tracker.observeSnapshot("env", ready([account("a", "Work", 99, { active: true })]), context({ qlixUsageNotificationsEnabled: false }));
    expect(notices.map((notice) => [notice.kind, notice.title])).toEqual([["warning", "Work 5-hour usage is 82%"]]);
  });

  it("stores the first account silently and announces a change of id and label, not of id alone", () => {
    const { notices, tracker } = track();
    const probe = (id: string, label: string, proxy: "on" | "off" = "on") => ({
      version: 1 as const,
      status: "ready" as const,
      proxy: { status: proxy, source: null },
      active: { id, label, plan: null },
      timeTodaySeconds: null,
      liveSessions: null,
      liveMachines: null,
    });
    expect(tracker.observeProbe("env", probe("1", "Work"), context())).toBe(false);
    expect(tracker.observeProbe("env", probe("2", "Work"), context())).toBe(false);
    expect(tracker.observeProbe("env", probe("3", "Home", "off"), context())).toBe(true);
    expect(tracker.observeProbe("env", probe("1", "Work", "on"), context({ qlixSwitchNotificationsEnabled: false }))).toBe(true);
    expect(notices.map((notice) => notice.title)).toEqual(["QLIX proxy is off", "Now using Home", "QLIX proxy is on"]);
    // Another environment starts from nothing.
    expect(tracker.observeProbe("other", probe("9", "Else"), context())).toBe(false);
  });

  it.each([
    ["honoured", "b", true, ["Now using Spare"]],
    ["honoured, notices off", "b", false, []],
    ["reverted, notices off", "a", false, ["QLIX is still on Work"]],
  ])("a switch %s", (_name, activeId, enabled, titles) => {
    const { notices, tracker } = track();
    const snapshot = ready([account("a", "Work", 10, { active: activeId === "a" }), account("b", "Spare", 10, { active: activeId === "b" })]);
    tracker.recordSwitch("env", { id: "b", label: "Spare" }, snapshot, context({ qlixSwitchNotificationsEnabled: enabled }));
    expect(notices.map((notice) => notice.title)).toEqual(titles);
    expect(tracker.lastSnapshot("env")).toBe(snapshot);
  });

  it("a switch a probe already announced while it was answered raises one notice, not two", () => {
    const { notices, tracker } = track();
    const probe = (id: string, label: string) => ({
      version: 1 as const,
      status: "ready" as const,
      proxy: { status: "on" as const, source: null },
      active: { id, label, plan: null },
      timeTodaySeconds: null,
      liveSessions: null,
      liveMachines: null,
    });
    tracker.observeProbe("env", probe("p1", "Work"), context());
    // The probe names accounts by the pool's id, the snapshot by the account key: the label ties them.
    tracker.observeProbe("env", probe("p2", "Spare"), context());
    const snapshot = ready([account("a", "Work", 10), account("b", "Spare", 10, { active: true })]);
    tracker.recordSwitch("env", { id: "b", label: "Spare" }, snapshot, context());
    expect(notices.map((notice) => notice.title)).toEqual(["Now using Spare"]);
  });

  it("shows a donated account from the probe when the pool flags none", () => {
    const snapshot = ready([account("a", "Work", 10)]);
    const probe = {
      version: 1 as const,
      status: "ready" as const,
      proxy: { status: "on" as const, source: null },
      receivingDonation: true,
      active: { id: "donor-1", label: "Gift", plan: "Pro" },
      timeTodaySeconds: null,
      liveSessions: null,
      liveMachines: null,
    };
    expect(qlixStatusBarAccount(snapshot, probe)).toMatchObject({ id: "donor-1", plan: "Donated", windows: { fiveHour: null } });
    expect(qlixStatusBarAccount(null, probe)).toBeNull();
  });
});

describe("thread accounts", () => {
  it.each([
    ["a short label", "Work", "Work"],
    ["an e-mail's local part", "anna@example.org.uk", "anna"],
    ["a 12-character word", "Workstations", "Workstati…"],
    ["the first of two words", "Alpha Overflow", "Alpha"],
    ["empty", "   ", ""],
  ])("abbreviates %s", (_name, label, short) => expect(abbreviateAccountLabel(label)).toBe(short));

  it("lets a pin win over the served entry", () => {
    const other: QlixThreadAccountEntry = { accountId: "b", label: "Spare", plan: "Pro", source: "serving" };
    expect(resolveThreadAccountBadge({ pinned: { accountId: "a", label: "" }, entry: other })).toMatchObject({
      label: "Unnamed account",
      plan: null,
      pinned: true,
      tooltip: "Pinned to Unnamed account",
    });
    expect(resolveThreadAccountBadge({ pinned: { accountId: "b", label: null }, entry: other })?.tooltip).toBe("Pinned to Spare, Pro");
    expect(resolveThreadAccountBadge({ pinned: null, entry: other })).toMatchObject({ pinned: false, tooltip: "Serving on Spare, Pro" });
    expect(resolveThreadAccountBadge({ pinned: null, entry: null })).toBeNull();
  });

  it("keeps the same map and entries when a poll says the same thing", () => {
    const entry = { accountId: "a", label: "Work", plan: null, source: "active" as const };
    const first = mergeThreadAccountEntries(new Map(), { t1: entry });
    expect(mergeThreadAccountEntries(first, { t1: { ...entry } })).toBe(first);
    const changed = mergeThreadAccountEntries(first, { t1: { ...entry }, t2: { ...entry, source: "pinned" } });
    expect(changed).not.toBe(first);
    expect(changed.get("t1")).toBe(first.get("t1"));
    expect(mergeThreadAccountEntries(first, {}).size).toBe(0);
  });

  it("describes the header control and the picker's options", () => {
    expect(qlixThreadAccountControlView(null)).toMatchObject({ label: "Auto", tooltip: "Following the pool. Pick an account for this thread." });
    expect(qlixThreadAccountControlView({ accountId: "a", label: " Research account " })).toMatchObject({
      pinned: true,
      label: "Research",
      tooltip: "Pinned to Research account",
    });
    const [option] = threadAccountOptions([account("a", "Work", 42.4, { windows: { fiveHour: usageWindow(42.4), sevenDay: usageWindow(130), weeklyScoped: null } })]);
    expect(option && optionDetail(option)).toBe("Max 20x · 5h 42% · 7d 100%");
    expect(optionDetail({ ...option!, plan: null, fiveHourPercent: null, sevenDayPercent: null })).toBe("No usage reported");
  });
});

describe("settings rules", () => {
  it.each([
    ["0", null],
    ["101", null],
    ["2.5", null],
    ["", null],
    [" 5 ", 5],
    ["100", 100],
  ])("threshold %j", (text, value) => expect(parseUsageThreshold(text)).toBe(value));

  it.each([
    [new Error("QLIX link failed: master token missing"), "master token missing If this environment's server is older than 0.1.44"],
    [{ detail: "OAuth token expired" }, "OAuth token expired"],
    ["  ", "Fallback"],
    [{ message: "pool offline" }, "pool offline"],
  ])("failure %#", (error, start) => expect(describeQlixFailure(error, "Fallback")).toContain(start));
});
