import { describe, expect, it } from "vitest";
import { resolveSnoozePresets, snoozeWakeDescription, snoozeWakeLabel } from "./threadSnooze";

const local = (y: number, m: number, d: number, h: number, min = 0) => new Date(y, m - 1, d, h, min);

describe("snoozeWakeDescription", () => {
  // Wednesday 2026-03-04 14:00 local.
  const now = local(2026, 3, 4, 14);
  it.each([
    ["same day", local(2026, 3, 4, 17, 30), "24-hour", "17:30"],
    ["tomorrow", local(2026, 3, 5, 9), "12-hour", "tomorrow 9:00 AM"],
    ["within the week", local(2026, 3, 7, 9), "12-hour", "Sat 9:00 AM"],
    ["in the past", local(2026, 3, 2, 9), "24-hour", "Mon 09:00"],
    ["eight days ahead", local(2026, 3, 12, 9), "12-hour", "Mar 12, 9:00 AM"],
  ] as const)("%s", (_name, wake, format, expected) => {
    expect(snoozeWakeDescription(wake.toISOString(), now, format)).toBe(expected);
  });

  it("says nothing for a time that does not parse", () => {
    expect(snoozeWakeDescription("soon", now, "12-hour")).toBe("");
  });
});

describe("resolveSnoozePresets", () => {
  it("labels each choice in the user's format, the next week with its weekday", () => {
    const presets = resolveSnoozePresets(local(2026, 3, 4, 14), "12-hour");
    expect(presets.map((preset) => [preset.id, preset.whenLabel])).toEqual([
      ["hour", "3:00 PM"],
      ["evening", "6:00 PM"],
      ["tomorrow", "9:00 AM"],
      ["next-week", "Mon 9:00 AM"],
    ]);
    expect(new Date(presets[3]!.snoozedUntil).getTime()).toBe(local(2026, 3, 9, 9).getTime());
  });

  it("leaves the evening out once it is an hour away or less", () => {
    const ids = resolveSnoozePresets(local(2026, 3, 4, 17), "24-hour").map((preset) => preset.id);
    expect(ids).toEqual(["hour", "tomorrow", "next-week"]);
  });
});

describe("snoozeWakeLabel", () => {
  it("counts down with the unit rounded up", () => {
    const now = "2026-03-04T10:00:00.000Z";
    expect(snoozeWakeLabel("2026-03-04T11:30:00.000Z", { now })).toBe("2h");
    expect(snoozeWakeLabel("2026-03-04T10:00:20.000Z", { now })).toBe("1m");
    expect(snoozeWakeLabel("2026-03-04T09:00:00.000Z", { now })).toBe("now");
  });
});
