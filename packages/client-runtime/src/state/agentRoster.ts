// The agents a provider runs inside a thread (subagents, workflows and their members), folded from the thread's task
// lifecycle rows, tool heartbeats and narration. Rows may be malformed, missing or out of order; the fold tolerates
// all three. Pure: callers memoise it by the identity of the activity list.
import type { OrchestrationThreadActivity } from "@kavri/contracts";

export type SubagentKind = "subagent" | "workflow" | "workflow_agent";
export type SubagentStatus = "pending" | "running" | "waiting" | "idle" | "completed" | "failed" | "cancelled" | "interrupted";

export interface SubagentUsage {
  readonly totalTokens: number;
  readonly inputTokens?: number;
  readonly cachedInputTokens?: number;
  readonly outputTokens?: number;
  readonly reasoningOutputTokens?: number;
  readonly toolUses?: number;
  readonly durationMs?: number;
}

export interface SubagentRunHandles {
  readonly runId?: string;
  readonly scriptPath?: string;
  readonly transcriptDir?: string;
  readonly sessionUrl?: string;
}

export interface SubagentTranscriptEntry {
  readonly id: string;
  readonly at: string;
  readonly kind: "text" | "thinking" | "tool";
  readonly text: string;
  readonly streaming?: boolean;
  readonly blockIndex?: number;
}

export interface RuntimeSubagent {
  readonly id: string;
  readonly kind: SubagentKind;
  readonly title: string;
  readonly role: string | null;
  readonly model: string | null;
  readonly effort: string | null;
  readonly status: SubagentStatus;
  readonly activationCount: number;
  readonly usage: SubagentUsage | null;
  readonly progress: string | null;
  readonly lastToolName: string | null;
  readonly result: string | null;
  readonly error: string | null;
  readonly outputFile: string | null;
  readonly parentAgentId: string | null;
  readonly agentIndex: number | null;
  readonly phaseIndex: number | null;
  readonly phaseTitle: string | null;
  readonly workflowName: string | null;
  readonly attempt: number | null;
  readonly phases: ReadonlyArray<{ readonly index: number; readonly title: string }>;
  readonly runHandles: SubagentRunHandles | null;
  readonly recentActivity: ReadonlyArray<{ readonly at: string; readonly summary: string }>;
  readonly transcript: ReadonlyArray<SubagentTranscriptEntry>;
  readonly firstSeenAt: string;
  readonly startedAt: string | null;
  readonly completedAt: string | null;
  readonly updatedAt: string;
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };
type Agent = Mutable<Omit<RuntimeSubagent, "phases" | "recentActivity" | "transcript">> & {
  phases: Array<{ index: number; title: string }>;
  recentActivity: Array<{ at: string; summary: string }>;
  transcript: Array<SubagentTranscriptEntry>;
};

export const SUBAGENT_RECENT_ACTIVITY_LIMIT = 6;
export const SUBAGENT_TRANSCRIPT_LIMIT = 400;
export const SUBAGENT_TEXT_LIMIT = 180;
export const SUBAGENT_ROSTER_LIMIT = 100;
const TOOL_MARK = "\u25B8";

const STATUSES: ReadonlySet<string> = new Set([
  "pending",
  "running",
  "waiting",
  "idle",
  "completed",
  "failed",
  "cancelled",
  "interrupted",
]);
const TERMINAL: ReadonlySet<string> = new Set(["completed", "failed", "cancelled", "interrupted"]);
const ACTIVE: ReadonlySet<string> = new Set(["pending", "running", "waiting"]);

export const isTerminalSubagentStatus = (status: string): boolean => TERMINAL.has(status);
export const isActiveSubagentStatus = (status: string): boolean => ACTIVE.has(status);

// Reading payload members -------------------------------------------------------------------------------------

type Payload = Record<string, unknown>;
const isObject = (value: unknown): value is Payload => typeof value === "object" && value !== null && !Array.isArray(value);

