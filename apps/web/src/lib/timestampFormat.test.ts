import { describe, expect, test } from "vitest";
import {
  formatChatTimestampTooltip,
  formatElapsedDurationLabel,
  formatExpiresInLabel,
  formatRelativeTimeLabel,
  formatRelativeTimeUntilLabel,
  formatShortTimestamp,
  getRelativeTimeState,
  ordinalSuffix,
} from "./timestampFormat.ts";

const local = (day: number) => new Date(2026, 5, day, 12, 4).toISOString();

describe("chat timestamp tooltip", () => {
  test.each([
    [1, "st"],
    [2, "nd"],
    [3, "rd"],
    [4, "th"],
    [11, "th"],
    [12, "th"],
    [13, "th"],
    [21, "st"],
    [22, "nd"],
    [23, "rd"],
  ])("day %i takes %s", (day, suffix) => {
    expect(ordinalSuffix(day)).toBe(suffix);
    const text = formatChatTimestampTooltip(local(day), "24-hour");
    expect(text).toMatch(new RegExp(`^12:04, ${day}${suffix} \\S+ 2026$`));
  });

  test("unparseable text gives the empty string", () => {
    expect(formatChatTimestampTooltip("nope", "locale")).toBe("");
    expect(formatShortTimestamp("nope", "locale")).toBe("");
  });
});

describe("relative labels", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const before = (ms: number) => new Date(now - ms).toISOString();
  const after = (ms: number) => new Date(now + ms).toISOString();

  test.each([
    [-5000, "just now"],
    [59_000, "just now"],
    [3 * 60_000 + 10_000, "3m ago"],
    [5 * 3_600_000, "5h ago"],
    [3 * 86_400_000, "3d ago"],
  ])("%i ms ago reads %s", (ms, label) => expect(formatRelativeTimeLabel(before(ms), now)).toBe(label));

  test("relative state tells missing, invalid and relative apart", () => {
    expect(getRelativeTimeState(null, now)).toEqual({ kind: "missing" });
    expect(getRelativeTimeState("x", now)).toEqual({ kind: "invalid" });
    expect(getRelativeTimeState(before(120_000), now)).toEqual({ kind: "relative", parts: { value: "2m", suffix: "ago" } });
  });

  test.each([
    [4000, "just now"],
    [20_000, "20s"],
    [90 * 60_000, "1h"],
  ])("elapsed %i ms reads %s", (ms, label) => expect(formatElapsedDurationLabel(before(ms), now)).toBe(label));

  test.each([
    [0, "Expired", "Expired"],
    [3000, "Soon", "Expires in a moment"],
    [4 * 60_000 + 12_000, "4m left", "Expires in 4m 12s"],
    [2 * 3_600_000 + 5000, "2h left", "Expires in 2h 5s"],
    [86_400_000 + 60_000, "1d left", "Expires in 1d 1m"],
  ])("%i ms ahead: %s / %s", (ms, until, expires) => {
    expect(formatRelativeTimeUntilLabel(after(ms), now)).toBe(until);
    expect(formatExpiresInLabel(after(ms), now)).toBe(expires);
  });
});
