import type { TerminalSummary } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  compactRelativeTime,
  deriveRowState,
  isThreadWoke,
  nowMinuteMs,
  runningTerminalIdsOf,
  sameStrings,
  settledTimeLabel,
  terminalRunningText,
  threadOriginLabel,
} from "./ThreadRow.logic";

const T = (minutes: number) => new Date(Date.parse("2026-03-04T10:00:00.000Z") + minutes * 60_000).toISOString();
const base = { id: "t", createdAt: T(0), updatedAt: T(0) };

describe("row state", () => {
  it.each([
    ["working with its phase label", { session: { status: "running" }, workingPhase: { phase: "tool", label: "Running tools" } }, null, null, "Running tools", true],
    ["failed even with live background work", { session: { status: "error" }, backgroundLiveness: "working" }, null, null, "Failed", false],
    ["approval", { hasPendingApprovals: true, session: { status: "running" } }, null, null, "Approval", true],
    ["done after a visit before completion", { latestTurn: { completedAt: T(5) } }, T(1), null, "Done", false],
    ["never visited: no word, the time instead", { latestTurn: { completedAt: T(5) } }, null, null, null, true],
    ["woke outranks done", { latestTurn: { completedAt: T(5) } }, T(1), T(3), "Woke", false],
    ["woke, visited after the wake", {}, T(4), T(3), null, true],
  ] as const)("%s", (_name, overrides, lastVisitedAt, wokeAt, label, recedes) => {
    const state = deriveRowState({ thread: { ...base, ...(overrides as object) }, lastVisitedAt, wokeAt, isActive: false, isSelected: false });
    expect(state.top?.label ?? null).toBe(label);
    expect(state.shouldRecede).toBe(recedes);
  });

  it("never recedes the route's thread or a selected one", () => {
    const thread = { ...base, session: { status: "running" } };
    expect(deriveRowState({ thread, lastVisitedAt: null, wokeAt: null, isActive: true, isSelected: false }).shouldRecede).toBe(false);
    expect(deriveRowState({ thread, lastVisitedAt: null, wokeAt: null, isActive: false, isSelected: true }).shouldRecede).toBe(false);
  });

  it("keeps the wake signal when the visit time is corrupt", () => {
    expect(isThreadWoke(T(3), "garbage")).toBe(true);
    expect(isThreadWoke("garbage", null)).toBe(false);
  });
});

describe("row labels", () => {
  const now = Date.parse(T(0));
  it.each([
    [T(0), "now"], [T(-5), "5m"], [T(-180), "3h"], [T(-2 * 1440), "2d"], ["nope", ""], [T(10), "now"],
  ])("%s reads %j", (iso, label) => expect(compactRelativeTime(iso, now)).toBe(label));

  it("uses the settled time for settled rows", () => {
    expect(settledTimeLabel({ ...base, settledAt: T(-60), latestUserMessageAt: T(-1) }, now)).toBe("1h");
  });

  it("names origins and terminals", () => {
    expect(threadOriginLabel({ kind: "tamberlyn" })).toBe("Tamberlyn");
    expect(threadOriginLabel({ kind: "cli", label: "Nightly job" })).toBe("Nightly job");
    expect(threadOriginLabel({ kind: "cli", label: "" })).toBe("cli");
    expect(threadOriginLabel(null)).toBeNull();
    expect([1, 2].map(terminalRunningText)).toEqual(["1 terminal process running", "2 terminal processes running"]);
  });

  it("reads the minute clock as a time", () => {
    expect(nowMinuteMs("2026-03-04T10:07")).toBe(Date.parse("2026-03-04T10:07:00.000Z"));
  });
});

describe("the row's terminal feed", () => {
  it("keeps this thread's terminals that run a subprocess, and compares lists by value", () => {
    const summary = (threadId: string, terminalId: string, hasRunningSubprocess: boolean) =>
      ({ threadId, terminalId, hasRunningSubprocess, status: "running", updatedAt: null }) as unknown as TerminalSummary;
    const terminals = [summary("t1", "a", true), summary("t1", "b", false), summary("t2", "c", true), summary("t1", "d", true)];
    expect(runningTerminalIdsOf("env", terminals, "t1")).toEqual(["a", "d"]);
    expect(runningTerminalIdsOf("env", terminals, "t3")).toEqual([]);
    expect(sameStrings(["a", "d"], ["a", "d"])).toBe(true);
    expect(sameStrings(["a", "d"], ["d", "a"])).toBe(false);
  });
});