/** A string with non-blank content, trimmed. */
const text = (payload: Payload, key: string): string | null => {
  const value = payload[key];
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
};
/** A finite number not below zero. */
const count = (payload: Payload, key: string): number | null => {
  const value = payload[key];
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
};
const USAGE_MEMBERS = ["inputTokens", "cachedInputTokens", "outputTokens", "reasoningOutputTokens", "toolUses", "durationMs"] as const;
const usageOf = (value: unknown): SubagentUsage | null => {
  if (!isObject(value)) return null;
  const totalTokens = count(value, "totalTokens");
  if (totalTokens === null) return null;
  const usage: Mutable<SubagentUsage> = { totalTokens };
  for (const key of USAGE_MEMBERS) {
    const member = count(value, key);
    if (member !== null) usage[key] = member;
  }
  return usage;
};
const statusOf = (payload: Payload): SubagentStatus | null => {
  const value = payload["status"];
  return typeof value === "string" && STATUSES.has(value) ? (value as SubagentStatus) : null;
};

/** A summary, progress, result or error, cut to 180 characters. */
export const cutSubagentText = (value: string): string =>
  value.length > SUBAGENT_TEXT_LIMIT ? `${value.slice(0, SUBAGENT_TEXT_LIMIT - 1)}\u2026` : value;

/** Classification happens once on the server; rows without the stamp are background work. */
export const isBackgroundTaskActivity = (payload: unknown): boolean => !isObject(payload) || payload["agentKind"] !== "agent";

const isHttpUrl = (value: string): boolean => /^https?:/i.test(value);

// Building agents -------------------------------------------------------------------------------------------------

const createAgent = (id: string, payload: Payload, at: string): Agent => {
  const kind: SubagentKind =
    payload["taskType"] === "local_workflow"
      ? "workflow"
      : "parentAgentId" in payload || id.includes(":wf:")
        ? "workflow_agent"
        : "subagent";
  return {
    id,
    kind,
    title: text(payload, "title") ?? text(payload, "detail") ?? id,
    role: text(payload, "role"),
    model: text(payload, "model"),
    effort: text(payload, "effort"),
    status: "pending",
    activationCount: 0,
    usage: null,
    progress: null,
    lastToolName: null,
    result: null,
    error: null,
    outputFile: null,
    parentAgentId: text(payload, "parentAgentId"),
    agentIndex: count(payload, "agentIndex"),
    phaseIndex: count(payload, "phaseIndex"),
    phaseTitle: text(payload, "phaseTitle"),
    workflowName: text(payload, "workflowName"),
    attempt: count(payload, "attempt"),
    phases: [],
    runHandles: null,
    recentActivity: [],
    transcript: [],
    firstSeenAt: at,
    startedAt: null,
    completedAt: null,
    updatedAt: at,
  };
};

/** A known value is never replaced by nothing. */
const fillMetadata = (agent: Agent, payload: Payload): void => {
  for (const key of ["title", "role", "model", "effort", "workflowName", "phaseTitle", "outputFile"] as const) {
    const value = text(payload, key);
    if (value !== null) agent[key] = value;
  }
  const parent = text(payload, "parentAgentId");
  if (parent !== null) {
    agent.parentAgentId = parent;
    if (agent.kind === "subagent") agent.kind = "workflow_agent";
  }
  if (payload["taskType"] === "local_workflow") agent.kind = "workflow";
  const agentIndex = count(payload, "agentIndex");
  if (agentIndex !== null) agent.agentIndex = agentIndex;
  const phaseIndex = count(payload, "phaseIndex");
  if (phaseIndex !== null) agent.phaseIndex = phaseIndex;
  const attempt = count(payload, "attempt");
  if (attempt !== null && (agent.attempt === null || attempt > agent.attempt)) {
    if (agent.attempt !== null) {
      agent.result = null;
      agent.error = null;
      agent.completedAt = null;
    }
    agent.attempt = attempt;
  }
  const phases = payload["phases"];
  if (Array.isArray(phases)) {
    const read = phases.flatMap((phase) => {
      if (!isObject(phase)) return [];
      const index = count(phase, "index");
      const title = text(phase, "title");
      return index === null || title === null ? [] : [{ index, title }];
    });
    if (read.length > 0) agent.phases = read.sort((a, b) => a.index - b.index);
  }
  const handles = payload["runHandles"];
  if (isObject(handles)) {
    const merged: Mutable<SubagentRunHandles> = { ...agent.runHandles };
    let changed = false;
    for (const key of ["runId", "scriptPath", "transcriptDir", "sessionUrl"] as const) {
      const value = text(handles, key);
      if (value === null || (key === "sessionUrl" && !isHttpUrl(value))) continue;
      merged[key] = value;
      changed = true;
    }
    if (changed) agent.runHandles = merged;
  }
};

