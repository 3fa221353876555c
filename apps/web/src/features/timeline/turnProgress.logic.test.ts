import { describe, expect, test } from "vitest";
import type { TurnId } from "@kavri/contracts";
import type { ActivePlanState, LiveTurnPhase, TurnStats } from "./activity/activityState.ts";
import { activity, message } from "./activity/testActivities.ts";
import {
  deriveIsWorking,
  deriveRunningTurnId,
  deriveStableSubagents,
  deriveWorkingPhase,
  deriveWorkingStats,
  deriveWorkingStepLabel,
  EMPTY_RUNTIME_SUBAGENTS,
  stabilizeTurnStats,
} from "./turnProgress.logic.ts";

const T = (id: string) => id as TurnId;
const stats = (textChars: number, outputTokens = 10): TurnStats => ({
  outputTokens,
  inputTokens: 0,
  thinkingTokens: 0,
  toolCalls: 3,
  apiCalls: 1,
  textChars,
  costUsd: null,
  completed: false,
  durationMs: null,
});
const phase = (name: string, estimatedTokens: number | null): LiveTurnPhase => ({ phase: name, label: name, detail: null, since: "", estimatedTokens });
const openTurn = { turnId: T("turn-1"), completedAt: null };

describe("roster", () => {
  test("without task rows the roster is the shared empty list", () => {
    const activities = [activity("tool.completed", { toolCallId: "a" })];
    const roster = deriveStableSubagents({ activities, sessionLive: true, previous: [] });
    expect(roster).toBe(EMPTY_RUNTIME_SUBAGENTS);
    expect(deriveStableSubagents({ activities: [], sessionLive: true, previous: [] })).toBe(roster);
  });

  test("an unchanged fold hands back the previous roster", () => {
    const activities = [activity("task.started", { taskId: "agent-1", agentKind: "agent", description: "Explore", subagentType: "explorer" })];
    const first = deriveStableSubagents({ activities, sessionLive: true, previous: [] });
    expect(first.length).toBe(1);
    expect(deriveStableSubagents({ activities, sessionLive: true, previous: first })).toBe(first);
  });
});

describe("step label and phase", () => {
  const plan = (turnId: string, statuses: Array<ActivePlanState["steps"][number]["status"]>): ActivePlanState => ({
    createdAt: "",
    turnId: T(turnId),
    steps: statuses.map((status, index) => ({ step: `step ${index}`, status })),
  });

  test.each([
    [plan("turn-1", ["pending", "pending"]), "step 0"],
    [plan("turn-1", ["completed", "inProgress", "pending"]), "step 1"],
    [plan("turn-1", ["completed"]), null],
    [plan("turn-0", ["inProgress"]), null],
    [null, null],
  ])("plan %# labels %s", (active, label) => expect(deriveWorkingStepLabel(active, T("turn-1"))).toBe(label));

  test("a completed latest turn has no phase and no working stats", () => {
    const done = { turnId: T("turn-1"), completedAt: "2026-01-01T00:00:00.000Z" };
    const phaseRow = activity("turn.phase", { phase: "tool" }, { turnId: "turn-1" });
    expect(deriveWorkingPhase(done, [phaseRow])).toBeNull();
    expect(deriveWorkingPhase(openTurn, [phaseRow])?.phase).toBe("tool");
    expect(deriveWorkingStats({ latestTurn: done, turnStatsByTurnId: new Map(), messages: [], workingPhase: null })).toBeNull();
  });
});

describe("working stats", () => {
  // an earlier turn's reply, then the open turn's prompt and its streaming reply
  const reply = (chars: number) => [
    message("o", "assistant", 1, { turnId: "turn-0", text: "y".repeat(500) }),
    message("u", "user", 1, { turnId: null, text: "z".repeat(300) }),
    message("r", "assistant", 1, { turnId: "turn-1", text: "x".repeat(chars) }),
  ];

  test.each([
    [100, 105, null, 12],
    [100, 90, null, 10],
    [100, 100, phase("thinking", 7), 17],
    [100, 100, phase("responding", 7), 10],
  ])("reported %i chars, %i streamed, phase %o: %i tokens", (reported, streamed, working, tokens) => {
    const result = deriveWorkingStats({
      latestTurn: openTurn,
      turnStatsByTurnId: new Map([[T("turn-1"), stats(reported)]]),
      messages: reply(streamed),
      workingPhase: working,
    });
    expect(result).toEqual({ outputTokens: tokens, toolCalls: 3 });
  });

  test("the open turn's replies are counted back to the earlier turn's messages, which are not read", () => {
    const earlier = message("o", "assistant", 1, { turnId: "turn-0", text: "y" });
    Object.defineProperty(earlier, "text", {
      get: () => {
        throw new Error("an earlier turn's message was read");
      },
    });
    const messages = [earlier, message("r1", "assistant", 1, { turnId: "turn-1", text: "x".repeat(40) }), message("r2", "assistant", 1, { turnId: "turn-1", text: "x".repeat(60) })];
    const result = deriveWorkingStats({ latestTurn: openTurn, turnStatsByTurnId: new Map(), messages, workingPhase: null });
    const alone = deriveWorkingStats({ latestTurn: openTurn, turnStatsByTurnId: new Map(), messages: [message("r", "assistant", 1, { turnId: "turn-1", text: "x".repeat(100) })], workingPhase: null });
    expect(result).toEqual(alone);
  });

  test("unchanged statistics keep the previous map", () => {
    const previous = new Map([[T("turn-1"), stats(1)]]);
    expect(stabilizeTurnStats(previous, new Map([[T("turn-1"), stats(1)]]))).toBe(previous);
    const changed = new Map([[T("turn-1"), stats(2)]]);
    expect(stabilizeTurnStats(previous, changed)).toBe(changed);
  });
});

test("running turn and working", () => {
  expect(deriveRunningTurnId({ status: "ready", activeTurnId: T("t") })).toBeNull();
  expect(deriveRunningTurnId({ status: "running", activeTurnId: T("t") })).toBe("t");
  expect(deriveIsWorking({ phase: "ready", isSendBusy: true, isConnecting: false, isRevertingCheckpoint: false })).toBe(true);
  expect(deriveIsWorking({ phase: "ready", isSendBusy: false, isConnecting: false, isRevertingCheckpoint: false })).toBe(false);
});
