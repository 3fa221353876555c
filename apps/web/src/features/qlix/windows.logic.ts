// Which usage windows a pool screen shows, when a window is spent, and how far usage runs ahead of an even pace.
import type { QlixAccount, QlixUsageWindow } from "@kavri/contracts";

export const FIVE_HOURS_MS = 18_000_000;
export const SEVEN_DAYS_MS = 604_800_000;

export type QlixWindowKey = "fiveHour" | "sevenDay" | "weeklyScoped" | "codexFiveHour" | "codexWeekly";

export interface QlixWindowDescriptor {
  readonly key: QlixWindowKey;
  readonly shortLabel: string;
  readonly label: string;
  readonly durationMs: number;
  readonly window: QlixUsageWindow;
}

export interface QlixWindowSettings {
  readonly qlixShowFiveHour: boolean;
  readonly qlixShowSevenDay: boolean;
  readonly qlixShowScopedWeekly: boolean;
  readonly qlixShowCodex: boolean;
}

interface CodexBlock {
  readonly active: { readonly windows: { readonly fiveHour: QlixUsageWindow | null; readonly weekly: QlixUsageWindow | null } } | null;
}

const modelOf = (window: QlixUsageWindow): string | null => {
  const model = window.model?.trim() ?? "";
  return model === "" ? null : model;
};

export const visibleAccountWindows = (
  account: Pick<QlixAccount, "windows">,
  settings: QlixWindowSettings,
): ReadonlyArray<QlixWindowDescriptor> => {
  const shown: QlixWindowDescriptor[] = [];
  const { fiveHour, sevenDay, weeklyScoped } = account.windows;
  if (settings.qlixShowFiveHour && fiveHour)
    shown.push({ key: "fiveHour", shortLabel: "5h", label: "5-hour", durationMs: FIVE_HOURS_MS, window: fiveHour });
  if (settings.qlixShowSevenDay && sevenDay)
    shown.push({ key: "sevenDay", shortLabel: "7d", label: "Weekly", durationMs: SEVEN_DAYS_MS, window: sevenDay });
  if (settings.qlixShowScopedWeekly && weeklyScoped) {
    const model = modelOf(weeklyScoped);
    shown.push({
      key: "weeklyScoped",
      shortLabel: model ? `${model} 7d` : "Model 7d",
      label: model ? `Weekly ${model}` : "Weekly model",
      durationMs: SEVEN_DAYS_MS,
      window: weeklyScoped,
    });
  }
  return shown;
};

export const visibleCodexWindows = (
  codex: CodexBlock | null | undefined,
  settings: QlixWindowSettings,
): ReadonlyArray<QlixWindowDescriptor> => {
  const active = codex?.active;
  if (!settings.qlixShowCodex || !active) return [];
  const shown: QlixWindowDescriptor[] = [];
  if (active.windows.fiveHour)
    shown.push({ key: "codexFiveHour", shortLabel: "Codex 5h", label: "Codex 5-hour", durationMs: FIVE_HOURS_MS, window: active.windows.fiveHour });
  if (active.windows.weekly)
    shown.push({ key: "codexWeekly", shortLabel: "Codex 7d", label: "Codex weekly", durationMs: SEVEN_DAYS_MS, window: active.windows.weekly });
  return shown;
};

/** Spent from 99.5 up: the pool rounds, and a window at 99.6 refuses turns already. */
export const isWindowExhausted = (window: Pick<QlixUsageWindow, "utilization">): boolean => window.utilization >= 99.5;

export type QlixTone = "neutral" | "success" | "warning" | "critical";

export const QLIX_USAGE_TONE_COLORS: Readonly<Record<QlixTone, string>> = {
  neutral: "#8b8f98",
  success: "#2ee56f",
  warning: "#ffc233",
  critical: "#ff4d5e",
};

/** The share of the window an even pace would have used by now. */
export const expectedUsagePercent = (resetsAt: string | null | undefined, durationMs: number, now: number): number | null => {
  if (resetsAt === null || resetsAt === undefined) return null;
  const at = Date.parse(resetsAt);
  if (!Number.isFinite(at)) return null;
  const left = at - now;
  if (left <= 0) return 100;
  if (left >= durationMs) return 0;
  return (1 - left / durationMs) * 100;
};

export interface QlixPacePresentation {
  readonly expected: number | null;
  readonly delta: number | null;
  readonly label: string | null;
  readonly tone: QlixTone;
}

export const pacePresentation = (
  window: Pick<QlixUsageWindow, "utilization" | "resetsAt">,
  durationMs: number,
  now: number,
): QlixPacePresentation => {
  const utilization = Math.min(100, Math.max(0, window.utilization));
  const expected = expectedUsagePercent(window.resetsAt, durationMs, now);
  if (utilization === 0) return { expected, delta: null, label: null, tone: "neutral" };
  if (expected === null) {
    const tone: QlixTone = utilization >= 90 ? "critical" : utilization >= 70 ? "warning" : "success";
    return { expected, delta: null, label: null, tone };
  }
  const delta = utilization - expected;
  const paced = (label: string, tone: QlixTone): QlixPacePresentation => ({ expected, delta, label, tone });
  if (utilization >= 99.5) return paced("limit reached", "critical");
  if (delta >= 5) return paced(`${Math.round(delta)}% ahead`, "critical");
  if (delta > 1) return paced(`${Math.round(delta)}% ahead`, "warning");
  if (delta < -1) return paced(`${Math.round(-delta)}% under`, "success");
  return paced("on pace", "success");
};