const applyStatus = (agent: Agent, status: SubagentStatus, at: string): void => {
  const from = agent.status;
  if (TERMINAL.has(from) && TERMINAL.has(status)) return;
  if ((TERMINAL.has(from) || from === "idle") && (status === "running" || status === "pending")) {
    agent.activationCount += 1;
    agent.result = null;
    agent.error = null;
    agent.completedAt = null;
    if (status === "running") agent.startedAt = at;
  }
  if (status === "running" && agent.startedAt === null) agent.startedAt = at;
  if (TERMINAL.has(status) && agent.completedAt === null) agent.completedAt = at;
  agent.status = status;
};

/** Cumulative totals never shrink, and a final row with only a total keeps a known breakdown. */
const mergeUsage = (current: SubagentUsage | null, incoming: SubagentUsage | null): SubagentUsage | null => {
  if (incoming === null) return current;
  if (current === null) return incoming;
  const merged: Mutable<SubagentUsage> = { totalTokens: Math.max(current.totalTokens, incoming.totalTokens) };
  for (const key of USAGE_MEMBERS) {
    const a = current[key];
    const b = incoming[key];
    if (a !== undefined || b !== undefined) merged[key] = Math.max(a ?? 0, b ?? 0);
  }
  return merged;
};

const appendRecent = (agent: Agent, at: string, summary: string): void => {
  const cut = cutSubagentText(summary);
  if (agent.recentActivity.at(-1)?.summary === cut) return;
  agent.recentActivity.push({ at, summary: cut });
  if (agent.recentActivity.length > SUBAGENT_RECENT_ACTIVITY_LIMIT) agent.recentActivity.shift();
};

const upsertTranscript = (agent: Agent, entry: SubagentTranscriptEntry): void => {
  const list = agent.transcript;
  for (let index = list.length - 1; index >= 0; index--) {
    if (list[index]!.id !== entry.id) continue;
    const old = list[index]!;
    const same =
      old.kind === entry.kind &&
      old.text === entry.text &&
      old.at === entry.at &&
      old.streaming === entry.streaming &&
      old.blockIndex === entry.blockIndex;
    if (!same) list[index] = entry;
    return;
  }
  const last = list.at(-1);
  if (last && last.kind === entry.kind && last.text === entry.text) return;
  list.push(entry);
  if (list.length > SUBAGENT_TRANSCRIPT_LIMIT) list.shift();
};

const rank = (status: SubagentStatus): number => (ACTIVE.has(status) ? 0 : status === "idle" ? 1 : 2);

// The fold ----------------------------------------------------------------------------------------------------

