import type { AgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import { emptyAgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import type { RuntimeSubagent } from "@kavri/client-runtime/state/agentRoster";
import { describe, expect, it } from "vitest";
import type { WorkLogEntry } from "./activity/workLog.ts";
import {
  agentTimelineHref,
  buildToolCallExpandedBody,
  formatTokenCount,
  formatTurnDuration,
  formatWorkingTimerNow,
  summarizeAgentSpawn,
  summarizeTurnPlan,
  summarizeWorkGroup,
  toolOutputSurface,
  turnStatsSummaryParts,
  workEntryHeadingAndPreview,
  workEntryIconName,
  workGroupToggleLabel,
  workingToolText,
} from "./timelineRows.logic.ts";
import type { TimelineEntry } from "./activity/timelineEntries.ts";

const entry = (fields: Partial<WorkLogEntry>): WorkLogEntry => ({ id: "w", createdAt: "2026-01-01T00:00:00.000Z", label: "Ran command", tone: "tool", ...fields });

const agent = (id: string, status: RuntimeSubagent["status"], tokens = 0, more: Partial<RuntimeSubagent> = {}): RuntimeSubagent =>
  ({
    id,
    title: `Agent ${id}`,
    role: "explorer",
    status,
    usage: tokens ? { totalTokens: tokens } : null,
    transcript: [],
    progress: null,
    lastToolName: null,
    result: null,
    error: null,
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...more,
  }) as RuntimeSubagent;

describe("live labels", () => {
  it.each([
    [59, "59s"],
    [60, "1m"],
    [134, "2m 14s"],
    [3600, "1h"],
    [3900, "1h 5m"],
  ])("the working timer after %ss reads %s", (seconds, label) => {
    expect(formatWorkingTimerNow("2026-01-01T00:00:00.000Z", Date.UTC(2026, 0, 1) + seconds * 1000)).toBe(label);
  });
  it("reads 0s for an unreadable start", () => expect(formatWorkingTimerNow("never")).toBe("0s"));

  it.each([
    [999, "999 tokens"],
    [1234, "1.2k tokens"],
    [12_400, "12k tokens"],
  ])("counts %d as %s", (n, label) => expect(formatTokenCount(n)).toBe(label));

  it.each([
    [14_000, "14s"],
    [134_000, "2m 14s"],
    [3_720_000, "1h 02m"],
  ])("a turn of %d ms reads %s", (ms, label) => expect(formatTurnDuration(ms)).toBe(label));

  it("summarises a turn's stats, leaving out empty parts", () => {
    expect(turnStatsSummaryParts({ durationMs: 14_000, toolCalls: 1, outputTokens: 1500 })).toEqual(["14s", "1 tool call", "1.5k tokens"]);
    expect(turnStatsSummaryParts({ durationMs: null, toolCalls: 0, outputTokens: 0 })).toEqual([]);
  });

  it("labels a plan by its running, then pending, then last step", () => {
    const plan = (statuses: Array<"pending" | "inProgress" | "completed">) => ({
      createdAt: "",
      turnId: null,
      steps: statuses.map((status, i) => ({ step: `step ${i}`, status })),
    });
    expect(summarizeTurnPlan(plan(["completed", "inProgress", "pending"])).label).toBe("step 1");
    expect(summarizeTurnPlan(plan(["completed", "pending"])).label).toBe("step 1");
    expect(summarizeTurnPlan(plan(["completed", "completed"]))).toMatchObject({ label: "step 1", allCompleted: true, completed: 2 });
    expect(summarizeTurnPlan(plan([])).label).toBe("Plan");
  });
});

describe("work rows", () => {
  it.each<[Partial<WorkLogEntry>, string]>([
    [{ sourceActivityKind: "runtime.warning", command: "ls" }, "x"],
    [{ sourceActivityKind: "turn.aborted", tone: "info" }, "circle-alert"],
    [{ sourceActivityKind: "user-input.requested" }, "message-circle"],
    [{ requestKind: "file-read" }, "eye"],
    [{ command: "ls" }, "terminal"],
    [{ changedFiles: ["/a"] }, "square-pen"],
    [{ itemType: "web_search" }, "globe"],
    [{ itemType: "mcp_tool_call" }, "wrench"],
    [{ taskId: "t" }, "bot"],
    [{ tone: "error" }, "circle-alert"],
    [{ tone: "info" }, "check"],
  ])("an entry %j shows the %s icon", (fields, icon) => expect(workEntryIconName(entry(fields))).toBe(icon));

  it("drops a preview that only repeats the heading", () => {
    expect(workEntryHeadingAndPreview(entry({ label: "read file", detail: "Read file completed" })).preview).toBeNull();
    expect(workEntryHeadingAndPreview(entry({ toolTitle: "bash", command: "ls -la" }))).toEqual({
      heading: "Bash",
      preview: "ls -la",
      accessibleText: "Bash - ls -la",
    });
    expect(workEntryHeadingAndPreview(entry({ label: "Edit", changedFiles: ["/home/u/app/src/x.ts:12:3", "/home/u/app/b.ts"] }), "/home/u/app").preview).toBe(
      "app/src/x.ts:12:3 +1 more",
    );
  });

  it("labels a failed command's pane Failed even when its status says completed", () => {
    const failed = entry({ command: "make", itemType: "command_execution", toolLifecycleStatus: "completed", detail: "boom\n<exited with exit code 2>" });
    expect(toolOutputSurface(failed)).toBe("Failed");
    expect(toolOutputSurface(entry({ command: "ls", itemType: "command_execution", requestKind: "command" }))).toBe("Command");
    expect(toolOutputSurface(entry({ requestKind: "file-read" }))).toBe("File read");
  });

  it("names a file tool by the tool and the workspace-relative file, dropping the summary of its input", () => {
    const read = entry({ label: "Tool call", toolName: "Read", toolTarget: "/w/src/greet.py", detail: 'Read: {"file_path":"/w/src/greet.py"}' });
    expect(workEntryHeadingAndPreview(read, "/w")).toEqual({ heading: "Read src/greet.py", preview: null, accessibleText: "Read src/greet.py" });
    expect(workEntryHeadingAndPreview({ ...read, toolTarget: "/elsewhere/x.py" }, "/w").heading).toBe("Read /elsewhere/x.py");
    const edited = entry({ label: "File change", toolName: "Edit", toolTarget: "/w/a.ts", detail: "The file /w/a.ts has been updated." });
    expect(workEntryHeadingAndPreview(edited, "/w").preview).toBe("The file /w/a.ts has been updated.");
    // A title of the payload's own still wins.
    expect(workEntryHeadingAndPreview(entry({ label: "x", toolTitle: "Ran command", toolName: "Bash", toolTarget: "/w" }), "/w").heading).toBe("Ran command");
  });

  it("expands into the command, the output and the workspace-relative files", () => {
    expect(buildToolCallExpandedBody(entry({ command: "ls", rawCommand: "bash -lc ls", detail: "a\nb", changedFiles: ["/w/x"] }), "/w")).toBe(
      "bash -lc ls\n\na\nb\n\nw/x",
    );
    expect(buildToolCallExpandedBody(entry({}))).toBeNull();
  });

  it("names a group by what it holds", () => {
    const done = { toolLifecycleStatus: "completed" as const, command: "ls" };
    expect(summarizeWorkGroup([entry(done), entry(done)]).label).toBe("2 tool calls");
    expect(summarizeWorkGroup([entry(done), entry({ tone: "info", label: "Note" })])).toMatchObject({ label: "Work Log", mixed: true });
  });

  it.each([
    [{ hiddenCount: 4, expanded: false, onlyToolEntries: true }, "+4 previous tool calls"],
    [{ hiddenCount: 1, expanded: false, onlyToolEntries: false }, "+1 previous log entry"],
    [{ hiddenCount: 4, expanded: true, onlyToolEntries: true }, "Show fewer tool calls"],
  ])("the toggle %j reads %s", (row, label) => expect(workGroupToggleLabel(row)).toBe(label));
});

describe("the working row's tool", () => {
  const work = (fields: Partial<WorkLogEntry>): TimelineEntry => {
    const made = entry({ turnId: "turn-2" as never, sourceActivityKind: "tool.updated", toolLifecycleStatus: "inProgress", ...fields });
    return { id: made.id, kind: "work", createdAt: made.createdAt, entry: made };
  };
  const edit = work({
    id: "edit",
    label: "File change",
    toolName: "Edit",
    toolTarget: "/w/src/app.ts",
    detail: 'Edit: {"file_path":"/w/src/app.ts","new_string":"b","old_string":"a"}',
  });

  it("names the running tool as its work-log row does, not by its raw input", () => {
    expect(workingToolText([edit], "turn-2", "/w")).toBe("Edit src/app.ts");
    // a command reads as the command itself
    expect(workingToolText([work({ command: "npm test", detail: "Bash: npm test" })], "turn-2", "/w")).toBe("npm test");
  });

  it("is the latest tool still running in the turn, and none once the turn's tools are done or belong to another turn", () => {
    const done = work({ id: "done", toolName: "Read", toolTarget: "/w/a.ts", toolLifecycleStatus: "completed" });
    expect(workingToolText([edit, done], "turn-2", "/w")).toBe("Edit src/app.ts");
    expect(workingToolText([done], "turn-2", "/w")).toBeNull();
    const older = work({ id: "older", turnId: "turn-1" as never, toolName: "Read", toolTarget: "/w/a.ts" });
    expect(workingToolText([older], "turn-2", "/w")).toBeNull();
    expect(workingToolText([edit], null, "/w")).toBeNull();
  });
});

describe("spawn rows", () => {
  it("lists twelve of thirteen agents and points to the sidebar for the rest", () => {
    const agents = Array.from({ length: 13 }, (_, i) => agent(`a${i}`, "completed", 100));
    const model: AgentPanelModel = { ...emptyAgentPanelModel, directAgents: agents };
    const summary = summarizeAgentSpawn({ workflowId: null, agentTaskIds: agents.map((a) => a.id) }, model);
    expect(summary).toMatchObject({ lead: "Ran 13 subagents", status: "completed", moreLabel: "+1 more in the sidebar", tokenLabel: "Σ 1.3k" });
    expect(summary.listed).toHaveLength(12);
  });

  it("stays live while any agent works and reports failures once settled", () => {
    const live = summarizeAgentSpawn({ workflowId: null, agentTaskIds: ["a", "b"] }, { ...emptyAgentPanelModel, directAgents: [agent("a", "running"), agent("b", "completed")] });
    expect(live).toMatchObject({ live: true, lead: "Kicked off 2 subagents", status: "1 working" });
    const settled = summarizeAgentSpawn({ workflowId: null, agentTaskIds: ["a"] }, { ...emptyAgentPanelModel, directAgents: [agent("a", "failed")] });
    expect(settled).toMatchObject({ live: false, lead: "Ran 1 subagent", status: "1 failed", dotClass: "bg-destructive" });
  });

  it("keeps a workflow live until its coordinator settles", () => {
    const members = [agent("m1", "completed")];
    const model: AgentPanelModel = {
      ...emptyAgentPanelModel,
      workflows: [{ workflow: agent("wf", "running"), phases: [{ index: 0, title: "Scan", members, activeCount: 0, settledCount: 1, state: "done" }], unphased: [] }],
    };
    expect(summarizeAgentSpawn({ workflowId: "wf", agentTaskIds: ["wf", "m1"] }, model)).toMatchObject({ live: true, count: 1, status: "working" });
  });

  it("lists a workflow's members phase by phase, then the unphased, capped, each with its line", () => {
    const member = (id: string, status: RuntimeSubagent["status"], more: Partial<RuntimeSubagent> = {}) => agent(id, status, 0, more);
    const scan = ["s0", "s1", "s2", "s3", "s4", "s5"].map((id) =>
      id === "s2" ? member(id, "running", { progress: "Reading the parser", transcript: [{ id: "n", at: "", kind: "text", text: "Looking at tokens", streaming: true }] }) : member(id, "completed"),
    );
    // A failure in a later phase keeps its place: the row reads in the workflow's order, not by urgency.
    const fix = ["f0", "f1", "f2", "f3", "f4"].map((id) => (id === "f3" ? member(id, "failed", { error: "Timed out" }) : member(id, "completed")));
    const unphased = ["u0", "u1", "u2"].map((id) => member(id, "completed", id === "u0" ? { result: "Found two callers" } : {}));
    const model: AgentPanelModel = {
      ...emptyAgentPanelModel,
      workflows: [
        {
          workflow: agent("wf", "running"),
          phases: [
            { index: 0, title: "Scan", members: scan, activeCount: 1, settledCount: 5, state: "running" },
            { index: 1, title: "Fix", members: fix, activeCount: 0, settledCount: 5, state: "done" },
          ],
          unphased,
        },
      ],
    };
    const all = [...scan, ...fix, ...unphased];
    const summary = summarizeAgentSpawn({ workflowId: "wf", agentTaskIds: ["wf", ...all.map((m) => m.id)] }, model);
    expect(summary.listed.map((a) => a.id)).toEqual(["s0", "s1", "s2", "s3", "s4", "s5", "f0", "f1", "f2", "f3", "f4", "u0"]);
    expect(summary.moreLabel).toBe("+2 more in the sidebar");
    // A working agent reads its live narration, a settled one its outcome.
    expect(summary.narration.get("s2")).toBe("Looking at tokens");
    expect(summary.narration.get("f3")).toBe("Timed out");
    expect(summary.narration.get("u0")).toBe("Found two callers");
    expect(summary.narration.has("s0")).toBe(false);
  });

  it("builds an agent link from URI-encoded parts", () => {
    expect(agentTimelineHref({ environmentId: "env 1", threadId: "t/2" }, "task#3")).toBe("/env%201/t%2F2/agent/task%233");
  });
});
