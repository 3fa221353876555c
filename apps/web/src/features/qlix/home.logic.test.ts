import { describe, expect, it } from "vitest";
import {
  buildBarGeometry,
  buildHourHeat,
  buildModelSplit,
  buildStackedAreaGeometry,
  busiestDay,
  formatDayLabel,
  formatHourLabel,
  formatMachineLabel,
  formatRelativeTime,
  formatSessionId,
  greetingForHour,
  heatCellFill,
  HOME_UNLINKED_DESCRIPTION,
  homeUnavailableDescription,
  hoverIndex,
  parseHistoryRange,
  readHistoryRange,
  sliceRecentDays,
  sumDays,
  writeHistoryRange,
  QLIX_HOME_RANGE_KEY,
  type QlixHistoryDay,
  type QlixHistoryModel,
} from "./home.logic.ts";

const day = (text: string, inputTokens: number, outputTokens = 0, costUsd = 0): QlixHistoryDay => ({
  day: text,
  requests: 1,
  inputTokens,
  outputTokens,
  cacheWriteTokens: 0,
  cacheReadTokens: 0,
  costUsd,
  seconds: 60,
});
const model = (name: string, tokens: number, requests = 1): QlixHistoryModel => ({
  model: name,
  slug: `slug-${name}`,
  requests,
  inputTokens: tokens,
  outputTokens: 0,
  costUsd: 1,
});

describe("history range", () => {
  it.each([
    ["7", 7],
    ["30", 30],
    ["90", 90],
    ["14", 30],
    ["7.0", 30],
    [null, 30],
  ] as const)("stored %s reads as %d", (stored, range) => expect(parseHistoryRange(stored)).toBe(range));

  it("falls back to 30 days when storage refuses, and keeps a choice", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(readHistoryRange(refusing)).toBe(30);
    expect(() => writeHistoryRange(refusing, 7)).not.toThrow();
    const stored = new Map<string, string>();
    const storage = { getItem: (key: string) => stored.get(key) ?? null, setItem: (key: string, value: string) => void stored.set(key, value) };
    writeHistoryRange(storage, 90);
    expect(stored.get(QLIX_HOME_RANGE_KEY)).toBe("90");
    expect(readHistoryRange(storage)).toBe(90);
  });
});

describe("shown days", () => {
  it("a cached 90-day answer under a 7-day selector draws and sums only the last seven days, in day order", () => {
    const ninety = Array.from({ length: 90 }, (_, index) => day(`2026-${String(9 + Math.floor(index / 30)).padStart(2, "0")}-${String((index % 30) + 1).padStart(2, "0")}`, 10));
    const shuffled = [...ninety].reverse();
    const shown = sliceRecentDays(shuffled, 7);
    expect(shown.map((entry) => entry.day)).toEqual(ninety.slice(-7).map((entry) => entry.day));
    expect(sumDays(shown)).toMatchObject({ requests: 7, inputTokens: 70, seconds: 420 });
  });

  it("the busiest day is the earlier on a tie and none when all days are empty", () => {
    expect(busiestDay([day("2026-03-01", 5, 5), day("2026-03-02", 8, 2), day("2026-03-03", 1)])?.day).toBe("2026-03-01");
    expect(busiestDay([day("2026-03-01", 0), day("2026-03-02", 0)])).toBeNull();
  });
});

describe("stacked area", () => {
  it("stacks output on input against the highest day and closes both areas", () => {
    const geometry = buildStackedAreaGeometry([day("a", 100, 100), day("b", 50, 0), day("c", 0, 0)]);
    expect(geometry.maxTotal).toBe(200);
    expect(geometry.points).toEqual([
      { x: 0, yInput: 114, yTotal: 8 },
      { x: 500, yInput: 167, yTotal: 167 },
      { x: 1000, yInput: 220, yTotal: 220 },
    ]);
    expect(geometry.inputArea).toBe("M0 220 L0 114 L500 167 L1000 220 L1000 220 Z");
    expect(geometry.outputArea).toBe("M0 8 L500 167 L1000 220 L1000 220 L500 167 L0 114 Z");
    expect(geometry.seam).toBe("M0 114 L500 167 L1000 220");
    expect(geometry.top).toBe("M0 8 L500 167 L1000 220");
  });

  it("draws a single day as a flat band across the width, hovered in the middle, and rounds to two decimals", () => {
    const single = buildStackedAreaGeometry([day("a", 1, 2)]);
    expect(single.top).toBe("M0 8 L1000 8");
    expect(single.points[0]?.x).toBe(500);
    expect(buildStackedAreaGeometry([day("a", 1, 0), day("b", 2, 1), day("c", 3, 0), day("d", 0, 0)]).points[1]?.x).toBe(333.33);
    expect(buildStackedAreaGeometry([]).inputArea).toBe("");
  });

  it.each([
    [0, 5, 0],
    [0.49, 5, 2],
    [1, 5, 4],
    [1.4, 5, 4],
    [-0.2, 5, 0],
    [0.9, 1, 1 - 1],
  ])("a pointer at %d over %d days picks day %d", (ratio, count, index) => expect(hoverIndex(ratio, count)).toBe(index));
});