export const foldSubagentActivities = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  options: { readonly sessionLive: boolean },
): Array<RuntimeSubagent> => {
  const roster = new Map<string, Agent>();
  const lifecycleAgent = (payload: Payload, at: string, kind: string): Agent | undefined => {
    const taskId = text(payload, "taskId");
    if (taskId === null) return undefined;
    const known = roster.get(taskId);
    if (known) {
      fillMetadata(known, payload);
      return known;
    }
    // Membership is decided by an agent's first row; later rows inherit it.
    if (isBackgroundTaskActivity(payload)) return undefined;
    const created = createAgent(taskId, payload, at);
    roster.set(taskId, created);
    fillMetadata(created, payload);
    if (kind !== "task.started") created.activationCount = Math.max(created.activationCount, 1);
    return created;
  };

  for (const activity of activities) {
    const payload = activity.payload;
    if (!isObject(payload)) continue;
    const at = activity.createdAt;
    switch (activity.kind) {
      case "task.started": {
        if (isBackgroundTaskActivity(payload)) continue;
        const agent = lifecycleAgent(payload, at, activity.kind);
        if (!agent) continue;
        if (agent.activationCount === 0 && !TERMINAL.has(agent.status)) {
          agent.activationCount = 1;
          agent.startedAt ??= at;
          agent.status = "running";
        } else if (agent.status === "idle") {
          applyStatus(agent, "running", at);
        }
        const detail = text(payload, "detail");
        if (detail !== null && agent.title === agent.id) agent.title = detail;
        agent.updatedAt = at;
        break;
      }
      case "task.progress": {
        const existed = roster.has(text(payload, "taskId") ?? "");
        const agent = lifecycleAgent(payload, at, activity.kind);
        if (!agent) continue;
        agent.activationCount = Math.max(agent.activationCount, 1);
        const status = statusOf(payload);
        if (status !== null) applyStatus(agent, status, at);
        else if (
          !TERMINAL.has(agent.status) &&
          agent.status !== "idle" &&
          !(payload["usageSnapshot"] === true && existed)
        ) {
          applyStatus(agent, "running", at);
        }
        const summary = text(payload, "summary");
        if (summary !== null) {
          agent.progress = cutSubagentText(summary);
          appendRecent(agent, at, summary);
        }
        const tool = text(payload, "lastToolName");
        if (tool !== null) {
          agent.lastToolName = tool;
          if (summary === null) appendRecent(agent, at, `${TOOL_MARK} ${tool}`);
        }
        const error = text(payload, "error");
        if (error !== null) agent.error = cutSubagentText(error);
        agent.usage = mergeUsage(agent.usage, usageOf(payload["typedUsage"]));
        agent.updatedAt = at;
        break;
      }
      case "task.updated": {
        const agent = lifecycleAgent(payload, at, activity.kind);
        if (!agent) continue;
        agent.activationCount = Math.max(agent.activationCount, 1);
        const wasTerminal = TERMINAL.has(agent.status);
        const status = statusOf(payload);
        if (status !== null) applyStatus(agent, status, at);
        const error = text(payload, "error");
        if (error !== null) agent.error = cutSubagentText(error);
        const endedAt = text(payload, "endedAt");
        if (!wasTerminal && TERMINAL.has(agent.status) && endedAt !== null) agent.completedAt = endedAt;
        agent.updatedAt = at;
        break;
      }
      case "task.completed": {
        const agent = lifecycleAgent(payload, at, activity.kind);
        if (!agent) continue;
        agent.activationCount = Math.max(agent.activationCount, 1);
        const summary = text(payload, "summary") ?? text(payload, "detail");
        const usage = usageOf(payload["typedUsage"]);
        if (TERMINAL.has(agent.status)) {
          // A second terminal row only enriches the first one.
          if (summary !== null) {
            if (agent.status === "failed") agent.error ??= cutSubagentText(summary);
            else agent.result ??= cutSubagentText(summary);
          }
          agent.usage = mergeUsage(agent.usage, usage);
          break;
        }
        const reported = payload["status"];
        const status: SubagentStatus = reported === "failed" ? "failed" : reported === "stopped" ? "interrupted" : "completed";
        applyStatus(agent, status, at);
        if (summary !== null) {
          if (status === "failed") agent.error ??= cutSubagentText(summary);
          else agent.result = cutSubagentText(summary);
        }
        agent.usage = mergeUsage(agent.usage, usage);
        agent.updatedAt = at;
        break;
      }
      case "tool.progress": {
        const agent = roster.get(text(payload, "taskId") ?? "");
        if (!agent) continue;
        const tool = text(payload, "toolName");
        if (tool !== null) {
          agent.lastToolName = tool;
          appendRecent(agent, at, `${TOOL_MARK} ${tool}`);
        }
        agent.updatedAt = at;
        break;
      }
      case "agent.message": {
        const agent = roster.get(text(payload, "agentId") ?? "");
        const body = text(payload, "text") ?? text(payload, "detail");
        if (!agent || body === null) continue;
        const entry: Mutable<SubagentTranscriptEntry> = {
          id: activity.id,
          at,
          kind: payload["itemType"] === "reasoning" ? "thinking" : "text",
          text: body,
        };
        if (typeof payload["streaming"] === "boolean") entry.streaming = payload["streaming"];
        const blockIndex = count(payload, "blockIndex");
        if (blockIndex !== null) entry.blockIndex = blockIndex;
        upsertTranscript(agent, entry);
        agent.updatedAt = at;
        break;
      }
      case "tool.completed": {
        const agent = roster.get(text(payload, "agentId") ?? "");
        const summary = activity.summary.trim();
        const label = summary !== "" ? summary : text(payload, "itemType");
        if (!agent || label === null) continue;
        const detail = text(payload, "detail");
        upsertTranscript(agent, { id: activity.id, at, kind: "tool", text: detail === null ? label : `${label} - ${detail}` });
        agent.updatedAt = at;
        break;
      }
    }
  }

  const agents = [...roster.values()];
  for (const workflow of agents) {
    if (workflow.kind !== "workflow" || !TERMINAL.has(workflow.status)) continue;
    for (const member of agents) {
      if (member.parentAgentId !== workflow.id || TERMINAL.has(member.status) || member.status === "idle") continue;
      member.status = workflow.status === "completed" ? "completed" : "interrupted";
      member.completedAt = member.completedAt ?? workflow.completedAt ?? workflow.updatedAt;
      member.updatedAt = workflow.updatedAt;
    }
  }
  if (!options.sessionLive) {
    for (const agent of agents) {
      if (!ACTIVE.has(agent.status)) continue;
      agent.status = "interrupted";
      agent.completedAt ??= agent.updatedAt;
    }
  }
  if (agents.length > SUBAGENT_ROSTER_LIMIT) {
    agents.sort(
      (a, b) => rank(a.status) - rank(b.status) || (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0),
    );
    agents.length = SUBAGENT_ROSTER_LIMIT;
  }
  return agents;
};

