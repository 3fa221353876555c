import type { OrchestrationThreadActivity } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { deriveAgentPanelModel, workflowCardMembers } from "./agentPanel.ts";
import {
  agentActivitiesForTask,
  foldSubagentActivities,
  formatSubagentModelLabel,
  formatSubagentTokenCount,
  stabilizeRuntimeSubagents,
  subagentNarrationText,
} from "./agentRoster.ts";

let nextId = 0;
const at = (second: number) => new Date(Date.UTC(2026, 0, 1) + second * 1000).toISOString();
const row = (kind: string, payload: unknown, second = nextId, summary = ""): OrchestrationThreadActivity =>
  ({
    id: `a${nextId++}`,
    tone: "info",
    kind,
    summary,
    payload,
    turnId: null,
    createdAt: at(second),
  }) as unknown as OrchestrationThreadActivity;
const agent = (taskId: string, extra: Record<string, unknown> = {}) => ({ taskId, agentKind: "agent", ...extra });
const fold = (rows: Array<OrchestrationThreadActivity>, sessionLive = true) => foldSubagentActivities(rows, { sessionLive });

describe("foldSubagentActivities", () => {
  it("creates an unseen agent straight from its completion and lets a late start only fill metadata", () => {
    const [done] = fold([
      row("task.completed", agent("t1", { summary: "All good" }), 10),
      row("task.started", agent("t1", { model: "opus" }), 5),
    ]);
    expect(done).toMatchObject({ status: "completed", activationCount: 1, result: "All good", model: "opus", completedAt: at(10) });
  });

  it("keeps the first terminal row: a later failure changes neither status nor times", () => {
    const [first] = fold([
      row("task.started", agent("t1"), 1),
      row("task.completed", agent("t1", { summary: "done" }), 2),
      row("task.completed", agent("t1", { status: "failed", summary: "late failure" }), 3),
    ]);
    expect(first).toMatchObject({ status: "completed", completedAt: at(2), updatedAt: at(2), result: "done", error: null });
    const [updated] = fold([
      row("task.started", agent("t1"), 1),
      row("task.completed", agent("t1"), 2),
      row("task.updated", agent("t1", { status: "failed", endedAt: at(4) }), 4),
    ]);
    expect(updated).toMatchObject({ status: "completed", completedAt: at(2) });
  });

  it("reactivates an idle agent and clears its previous result", () => {
    const [again] = fold([
      row("task.started", agent("t1"), 1),
      row("task.completed", agent("t1", { summary: "first" }), 2),
      row("task.updated", agent("t1", { status: "idle" }), 3),
      row("task.updated", agent("t1", { status: "running" }), 4),
    ]);
    expect(again).toMatchObject({ status: "running", activationCount: 2, result: null, completedAt: null, startedAt: at(4) });
  });

  it("does not start a settled agent on a usage snapshot, and ignores unknown status texts", () => {
    const [agentRow] = fold([
      row("task.started", agent("t1"), 1),
      row("task.updated", agent("t1", { status: "idle" }), 2),
      row("task.progress", agent("t1", { usageSnapshot: true, typedUsage: { totalTokens: 50, outputTokens: 9 } }), 3),
      row("task.updated", agent("t1", { status: "toString" }), 4),
      row("task.progress", agent("t1", { typedUsage: { totalTokens: 40 } }), 5),
    ]);
    expect(agentRow).toMatchObject({ status: "idle", usage: { totalTokens: 50, outputTokens: 9 } });
  });

  it("reads running agents as interrupted once the session is gone, leaving idle ones idle", () => {
    const rows = [
      row("task.started", agent("run"), 1),
      row("task.started", agent("rest"), 2),
      row("task.updated", agent("rest", { status: "idle" }), 3),
    ];
    expect(fold(rows, false).map((item) => [item.id, item.status, item.completedAt])).toEqual([
      ["run", "interrupted", at(1)],
      ["rest", "idle", null],
    ]);
  });

  it("drops a session URL that is not HTTP and keeps the other run handles", () => {
    const [withHandles] = fold([
      row("task.started", agent("t1", { runHandles: { runId: "r1", sessionUrl: "javascript:alert(1)" } }), 1),
      row("task.progress", agent("t1", { runHandles: { sessionUrl: "HTTPS://example.test/s" } }), 2),
    ]);
    expect(withHandles!.runHandles).toEqual({ runId: "r1", sessionUrl: "HTTPS://example.test/s" });
    const [unsafe] = fold([row("task.started", agent("t2", { runHandles: { sessionUrl: "javascript:x" } }), 1)]);
    expect(unsafe!.runHandles).toBeNull();
  });

  it("keeps 100 of 101 agents, active ones first, then the most recently updated", () => {
    const rows = Array.from({ length: 101 }, (_, index) => [
      row("task.started", agent(`t${index}`), index),
      ...(index < 99 ? [row("task.completed", agent(`t${index}`), 200 + index)] : []),
    ]).flat();
    const roster = fold(rows);
    expect(roster).toHaveLength(100);
    expect(roster.slice(0, 3).map((item) => item.id)).toEqual(["t100", "t99", "t98"]);
    expect(roster.some((item) => item.id === "t0")).toBe(false);
  });

  it("skips background work and rows whose payload is not an object, and lets a workflow settle its members", () => {
    const roster = fold([
      row("task.started", { taskId: "bg" }, 1),
      row("task.progress", "garbage", 2),
      row("task.started", agent("wf", { taskType: "local_workflow", title: "Build" }), 3),
      row("task.started", agent("wf:wf:1", { parentAgentId: "wf", phaseIndex: 0 }), 4),
      row("task.completed", agent("wf", { status: "stopped" }), 9),
    ]);
    expect(roster.map((item) => [item.id, item.kind, item.status, item.completedAt])).toEqual([
      ["wf", "workflow", "interrupted", at(9)],
      ["wf:wf:1", "workflow_agent", "interrupted", at(9)],
    ]);
  });

  it("records narration and tool rows in the agent's transcript, updating a streamed entry in place", () => {
    const started = row("task.started", agent("t1"), 1);
    const stream = { agentId: "t1", text: "Looking", streaming: true };
    const first = row("agent.message", stream, 2);
    const updated = { ...first, payload: { ...stream, text: "Looking at files" }, createdAt: at(3) } as OrchestrationThreadActivity;
    const [withTranscript] = fold([
      started,
      first,
      updated,
      row("tool.completed", { agentId: "t1", detail: "src/a.ts" }, 4, "Read"),
      row("tool.progress", { taskId: "t1", toolName: "Grep" }, 5),
    ]);
    expect(withTranscript!.transcript.map((entry) => [entry.kind, entry.text])).toEqual([
      ["text", "Looking at files"],
      ["tool", "Read - src/a.ts"],
    ]);
    expect(withTranscript!.recentActivity.at(-1)!.summary).toBe("\u25B8 Grep");
    expect(subagentNarrationText(withTranscript!)).toBe("Looking at files");
  });

  it("cuts long summaries to 180 characters", () => {
    const [long] = fold([row("task.progress", agent("t1", { summary: "x".repeat(500) }), 1)]);
    expect(long!.progress).toBe(`${"x".repeat(179)}\u2026`);
  });
});

