// Time formats of messages and the relative labels around the chat. Every formatter answers "" for a text that
// does not parse as a time.

export type TimestampFormat = "locale" | "12-hour" | "24-hour";

export const getTimestampFormatOptions = (
  format: TimestampFormat,
  includeSeconds: boolean,
): Intl.DateTimeFormatOptions => {
  const options: Intl.DateTimeFormatOptions = { hour: "numeric", minute: "2-digit" };
  if (includeSeconds) options.second = "2-digit";
  if (format === "12-hour") options.hour12 = true;
  else if (format === "24-hour") options.hour12 = false;
  return options;
};

// Building an Intl formatter is costly; the timeline formats one time per row.
const formatterCache = new Map<string, Intl.DateTimeFormat>();
const timeFormatter = (format: TimestampFormat, includeSeconds: boolean): Intl.DateTimeFormat => {
  const key = `${format}:${includeSeconds ? 1 : 0}`;
  let formatter = formatterCache.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(undefined, getTimestampFormatOptions(format, includeSeconds));
    formatterCache.set(key, formatter);
  }
  return formatter;
};
let monthFormatter: Intl.DateTimeFormat | null = null;

/** A date with its time as the locale writes them by default (`toLocaleString`'s form). */
const LOCALE_DATE_TIME: Intl.DateTimeFormatOptions = { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "2-digit", second: "2-digit" };

const dateTimeFormatters = new Map<string, Intl.DateTimeFormat>();

/**
 * A date and its time in the locale's form given by `options`, the hours on the clock the user chose ("locale"
 * keeps the locale's own); `null` for a value that is not a time.
 */
export const formatDateTime = (value: string | number, format: TimestampFormat, options: Intl.DateTimeFormatOptions = LOCALE_DATE_TIME): string | null => {
  const at = typeof value === "number" ? value : Date.parse(value);
  if (!Number.isFinite(at)) return null;
  const key = `${format}:${JSON.stringify(options)}`;
  let formatter = dateTimeFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(undefined, format === "locale" ? options : { ...options, hour12: format === "12-hour" });
    dateTimeFormatters.set(key, formatter);
  }
  return formatter.format(at);
};

export const parseTimestampDate = (iso: string): Date | null => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
};

export const formatTimestamp = (iso: string, format: TimestampFormat): string => {
  const date = parseTimestampDate(iso);
  return date ? timeFormatter(format, true).format(date) : "";
};

export const formatShortTimestamp = (iso: string, format: TimestampFormat): string => {
  const date = parseTimestampDate(iso);
  return date ? timeFormatter(format, false).format(date) : "";
};

export const ordinalSuffix = (day: number): string => {
  const lastTwo = day % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return "th";
  switch (day % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
};

export const formatChatTimestampTooltip = (iso: string, format: TimestampFormat): string => {
  const date = parseTimestampDate(iso);
  if (!date) return "";
  monthFormatter ??= new Intl.DateTimeFormat(undefined, { month: "long" });
  const day = date.getDate();
  return `${timeFormatter(format, false).format(date)}, ${day}${ordinalSuffix(day)} ${monthFormatter.format(date)} ${date.getFullYear()}`;
};

export interface RelativeTimeParts {
  readonly value: string;
  readonly suffix: string | null;
}

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const largestUnit = (ms: number): string => {
  if (ms < MINUTE) return `${Math.floor(ms / SECOND)}s`;
  if (ms < HOUR) return `${Math.floor(ms / MINUTE)}m`;
  if (ms < DAY) return `${Math.floor(ms / HOUR)}h`;
  return `${Math.floor(ms / DAY)}d`;
};

export const formatRelativeTime = (iso: string, nowMs: number = Date.now()): RelativeTimeParts | null => {
  const date = parseTimestampDate(iso);
  if (!date) return null;
  const elapsed = nowMs - date.getTime();
  if (elapsed < MINUTE) return { value: "just now", suffix: null };
  return { value: largestUnit(elapsed), suffix: "ago" };
};

const joinParts = (parts: RelativeTimeParts | null): string =>
  parts === null ? "" : parts.suffix === null ? parts.value : `${parts.value} ${parts.suffix}`;

export const formatRelativeTimeLabel = (iso: string, nowMs: number = Date.now()): string =>
  joinParts(formatRelativeTime(iso, nowMs));

export type RelativeTimeState =
  | { readonly kind: "missing" }
  | { readonly kind: "invalid" }
  | { readonly kind: "relative"; readonly parts: RelativeTimeParts };

export const getRelativeTimeState = (iso: string | null, nowMs: number = Date.now()): RelativeTimeState => {
  if (iso === null) return { kind: "missing" };
  const parts = formatRelativeTime(iso, nowMs);
  return parts ? { kind: "relative", parts } : { kind: "invalid" };
};

export const formatElapsedDurationLabel = (iso: string, nowMs: number = Date.now()): string => {
  const date = parseTimestampDate(iso);
  if (!date) return "";
  const elapsed = nowMs - date.getTime();
  if (elapsed < 5 * SECOND) return "just now";
  return largestUnit(elapsed);
};

export const formatRelativeTimeUntil = (iso: string, nowMs: number = Date.now()): RelativeTimeParts | null => {
  const date = parseTimestampDate(iso);
  if (!date) return null;
  const remaining = date.getTime() - nowMs;
  if (remaining <= 0) return { value: "Expired", suffix: null };
  if (remaining < 5 * SECOND) return { value: "Soon", suffix: null };
  return { value: largestUnit(remaining), suffix: "left" };
};

export const formatRelativeTimeUntilLabel = (iso: string, nowMs: number = Date.now()): string =>
  joinParts(formatRelativeTimeUntil(iso, nowMs));

export const formatExpiresInLabel = (iso: string, nowMs: number = Date.now()): string => {
  const date = parseTimestampDate(iso);
  if (!date) return "";
  const remaining = date.getTime() - nowMs;
  if (remaining <= 0) return "Expired";
  if (remaining < 5 * SECOND) return "Expires in a moment";
  const total = Math.floor(remaining / SECOND);
  const days = Math.floor(total / 86_400);
  const hours = Math.floor((total % 86_400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const parts: Array<string> = [];
  if (remaining < MINUTE) parts.push(`${seconds}s`);
  else if (remaining < HOUR) {
    parts.push(`${minutes}m`);
    if (seconds) parts.push(`${seconds}s`);
  } else if (remaining < DAY) {
    parts.push(`${hours}h`);
    if (minutes) parts.push(`${minutes}m`);
    if (seconds) parts.push(`${seconds}s`);
  } else {
    parts.push(`${days}d`);
    if (hours) parts.push(`${hours}h`);
    if (minutes) parts.push(`${minutes}m`);
    if (seconds) parts.push(`${seconds}s`);
  }
  return `Expires in ${parts.join(" ")}`;
};