// Keeping objects stable across folds --------------------------------------------------------------------------

const SCALARS = [
  "id",
  "kind",
  "title",
  "role",
  "model",
  "effort",
  "status",
  "activationCount",
  "progress",
  "lastToolName",
  "result",
  "error",
  "outputFile",
  "parentAgentId",
  "agentIndex",
  "phaseIndex",
  "phaseTitle",
  "workflowName",
  "attempt",
  "firstSeenAt",
  "startedAt",
  "completedAt",
  "updatedAt",
] as const satisfies ReadonlyArray<keyof RuntimeSubagent>;

const shallowEqual = (a: object | null, b: object | null): boolean => {
  if (a === b) return true;
  if (a === null || b === null) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => (a as Record<string, unknown>)[key] === (b as Record<string, unknown>)[key]);
};

/** Every scalar, usage and run handles, the phases in full, and the bounded lists by length and last entry. */
export const runtimeSubagentsEqual = (a: RuntimeSubagent, b: RuntimeSubagent): boolean => {
  if (a === b) return true;
  if (!SCALARS.every((key) => a[key] === b[key])) return false;
  if (!shallowEqual(a.usage, b.usage) || !shallowEqual(a.runHandles, b.runHandles)) return false;
  if (a.phases.length !== b.phases.length) return false;
  if (!a.phases.every((phase, index) => phase.index === b.phases[index]!.index && phase.title === b.phases[index]!.title)) {
    return false;
  }
  if (a.recentActivity.length !== b.recentActivity.length || a.transcript.length !== b.transcript.length) return false;
  const lastA = a.recentActivity.at(-1);
  const lastB = b.recentActivity.at(-1);
  if (lastA?.at !== lastB?.at || lastA?.summary !== lastB?.summary) return false;
  const entryA = a.transcript.at(-1);
  const entryB = b.transcript.at(-1);
  return entryA?.id === entryB?.id && entryA?.text === entryB?.text && entryA?.streaming === entryB?.streaming;
};

