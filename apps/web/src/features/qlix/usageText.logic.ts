// How pool numbers read: countdowns, Claude time, spend, costs and counts, and the colours that mark plans and
// accounts. Texts are built by hand where their exact form matters; nothing here depends on the browser's locale.

const MINUTE_MS = 60_000;
const DAY_MINUTES = 1_440;

const parseTime = (iso: string | null | undefined): number | null => {
  if (iso === null || iso === undefined) return null;
  const at = Date.parse(iso);
  return Number.isFinite(at) ? at : null;
};

const splitMinutes = (minutes: number): string => {
  const days = Math.floor(minutes / DAY_MINUTES);
  const hours = Math.floor((minutes % DAY_MINUTES) / 60);
  const rest = minutes % 60;
  if (days > 0) return `${days}d ${hours}h`;
  if (hours > 0) return `${hours}h ${rest}m`;
  return `${rest}m`;
};

/** The long countdown of a window's reset, whole minutes rounded down. */
export const formatResetCountdown = (resetsAt: string | null | undefined, now: number): string => {
  const at = parseTime(resetsAt);
  if (at === null) return "No reset time";
  if (at <= now) return "Resets now";
  return `Resets in ${splitMinutes(Math.floor((at - now) / MINUTE_MS))}`;
};

/** The bar's short countdown, minutes rounded up so a reset never reads as "0m" before it happens. */
export const formatCompactResetCountdown = (resetsAt: string | null | undefined, now: number): string | null => {
  const at = parseTime(resetsAt);
  if (at === null) return null;
  if (at <= now) return "now";
  return splitMinutes(Math.max(1, Math.ceil((at - now) / MINUTE_MS)));
};

export const formatClaudeTime = (seconds: number): string => {
  const minutes = Math.max(0, Math.floor((Number.isFinite(seconds) ? seconds : 0) / 60));
  if (minutes < 1) return "<1m";
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
};

/** Two decimals with thousands commas, whatever the browser's locale. */
const groupedDollars = (usd: number): string => {
  const negative = usd < 0;
  const [whole = "0", cents = "00"] = Math.abs(usd).toFixed(2).split(".");
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${negative ? "-" : ""}$${grouped}.${cents}`;
};

export const formatLifetimeSpend = (usd: number): string => groupedDollars(Number.isFinite(usd) ? usd : 0);

export const formatUpdatedAgo = (iso: string | null | undefined, now: number): string => {
  const at = parseTime(iso);
  if (at === null) return "Updated recently";
  const seconds = Math.max(0, Math.floor((now - at) / 1_000));
  if (seconds < 10) return "Updated now";
  if (seconds < 60) return `Updated ${seconds}s ago`;
  if (seconds < 3_600) return `Updated ${Math.floor(seconds / 60)}m ago`;
  return `Updated ${Math.floor(seconds / 3_600)}h ago`;
};

const COMPACT_UNITS: ReadonlyArray<readonly [number, string]> = [
  [1e9, "B"],
  [1e6, "M"],
  [1e3, "k"],
];

export const formatCompactCount = (value: number): string => {
  if (!Number.isFinite(value) || value <= 0) return "0";
  if (value < 1_000) return String(Math.round(value));
  for (const [scale, unit] of COMPACT_UNITS) {
    if (value < scale) continue;
    const scaled = value / scale;
    if (scaled >= 100) return `${Math.round(scaled)}${unit}`;
    const oneDecimal = (Math.round(scaled * 10) / 10).toFixed(1);
    return `${oneDecimal.endsWith(".0") ? oneDecimal.slice(0, -2) : oneDecimal}${unit}`;
  }
  return String(Math.round(value));
};

export const formatCostUsd = (usd: number): string => {
  if (!Number.isFinite(usd) || usd <= 0) return "$0.00";
  if (usd >= 10_000) return `$${formatCompactCount(usd)}`;
  return `$${usd.toFixed(2)}`;
};

export const formatCostUsdPrecise = (usd: number): string => {
  if (!Number.isFinite(usd) || usd <= 0) return "$0.00";
  if (usd < 0.01) return "<$0.01";
  return `$${usd.toFixed(2)}`;
};

/** The identity colour of a plan tier: "max" before "pro". */
export const accountTierColor = (plan: string | null | undefined): string | null => {
  const text = (plan ?? "").toLowerCase();
  if (text.includes("max")) return "#ff5c7a";
  if (text.includes("pro")) return "#f5b431";
  return null;
};

export const ACCOUNT_ACCENTS = ["#3b82f6", "#22c55e", "#ec4899", "#f59e0b", "#8b5cf6", "#06b6d4", "#ef4444", "#6366f1"] as const;

/** A stable colour per account id. */
export const accountAccent = (accountId: string): string => {
  let hash = 0;
  for (let index = 0; index < accountId.length; index += 1) hash = (Math.imul(hash, 31) + accountId.charCodeAt(index)) >>> 0;
  return ACCOUNT_ACCENTS[hash % ACCOUNT_ACCENTS.length] as string;
};
