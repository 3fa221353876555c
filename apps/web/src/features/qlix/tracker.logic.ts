// What the pool workspace remembers per environment (the last ready snapshot, the account last announced, the
// proxy state last seen) and the notices it raises when those change: switches, proxy turns and usage crossings.
import type { QlixAccount, QlixActiveSnapshot, QlixUsageSnapshot } from "@kavri/contracts";
import { formatResetCountdown } from "./usageText.logic.ts";
import { visibleAccountWindows, type QlixWindowSettings } from "./windows.logic.ts";

export type QlixReadySnapshot = Extract<QlixUsageSnapshot, { status: "ready" }>;
export type QlixActiveReady = Extract<QlixActiveSnapshot, { status: "ready" }>;

export interface QlixNotice {
  readonly kind: "success" | "warning" | "error";
  readonly title: string;
  readonly description: string;
  /** How long it stays; absent: the toast default. */
  readonly durationMs?: number;
}

export interface QlixNoticeContext {
  readonly environmentLabel: string;
  readonly settings: QlixWindowSettings & {
    readonly qlixSwitchNotificationsEnabled: boolean;
    readonly qlixUsageNotificationsEnabled: boolean;
    readonly qlixUsageWarningThreshold: number;
    readonly qlixUsageCriticalThreshold: number;
  };
  readonly now: number;
}

export const switchNotice = (label: string, environmentLabel: string): QlixNotice => ({
  kind: "success",
  title: `Now using ${label}`,
  description: `${environmentLabel} is routing new QLIX proxy traffic through this account.`,
  durationMs: 5_000,
});

export const switchFailedNotice = (message: string | null | undefined): QlixNotice => ({
  kind: "error",
  title: "Could not switch QLIX account",
  description: message?.trim() ? message : "The account switch failed.",
});

const windowName = (key: string, model: string | null): string => {
  if (key === "fiveHour") return "5-hour";
  if (key === "sevenDay") return "7-day";
  return `${model?.trim() || "model"} 7-day`;
};

/** The notices of usage windows that crossed a threshold between two snapshots: at most one per window. */
export const usageCrossingNotices = (
  previous: QlixReadySnapshot,
  next: QlixReadySnapshot,
  context: QlixNoticeContext,
): ReadonlyArray<QlixNotice> => {
  const { qlixUsageWarningThreshold: a, qlixUsageCriticalThreshold: b } = context.settings;
  const warning = Math.min(a, b);
  const critical = Math.max(a, b);
  const before = new Map(previous.accounts.map((account) => [account.id, account]));
  const notices: QlixNotice[] = [];
  for (const account of next.accounts) {
    const old = before.get(account.id);
    if (!old) continue;
    for (const shown of visibleAccountWindows(account, context.settings)) {
      const oldWindow = old.windows[shown.key as "fiveHour" | "sevenDay" | "weeklyScoped"];
      if (!oldWindow) continue;
      const was = oldWindow.utilization;
      const now = shown.window.utilization;
      const crossedCritical = was < critical && critical <= now;
      const crossedWarning = was < warning && warning <= now;
      if (!crossedCritical && !crossedWarning) continue;
      notices.push({
        kind: crossedCritical ? "error" : "warning",
        title: `${account.label} ${windowName(shown.key, shown.window.model)} usage is ${Math.round(now)}%`,
        description: formatResetCountdown(shown.window.resetsAt, context.now),
        durationMs: crossedCritical ? 9_000 : 7_000,
      });
    }
  }
  return notices;
};

const activeOf = (snapshot: QlixReadySnapshot): QlixAccount | null => snapshot.accounts.find((account) => account.active) ?? null;

