import { describe, expect, test } from "vitest";
import {
  deriveActivePlanState,
  deriveActiveWorkStartedAt,
  deriveLatestPromptSuggestion,
  deriveLiveTurnPhase,
  derivePendingApprovals,
  derivePendingUserInputs,
  derivePhase,
  deriveTurnPlans,
  deriveTurnStats,
  estimateLiveOutputTokens,
  formatDuration,
  inferCheckpointTurnCountByTurnId,
  isLatestTurnSettled,
  summarizeThreadTotals,
  turnStatsMapsEqual,
} from "./activityState.ts";
import type { TurnId } from "@kavri/contracts";
import { activity, iso } from "./testActivities.ts";

const T = (id: string) => id as TurnId;

describe("pending approvals", () => {
  test("apply_patch_approval without a request kind is a file-change request", () => {
    const pending = derivePendingApprovals([
      activity("approval.requested", { requestId: "r1", requestType: "apply_patch_approval", detail: "edit a.ts" }, { tone: "approval" }),
    ]);
    expect(pending).toEqual([{ requestId: "r1", requestKind: "file-change", requestType: "apply_patch_approval", createdAt: expect.any(String), detail: "edit a.ts" }]);
  });

  test.each([
    ["Unknown pending approval request r1", 0],
    ["provider crashed", 1],
  ])("a respond failure with %s leaves %i open", (detail, open) => {
    const pending = derivePendingApprovals([
      activity("approval.requested", { requestId: "r1", requestKind: "command" }),
      activity("provider.approval.respond.failed", { requestId: "r1", detail }),
    ]);
    expect(pending).toHaveLength(open);
  });

  test("resolved requests close; a request of a kind nobody knows still opens, as a tool call naming its tool", () => {
    expect(
      derivePendingApprovals([
        activity("approval.requested", { requestId: "r1", requestKind: "command" }),
        // a provider's request outside every table: the agent waits for its answer all the same
        activity("approval.requested", { requestId: "r2", requestType: "unknown", requestKind: "tool", toolName: "item/newThing/requestApproval" }),
        activity("approval.resolved", { requestId: "r1" }),
      ]),
    ).toEqual([{ requestId: "r2", requestKind: "command", requestType: "unknown", toolName: "item/newThing/requestApproval", createdAt: expect.any(String) }]);
  });
});

describe("pending questions", () => {
  test("parses questions, drops bad options and allows several answers only where the payload says true", () => {
    const [input] = derivePendingUserInputs([
      activity("user-input.requested", {
        requestId: "q1",
        questions: [
          { id: "a", header: "Pick", question: "Which?", options: [{ label: "One", description: "1" }, { label: 2 }] },
          { id: "b", header: "Many", question: "Which ones?", multiSelect: true, options: [{ label: "X", description: "x" }] },
          { id: "c", header: "Empty", question: "None?", options: [{ label: "bad" }] },
          { id: "d", header: "Odd", question: "Which, really?", multiSelect: "true", options: [{ label: "Y", description: "y" }] },
        ],
      }),
    ]);
    expect(input!.questions).toEqual([
      { id: "a", header: "Pick", question: "Which?", multiSelect: false, options: [{ label: "One", description: "1" }] },
      { id: "b", header: "Many", question: "Which ones?", multiSelect: true, options: [{ label: "X", description: "x" }] },
      { id: "d", header: "Odd", question: "Which, really?", multiSelect: false, options: [{ label: "Y", description: "y" }] },
    ]);
  });

  test("a request without valid questions does not open; a stale failure closes", () => {
    expect(derivePendingUserInputs([activity("user-input.requested", { requestId: "q", questions: [] })])).toEqual([]);
    const open = activity("user-input.requested", { requestId: "q", questions: [{ id: "a", header: "h", question: "q", options: [{ label: "l", description: "d" }] }] });
    const failed = activity("provider.user-input.respond.failed", { requestId: "q", detail: "Stale pending user-input request" });
    expect(derivePendingUserInputs([open, failed])).toEqual([]);
  });
});

