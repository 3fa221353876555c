import { describe, expect, test } from "vitest";
import type { OrchestrationThreadActivity } from "@kavri/contracts";
import { compareActivitiesByOrder } from "./activityOrder.ts";
import { deriveTimelineEntries } from "./timelineEntries.ts";
import {
  deriveWorkLogEntries,
  normalizeCompactToolLabel,
  unwrapShellCommand,
  workEntryIndicatesToolFailure,
  workEntryIndicatesToolNeutralStatus,
  workEntryIndicatesToolSuccess,
} from "./workLog.ts";
import { activity, iso, message } from "./testActivities.ts";
import { workEntryHeadingAndPreview, workEntryIconName } from "../timelineRows.logic.ts";

const bashUpdate = (toolCallId: string, extra: Record<string, unknown> = {}) =>
  activity("tool.updated", { itemType: "command_execution", toolCallId, status: "inProgress", title: "Ran command", data: { item: { command: 'bash -lc "ls -la"' } }, ...extra });

describe("tool lifecycle rows", () => {
  test("updated and completed with one tool call id give one row with the first id and the later state", () => {
    const first = bashUpdate("call-1");
    const done = activity("tool.completed", { itemType: "command_execution", toolCallId: "call-1", title: "Ran command", output: "total 0", data: { item: { command: 'bash -lc "ls -la"' } } });
    const rows = deriveWorkLogEntries([activity("tool.started", { toolCallId: "call-1" }), first, done]);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      id: first.id,
      createdAt: first.createdAt,
      toolLifecycleStatus: "completed",
      detail: "total 0",
      command: "ls -la",
      rawCommand: 'bash -lc "ls -la"',
      requestKind: "command",
      sourceActivityKind: "tool.completed",
    });
    expect(workEntryIndicatesToolSuccess(rows[0]!)).toBe(true);
  });

  test("a completed row without an id merges into an in-progress row with one, never into a completed row", () => {
    const updated = activity("tool.updated", { itemType: "dynamic_tool_call", toolCallId: "c", title: "Read", status: "inProgress" });
    const completedWithoutId = activity("tool.completed", { itemType: "dynamic_tool_call", title: "Read completed" });
    expect(deriveWorkLogEntries([updated, completedWithoutId])).toHaveLength(1);
    const completed = activity("tool.completed", { itemType: "dynamic_tool_call", toolCallId: "d", title: "Read" });
    const another = activity("tool.completed", { itemType: "dynamic_tool_call", title: "Read" });
    expect(deriveWorkLogEntries([completed, another])).toHaveLength(2);
  });

  test.each([
    ["<exited with exit code 2>", "failure"],
    ["<exited with exit code 0>", "success"],
  ])("output ending %s with status completed is a %s", (marker, outcome) => {
    const rows = deriveWorkLogEntries([
      activity("tool.completed", { itemType: "command_execution", toolCallId: "x", status: "completed", output: `boom\n${marker}`, data: { command: "make" } }),
    ]);
    expect(workEntryIndicatesToolFailure(rows[0]!)).toBe(outcome === "failure");
    expect(workEntryIndicatesToolSuccess(rows[0]!)).toBe(outcome === "success");
  });

  test("an output of 5000 characters becomes 4000 characters and an ellipsis", () => {
    const rows = deriveWorkLogEntries([activity("tool.completed", { toolCallId: "x", output: "a".repeat(5000) })]);
    expect(rows[0]!.detail).toBe(`${"a".repeat(4000)}…`);
  });

  test("checkpoint rows, plan boundaries and live status rows never become rows", () => {
    const rows = deriveWorkLogEntries([
      activity("checkpoint.captured", {}, { summary: "Checkpoint captured", tone: "info" }),
      activity("tool.completed", { detail: "ExitPlanMode: plan ready", toolCallId: "p" }),
      activity("turn.phase", { phase: "thinking" }),
      activity("turn.stats", { outputTokens: 1 }),
      activity("context-window.updated", {}),
      activity("tool.progress", { toolCallId: "q" }),
      activity("prompt.suggestion", { suggestion: "go" }),
    ]);
    expect(rows).toEqual([]);
  });

  test("an agent's narration and status patches never become rows, with or without an owner named", () => {
    const rows = [
      activity("agent.message", { text: "looking around", itemType: "assistant_message" }),
      activity("agent.message", { agentId: "agent-7", agentKind: "agent", text: "found it" }),
      activity("task.updated", { taskId: "agent-7", agentKind: "agent", status: "running" }),
      activity("tool.progress", { taskId: "agent-7", toolName: "Read" }),
    ];
    expect(deriveWorkLogEntries(rows)).toEqual([]);
    expect(deriveWorkLogEntries(rows, { includeAgentAttributed: true })).toEqual([]);
  });

  test("an agent's own tool rows stay out of the parent log unless asked for", () => {
    const internal = activity("tool.completed", { toolCallId: "a", agentId: "agent-7", title: "Read" });
    const bypass = activity("tool.completed", { toolCallId: "b", timelineBypass: true, title: "Grep" });
    expect(deriveWorkLogEntries([internal, bypass])).toEqual([]);
    expect(deriveWorkLogEntries([internal, bypass], { includeAgentAttributed: true })).toHaveLength(2);
  });
});

