// The pure half of the timeline's rows: what a work row shows (icon, colour, heading, preview, status, expanded
// text), how a group and a spawn of agents are summarised, and the live labels of the working row and the
// assistant's metadata line.
import type { AgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import { formatSubagentTokenCount, subagentNarrationText, type RuntimeSubagent } from "@kavri/client-runtime/state/agentRoster";
import { formatWorkspaceRelativePath, normalizePathSeparators } from "../../lib/filePathDisplay.ts";
import type { ActivePlanState, TurnStats } from "./activity/activityState.ts";
import type { TimelineEntry } from "./activity/timelineEntries.ts";
import {
  normalizeCompactToolLabel,
  workEntryIndicatesToolFailure,
  workEntryIndicatesToolNeutralStatus,
  workLogEntryIsToolLike,
  type WorkLogEntry,
  type WorkLogTone,
} from "./activity/workLog.ts";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";

// Row kinds --------------------------------------------------------------------------------------------------------

export const rowOfKind = <K extends MessagesTimelineRow["kind"]>(
  row: MessagesTimelineRow,
  kind: K,
): Extract<MessagesTimelineRow, { kind: K }> | null => (row.kind === kind ? (row as Extract<MessagesTimelineRow, { kind: K }>) : null);

export const messageRowOfRole = (
  row: MessagesTimelineRow,
  role: string,
): Extract<MessagesTimelineRow, { kind: "message" }> | null => (row.kind === "message" && row.message.role === role ? row : null);

/** The list's item type: rows of one type measure alike. */
export const timelineRowItemType = (row: MessagesTimelineRow): string =>
  row.kind === "message" ? `message:${row.message.role}` : row.kind;

/** Work rows, toggles, plan chips and bare assistant replies sit close to what follows. */
export const timelineRowHasSmallSpacing = (row: MessagesTimelineRow): boolean =>
  row.kind === "work" ||
  row.kind === "work-toggle" ||
  row.kind === "turn-plan" ||
  (row.kind === "message" && row.message.role === "assistant" && !row.showAssistantMeta);

export interface ThreadRouteRef {
  readonly environmentId: string;
  readonly threadId: string;
}

// Kept beside the thread route's own address: the shell's routes link to an agent's timeline without this module.
export { agentTimelineHref } from "../../lib/threadRoutePath.ts";

/** "env:thread" (optionally followed by more) back into a reference; null when it does not hold both parts. */
export const parseRouteThreadKey = (key: string | null | undefined): ThreadRouteRef | null => {
  if (!key) return null;
  const [environmentId, threadId] = key.split(":");
  return environmentId && threadId ? { environmentId, threadId } : null;
};

// Live labels ------------------------------------------------------------------------------------------------------

/** "14s", "2m 14s", "2m", "1h 5m", "1h"; "0s" when the start cannot be read. */
export const formatWorkingTimerNow = (startedAt: string, nowMs: number = Date.now()): string => {
  const start = Date.parse(startedAt);
  if (Number.isNaN(start)) return "0s";
  const total = Math.max(0, Math.floor((nowMs - start) / 1000));
  if (total < 60) return `${total}s`;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (hours > 0) return minutes > 0 ? `${hours}h ${minutes}m` : `${hours}h`;
  return seconds > 0 ? `${minutes}m ${seconds}s` : `${minutes}m`;
};

export const formatTokenCount = (value: number): string => {
  const n = Math.max(0, Math.round(value));
  if (n < 1000) return `${n} tokens`;
  if (n < 10_000) return `${(n / 1000).toFixed(1)}k tokens`;
  return `${Math.round(n / 1000)}k tokens`;
};

/** "14s", "2m 14s", "1h 02m" from rounded whole seconds. */
export const formatTurnDuration = (ms: number): string => {
  const total = Math.max(0, Math.round(ms / 1000));
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, "0")}s`;
  return `${Math.floor(total / 3600)}h ${String(Math.floor((total % 3600) / 60)).padStart(2, "0")}m`;
};

export const turnStatsSummaryParts = (stats: Pick<TurnStats, "durationMs" | "toolCalls" | "outputTokens">): Array<string> => {
  const parts: Array<string> = [];
  if (stats.durationMs !== null && Number.isFinite(stats.durationMs)) parts.push(formatTurnDuration(stats.durationMs));
  if (stats.toolCalls > 0) parts.push(`${stats.toolCalls} tool ${stats.toolCalls === 1 ? "call" : "calls"}`);
  if (stats.outputTokens > 0) parts.push(formatTokenCount(stats.outputTokens));
  return parts;
};

/** The ease of the live token count's upward roll. */
export const tokenCountEasing = (t: number): number => 1 - (1 - t) ** 2;

export const summarizeTurnPlan = (plan: ActivePlanState): { readonly label: string; readonly allCompleted: boolean; readonly completed: number } => {
  const steps = plan.steps;
  const completed = steps.filter((step) => step.status === "completed").length;
  const label =
    steps.find((step) => step.status === "inProgress")?.step ??
    steps.find((step) => step.status === "pending")?.step ??
    steps[steps.length - 1]?.step ??
    "Plan";
  return { label, allCompleted: steps.length > 0 && completed === steps.length, completed };
};

// Work rows ----------------------------------------------------------------------------------------------------------

export type WorkEntryIconName =
  | "bot"
  | "check"
  | "circle-alert"
  | "eye"
  | "globe"
  | "hammer"
  | "message-circle"
  | "square-pen"
  | "terminal"
  | "wrench"
  | "x"
  | "zap";

export const workToneIcon = (tone: WorkLogTone): WorkEntryIconName =>
  tone === "error" ? "circle-alert" : tone === "thinking" ? "bot" : tone === "info" ? "check" : "zap";

const hasChangedFiles = (entry: WorkLogEntry) => (entry.changedFiles?.length ?? 0) > 0;
const hasCommand = (entry: WorkLogEntry) => entry.command !== undefined && entry.command.trim().length > 0;

export const workEntryIconName = (entry: WorkLogEntry): WorkEntryIconName => {
  const source = entry.sourceActivityKind;
  if (source === "runtime.warning") return "x";
  if (source === "turn.aborted") return "circle-alert";
  if (source === "user-input.requested" || source === "user-input.resolved") return "message-circle";
  if (source === "lifecycle.notice") return "zap";
  // A request the user declined, or one cancelled with its turn: a cross, never the check of an info row.
  if (source === "approval.resolved" && (entry.approvalDecision === "decline" || entry.approvalDecision === "cancel")) return "x";
  if (entry.requestKind === "command") return "terminal";
  if (entry.requestKind === "file-read") return "eye";
  if (entry.requestKind === "file-change") return "square-pen";
  if (entry.itemType === "command_execution" || hasCommand(entry)) return "terminal";
  if (entry.itemType === "file_change" || hasChangedFiles(entry)) return "square-pen";
  switch (entry.itemType) {
    case "web_search":
      return "globe";
    case "image_view":
      return "eye";
    case "mcp_tool_call":
      return "wrench";
    case "dynamic_tool_call":
      return "hammer";
    case "collab_agent_tool_call":
      return "bot";
  }
  if (entry.taskId) return "bot";
  return workToneIcon(entry.tone);
};

const TONE_CLASS: Readonly<Record<WorkLogTone, string>> = {
  thinking: "work-tone-thinking",
  tool: "text-muted-foreground",
  info: "text-muted-foreground/70",
  error: "text-destructive",
};

export const workEntryToneClass = (entry: WorkLogEntry): string => {
  if (entry.sourceActivityKind === "turn.aborted") return "text-warning";
  if (entry.sourceActivityKind === "runtime.warning" || workEntryIndicatesToolFailure(entry)) return "text-destructive";
  if (entry.tone === "thinking") return "work-tone-thinking";
  if (entry.itemType === "mcp_tool_call") return "work-tone-mcp";
  if (entry.requestKind === "command" || entry.itemType === "command_execution" || hasCommand(entry)) return "work-tone-command";
  if (entry.requestKind === "file-read" || entry.itemType === "image_view") return "work-tone-read";
  if (entry.requestKind === "file-change" || entry.itemType === "file_change") return "work-tone-change";
  if (entry.itemType === "web_search") return "work-tone-search";
  if (entry.itemType === "collab_agent_tool_call" || entry.agentRole) return "work-tone-agent";
  return TONE_CLASS[entry.tone];
};

/**
 * The heading's colour: the warning tone for warnings and turns cut off (a server restart), the destructive one for
 * runtime errors and non-tool failures.
 */
export const workEntryHeadingTone = (entry: WorkLogEntry): "warning" | "destructive" | null => {
  if (entry.sourceActivityKind === "runtime.warning" || entry.sourceActivityKind === "turn.aborted") return "warning";
  if (workEntryIndicatesToolFailure(entry) && (entry.sourceActivityKind === "runtime.error" || !workLogEntryIsToolLike(entry)))
    return "destructive";
  return null;
};

// A file inside the workspace as the path from its top ("src/greet.py"); any other as the workspace-relative form.
const pathInWorkspace = (path: string, root: string | null | undefined): string => {
  const file = normalizePathSeparators(path);
  const top = root ? normalizePathSeparators(root).replace(/\/+$/, "") : "";
  if (top !== "" && file.startsWith(`${top}/`)) return file.slice(top.length + 1);
  // a path the agent gave relative to its folder is already one
  if (!file.startsWith("/") && !/^[A-Za-z]:\//.test(file)) return file.replace(/^(?:\.\/)+/, "");
  return formatWorkspaceRelativePath(path, root);
};

const capitalise = (text: string) => (text.length === 0 ? text : text[0]!.toUpperCase() + text.slice(1));
const comparable = (text: string) => normalizeCompactToolLabel(text.trim().replace(/\s+/g, " ")).toLowerCase();

export const workEntryHeadingAndPreview = (
  entry: WorkLogEntry,
  workspaceRoot?: string | null,
): { readonly heading: string; readonly preview: string | null; readonly accessibleText: string } => {
  // A tool the agent aimed at a file reads as its own name and the file ("Read src/greet.py"), not as its
  // category; the summary of its input ("Read: {…}") then says nothing more. An approval of such a call keeps its
  // own heading and names the tool and the file after it.
  const named =
    entry.toolName !== undefined && entry.toolTarget !== undefined ? `${capitalise(entry.toolName)} ${pathInWorkspace(entry.toolTarget, workspaceRoot)}` : null;
  const isToolRow = entry.sourceActivityKind === undefined || entry.sourceActivityKind.startsWith("tool.");
  const heading =
    named !== null && isToolRow && entry.toolTitle === undefined ? named : capitalise(normalizeCompactToolLabel(entry.toolTitle ?? entry.label));
  const inputSummary = (text: string) => named !== null && text.startsWith(`${entry.toolName}: `);
  let preview: string | null = null;
  if (hasCommand(entry)) preview = entry.command!.trim();
  else if (entry.detail !== undefined && entry.detail.trim().length > 0 && !inputSummary(entry.detail.trim())) preview = entry.detail.trim();
  else if (named !== null && !isToolRow) preview = named;
  else if (hasChangedFiles(entry)) {
    const files = entry.changedFiles!;
    preview = formatWorkspaceRelativePath(files[0]!, workspaceRoot) + (files.length > 1 ? ` +${files.length - 1} more` : "");
  }
  if (preview !== null && comparable(preview) === comparable(heading)) preview = null;
  return { heading, preview, accessibleText: preview === null ? heading : `${heading} - ${preview}` };
};

/**
 * What the working row says of the tool the running turn is on: the work log's heading for it ("Edit src/app.ts"),
 * or a command's own text; null while the turn runs no tool. The live phase's detail is the agent's summary of the
 * tool's input, for most tools its raw JSON.
 */
export const workingToolText = (
  entries: ReadonlyArray<TimelineEntry>,
  turnId: string | null,
  workspaceRoot?: string | null,
): string | null => {
  if (turnId === null) return null;
  for (let index = entries.length - 1; index >= 0; index -= 1) {
    const timelineEntry = entries[index]!;
    const entryTurn =
      timelineEntry.kind === "work" ? timelineEntry.entry.turnId : timelineEntry.kind === "message" ? timelineEntry.message.turnId : null;
    if (entryTurn !== null && entryTurn !== undefined && entryTurn !== turnId) return null;  // past the turn's own entries
    if (timelineEntry.kind !== "work") continue;
    const entry = timelineEntry.entry;
    if (entry.toolLifecycleStatus !== "inProgress" || !entry.sourceActivityKind?.startsWith("tool.")) continue;
    return hasCommand(entry) ? entry.command!.trim() : workEntryHeadingAndPreview(entry, workspaceRoot).heading;
  }
  return null;
};

const MCP_DATA = (entry: WorkLogEntry): boolean => entry.itemType === "mcp_tool_call" && entry.toolData !== undefined && entry.toolData !== null;

/** The text an expanded row shows; null when there is nothing to expand into. */
export const buildToolCallExpandedBody = (entry: WorkLogEntry, workspaceRoot?: string | null): string | null => {
  const blocks: Array<string> = [];
  if (MCP_DATA(entry)) blocks.push(`MCP call\n${JSON.stringify(entry.toolData, null, 2)}`);
  const command = entry.rawCommand?.trim() || entry.command?.trim();
  if (command) blocks.push(command);
  const detail = entry.detail?.trim();
  if (detail) blocks.push(detail);
  if (hasChangedFiles(entry)) blocks.push(entry.changedFiles!.map((file) => formatWorkspaceRelativePath(file, workspaceRoot)).join("\n"));
  return blocks.length > 0 ? blocks.join("\n\n") : null;
};

export type ToolOutputSurface = "Failed" | "MCP call" | "Command" | "File read" | "File change" | "Output";

export const toolOutputSurface = (entry: WorkLogEntry): ToolOutputSurface => {
  if (workEntryIndicatesToolFailure(entry)) return "Failed";
  if (entry.itemType === "mcp_tool_call") return "MCP call";
  if (entry.requestKind === "command" || (entry.requestKind === undefined && entry.itemType === "command_execution")) return "Command";
  if (entry.requestKind === "file-read") return "File read";
  if (entry.requestKind === "file-change" || entry.itemType === "file_change") return "File change";
  return "Output";
};

export const summarizeWorkGroup = (
  entries: ReadonlyArray<WorkLogEntry>,
): { readonly entries: ReadonlyArray<WorkLogEntry>; readonly label: string; readonly mixed: boolean } => {
  const visible = entries.filter((entry) => !workEntryIndicatesToolNeutralStatus(entry));
  const allThinking = visible.length > 0 && visible.every((entry) => entry.tone === "thinking");
  const allTools = visible.length > 0 && visible.every(workLogEntryIsToolLike);
  const label = allThinking ? "Thinking" : allTools ? `${visible.length} tool ${visible.length === 1 ? "call" : "calls"}` : "Work Log";
  return { entries: visible, label, mixed: !allThinking && !allTools };
};

export const workGroupToggleNoun = (count: number, onlyToolEntries: boolean): string =>
  onlyToolEntries ? (count === 1 ? "tool call" : "tool calls") : count === 1 ? "log entry" : "log entries";

export const workGroupToggleLabel = (row: { readonly hiddenCount: number; readonly expanded: boolean; readonly onlyToolEntries: boolean }): string =>
  row.expanded
    ? `Show fewer ${row.onlyToolEntries ? "tool calls" : "log entries"}`
    : `+${row.hiddenCount} previous ${workGroupToggleNoun(row.hiddenCount, row.onlyToolEntries)}`;

// Spawn rows ---------------------------------------------------------------------------------------------------------

export const SPAWN_LIST_LIMIT = 12;

const LIVE_STATUSES = new Set(["running", "pending", "waiting"]);
const SETTLED_STATUSES = new Set(["completed", "failed", "cancelled", "interrupted"]);

export interface AgentSpawnSummary {
  readonly agents: ReadonlyArray<RuntimeSubagent>;
  readonly count: number;
  readonly live: boolean;
  readonly lead: string;
  readonly status: string;
  readonly dotClass: string;
  readonly totalTokens: number;
  readonly tokenLabel: string | null;
  readonly workflowName: string | null;
  /** The agents the row lists (a workflow's as its card: the most urgent first), each with its text line. */
  readonly listed: ReadonlyArray<RuntimeSubagent>;
  readonly narration: ReadonlyMap<string, string>;
  readonly moreLabel: string | null;
}

export const agentStatusDotClass = (status: string): string =>
  LIVE_STATUSES.has(status)
    ? "bg-info"
    : status === "idle"
      ? "bg-muted-foreground"
      : status === "completed"
        ? "bg-success"
        : status === "failed"
          ? "bg-destructive"
          : "bg-muted-foreground/40";

export const agentRoleLabel = (role: string | null, title: string): string | null => {
  const trimmed = role?.trim() ?? "";
  if (trimmed === "" || trimmed.toLowerCase() === title.trim().toLowerCase()) return null;
  return trimmed;
};

export const summarizeAgentSpawn = (
  spawn: { readonly workflowId: string | null; readonly agentTaskIds: ReadonlyArray<string> },
  model: AgentPanelModel,
): AgentSpawnSummary => {
  const workflow = spawn.workflowId === null ? undefined : model.workflows.find((group) => group.workflow.id === spawn.workflowId);
  let agents: ReadonlyArray<RuntimeSubagent>;
  let count: number;
  let live: boolean;
  let runningPhase: { title: string; activeCount: number } | null = null;
  if (spawn.workflowId !== null) {
    agents = workflow ? [...workflow.phases.flatMap((phase) => phase.members), ...workflow.unphased] : [];
    count = Math.max(agents.length, Math.max(0, spawn.agentTaskIds.length - 1));
    live = !(workflow && SETTLED_STATUSES.has(workflow.workflow.status));
    const phase = workflow?.phases.find((candidate) => candidate.state === "running");
    if (phase) runningPhase = { title: phase.title, activeCount: phase.activeCount };
  } else {
    const ids = new Set(spawn.agentTaskIds);
    agents = model.directAgents.filter((agent) => ids.has(agent.id));
    count = Math.max(agents.length, spawn.agentTaskIds.length);
    live = agents.some((agent) => LIVE_STATUSES.has(agent.status));
  }
  const noun = count === 1 ? "subagent" : "subagents";
  const failed = agents.filter((agent) => agent.status === "failed").length;
  const working = agents.filter((agent) => LIVE_STATUSES.has(agent.status)).length;
  const status = live
    ? runningPhase
      ? `${runningPhase.title} · ${runningPhase.activeCount} working`
      : working > 0
        ? `${working} working`
        : "working"
    : failed > 0
      ? `${failed} failed`
      : "completed";
  let totalTokens = agents.reduce((sum, agent) => sum + (agent.usage?.totalTokens ?? 0), 0);
  if (workflow && agents.length === 0) totalTokens = workflow.workflow.usage?.totalTokens ?? 0;
  const listed = agents.slice(0, SPAWN_LIST_LIMIT);
  const more = agents.length - listed.length;
  const narration = new Map<string, string>();
  for (const agent of listed) {
    const line = subagentNarrationText(agent);
    if (line !== null && line.trim() !== "" && line !== agent.title) narration.set(agent.id, line);
  }
  return {
    agents,
    count,
    live,
    lead: `${live ? "Kicked off" : "Ran"} ${count} ${noun}`,
    status,
    dotClass: live ? "bg-info" : failed > 0 ? "bg-destructive" : "bg-success",
    totalTokens,
    tokenLabel: totalTokens > 0 ? `Σ ${formatSubagentTokenCount(totalTokens)}` : null,
    workflowName: workflow ? (workflow.workflow.workflowName ?? workflow.workflow.title) : null,
    listed,
    narration,
    moreLabel: more > 0 ? `+${more} more in the sidebar` : null,
  };
};
