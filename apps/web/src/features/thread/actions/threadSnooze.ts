// The snooze choices and the way menus, toasts and rows say when a snoozed thread wakes. Times follow the user's
// timestamp format; day and month names follow the runtime's locale.
import { resolveSnoozePresets as resolveSharedSnoozePresets, snoozeWakeLabel, type SnoozePreset } from "@kavri/client-runtime";
import { formatShortTimestamp, parseTimestampDate, type TimestampFormat } from "../../../lib/timestampFormat";

export type { SnoozePreset };
export { snoozeWakeLabel };

const DAY_MS = 86_400_000;

let weekdayFormatter: Intl.DateTimeFormat | null = null;
let monthFormatter: Intl.DateTimeFormat | null = null;
const shortWeekday = (date: Date): string => (weekdayFormatter ??= new Intl.DateTimeFormat(undefined, { weekday: "short" })).format(date);
const shortMonth = (date: Date): string => (monthFormatter ??= new Intl.DateTimeFormat(undefined, { month: "short" })).format(date);

const toDate = (now: Date | number | string): Date => (now instanceof Date ? now : new Date(now));

/** The shared snooze choices with their menu times in the user's format ("Next week" names its weekday first). */
export const resolveSnoozePresets = (
  now: Date | number | string,
  timestampFormat: TimestampFormat,
): ReadonlyArray<SnoozePreset> => {
  const nowDate = toDate(now);
  if (Number.isNaN(nowDate.getTime())) return [];
  return resolveSharedSnoozePresets({ now: nowDate.toISOString() }).map((preset) => {
    const wake = parseTimestampDate(preset.snoozedUntil);
    if (!wake) return preset;
    const time = formatShortTimestamp(preset.snoozedUntil, timestampFormat);
    return { ...preset, whenLabel: preset.id === "next-week" ? `${shortWeekday(wake)} ${time}` : time };
  });
};

/** "17:30" today, "tomorrow 17:30", a weekday within the week (or in the past), else "Mar 3, 17:30". */
export const snoozeWakeDescription = (
  snoozedUntil: string,
  now: Date | number | string,
  timestampFormat: TimestampFormat,
): string => {
  const wake = parseTimestampDate(snoozedUntil);
  const nowDate = toDate(now);
  if (!wake || Number.isNaN(nowDate.getTime())) return "";
  const time = formatShortTimestamp(snoozedUntil, timestampFormat);
  const midnight = new Date(nowDate.getFullYear(), nowDate.getMonth(), nowDate.getDate()).getTime();
  const days = Math.floor((wake.getTime() - midnight) / DAY_MS);
  if (days === 0) return time;
  if (days === 1) return `tomorrow ${time}`;
  if (days < 7) return `${shortWeekday(wake)} ${time}`;
  return `${shortMonth(wake)} ${wake.getDate()}, ${time}`;
};