describe("commands", () => {
  test.each([
    ['bash -lc "npm test"', "npm test"],
    ["/usr/bin/zsh -c 'echo hi'", "echo hi"],
    ["cmd.exe /c dir", "dir"],
    ['"C:\\Program Files\\PowerShell\\pwsh.exe" -NoProfile -Command Get-ChildItem', "Get-ChildItem"],
    ["bash script.sh", "bash script.sh"],
    ["bash -lc", "bash -lc"],
    ["python -c 'print(1)'", "python -c 'print(1)'"],
  ])("%s unwraps to %s", (raw, command) => expect(unwrapShellCommand(raw)).toBe(command));

  test("an array command quotes elements with spaces", () => {
    const rows = deriveWorkLogEntries([activity("tool.completed", { toolCallId: "z", data: { command: ["bash", "-lc", 'echo "a b"'] } })]);
    expect(rows[0]).toMatchObject({ command: 'echo \\"a b\\"', rawCommand: 'bash -lc "echo \\"a b\\""' });
  });

  test("normalizes trailing completion words", () => {
    expect(normalizeCompactToolLabel("Read file  Completed ")).toBe("Read file");
    expect(normalizeCompactToolLabel("Edit complete")).toBe("Edit");
  });
});

describe("spawn rows", () => {
  const agentTask = (kind: string, taskId: string, turnId: string | null, extra: Record<string, unknown> = {}) =>
    activity(kind, { taskId, agentKind: "agent", summary: `Agent ${taskId}`, ...extra }, { turnId, tone: "info" });

  test("three agents of one turn share one spawn row; a later-turn completion joins it", () => {
    const first = agentTask("task.started", "t1", "turn-1");
    const rows = deriveWorkLogEntries([
      first,
      agentTask("task.started", "t2", "turn-1"),
      agentTask("task.started", "t3", "turn-1"),
      agentTask("task.completed", "t1", "turn-2"),
    ]);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id: first.id, taskId: "t1", label: "Agent t1", turnId: "turn-1", agentSpawn: { workflowId: null, agentTaskIds: ["t1", "t2", "t3"] } });
  });

  test("a workflow member joins its workflow's row; background tasks are not spawn rows", () => {
    const rows = deriveWorkLogEntries([
      agentTask("task.started", "wf-1", "turn-1", { taskType: "local_workflow" }),
      agentTask("task.progress", "wf-1:wf:agent-a", "turn-1"),
      activity("task.progress", { taskId: "bg", summary: "Background build" }, { tone: "info" }),
    ]);
    expect(rows).toHaveLength(2);
    expect(rows[0]!.agentSpawn).toEqual({ workflowId: "wf-1", agentTaskIds: ["wf-1", "wf-1:wf:agent-a"] });
    expect(rows[1]!.agentSpawn).toBeUndefined();
  });
});

