import { emptyAgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import type { RuntimeSubagent } from "@kavri/client-runtime/state/agentRoster";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { anchoredToastManager, toastManager } from "../../ui/toast/toast.ts";
import { message } from "./activity/testActivities.ts";
import { ProposedPlanCard } from "./ProposedPlanCard.tsx";
import { TimelineRowContent } from "./MessagesTimeline.tsx";
import { TimelineRowProvider, type TimelineRowContextValue } from "./timelineRowContext.tsx";
import { testRowContext as context } from "./testRowContext.ts";


const messageRow = (role: "user" | "assistant", text: string, fields: Partial<Extract<MessagesTimelineRow, { kind: "message" }>> = {}, streaming = false) =>
  ({
    kind: "message",
    id: `${role}-1`,
    createdAt: "2026-01-01T10:00:00.000Z",
    message: message(`${role}-1`, role, 0, { text, streaming }),
    durationStart: "2026-01-01T10:00:00.000Z",
    showAssistantMeta: true,
    showAssistantCopyButton: true,
    assistantCopyStreaming: streaming,
    ...fields,
  }) as MessagesTimelineRow;

const show = (row: MessagesTimelineRow, overrides: Partial<TimelineRowContextValue> = {}) =>
  render(() => (
    <TimelineRowProvider value={context(overrides)}>
      <TimelineRowContent row={row} />
    </TimelineRowProvider>
  ));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("message rows", () => {
  test("a finished empty reply reads (empty response); a streaming one with text carries the caret class", () => {
    show(messageRow("assistant", ""));
    expect(screen.getByText("(empty response)")).toBeTruthy();
    const { container } = show(messageRow("assistant", "Partial", {}, true));
    expect(container.querySelector(".chat-markdown-streaming")).not.toBeNull();
  });

  test.each([
    ["601 characters on one line", "x".repeat(601), true],
    ["600 characters", "x".repeat(600), false],
    ["nine short lines", Array.from({ length: 9 }, (_, i) => `line ${i}`).join("\n"), true],
  ])("a user message of %s collapses: %s", (_name, text, collapses) => {
    const { container } = show(messageRow("user", text));
    const body = container.querySelector("[data-user-message-body]")!;
    expect(body.getAttribute("data-user-message-collapsed")).toBe(String(collapses));
    if (collapses) {
      fireEvent.click(screen.getByText("Show full message"));
      expect(body.getAttribute("data-user-message-collapsed")).toBe("false");
      expect(screen.getByText("Show less")).toBeTruthy();
    }
  });

  test("revert is disabled while the thread works", () => {
    show(messageRow("user", "hi", { revertTurnCount: 1 }), { isWorking: true });
    expect((screen.getByRole("button", { name: "Revert to this message" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("copying shows Copied! for 1000 ms and holds the button meanwhile", async () => {
    vi.useFakeTimers();
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(async () => {}) }, configurable: true });
    const toasts: Array<{ title: unknown; timeout: unknown }> = [];
    const stop = anchoredToastManager.listen((event) => {
      if (event.action === "add") toasts.push({ title: event.options.title, timeout: event.options.timeout });
    });
    show(messageRow("user", "copy me"));
    const button = screen.getByRole("button", { name: "Copy link" }) as HTMLButtonElement;
    fireEvent.click(button);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts).toEqual([{ title: "Copied!", timeout: 1000 }]);
    expect(button.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(button.disabled).toBe(false);
    stop();
  });

  test("thirteen agents list twelve and point to the sidebar for the last", () => {
    const agents = Array.from({ length: 13 }, (_, i) => ({ id: `a${i}`, title: `Agent ${i}`, role: null, status: "completed", usage: null }) as unknown as RuntimeSubagent);
    const row = {
      kind: "work",
      id: "spawn",
      createdAt: "",
      groupedEntries: [{ id: "spawn", createdAt: "", label: "Agents", tone: "tool", agentSpawn: { workflowId: null, agentTaskIds: agents.map((a) => a.id) } }],
    } as MessagesTimelineRow;
    const { container } = show(row, { agentPanelModel: { ...emptyAgentPanelModel, directAgents: agents } });
    expect(container.querySelectorAll("[data-spawn-agent]")).toHaveLength(12);
    expect(screen.getByText("+1 more in the sidebar")).toBeTruthy();
    expect(container.querySelector("a")!.getAttribute("href")).toBe("#/env/thread/agent/a0");
  });
});

describe("work rows", () => {
  const thinkingRow = (status: "inProgress" | "completed") =>
    ({
      kind: "work",
      id: "reasoning-1",
      createdAt: "",
      groupedEntries: [
        {
          id: "reasoning-1",
          createdAt: "",
          label: "Thinking",
          tone: "thinking",
          detail: "Weighing the two layouts before touching the stylesheet.",
          estimatedTokens: 420,
          toolLifecycleStatus: status,
          alwaysVisible: true,
        },
      ],
    }) as MessagesTimelineRow;

  test("a reasoning block streaming in a running turn shows the thinking indicator, its token count and its words", () => {
    const { container } = show(thinkingRow("inProgress"), { activeTurnInProgress: true });
    const row = container.querySelector("[data-live-thinking]")!;
    expect(row.querySelector("[data-thinking-indicator]")).not.toBeNull();
    expect(row.querySelector("[data-thinking-tokens]")!.textContent).toBe("420 tokens");
    // the preview comes word by word
    expect(row.querySelectorAll("[data-word]").length).toBeGreaterThan(3);
  });

  test.each([
    ["a finished block", "completed" as const, true],
    ["a block of a turn that has ended", "inProgress" as const, false],
  ])("%s shows its icon and plain text", (_name, status, turnRunning) => {
    const { container } = show(thinkingRow(status), { activeTurnInProgress: turnRunning });
    expect(container.querySelector("[data-live-thinking]")).toBeNull();
    expect(container.querySelector("[data-thinking-indicator]")).toBeNull();
    expect(container.querySelector("[data-thinking-tokens]")).toBeNull();
    expect(container.querySelector("[data-word]")).toBeNull();
  });
});

describe("a start the agent refused", () => {
  const failureRow = {
    kind: "work",
    id: "failed",
    createdAt: "",
    groupedEntries: [
      {
        id: "failed",
        createdAt: "",
        label: "Claude Code did not start",
        tone: "error",
        detail: "--dangerously-skip-permissions cannot be used with root/sudo privileges",
        sourceActivityKind: "runtime.error",
      },
    ],
  } as MessagesTimelineRow;
  const retry = { activityId: "failed", messageId: "u1", text: "Please write", mode: "auto-accept-edits" as const };

  test("offers the mode that starts on its own row, and the click hands the retry on", () => {
    const onRetryFailedStart = vi.fn();
    show(failureRow, { failedStartRetry: retry, onRetryFailedStart });
    expect(screen.getByText("Claude Code did not start")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Switch to Auto-accept edits and send again" }));
    expect(onRetryFailedStart).toHaveBeenCalledWith(retry);
  });

  test("another failure's row, or one whose retry no longer applies, keeps only its reason", () => {
    show(failureRow, { failedStartRetry: { ...retry, activityId: "other" } });
    show(failureRow, { failedStartRetry: null });
    expect(screen.getAllByText("Claude Code did not start")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: "Switch to Auto-accept edits and send again" })).toBeNull();
  });
});

describe("the working row", () => {
  const working = { kind: "working", id: "working-indicator-row", createdAt: null } as MessagesTimelineRow;
  const phase = (name: string, detail: string | null) => ({ phase: name, label: "Editing files", detail, since: "", estimatedTokens: null });

  test("names a tool as its work-log row does, never by the raw input the phase carries", () => {
    const { container } = show(working, {
      isWorking: true,
      workingPhase: phase("tool", 'Edit: {"file_path":"/w/src/app.ts","old_string":"a"}') as never,
      workingToolText: "Edit src/app.ts",
    });
    expect(container.querySelector("[data-working-detail]")!.textContent).toBe("Edit src/app.ts");
    expect(container.textContent).not.toContain("file_path");
  });

  test("keeps the detail of a phase that is not a tool's", () => {
    const { container } = show(working, { isWorking: true, workingPhase: phase("retrying", "attempt 2 of 10") as never });
    expect(container.querySelector("[data-working-detail]")!.textContent).toBe("attempt 2 of 10");
  });
});

describe("proposed plan card", () => {
  test("shows the heading as title, collapses a long plan and warns about a blank save path", async () => {
    const warnings: Array<unknown> = [];
    const stop = toastManager.listen((event) => {
      if (event.action === "add") warnings.push(event.options.title);
    });
    const plan = `# Fix the login (v2)\n\n## Summary\n\n${Array.from({ length: 21 }, (_, i) => `- step ${i}`).join("\n")}`;
    const { container } = render(() => <ProposedPlanCard planMarkdown={plan} environmentId="env" workspaceRoot="/w" />);
    expect(container.querySelector("[data-plan-title]")!.textContent).toBe("Fix the login (v2)");
    expect(container.textContent).not.toContain("Summary");
    fireEvent.click(screen.getByText("Expand plan"));
    expect(screen.getByText("Collapse plan")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Plan actions" }));
    fireEvent.click(await screen.findByText("Save to workspace"));
    const field = (await screen.findByRole("textbox")) as HTMLInputElement;
    expect(field.value).toBe("fix-the-login-v2.md");
    fireEvent.input(field, { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(warnings).toContain("Enter a workspace path");
    stop();
  });
});
