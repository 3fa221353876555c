// A spawned agent's activities shaped as ordinary timeline entries, so its sub-thread renders in the same
// timeline as its parent: its narration as assistant messages, its prompt as the opening user message, its tool
// rows through the work log, and its ending as one always-visible row.
import type { MessageId, OrchestrationMessage, OrchestrationThreadActivity } from "@kavri/contracts";
import { agentActivitiesForTask } from "@kavri/client-runtime/state/agentRoster";
import { deriveTimelineEntries, deriveWorkLogEntries, type TimelineEntry, type WorkLogEntry } from "../timeline/index.ts";

type Payload = Record<string, unknown>;
const isPayload = (value: unknown): value is Payload => typeof value === "object" && value !== null && !Array.isArray(value);
const text = (payload: Payload, key: string): string | null => {
  const value = payload[key];
  return typeof value === "string" && value.trim().length > 0 ? value : null;
};

const collapse = (value: string) => value.replace(/\s+/g, " ").replace(/\u2026$/, "").trim();

/** Whether a task summary only repeats the start of the agent's final text (the server cuts summaries short). */
export const summaryEchoesFinalText = (summary: string | null | undefined, finalText: string | null): boolean => {
  if (finalText === null) return false;
  const shortSummary = collapse(summary ?? "");
  if (shortSummary === "") return true;
  return collapse(finalText).startsWith(shortSummary);
};

const message = (id: string, role: "user" | "assistant", body: string, streaming: boolean, createdAt: string): OrchestrationMessage => ({
  id: id as MessageId,
  role,
  text: body,
  turnId: null,
  streaming,
  createdAt,
  updatedAt: createdAt,
});

export const buildAgentTimelineEntries = (activities: ReadonlyArray<OrchestrationThreadActivity>, taskId: string): Array<TimelineEntry> => {
  const messages: Array<OrchestrationMessage> = [];
  const local: Array<WorkLogEntry> = [];
  const rest: Array<OrchestrationThreadActivity> = [];
  let finalText: string | null = null;
  let completion: { activity: OrchestrationThreadActivity; payload: Payload } | null = null;
  for (const activity of activities) {
    const payload = activity.payload;
    if (!isPayload(payload)) continue;
    const own = payload["taskId"] === taskId;
    const attributed = payload["agentId"] === taskId;
    if (!own && !attributed) continue;
    if (activity.kind === "agent.message" && attributed) {
      const body = text(payload, "text") ?? text(payload, "detail")?.trim() ?? null;
      const streaming = payload["streaming"] === true;
      if (payload["itemType"] === "reasoning") {
        if (body !== null)
          local.push({
            id: activity.id,
            createdAt: activity.createdAt,
            turnId: null,
            label: "Thinking",
            tone: "thinking",
            detail: body,
            alwaysVisible: true,
            ...(streaming ? { toolLifecycleStatus: "inProgress" as const } : {}),
          });
        continue;
      }
      if (body === null && !streaming) continue;
      messages.push(message(activity.id, "assistant", body ?? "", streaming, activity.createdAt));
      if (body !== null) finalText = body;
      continue;
    }
    if (activity.kind === "task.started" && own) {
      const prompt = text(payload, "detail") ?? text(payload, "title");
      if (prompt !== null) messages.push(message(activity.id, "user", prompt, false, activity.createdAt));
      continue;
    }
    if (activity.kind === "task.completed" && own) {
      completion = { activity, payload };
      continue;
    }
    if ((activity.kind === "task.progress" || activity.kind === "task.updated") && own) continue;
    rest.push(activity);
  }
  if (completion) {
    const status = completion.payload["status"];
    const summary = text(completion.payload, "summary") ?? text(completion.payload, "detail");
    const failed = status === "failed";
    const stopped = status === "cancelled" || status === "interrupted";
    local.push({
      id: completion.activity.id,
      createdAt: completion.activity.createdAt,
      turnId: null,
      label: failed ? "Agent failed" : stopped ? "Agent stopped" : "Agent finished",
      tone: failed ? "error" : "info",
      alwaysVisible: true,
      ...(summary !== null && !summaryEchoesFinalText(summary, finalText) ? { detail: summary } : {}),
    });
  }
  const work = [...deriveWorkLogEntries(rest, { includeAgentAttributed: true }), ...local];
  return deriveTimelineEntries(messages, [], work, []);
};

export const deriveAgentTimelineEntries = (
  thread: { readonly activities: ReadonlyArray<OrchestrationThreadActivity> } | null,
  taskId: string,
): Array<TimelineEntry> => (thread ? buildAgentTimelineEntries(agentActivitiesForTask(thread.activities, taskId), taskId) : []);

export const countAgentMessageActivities = (activities: ReadonlyArray<OrchestrationThreadActivity>, taskId: string): number =>
  activities.filter((activity) => activity.kind === "agent.message" && isPayload(activity.payload) && activity.payload["agentId"] === taskId)
    .length;