describe("stability and panel", () => {
  it("reuses unchanged agent objects and the previous list when nothing moved", () => {
    const rows = [row("task.started", agent("a"), 1), row("task.started", agent("b"), 2)];
    const first = fold(rows);
    expect(stabilizeRuntimeSubagents(fold(rows), first)).toBe(first);
    const next = stabilizeRuntimeSubagents(fold([...rows, row("task.completed", agent("b"), 3)]), first);
    expect(next).not.toBe(first);
    expect(next[0]).toBe(first[0]);
    expect(next[1]).not.toBe(first[1]);
  });

  it("groups workflow members by phase and counts everything but a workflow with members", () => {
    const roster = fold([
      row("task.started", agent("wf", { taskType: "local_workflow", phases: [{ index: 1, title: "Review" }, { index: 0, title: "Plan" }] }), 1),
      row("task.started", agent("m2", { parentAgentId: "wf", phaseIndex: 0, agentIndex: 2 }), 2),
      row("task.started", agent("m1", { parentAgentId: "wf", phaseIndex: 0, agentIndex: 1 }), 3),
      row("task.completed", agent("m3", { parentAgentId: "wf", phaseIndex: 7, status: "failed" }), 4),
      row("task.progress", agent("solo", { status: "waiting", typedUsage: { totalTokens: 1500 } }), 5),
      row("task.started", agent("orphan", { parentAgentId: "missing" }), 6),
    ]);
    const model = deriveAgentPanelModel({ agents: roster });
    expect(model.workflows[0]!.phases.map((phase) => [phase.title, phase.members.map((m) => m.id), phase.state])).toEqual([
      ["Plan", ["m1", "m2"], "running"],
      ["Review", [], "pending"],
    ]);
    expect(model.workflows[0]!.unphased.map((member) => member.id)).toEqual(["m3"]);
    expect(model.directAgents.map((item) => item.id)).toEqual(["solo", "orphan"]);
    expect(model).toMatchObject({ runningCount: 3, waitingCount: 1, settledCount: 1, totalTokens: 1500, liveCount: 4 });
    expect(workflowCardMembers(model.workflows[0]!, 2)).toMatchObject({ overflow: 1 });
    expect(workflowCardMembers(model.workflows[0]!, 2).visible[0]!.id).toBe("m3");
    expect(deriveAgentPanelModel({ agents: roster, v2Projection: [] }).hasAgents).toBe(false);
  });
});

describe("display texts and activity selection", () => {
  it.each([
    [999, "999"],
    [1500, "1.5k"],
    [123_456, "123k"],
    [2_500_000, "2.5M"],
  ])("token count %i reads %s", (tokens, text) => {
    expect(formatSubagentTokenCount(tokens)).toBe(text);
  });

  it("shortens model names", () => {
    expect(formatSubagentModelLabel("claude-sonnet-4-20250514", "high")).toBe("sonnet-4 \u00B7 high");
    expect(formatSubagentModelLabel("claude-3-5-haiku-latest")).toBe("3-5-haiku");
    expect(formatSubagentModelLabel(null)).toBeNull();
  });

  it("selects one agent's rows", () => {
    const rows = [
      row("task.started", { taskId: "t1" }),
      row("agent.message", { agentId: "t1", text: "x" }),
      row("tool.progress", { taskId: "t1" }),
      row("tool.progress", { taskId: "t1", agentId: "t2" }),
      row("task.started", { taskId: "t2" }),
    ];
    expect(agentActivitiesForTask(rows, " t1 ").map((item) => item.id)).toEqual(rows.slice(0, 3).map((item) => item.id));
    expect(agentActivitiesForTask(rows, " ")).toEqual([]);
  });
});