/** One per workspace; its maps are per environment, so coming back to one compares with what was last seen there. */
export const createQlixTracker = (notify: (notice: QlixNotice) => void) => {
  const snapshots = new Map<string, QlixReadySnapshot>();
  const announced = new Map<string, { readonly id: string; readonly label: string }>();
  const proxies = new Map<string, "on" | "off">();

  /** True when the account differs from the one last announced (the caller then refreshes its usage). */
  const announce = (environmentId: string, account: { readonly id: string; readonly label: string }, context: QlixNoticeContext): boolean => {
    const before = announced.get(environmentId);
    announced.set(environmentId, { id: account.id, label: account.label });
    if (!before || before.id === account.id || before.label === account.label) return false;
    if (context.settings.qlixSwitchNotificationsEnabled) notify(switchNotice(account.label, context.environmentLabel));
    return true;
  };

  return {
    lastSnapshot: (environmentId: string): QlixReadySnapshot | null => snapshots.get(environmentId) ?? null,

    observeProbe(environmentId: string, probe: QlixActiveReady, context: QlixNoticeContext): boolean {
      const before = proxies.get(environmentId);
      const status = probe.proxy.status;
      proxies.set(environmentId, status);
      const env = context.environmentLabel;
      if (before === "on" && status === "off")
        notify({
          kind: "warning",
          title: "QLIX proxy is off",
          description: `${env} is no longer configured to route Claude traffic through QLIX.`,
          durationMs: 8_000,
        });
      if (before === "off" && status === "on")
        notify({ kind: "success", title: "QLIX proxy is on", description: `${env} is routing Claude traffic through QLIX.`, durationMs: 5_000 });
      if (!probe.active) return false;
      return announce(environmentId, probe.active, context);
    },

    observeSnapshot(environmentId: string, snapshot: QlixReadySnapshot, context: QlixNoticeContext): void {
      const previous = snapshots.get(environmentId);
      snapshots.set(environmentId, snapshot);
      if (previous === snapshot) return;
      const active = activeOf(snapshot);
      if (!previous) {
        if (active) announce(environmentId, active, context);
        return;
      }
      if (active && activeOf(previous)?.id !== active.id) announce(environmentId, active, context);
      if (context.settings.qlixUsageNotificationsEnabled) for (const notice of usageCrossingNotices(previous, snapshot, context)) notify(notice);
    },

    /** A switch answered: a pool that stayed on another account is said even with switch notices off. */
    recordSwitch(environmentId: string, requested: { readonly id: string; readonly label: string }, snapshot: QlixReadySnapshot, context: QlixNoticeContext): void {
      snapshots.set(environmentId, snapshot);
      const activated = activeOf(snapshot) ?? requested;
      const before = announced.get(environmentId);
      announced.set(environmentId, { id: activated.id, label: activated.label });
      if (activated.id === requested.id) {
        // A probe that ran while the switch was answered may have announced it already: one notice per switch.
        const alreadySaid = before !== undefined && (before.id === activated.id || before.label === activated.label);
        if (context.settings.qlixSwitchNotificationsEnabled && !alreadySaid) notify(switchNotice(activated.label, context.environmentLabel));
        return;
      }
      notify({
        kind: "warning",
        title: `QLIX is still on ${activated.label}`,
        description: `The switch to ${requested.label} did not stick. QLIX autoswitch may be overriding it.`,
        durationMs: 8_000,
      });
    },
  };
};

export type QlixTracker = ReturnType<typeof createQlixTracker>;

/** The account the bar shows: the pool's active one, else the probe's (a donated account matches none of the pool's). */
export const qlixStatusBarAccount = (ready: QlixReadySnapshot | null, probe: QlixActiveReady | null): QlixAccount | null => {
  if (!ready) return null;
  const active = activeOf(ready);
  if (active) return active;
  if (!probe?.active) return null;
  return {
    id: probe.active.id,
    label: probe.active.label,
    plan: probe.receivingDonation === true ? "Donated" : probe.active.plan,
    active: true,
    status: "ok",
    error: null,
    fetchedAt: null,
    windows: { fiveHour: null, sevenDay: null, weeklyScoped: null },
  };
};
