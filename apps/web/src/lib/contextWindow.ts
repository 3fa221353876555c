// How full the agent's context window is: the latest usable token-usage report of a thread's work log, the
// numbers and wording the composer's meter shows, and the dial's geometry.

/** What the meter reads of a thread activity. */
export interface ContextWindowActivity {
  readonly kind: string;
  readonly payload: unknown;
  readonly createdAt: string;
}

const COUNT_FIELDS = [
  "totalProcessedTokens",
  "inputTokens",
  "cachedInputTokens",
  "outputTokens",
  "reasoningOutputTokens",
  "lastUsedTokens",
  "lastInputTokens",
  "lastCachedInputTokens",
  "lastOutputTokens",
  "lastReasoningOutputTokens",
  "toolUses",
  "durationMs",
] as const;
type CountField = (typeof COUNT_FIELDS)[number];

export type ContextWindowSnapshot = { readonly [K in CountField]: number | null } & {
  readonly usedTokens: number;
  readonly maxTokens: number | null;
  readonly remainingTokens: number | null;
  readonly usedPercentage: number | null;
  readonly remainingPercentage: number | null;
  readonly compactsAutomatically: boolean;
  readonly updatedAt: string;
};

export const CONTEXT_WINDOW_ACTIVITY_KIND = "context-window.updated";
export const CONTEXT_WINDOW_ALARM_MS = 1600;
export const CONTEXT_WINDOW_CRITICAL_PERCENT = 90;
export const CONTEXT_WINDOW_RADIUS = 9.75;
export const CONTEXT_WINDOW_STROKE_WIDTH = 3;
export const CONTEXT_WINDOW_CIRCUMFERENCE = 2 * Math.PI * CONTEXT_WINDOW_RADIUS;
export const CONTEXT_WINDOW_CARD_OPEN_DELAY_MS = 150;

const finiteOrNull = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

function snapshotFromPayload(payload: Record<string, unknown>, usedTokens: number, updatedAt: string): ContextWindowSnapshot {
  const counts = Object.fromEntries(COUNT_FIELDS.map((field) => [field, finiteOrNull(payload[field])])) as { [K in CountField]: number | null };
  const maxTokens = finiteOrNull(payload.maxTokens);
  const usedPercentage = maxTokens !== null && maxTokens > 0 ? Math.min(100, (usedTokens / maxTokens) * 100) : null;
  return {
    ...counts,
    usedTokens,
    maxTokens,
    remainingTokens: maxTokens === null ? null : Math.max(0, Math.round(maxTokens - usedTokens)),
    usedPercentage,
    remainingPercentage: usedPercentage === null ? null : Math.max(0, 100 - usedPercentage),
    compactsAutomatically: payload.compactsAutomatically === true,
    updatedAt,
  };
}

/** The latest report with a usable used-token count; earlier reports stand in for a broken latest one. */
export function deriveLatestContextWindowSnapshot(activities: readonly ContextWindowActivity[]): ContextWindowSnapshot | null {
  for (let index = activities.length - 1; index >= 0; index--) {
    const activity = activities[index]!;
    if (activity.kind !== CONTEXT_WINDOW_ACTIVITY_KIND) continue;
    const payload = activity.payload;
    if (typeof payload !== "object" || payload === null || Array.isArray(payload)) continue;
    const used = finiteOrNull((payload as Record<string, unknown>).usedTokens);
    if (used === null || used < 0) continue;
    return snapshotFromPayload(payload as Record<string, unknown>, used, activity.createdAt);
  }
  return null;
}

const oneDecimal = (value: number) => value.toFixed(1).replace(/\.0$/u, "");

/** 999 → "999", 1,500 → "1.5k", 45,600 → "46k", 1,250,000 → "1.3m". */
export function formatContextWindowTokens(value: number | null | undefined): string {
  if (value == null || !Number.isFinite(value)) return "0";
  if (value < 1_000) return String(Math.round(value));
  if (value < 10_000) return `${oneDecimal(value / 1_000)}k`;
  if (value < 1_000_000) return `${Math.round(value / 1_000)}k`;
  return `${oneDecimal(value / 1_000_000)}m`;
}

/** 4.26 → "4.3%", 5 → "5%", 75.4 → "75%". */
export function formatContextWindowPercentage(value: number | null | undefined): string | null {
  if (value == null || !Number.isFinite(value)) return null;
  return value < 10 ? `${oneDecimal(value)}%` : `${Math.round(value)}%`;
}

