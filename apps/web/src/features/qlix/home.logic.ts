// The usage dashboard's rules: which days are shown, their totals, and the geometry of every mark the page draws
// itself (stacked token area, cost bars, hour heat, model split), plus the texts only the dashboard uses.
import type { QlixHistorySnapshot } from "@kavri/contracts";

type HistoryReady = Extract<QlixHistorySnapshot, { status: "ready" }>;
export type QlixHistoryDay = HistoryReady["days"][number];
export type QlixHistoryModel = HistoryReady["models"][number];

export const QLIX_HISTORY_RANGES = [7, 30, 90] as const;
export type QlixHistoryRange = (typeof QLIX_HISTORY_RANGES)[number];
export const QLIX_HOME_RANGE_KEY = "kavricode:qlix-home-range:v1";
export const DEFAULT_HISTORY_RANGE: QlixHistoryRange = 30;

export const QLIX_HOME_CATEGORICAL = ["#5b86cc", "#c07a2a", "#2f9d72", "#9a5fc0", "#d1595c", "#0d97b0"] as const;
export const OTHER_COLOR = "#6b7280";
export const COST_COLOR = "#8d97a8";
export const INPUT_COLOR = QLIX_HOME_CATEGORICAL[0];
export const OUTPUT_COLOR = QLIX_HOME_CATEGORICAL[1];

/** The home's unavailable screen without a pool link: no environment, or the environment's answer that it has none. */
export const HOME_UNLINKED_DESCRIPTION =
  "This environment is not linked to a QLIX pool, so there is nothing to chart yet. Link it and the history fills in on its own.";

/** The server's refusal, or unavailable reason, of a pool call on an environment that has no pool link. */
export const QLIX_UNLINKED_REASON = "state-missing";

/**
 * The unavailable screen's description for the reason of an unavailable history answer. "state-missing" is the
 * server's code for "no pool link here": it reads as the unlinked description, not as the code. Any other reason is
 * the text of the request that failed, shown as it stands.
 */
export const homeUnavailableDescription = (reason: string): string =>
  reason === QLIX_UNLINKED_REASON ? HOME_UNLINKED_DESCRIPTION : reason;

const finitePositive = (value: number): number => (Number.isFinite(value) && value > 0 ? value : 0);
const round2 = (value: number): number => Math.round(value * 100) / 100;

/** A stored range text; anything but 7, 30 or 90 counts as missing. */
export const parseHistoryRange = (stored: string | null | undefined): QlixHistoryRange => {
  const found = QLIX_HISTORY_RANGES.find((range) => String(range) === stored);
  return found ?? DEFAULT_HISTORY_RANGE;
};

export const readHistoryRange = (storage: Pick<Storage, "getItem"> | null): QlixHistoryRange => {
  try {
    return parseHistoryRange(storage?.getItem(QLIX_HOME_RANGE_KEY));
  } catch {
    return DEFAULT_HISTORY_RANGE;
  }
};

export const writeHistoryRange = (storage: Pick<Storage, "setItem"> | null, range: QlixHistoryRange): void => {
  try {
    storage?.setItem(QLIX_HOME_RANGE_KEY, String(range));
  } catch {
    // A refusing storage keeps the choice for this page only.
  }
};

/** The last {range} days by day text; a cached wider answer never draws more than the selector says. */
export const sliceRecentDays = (days: ReadonlyArray<QlixHistoryDay>, range: number): ReadonlyArray<QlixHistoryDay> =>
  [...days].sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0)).slice(-range);

export interface HistoryTotals {
  readonly requests: number;
  readonly inputTokens: number;
  readonly outputTokens: number;
  readonly cacheWriteTokens: number;
  readonly cacheReadTokens: number;
  readonly costUsd: number;
  readonly seconds: number;
}

export const sumDays = (days: ReadonlyArray<QlixHistoryDay>): HistoryTotals => {
  const totals = { requests: 0, inputTokens: 0, outputTokens: 0, cacheWriteTokens: 0, cacheReadTokens: 0, costUsd: 0, seconds: 0 };
  for (const day of days) {
    totals.requests += day.requests;
    totals.inputTokens += day.inputTokens;
    totals.outputTokens += day.outputTokens;
    totals.cacheWriteTokens += day.cacheWriteTokens;
    totals.cacheReadTokens += day.cacheReadTokens;
    totals.costUsd += day.costUsd;
    totals.seconds += day.seconds;
  }
  return totals;
};

