// The status bar's model, built from the pool's snapshots, the settings and the route, and shared structurally
// with the previous model so that an unchanged part keeps its identity and the bar repaints only what moved.
import type { QlixAccount } from "@kavri/contracts";
import { qlixStatusBarAccount, type QlixActiveReady, type QlixReadySnapshot } from "./tracker.logic.ts";
import { visibleAccountWindows, visibleCodexWindows, type QlixWindowDescriptor, type QlixWindowSettings } from "./windows.logic.ts";

export interface QlixRepositorySummary {
  readonly projectName: string | null;
  readonly refName: string | null;
  readonly hasWorkingTreeChanges: boolean;
  readonly insertions: number;
  readonly deletions: number;
}

export interface QlixStatusBarProps {
  readonly visible: boolean;
  readonly ambientQuotesEnabled: boolean;
  readonly compact: boolean;
  readonly active: QlixAccount | null;
  readonly workingThreads: number;
  readonly receivingDonation: boolean;
  readonly donorName: string | null;
  readonly activeWindows: ReadonlyArray<QlixWindowDescriptor>;
  readonly codexWindows: ReadonlyArray<QlixWindowDescriptor>;
  readonly showResetCountdowns: boolean;
  readonly proxyStatus: "on" | "off" | null;
  readonly repository: QlixRepositorySummary | null;
  readonly timeTodaySeconds: number | null;
  readonly appVersion: string;
  readonly serverVersion: string | null;
  readonly latestVersion: string | null;
  readonly versionsDiffer: boolean;
  readonly environmentLabel: string;
  readonly lifetimeSpendUsd: number | null;
  readonly onOpenAccounts: () => void;
}

export interface QlixBarSettings extends QlixWindowSettings {
  readonly qlixStatusBarEnabled: boolean;
  readonly qlixShowAmbientQuotes: boolean;
  readonly qlixStatusBarDensity: "compact" | "comfortable";
  readonly qlixShowResetCountdowns: boolean;
  readonly qlixShowRepositoryStatus: boolean;
  readonly qlixShowClaudeTime: boolean;
  readonly qlixShowVersions: boolean;
  readonly qlixShowLifetimeSpend: boolean;
}

export interface QlixStatusBarInputs {
  /** Whether the route is a settings page, where the bar hides. */
  readonly onSettings: boolean;
  readonly settings: QlixBarSettings;
  readonly snapshot: QlixReadySnapshot | null;
  readonly probe: QlixActiveReady | null;
  readonly localWorkingThreads: number;
  readonly repository: (QlixRepositorySummary & { readonly isRepo: boolean }) | null;
  readonly appVersion: string;
  readonly serverVersion: string | null;
  readonly latestVersion: string | null;
  readonly versionsDiffer: boolean;
  readonly environmentLabel: string;
  readonly onOpenAccounts: () => void;
}

export const isSettingsRoute = (pathname: string): boolean => pathname === "/settings" || pathname.startsWith("/settings/");

export const buildQlixStatusBarProps = (inputs: QlixStatusBarInputs): QlixStatusBarProps => {
  const { settings, snapshot, probe, onSettings } = inputs;
  const active = qlixStatusBarAccount(snapshot, probe);
  const repository = inputs.repository;
  return {
    visible: settings.qlixStatusBarEnabled && !onSettings && snapshot !== null && active !== null,
    ambientQuotesEnabled: settings.qlixStatusBarEnabled && settings.qlixShowAmbientQuotes && !onSettings,
    compact: settings.qlixStatusBarDensity === "compact",
    active,
    workingThreads: probe?.liveSessions ?? inputs.localWorkingThreads,
    receivingDonation: probe?.receivingDonation === true,
    donorName: probe ? (probe.donor?.username ?? null) : null,
    activeWindows: active ? visibleAccountWindows(active, settings) : [],
    codexWindows: probe ? visibleCodexWindows(probe.codex, settings) : [],
    showResetCountdowns: settings.qlixShowResetCountdowns,
    proxyStatus: probe ? probe.proxy.status : (snapshot?.proxy.status ?? null),
    repository:
      settings.qlixShowRepositoryStatus && repository?.isRepo
        ? {
            projectName: repository.projectName,
            refName: repository.refName,
            hasWorkingTreeChanges: repository.hasWorkingTreeChanges,
            insertions: repository.insertions,
            deletions: repository.deletions,
          }
        : null,
    timeTodaySeconds: settings.qlixShowClaudeTime ? (probe?.timeTodaySeconds ?? null) : null,
    appVersion: inputs.appVersion,
    serverVersion: settings.qlixShowVersions ? inputs.serverVersion : null,
    latestVersion: inputs.latestVersion,
    versionsDiffer: inputs.versionsDiffer,
    environmentLabel: inputs.environmentLabel,
    lifetimeSpendUsd: settings.qlixShowLifetimeSpend ? (snapshot?.lifetimeSpendUsd ?? null) : null,
    onOpenAccounts: inputs.onOpenAccounts,
  };
};

/** `next` with every part equal in content to `previous` replaced by the previous part; `previous` itself when all are. */
export const shareStructure = <T>(previous: T, next: T): T => {
  if (Object.is(previous, next)) return previous;
  if (typeof previous !== "object" || typeof next !== "object" || previous === null || next === null) return next;
  if (Array.isArray(previous) !== Array.isArray(next)) return next;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let same = previous.length === next.length;
    const shared = next.map((item, index) => {
      const kept = index < previous.length ? shareStructure(previous[index], item) : item;
      if (kept !== previous[index]) same = false;
      return kept;
    });
    return (same ? previous : shared) as T;
  }
  const before = previous as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const keys = Object.keys(after);
  let same = keys.length === Object.keys(before).length;
  const shared: Record<string, unknown> = {};
  for (const key of keys) {
    const kept = key in before ? shareStructure(before[key], after[key]) : after[key];
    if (kept !== before[key]) same = false;
    shared[key] = kept;
  }
  return (same ? previous : shared) as T;
};