describe("order and identity", () => {
  test("equal times without sequence order started, updated, completed; sequenced activities come after unsequenced", () => {
    const started = activity("task.started", {}, { at: 5, id: "c" });
    const updated = activity("tool.updated", {}, { at: 5, id: "a" });
    const completed = activity("tool.completed", {}, { at: 5, id: "b" });
    expect([completed, updated, started].sort(compareActivitiesByOrder)).toEqual([started, updated, completed]);
    const sequenced = activity("tool.updated", {}, { at: 1, sequence: 1 });
    const loose = activity("tool.updated", {}, { at: 9 });
    expect([sequenced, loose].sort(compareActivitiesByOrder)).toEqual([loose, sequenced]);
  });

  test("re-deriving with one new activity keeps every unchanged row object", () => {
    const activities: Array<OrchestrationThreadActivity> = [];
    for (let i = 0; i < 5; i++) activities.push(activity("tool.completed", { toolCallId: `c${i}`, title: `Tool ${i}` }));
    const before = deriveWorkLogEntries(activities);
    const after = deriveWorkLogEntries([...activities, activity("tool.updated", { toolCallId: "new", status: "inProgress" })]);
    expect(after).toHaveLength(6);
    before.forEach((row, index) => expect(after[index]).toBe(row));
    const pair = [bashUpdate("m"), activity("tool.completed", { toolCallId: "m" })];
    const [merged] = deriveWorkLogEntries(pair);
    expect(deriveWorkLogEntries([...pair])[0]).toBe(merged);
  });

  test("in-progress tool rows are neutral; info rows are not", () => {
    const [row] = deriveWorkLogEntries([bashUpdate("n")]);
    expect(workEntryIndicatesToolNeutralStatus(row!)).toBe(true);
    const [info] = deriveWorkLogEntries([activity("runtime.warning", {}, { tone: "info", summary: "Heads up" })]);
    expect(workEntryIndicatesToolNeutralStatus(info!)).toBe(false);
  });
});

describe("timeline entries", () => {
  test("are time-ordered; at equal times messages come before plans and work", () => {
    const [work] = deriveWorkLogEntries([activity("tool.completed", { toolCallId: "w" }, { at: 10 })]);
    const user = message("m1", "user", 10);
    const reply = message("m2", "assistant", 20);
    const plan = { id: "plan-1", turnId: null, planMarkdown: "x", implementedAt: null, implementationThreadId: null, createdAt: iso(10), updatedAt: iso(10) };
    const entries = deriveTimelineEntries([user, reply], [plan as never], [work!]);
    expect(entries.map((entry) => entry.kind)).toEqual(["message", "proposed-plan", "work", "message"]);
    expect(deriveTimelineEntries([user, reply], [plan as never], [work!])[0]).toBe(entries[0]);
  });
});

// A Claude Edit as the mapping records it: its row keeps the time of its first update, which comes before the
// permission request the call then waits for.
const claudeEdit = () => {
  const input = { file_path: "/w/src/greet.py", old_string: "hello", new_string: "hi" };
  const row = { itemType: "file_change", toolCallId: "toolu_1", data: { toolName: "Edit", input }, detail: `Edit: ${JSON.stringify(input)}` };
  const requested = activity(
    "approval.requested",
    { requestId: "req-1", requestType: "file_change_approval", requestKind: "file-change", toolName: "Edit", toolUseId: "toolu_1", detail: "Edit: {…}" },
    { tone: "approval", summary: "File-change approval requested", at: 20 },
  );
  const resolved = activity(
    "approval.resolved",
    { requestId: "req-1", requestType: "file_change_approval", requestKind: "file-change", decision: "accept" },
    { tone: "approval", summary: "Approval resolved", at: 25 },
  );
  return { row, requested, resolved };
};

