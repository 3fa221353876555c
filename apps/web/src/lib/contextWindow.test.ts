import { describe, expect, it } from "vitest";
import {
  CONTEXT_WINDOW_CIRCUMFERENCE,
  contextWindowCrossedCritical,
  deriveContextWindowMeter,
  deriveLatestContextWindowSnapshot,
  formatContextWindowPercentage,
  formatContextWindowTokens,
  formatProviderDisplayName,
  type ContextWindowActivity,
} from "./contextWindow.ts";

const report = (payload: unknown, createdAt = "2026-12-16T12:00:00.000Z"): ContextWindowActivity => ({ kind: "context-window.updated", payload, createdAt });
const snapshotOf = (payload: Record<string, unknown>) => deriveLatestContextWindowSnapshot([report(payload)])!;

describe("the latest report", () => {
  it("falls back over reports with a negative, missing or non-numeric used count, and skips other kinds", () => {
    const activities = [
      report({ usedTokens: 1000, maxTokens: 10_000 }, "t1"),
      report({ usedTokens: -5 }, "t2"),
      report({ maxTokens: 10_000 }, "t3"),
      report(null, "t4"),
      { kind: "tool.completed", payload: { usedTokens: 9 }, createdAt: "t5" },
    ];
    expect(deriveLatestContextWindowSnapshot(activities)).toMatchObject({ usedTokens: 1000, updatedAt: "t1", usedPercentage: 10, remainingTokens: 9000 });
    expect(deriveLatestContextWindowSnapshot(activities.slice(1))).toBeNull();
  });

  it("turns missing counts into null and caps the fill at 100", () => {
    const over = snapshotOf({ usedTokens: 250_000, maxTokens: 200_000, inputTokens: "x" });
    expect(over).toMatchObject({ usedPercentage: 100, remainingPercentage: 0, remainingTokens: 0, inputTokens: null, compactsAutomatically: false });
    expect(deriveContextWindowMeter(over).breakdown.map((row) => row.key)).not.toContain("remaining");
  });
});

describe("the meter", () => {
  it("150,000 of 200,000 with 120,000 input reads 75 %, Filling up, prompt 60 and reply 15", () => {
    const meter = deriveContextWindowMeter(snapshotOf({ usedTokens: 150_000, maxTokens: 200_000, inputTokens: 120_000, outputTokens: 30_000, cachedInputTokens: 0 }));
    expect(meter).toMatchObject({ normalized: 75, usedPercentage: "75%", label: "Filling up", tone: "var(--color-warning)", inputShare: 60, outputShare: 15 });
    expect(meter.inputArc).toBeCloseTo(CONTEXT_WINDOW_CIRCUMFERENCE * 0.6);
    expect(meter.breakdown).toEqual([
      { key: "input", label: "Prompt", value: 120_000 },
      { key: "output", label: "Replies", value: 30_000 },
      { key: "remaining", label: "Remaining", value: 50_000 },
    ]);
    expect(meter.ariaLabel).toBe("Context window 75% used, filling up");
  });

  it("without a window size shows no percentage and names the used tokens", () => {
    const meter = deriveContextWindowMeter(snapshotOf({ usedTokens: 12_000, inputTokens: 8_000 }));
    expect(meter).toMatchObject({ usedPercentage: null, normalized: 0, maxTokens: null, label: "Plenty left", ariaLabel: "Context window 12k tokens used" });
    expect(meter.breakdown.map((row) => row.key)).toEqual(["input"]);
  });

  it.each([
    [95, "Nearly full"],
    [90, "Nearly full"],
    [89.9, "Filling up"],
    [40, "Half used"],
    [39, "Plenty left"],
  ])("a fill of %s reads %s", (fill, label) => {
    expect(deriveContextWindowMeter(snapshotOf({ usedTokens: fill * 1000, maxTokens: 100_000 })).label).toBe(label);
  });

  it("pulses only on a rise across 90 %", () => {
    expect(contextWindowCrossedCritical(null, 95)).toBe(false);
    expect(contextWindowCrossedCritical(89, 90)).toBe(true);
    expect(contextWindowCrossedCritical(91, 95)).toBe(false);
  });
});

describe("texts", () => {
  it.each([
    [null, "0"],
    [Number.NaN, "0"],
    [999, "999"],
    [1500, "1.5k"],
    [2000, "2k"],
    [9960, "10k"],
    [45_600, "46k"],
    [999_600, "1000k"],
    [1_000_000, "1m"],
    [1_250_000, "1.3m"],
  ])("%s tokens read %j", (value, text) => {
    expect(formatContextWindowTokens(value)).toBe(text);
  });

  it.each([
    [4.26, "4.3%"],
    [5, "5%"],
    [75.4, "75%"],
    [null, null],
  ])("%s percent reads %j", (value, text) => {
    expect(formatContextWindowPercentage(value)).toBe(text);
  });

  it.each([
    [undefined, "This agent"],
    ["claudeAgent", "Claude"],
    ["claude", "Claude"],
    ["codex", "Codex"],
    ["geminiAgent", "Gemini"],
    ["AGENT", "AGENT"],
    ["opencode", "Opencode"],
  ])("provider %j reads %j", (provider, name) => {
    expect(formatProviderDisplayName(provider)).toBe(name);
  });
});