/** The day with the most input plus output tokens, the earlier on a tie; none when every day is empty. */
export const busiestDay = (days: ReadonlyArray<QlixHistoryDay>): QlixHistoryDay | null => {
  let best: QlixHistoryDay | null = null;
  let bestTokens = 0;
  for (const day of days) {
    const tokens = day.inputTokens + day.outputTokens;
    if (tokens > bestTokens) {
      best = day;
      bestTokens = tokens;
    }
  }
  return best;
};

export const AREA_WIDTH = 1_000;
export const AREA_HEIGHT = 220;
const AREA_TOP = 8;

export interface AreaPoint {
  readonly x: number;
  readonly yInput: number;
  readonly yTotal: number;
}

export interface StackedAreaGeometry {
  readonly maxTotal: number;
  readonly points: ReadonlyArray<AreaPoint>;
  readonly inputArea: string;
  readonly outputArea: string;
  readonly seam: string;
  readonly top: string;
}

const polyline = (points: ReadonlyArray<readonly [number, number]>, move = true): string =>
  points.map(([x, y], index) => `${index === 0 && move ? "M" : "L"}${round2(x)} ${round2(y)}`).join(" ");

export const buildStackedAreaGeometry = (days: ReadonlyArray<Pick<QlixHistoryDay, "inputTokens" | "outputTokens">>): StackedAreaGeometry => {
  const baseline = AREA_HEIGHT;
  const plot = Math.max(1, baseline - AREA_TOP);
  const maxTotal = Math.max(1, ...days.map((day) => finitePositive(day.inputTokens) + finitePositive(day.outputTokens)));
  const y = (value: number) => baseline - (value / maxTotal) * plot;
  const raw = days.map((day, index) => {
    const input = finitePositive(day.inputTokens);
    const total = input + finitePositive(day.outputTokens);
    const x = days.length > 1 ? (index * AREA_WIDTH) / (days.length - 1) : AREA_WIDTH / 2;
    return { x, yInput: y(input), yTotal: y(total) };
  });
  // A single day spans the whole width as a flat band rather than a lone point.
  const drawn = raw.length === 1 ? [{ ...raw[0]!, x: 0 }, { ...raw[0]!, x: AREA_WIDTH }] : raw;
  if (drawn.length === 0) return { maxTotal, points: raw, inputArea: "", outputArea: "", seam: "", top: "" };
  const inputTops = drawn.map((point) => [point.x, point.yInput] as const);
  const stackTops = drawn.map((point) => [point.x, point.yTotal] as const);
  const first = drawn[0]!.x;
  const last = drawn[drawn.length - 1]!.x;
  return {
    maxTotal,
    points: raw.map((point) => ({ x: round2(point.x), yInput: round2(point.yInput), yTotal: round2(point.yTotal) })),
    inputArea: `${polyline([[first, baseline], ...inputTops, [last, baseline]])} Z`,
    outputArea: `${polyline([...stackTops, ...[...inputTops].reverse()])} Z`,
    seam: polyline(inputTops),
    top: polyline(stackTops),
  };
};

/** The day a pointer at ratio r across the chart points at. */
export const hoverIndex = (ratio: number, count: number): number => {
  if (count <= 0) return -1;
  const index = Math.round(ratio * Math.max(1, count - 1));
  return Math.min(count - 1, Math.max(0, index));
};

export interface BarRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export const buildBarGeometry = (values: ReadonlyArray<number>): ReadonlyArray<BarRect> => {
  if (values.length === 0) return [];
  const gap = values.length > 45 ? 0.5 : 1.4;
  const slot = 100 / values.length;
  const width = Math.max(1, slot - gap);
  const max = Math.max(1, ...values.filter((value) => Number.isFinite(value)));
  return values.map((raw, index) => {
    const value = finitePositive(raw);
    const height = value > 0 ? Math.max(2, (value / max) * 100) : 0;
    return { x: round2(index * slot + gap / 2), y: round2(100 - height), width: round2(width), height: round2(height) };
  });
};

export interface HeatCell {
  readonly hour: number;
  readonly value: number;
  readonly intensity: number;
}