describe("approvals and their tool calls", () => {
  test("a tool call's approval reads before the call's row, the request without a mark of success", () => {
    const { row, requested, resolved } = claudeEdit();
    const updated = activity("tool.updated", { ...row, status: "inProgress" }, { id: "tool:t:toolu_1", summary: "File change", at: 10 });
    // Waiting: the request shows, unanswered, and no check.
    const waiting = deriveWorkLogEntries([updated, requested]);
    expect(waiting.map((entry) => entry.sourceActivityKind)).toEqual(["approval.requested", "tool.updated"]);
    // It names the file its tool call is about.
    expect(waiting[0]).toMatchObject({ toolName: "Edit", toolTarget: "/w/src/greet.py" });
    expect(workEntryIndicatesToolSuccess(waiting[0]!)).toBe(false);
    expect(workEntryIndicatesToolNeutralStatus(waiting[0]!)).toBe(false);
    // Done: the read model holds the call's last state under its first time.
    const completed = activity("tool.completed", { ...row, status: "completed", output: "The file has been updated." }, { id: "tool:t:toolu_1", summary: "File change", at: 10 });
    const done = deriveWorkLogEntries([completed, requested, resolved]);
    expect(done.map((entry) => entry.sourceActivityKind)).toEqual(["approval.requested", "approval.resolved", "tool.completed"]);
    // The timeline merges its rows by time: the approvals stand at the call's time, so they stay before its row.
    const entries = deriveTimelineEntries([], [], done);
    expect(entries.map((entry) => (entry.kind === "work" ? entry.entry.sourceActivityKind : entry.kind))).toEqual(["approval.requested", "approval.resolved", "tool.completed"]);
    expect(deriveWorkLogEntries([completed, requested, resolved])[0]).toBe(done[0]);
    expect(workEntryIndicatesToolSuccess(done[1]!)).toBe(true);
    expect(workEntryIndicatesToolSuccess(done[2]!)).toBe(true);
  });

  // Claude's answer names the request's kind; Codex's only the request and the decision. The heading is the
  // activity's own; the mark says whether the request was granted.
  test.each([
    ["accept", "claude", true, "terminal"],
    ["acceptForSession", "claude", true, "terminal"],
    ["decline", "claude", false, "x"],
    ["cancel", "claude", false, "x"],
    [undefined, "claude", false, "terminal"],
    ["accept", "codex", false, "check"],
    ["decline", "codex", false, "x"],
    ["cancel", "codex", false, "x"],
  ] as const)("an answered request with decision %s from %s has a check only when granted", (decision, agent, marked, icon) => {
    const kind = agent === "claude" ? { requestType: "command_execution_approval", requestKind: "command" } : {};
    const resolved = activity(
      "approval.resolved",
      { requestId: "req-3", ...kind, ...(decision === undefined ? {} : { decision }) },
      { tone: "approval", summary: "Approval resolved" },
    );
    const [entry] = deriveWorkLogEntries([resolved]);
    expect(workEntryHeadingAndPreview(entry!).heading).toBe("Approval resolved");
    expect(workEntryIndicatesToolSuccess(entry!)).toBe(marked);
    expect(workEntryIndicatesToolFailure(entry!)).toBe(false);
    expect(workEntryIconName(entry!)).toBe(icon);
    // Never hidden as a row that says nothing.
    expect(workEntryIndicatesToolNeutralStatus(entry!)).toBe(false);
  });

  test("approvals of other tools, and requests that name no tool, keep their place", () => {
    const { row, requested } = claudeEdit();
    const other = activity("tool.completed", { ...row, toolCallId: "toolu_2" }, { at: 10 });
    const loose = activity("approval.requested", { requestId: "req-9", requestKind: "command" }, { tone: "approval", at: 5 });
    expect(deriveWorkLogEntries([loose, other, requested]).map((entry) => entry.id)).toEqual([loose.id, other.id, requested.id]);
  });

  test("an MCP tool's request reads as an MCP tool's, not as the kind its name suggested to the provider", () => {
    const tool = "mcp__kavricode-code__preview_navigate";
    const requested = activity(
      "approval.requested",
      { requestId: "req-7", requestType: "file_read_approval", requestKind: "file-read", toolName: tool, toolUseId: "toolu_7", detail: `${tool}: {"url":"http://127.0.0.1:4100/"}` },
      { tone: "approval", summary: "File-read approval requested" },
    );
    const [entry] = deriveWorkLogEntries([requested]);
    expect(entry).toMatchObject({ label: "Approval requested", itemType: "mcp_tool_call", toolName: tool });
    expect(entry).not.toHaveProperty("requestKind");
  });

  test("a file tool of the agent is named by the tool and its file, a Read as a file read", () => {
    const read = activity(
      "tool.completed",
      { itemType: "dynamic_tool_call", toolCallId: "toolu_3", status: "completed", data: { toolName: "Read", input: { file_path: "/w/src/greet.py" } }, detail: 'Read: {"file_path":"/w/src/greet.py"}', output: "     1→def greet():" },
      { summary: "Tool call" },
    );
    const [entry] = deriveWorkLogEntries([read]);
    expect(entry).toMatchObject({ toolName: "Read", toolTarget: "/w/src/greet.py", requestKind: "file-read" });
    const bash = activity("tool.completed", { itemType: "command_execution", toolCallId: "toolu_4", data: { toolName: "Bash", input: { command: "ls", path: "/w" } } });
    expect(deriveWorkLogEntries([bash])[0]!.toolTarget).toBeUndefined();
  });
});