describe("plans", () => {
  const plan = (turnId: string | null, steps: Array<unknown>) => activity("turn.plan.updated", { plan: steps, explanation: null }, { turnId, tone: "info" });

  test("the active plan prefers the latest turn and carries over otherwise", () => {
    const old = plan("turn-1", [{ step: "Read", status: "completed" }, { step: "Write", status: "weird" }]);
    expect(deriveActivePlanState([old], T("turn-2"))).toEqual({
      createdAt: old.createdAt,
      turnId: "turn-1",
      explanation: null,
      steps: [{ step: "Read", status: "completed" }, { step: "Write", status: "pending" }],
    });
    const current = plan("turn-2", [{ step: "Test", status: "inProgress" }]);
    expect(deriveActivePlanState([current, plan("turn-1", [{ step: "Z" }])], T("turn-2"))?.turnId).toBe("turn-2");
  });

  test("an empty plan removes that turn's chip; a re-added key moves to the end", () => {
    const a1 = plan("turn-1", [{ step: "A" }]);
    const b1 = plan("turn-2", [{ step: "B" }]);
    expect(deriveTurnPlans([a1, b1, plan("turn-1", [])]).map((entry) => entry.id)).toEqual(["turn-plan:turn-2"]);
    const plans = deriveTurnPlans([a1, b1, plan("turn-1", []), plan("turn-1", [{ step: "A2" }]), plan(null, [{ step: "N" }])]);
    expect(plans.map((entry) => entry.id)).toEqual(["turn-plan:turn-2", "turn-plan:turn-1", "turn-plan:no-turn"]);
    expect(deriveTurnPlans([a1, b1])[0]).toBe(deriveTurnPlans([a1, b1])[0]);
  });

  test("a suggestion for an older turn is stale", () => {
    const suggestion = activity("prompt.suggestion", { suggestion: "  run the tests ", turnId: "turn-1" });
    expect(deriveLatestPromptSuggestion([suggestion], T("turn-1"))).toBe("run the tests");
    expect(deriveLatestPromptSuggestion([suggestion], T("turn-2"))).toBeNull();
  });
});

describe("turn statistics", () => {
  test("negative counts read 0; no reported cost keeps the total cost null", () => {
    const stats = deriveTurnStats([
      activity("turn.stats", { outputTokens: 5 }, { turnId: "turn-1" }),
      activity("turn.stats", { outputTokens: -3, toolCalls: 2, durationMs: 1500, completed: true }, { turnId: "turn-1" }),
      activity("turn.stats", { outputTokens: 7 }, { turnId: "turn-2" }),
    ]);
    expect(stats.get("turn-1" as never)).toMatchObject({ outputTokens: 0, toolCalls: 2, costUsd: null, completed: true, durationMs: 1500 });
    expect(summarizeThreadTotals(stats)).toEqual({ outputTokens: 7, thinkingTokens: 0, toolCalls: 2, apiCalls: 0, durationMs: 1500, costUsd: null, turns: 2 });
    const again = deriveTurnStats([activity("turn.stats", { outputTokens: 7 }, { turnId: "turn-2" }), activity("turn.stats", { outputTokens: -1, toolCalls: 2, durationMs: 1500, completed: true }, { turnId: "turn-1" })]);
    expect(turnStatsMapsEqual(stats, again)).toBe(true);
    expect(turnStatsMapsEqual(stats, deriveTurnStats([]))).toBe(false);
  });

  test("a thread's totals come from the last turn that carries them, plus the turns after it", () => {
    // A thread of 5,001 turns whose server holds the activities of its last 300: the newest stats carry the totals.
    const carried = { turns: 5000, outputTokens: 50_000, thinkingTokens: 7, toolCalls: 5000, apiCalls: 10_000, durationMs: 90_000, costUsd: 2.25 };
    const held = Array.from({ length: 299 }, (_, i) =>
      activity("turn.stats", { outputTokens: 10, costUsd: 0.01, threadTotals: { ...carried, turns: 4701 + i } }, { turnId: `turn-${4701 + i}` }),
    );
    const stats = deriveTurnStats([
      ...held,
      activity("turn.stats", { outputTokens: 10, toolCalls: 1, costUsd: 0.01, durationMs: 20, threadTotals: carried }, { turnId: "turn-5000" }),
      activity("turn.stats", { outputTokens: 4, toolCalls: 1, costUsd: 0.03, durationMs: 15, completed: true }, { turnId: "turn-5001" }),
    ]);
    expect(stats.size).toBe(301);
    expect(summarizeThreadTotals(stats)).toEqual({
      outputTokens: 50_004,
      thinkingTokens: 7,
      toolCalls: 5001,
      apiCalls: 10_000,
      durationMs: 90_015,
      costUsd: 2.28,
      turns: 5001,
    });
    // Malformed totals count as none: the turns held are added up.
    const malformed = deriveTurnStats([activity("turn.stats", { outputTokens: 3, threadTotals: { turns: -1 } }, { turnId: "turn-1" })]);
    expect(summarizeThreadTotals(malformed)).toMatchObject({ outputTokens: 3, turns: 1 });
    expect(turnStatsMapsEqual(stats, deriveTurnStats([...held]))).toBe(false);
  });

  test("live output tokens add a quarter of the unreported characters, rounded up", () => {
    const stats = { outputTokens: 10, inputTokens: 0, thinkingTokens: 0, toolCalls: 0, apiCalls: 0, textChars: 100, costUsd: null, completed: false, durationMs: null };
    expect(estimateLiveOutputTokens({ stats, liveThinkingTokens: null, assistantChars: 105 })).toBe(12);
    expect(estimateLiveOutputTokens({ stats, liveThinkingTokens: 3, assistantChars: 90 })).toBe(13);
  });
});