export const buildHourHeat = (hourOfDay: ReadonlyArray<number>): ReadonlyArray<HeatCell> => {
  const values = Array.from({ length: 24 }, (_, hour) => finitePositive(hourOfDay[hour] ?? 0));
  const busiest = Math.max(0, ...values);
  return values.map((value, hour) => ({ hour, value, intensity: busiest > 0 ? value / busiest : 0 }));
};

export const heatCellFill = (intensity: number): string => {
  if (!(intensity > 0)) return "color-mix(in srgb, var(--foreground) 3.5%, transparent)";
  const percent = Math.round(22 + Math.min(1, intensity) * 70);
  return `color-mix(in srgb, #5b86cc ${percent}%, transparent)`;
};

export interface ModelRow {
  readonly key: string;
  readonly label: string;
  readonly tokens: number;
  readonly requests: number;
  readonly costUsd: number;
  readonly share: number;
  readonly color: string;
}

export const shareOf = (part: number, total: number): number => (total > 0 ? (part / total) * 100 : 0);

export const buildModelSplit = (models: ReadonlyArray<QlixHistoryModel>): ReadonlyArray<ModelRow> => {
  const scored = models
    .map((model) => ({ model, tokens: finitePositive(model.inputTokens) + finitePositive(model.outputTokens) }))
    .filter(({ model, tokens }) => tokens > 0 || model.requests > 0)
    .sort((a, b) => b.tokens - a.tokens);
  const total = scored.reduce((sum, { tokens }) => sum + tokens, 0);
  if (total === 0) return [];
  const rows: ModelRow[] = scored.slice(0, 5).map(({ model, tokens }, index) => ({
    key: model.slug !== "" ? model.slug : model.model,
    label: model.model !== "" ? model.model : model.slug,
    tokens,
    requests: model.requests,
    costUsd: model.costUsd,
    share: shareOf(tokens, total),
    color: QLIX_HOME_CATEGORICAL[index] as string,
  }));
  const rest = scored.slice(5);
  if (rest.length > 0) {
    const tokens = rest.reduce((sum, entry) => sum + entry.tokens, 0);
    rows.push({
      key: "__other__",
      label: `Other (${rest.length})`,
      tokens,
      requests: rest.reduce((sum, entry) => sum + entry.model.requests, 0),
      costUsd: rest.reduce((sum, entry) => sum + entry.model.costUsd, 0),
      share: shareOf(tokens, total),
      color: OTHER_COLOR,
    });
  }
  return rows;
};

export const greetingForHour = (hour: number): string => {
  if (hour >= 5 && hour <= 11) return "Good morning";
  if (hour >= 12 && hour <= 17) return "Good afternoon";
  if (hour >= 18 && hour <= 21) return "Good evening";
  return "Still up";
};

export const rangeLabel = (range: number): string => `Last ${range} days`;

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"] as const;

/** A calendar day as "Mar 5"; read as text so no time zone can move it. */
export const formatDayLabel = (day: string): string => {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day.trim());
  if (!match) return day;
  const month = MONTHS[Number(match[2]) - 1];
  return month === undefined ? day : `${month} ${Number(match[3])}`;
};

export const formatRelativeTime = (iso: string, now: number): string => {
  const at = Date.parse(iso);
  if (!Number.isFinite(at)) return "unknown";
  const seconds = (now - at) / 1_000;
  if (seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
};

export const formatHourLabel = (hour: number): string => {
  const h = ((Math.round(hour) % 24) + 24) % 24;
  if (h === 0) return "12a";
  if (h === 12) return "12p";
  return h < 12 ? `${h}a` : `${h - 12}p`;
};

export const formatSessionId = (id: string): string => {
  const trimmed = id.trim();
  if (trimmed === "") return "unknown";
  if (trimmed.length <= 10) return trimmed;
  const block = trimmed.split("-")[0] ?? "";
  return block.length >= 6 ? block : trimmed.slice(0, 8);
};

export const formatMachineLabel = (machine: { readonly hostname: string | null; readonly machineId: string | null }): string => {
  const host = (machine.hostname ?? "").trim();
  if (host !== "") return host;
  const id = (machine.machineId ?? "").trim();
  return id !== "" ? formatSessionId(id) : "Unknown machine";
};