describe("cost bars", () => {
  it("scales to the largest value with a 2% floor, zero for missing or negative values", () => {
    expect(buildBarGeometry([10, 0.05, Number.NaN, -3])).toEqual([
      { x: 0.7, y: 0, width: 23.6, height: 100 },
      { x: 25.7, y: 98, width: 23.6, height: 2 },
      { x: 50.7, y: 100, width: 23.6, height: 0 },
      { x: 75.7, y: 100, width: 23.6, height: 0 },
    ]);
  });

  it("narrows the gap past 45 days and never lets a bar fall under 1 unit wide", () => {
    const ninety = buildBarGeometry(Array.from({ length: 90 }, () => 1));
    expect(ninety[0]).toEqual({ x: 0.25, y: 0, width: 1, height: 100 });
    expect(ninety[89]?.x).toBe(99.14);
    // Costs under a dollar still scale against a floor of 1.
    expect(buildBarGeometry([0.5])[0]?.height).toBe(50);
  });
});

describe("hour heat", () => {
  it("scales every hour against the busiest, empty and odd values as 0", () => {
    const cells = buildHourHeat([0, 5, 10, Number.NaN, -1]);
    expect(cells).toHaveLength(24);
    expect(cells.slice(0, 5).map((cell) => cell.intensity)).toEqual([0, 0.5, 1, 0, 0]);
    expect(buildHourHeat([]).every((cell) => cell.intensity === 0)).toBe(true);
  });

  it.each([
    [0, "color-mix(in srgb, var(--foreground) 3.5%, transparent)"],
    [0.5, "color-mix(in srgb, #5b86cc 57%, transparent)"],
    [1, "color-mix(in srgb, #5b86cc 92%, transparent)"],
    [3, "color-mix(in srgb, #5b86cc 92%, transparent)"],
  ])("intensity %d fills %s", (intensity, fill) => expect(heatCellFill(intensity)).toBe(fill));
});

describe("model split", () => {
  it("names five models and folds the rest into Other with a stable grey", () => {
    const rows = buildModelSplit(["a", "b", "c", "d", "e", "f", "g"].map((name, index) => model(name, 700 - index * 100)));
    expect(rows.map((row) => row.label)).toEqual(["a", "b", "c", "d", "e", "Other (2)"]);
    expect(rows[5]).toMatchObject({ key: "__other__", tokens: 300, requests: 2, costUsd: 2, color: "#6b7280" });
    expect(rows[0]?.color).toBe("#5b86cc");
    expect(rows.reduce((sum, row) => sum + row.share, 0)).toBeCloseTo(100);
  });

  it("keeps a model with requests but no tokens at 0%, and has no rows without tokens at all", () => {
    const rows = buildModelSplit([model("idle", 0, 3), model("busy", 50), model("gone", 0, 0)]);
    expect(rows.map((row) => [row.label, row.share])).toEqual([
      ["busy", 100],
      ["idle", 0],
    ]);
    expect(buildModelSplit([model("idle", 0, 3)])).toEqual([]);
    expect(buildModelSplit([{ ...model("", 5), slug: "only-slug" }])[0]).toMatchObject({ key: "only-slug", label: "only-slug" });
  });
});

describe("dashboard texts", () => {
  it.each([
    ["2026-03-05", "Mar 5"],
    [" 2026-12-31 ", "Dec 31"],
    ["2026-13-01", "2026-13-01"],
    ["yesterday", "yesterday"],
  ])("day %s reads %s", (text, label) => expect(formatDayLabel(text)).toBe(label));

  it.each([
    [0, "12a"],
    [6, "6a"],
    [12, "12p"],
    [23, "11p"],
    [24, "12a"],
    [13.4, "1p"],
  ])("hour %d reads %s", (hour, label) => expect(formatHourLabel(hour)).toBe(label));

  it.each([
    [4, "Still up"],
    [5, "Good morning"],
    [12, "Good afternoon"],
    [18, "Good evening"],
    [22, "Still up"],
  ])("hour %d greets %s", (hour, greeting) => expect(greetingForHour(hour)).toBe(greeting));

  it.each([
    ["abc", "abc"],
    ["  ", "unknown"],
    ["3f2a9c1e-77aa-4c1b-9e0d-1234567890ab", "3f2a9c1e"],
    ["ab-cdefghijklmnop", "ab-cdefg"],
  ])("session %s shows as %s", (id, label) => expect(formatSessionId(id)).toBe(label));

  it("names a machine by host, else its shortened id, else Unknown machine", () => {
    expect(formatMachineLabel({ hostname: " studio ", machineId: "m" })).toBe("studio");
    expect(formatMachineLabel({ hostname: null, machineId: "ab-0123456789" })).toBe("ab-01234");
    expect(formatMachineLabel({ hostname: "", machineId: null })).toBe("Unknown machine");
  });

  it.each([
    [30_000, "just now"],
    [-600_000, "just now"],
    [5 * 60_000, "5m ago"],
    [3 * 3_600_000, "3h ago"],
    [2 * 86_400_000, "2d ago"],
    [65 * 86_400_000, "2mo ago"],
    [400 * 86_400_000, "1y ago"],
  ])("%d ms ago reads %s", (ago, text) => {
    const now = Date.parse("2026-12-17T10:00:00Z");
    expect(formatRelativeTime(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  it("an unparseable time reads unknown", () => expect(formatRelativeTime("soon", 0)).toBe("unknown"));
});

describe("homeUnavailableDescription", () => {
  it.each([
    ["the server's code for no pool link reads as the unlinked description", "state-missing", HOME_UNLINKED_DESCRIPTION],
    ["a failed request's text stands as it is", "QLIX request failed: HTTP 502", "QLIX request failed: HTTP 502"],
    ["a code only by its likeness is not taken for it", "state-missing: qlix.json unreadable", "state-missing: qlix.json unreadable"],
  ])("%s", (_, reason, description) => {
    expect(homeUnavailableDescription(reason)).toBe(description);
  });
});