describe("live phase, settling and session", () => {
  test("the phase takes its turn's thinking estimate only while thinking", () => {
    const reasoning = activity("reasoning.progress", { estimatedTokens: 40 }, { turnId: "turn-1" });
    const thinking = activity("turn.phase", { phase: "thinking", label: "" }, { turnId: "turn-1", summary: "Thinking" });
    expect(deriveLiveTurnPhase([reasoning, thinking], T("turn-1"))).toEqual({ phase: "thinking", label: "Thinking", detail: null, since: thinking.createdAt, estimatedTokens: 40 });
    const responding = activity("turn.phase", { phase: "responding", since: iso(0) }, { turnId: "turn-1" });
    expect(deriveLiveTurnPhase([reasoning, thinking, responding], T("turn-1"))?.estimatedTokens).toBeNull();
    expect(deriveLiveTurnPhase([thinking], T("turn-9"))).toBeNull();
  });

  test("settling and the working timer", () => {
    const done = { turnId: "t1" as never, startedAt: iso(1), completedAt: iso(5) };
    const open = { turnId: "t1" as never, startedAt: iso(1), completedAt: null };
    expect(isLatestTurnSettled(done, null)).toBe(true);
    expect(isLatestTurnSettled(done, { status: "running", activeTurnId: null })).toBe(false);
    expect(isLatestTurnSettled(open, null)).toBe(false);
    expect(deriveActiveWorkStartedAt(open, { status: "running", activeTurnId: "t1" as never }, iso(0))).toBe(iso(1));
    expect(deriveActiveWorkStartedAt(open, { status: "running", activeTurnId: "t2" as never }, iso(0))).toBe(iso(0));
    expect(deriveActiveWorkStartedAt(done, { status: "ready", activeTurnId: null }, null)).toBeNull();
  });

  test.each([
    [null, "disconnected"],
    ["stopped", "disconnected"],
    ["error", "disconnected"],
    ["starting", "connecting"],
    ["running", "running"],
    ["idle", "ready"],
  ] as const)("session %s is %s", (status, phase) => {
    expect(derivePhase(status === null ? null : { status })).toBe(phase);
  });

  test("checkpoint turn counts follow completion order", () => {
    expect(
      inferCheckpointTurnCountByTurnId([
        { turnId: "b" as never, completedAt: iso(9) },
        { turnId: "a" as never, completedAt: iso(1) },
      ]),
    ).toEqual({ a: 1, b: 2 });
  });
});

test.each([
  [9960, "10s"],
  [59_600, "1m"],
  [119_700, "2m"],
  [0.2, "1ms"],
  [-1, "0ms"],
  [Number.NaN, "0ms"],
  [4230, "4.2s"],
  [75_000, "1m 15s"],
  // under 1000 ms the text stays in whole milliseconds, even where they round up to 1000
  [999.7, "1000ms"],
  [1000, "1.0s"],
])("formatDuration(%f) is %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

describe("a pending approval's tool call", () => {
  test("carries the input of the call it names, the latest state of its row", () => {
    const input = { file_path: "/w/a.py", old_string: "a", new_string: "b" };
    const row = activity("tool.updated", { toolCallId: "toolu_1", data: { toolName: "Edit", input } }, { id: "tool:t:toolu_1" });
    const request = activity("approval.requested", { requestId: "r1", requestKind: "file-change", toolUseId: "toolu_1", detail: "Edit: {…}" }, { tone: "approval" });
    const other = activity("approval.requested", { requestId: "r2", requestKind: "command", toolUseId: "toolu_9", detail: "Bash: ls" }, { tone: "approval" });
    const pending = derivePendingApprovals([row, request, other]);
    expect(pending[0]).toMatchObject({ requestId: "r1", toolName: "Edit", toolInput: input, detail: "Edit: {…}" });
    expect(pending[1]).not.toHaveProperty("toolInput");
  });
});