export interface ContextWindowPressure {
  readonly tone: string;
  readonly track: string;
  readonly label: "Nearly full" | "Filling up" | "Half used" | "Plenty left";
}

export function contextWindowPressure(fill: number): ContextWindowPressure {
  if (fill >= 90) return { tone: "var(--color-error)", track: "var(--color-error)", label: "Nearly full" };
  if (fill >= 70) return { tone: "var(--color-warning)", track: "var(--color-warning)", label: "Filling up" };
  if (fill >= 40) return { tone: "var(--color-info)", track: "var(--color-info)", label: "Half used" };
  return {
    tone: "color-mix(in oklab, var(--color-muted-foreground) 78%, transparent)",
    track: "var(--color-muted-foreground)",
    label: "Plenty left",
  };
}

export interface ContextWindowBreakdownRow {
  readonly key: "input" | "cached" | "output" | "remaining";
  readonly label: string;
  readonly value: number;
}

export interface ContextWindowMeterModel extends ContextWindowPressure {
  readonly usedPercentage: string | null;
  readonly normalized: number;
  readonly radius: number;
  readonly circumference: number;
  readonly inputShare: number;
  readonly outputShare: number;
  readonly inputArc: number;
  readonly outputArc: number;
  readonly totalProcessed: number | null;
  readonly maxTokens: number | null;
  readonly breakdown: readonly ContextWindowBreakdownRow[];
  readonly ariaLabel: string;
}

export function deriveContextWindowMeter(snapshot: ContextWindowSnapshot): ContextWindowMeterModel {
  const normalized = snapshot.usedPercentage === null ? 0 : clampPercent(snapshot.usedPercentage);
  const pressure = contextWindowPressure(normalized);
  const max = snapshot.maxTokens;
  const inputShare = max !== null && max > 0 && snapshot.inputTokens !== null ? clampPercent((snapshot.inputTokens / max) * 100) : normalized;
  const outputShare = Math.max(0, normalized - inputShare);
  const rows: [ContextWindowBreakdownRow["key"], string, number | null][] = [
    ["input", "Prompt", snapshot.inputTokens],
    ["cached", "of which cached", snapshot.cachedInputTokens],
    ["output", "Replies", snapshot.outputTokens],
    ["remaining", "Remaining", snapshot.remainingTokens],
  ];
  const percentText = formatContextWindowPercentage(snapshot.usedPercentage);
  return {
    ...pressure,
    usedPercentage: percentText,
    normalized,
    radius: CONTEXT_WINDOW_RADIUS,
    circumference: CONTEXT_WINDOW_CIRCUMFERENCE,
    inputShare,
    outputShare,
    inputArc: (CONTEXT_WINDOW_CIRCUMFERENCE * inputShare) / 100,
    outputArc: (CONTEXT_WINDOW_CIRCUMFERENCE * outputShare) / 100,
    totalProcessed: snapshot.totalProcessedTokens,
    maxTokens: max,
    breakdown: rows.flatMap(([key, label, value]) => (value !== null && value > 0 ? [{ key, label, value }] : [])),
    ariaLabel:
      max !== null && percentText !== null
        ? `Context window ${percentText} used, ${pressure.label.toLowerCase()}`
        : `Context window ${formatContextWindowTokens(snapshot.usedTokens)} tokens used`,
  };
}

/** "Claude", "Codex", or the kind with a trailing "Agent" removed and its first letter upper-cased. */
export function formatProviderDisplayName(provider: string | null | undefined): string {
  if (provider == null || provider === "") return "This agent";
  if (provider === "claudeAgent" || provider === "claude") return "Claude";
  if (provider === "codex") return "Codex";
  const stripped = provider.replace(/agent$/iu, "").trim();
  const name = stripped === "" ? provider : stripped;
  return name.charAt(0).toUpperCase() + name.slice(1);
}

/** Whether a new reading starts the alarm pulse: only a rise across the critical line, never the first reading. */
export const contextWindowCrossedCritical = (previousFill: number | null, fill: number): boolean =>
  previousFill !== null && previousFill < CONTEXT_WINDOW_CRITICAL_PERCENT && fill >= CONTEXT_WINDOW_CRITICAL_PERCENT;
