import { describe, expect, it } from "vitest";
import { activity } from "../timeline/activity/testActivities.ts";
import { buildAgentTimelineEntries, countAgentMessageActivities, summaryEchoesFinalText } from "./agentTimeline.logic.ts";
import { agentRoleChip, elapsedBetween, formatAgentTokens, formatAgentToolUses, storedTranscriptText } from "./agentThreadView.logic.ts";

describe("agent sub-thread entries", () => {
  it("opens with the prompt, streams narration in place and ends without repeating an echoed summary", () => {
    const entries = buildAgentTimelineEntries(
      [
        activity("task.started", { taskId: "t1", detail: "Survey the files" }, { at: 1 }),
        activity("agent.message", { agentId: "t1", text: "Looked at three files and all of them are fine.", streaming: false }, { at: 2 }),
        activity("agent.message", { agentId: "t1", itemType: "reasoning", text: "hmm", streaming: true }, { at: 3 }),
        activity("task.completed", { taskId: "t1", status: "completed", summary: "Looked at three files and all…" }, { at: 4 }),
        activity("agent.message", { agentId: "other", text: "not mine" }, { at: 5 }),
      ],
      "t1",
    );
    expect(entries.map((e) => (e.kind === "message" ? `${e.message.role}:${e.message.text}` : e.kind === "work" ? `work:${e.entry.label}:${e.entry.detail ?? ""}` : e.kind))).toEqual([
      "user:Survey the files",
      "assistant:Looked at three files and all of them are fine.",
      "work:Thinking:hmm",
      "work:Agent finished:",
    ]);
  });

  it("labels failed and stopped agents and keeps a differing summary", () => {
    const failed = buildAgentTimelineEntries([activity("task.completed", { taskId: "t", status: "failed", summary: "Ran out of time" })], "t");
    expect(failed[0]).toMatchObject({ kind: "work", entry: { label: "Agent failed", tone: "error", detail: "Ran out of time" } });
    const stopped = buildAgentTimelineEntries([activity("task.completed", { taskId: "t", status: "interrupted" })], "t");
    expect(stopped[0]).toMatchObject({ entry: { label: "Agent stopped" } });
  });

  it.each([
    ["Done", null, false],
    ["", "anything", true],
    ["Looked at  three…", "Looked at three files", true],
    ["Something else", "Looked at three files", false],
  ])("summary %j echoes %j: %s", (summary, final, echoes) => expect(summaryEchoesFinalText(summary, final)).toBe(echoes));

  it("counts only the agent's narration", () => {
    expect(countAgentMessageActivities([activity("agent.message", { agentId: "t" }), activity("agent.message", { agentId: "u" })], "t")).toBe(1);
  });
});

describe("agent header", () => {
  it("formats clock, tokens, tools, role and transcript rows", () => {
    expect(elapsedBetween("2026-01-01T00:00:00Z", "2026-01-01T00:02:14Z")).toBe("2m 14s");
    expect(elapsedBetween("bad", null)).toBe("");
    expect(formatAgentTokens({ totalTokens: 1500 })).toBe("1.5k tok");
    expect(formatAgentTokens(null)).toBe("- tok");
    expect(formatAgentToolUses(3)).toBe("3 tools");
    expect(agentRoleChip(" Explorer ", "explorer")).toBeNull();
    expect(storedTranscriptText({ role: "assistant", text: "ls", kind: "tool" })).toBe("> ls");
  });
});