/** Reuses the previous agent objects a fresh fold did not change, and the previous list when nothing moved. */
export const stabilizeRuntimeSubagents = (
  next: ReadonlyArray<RuntimeSubagent>,
  previous: ReadonlyArray<RuntimeSubagent>,
): ReadonlyArray<RuntimeSubagent> => {
  const byId = new Map(previous.map((agent) => [agent.id, agent]));
  let allReused = next.length === previous.length;
  const stable = next.map((agent, index) => {
    const old = byId.get(agent.id);
    if (old && runtimeSubagentsEqual(agent, old)) {
      if (previous[index] !== old) allReused = false;
      return old;
    }
    allReused = false;
    return agent;
  });
  return allReused ? previous : stable;
};

// Activity classification ---------------------------------------------------------------------------------------

const SUBAGENT_ACTIVITY_KINDS: ReadonlySet<string> = new Set([
  "task.started",
  "task.progress",
  "task.updated",
  "task.completed",
  "tool.progress",
  "agent.message",
]);

/** Rows the Agents surface owns; the timeline renders none of them. */
export const isSubagentActivityKind = (kind: string): boolean => SUBAGENT_ACTIVITY_KINDS.has(kind);

export const isAgentAttributedToolActivity = (activity: Pick<OrchestrationThreadActivity, "payload">): boolean =>
  isObject(activity.payload) && text(activity.payload, "agentId") !== null;

export const isTimelineBypassActivity = (activity: Pick<OrchestrationThreadActivity, "payload">): boolean =>
  isObject(activity.payload) && activity.payload["timelineBypass"] === true;

/** Every activity of one agent, in thread order. */
export const agentActivitiesForTask = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  taskId: string,
): Array<OrchestrationThreadActivity> => {
  const id = taskId.trim();
  if (id === "") return [];
  return activities.filter((activity) => {
    const payload = activity.payload;
    if (!isObject(payload)) return false;
    const agentId = payload["agentId"];
    if (activity.kind.startsWith("task.")) return payload["taskId"] === id;
    if (activity.kind === "agent.message") return agentId === id;
    if (activity.kind.startsWith("tool.")) return agentId === id || (agentId === undefined && payload["taskId"] === id);
    return false;
  });
};

// Display texts ------------------------------------------------------------------------------------------------

export const formatSubagentModelLabel = (model: string | null | undefined, effort?: string | null): string | null => {
  if (!model) return null;
  const label = model
    .replace(/^claude-/, "")
    .replace(/-\d{8}$/, "")
    .replace(/-latest$/, "");
  return effort ? `${label} \u00B7 ${effort}` : label;
};

export const formatSubagentTokenCount = (tokens: number): string => {
  if (tokens < 1_000) return String(tokens);
  if (tokens < 1_000_000) {
    const thousands = tokens / 1_000;
    return thousands >= 100 ? `${Math.round(thousands)}k` : `${thousands.toFixed(1)}k`;
  }
  return `${(tokens / 1_000_000).toFixed(1)}M`;
};

/** The text of the last streaming narration entry, or null. */
export const latestStreamingNarration = (agent: Pick<RuntimeSubagent, "transcript">): string | null => {
  for (let index = agent.transcript.length - 1; index >= 0; index--) {
    const entry = agent.transcript[index]!;
    if (entry.kind !== "tool" && entry.streaming === true) return entry.text === "" ? null : entry.text;
  }
  return null;
};

/** The text line of a roster row: live narration and progress while active, the outcome once settled. */
export const subagentNarrationText = (agent: RuntimeSubagent): string | null => {
  const tool = agent.lastToolName === null ? null : `${TOOL_MARK} ${agent.lastToolName}`;
  if (isActiveSubagentStatus(agent.status)) {
    return latestStreamingNarration(agent) ?? agent.progress ?? tool ?? agent.result ?? agent.error;
  }
  return agent.error ?? agent.result ?? agent.progress ?? tool;
};
