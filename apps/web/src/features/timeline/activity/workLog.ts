// Turns a thread's raw activities into the quiet work log: one row per tool call, one row per batch of spawned
// agents, nothing for live status rows or for what an agent did internally. Runs on every activity event, so every
// step is cached per object and unchanged rows keep their identity.
import type {
  OrchestrationThreadActivity,
  OrchestrationThreadActivityTone,
  ProviderApprovalDecision,
  TurnId,
} from "@kavri/contracts";
import {
  isAgentAttributedToolActivity,
  isBackgroundTaskActivity,
  isSubagentActivityKind,
  isTimelineBypassActivity,
} from "@kavri/client-runtime/state/agentRoster";
import {
  at,
  isRecord,
  nonEmptyText,
  payloadOf,
  requestKindFromPayload,
  sortActivitiesByOrder,
  trimmedText,
  type Payload,
  type RequestKind,
} from "./activityOrder.ts";
import { mcpToolLabel } from "../../../lib/toolNames.ts";

export const TOOL_LIFECYCLE_ITEM_TYPES = [
  "command_execution",
  "file_change",
  "mcp_tool_call",
  "dynamic_tool_call",
  "collab_agent_tool_call",
  "web_search",
  "image_view",
] as const;
export type ToolLifecycleItemType = (typeof TOOL_LIFECYCLE_ITEM_TYPES)[number];
const ITEM_TYPES: ReadonlySet<string> = new Set(TOOL_LIFECYCLE_ITEM_TYPES);

export type ToolLifecycleStatus = "inProgress" | "completed" | "failed" | "declined" | "stopped";
const STATUSES: ReadonlySet<string> = new Set(["inProgress", "completed", "failed", "declined", "stopped"]);

export type WorkLogTone = "thinking" | "tool" | "info" | "error";

export interface AgentSpawn {
  readonly workflowId: string | null;
  readonly agentTaskIds: ReadonlyArray<string>;
}

export interface WorkLogEntry {
  readonly id: string;
  readonly createdAt: string;
  readonly turnId?: TurnId | null;
  readonly label: string;
  readonly detail?: string;
  readonly command?: string;
  readonly rawCommand?: string;
  readonly changedFiles?: ReadonlyArray<string>;
  readonly tone: WorkLogTone;
  readonly estimatedTokens?: number;
  readonly toolTitle?: string;
  readonly toolData?: unknown;
  readonly toolInput?: Payload;
  readonly itemType?: ToolLifecycleItemType;
  readonly requestKind?: RequestKind;
  readonly toolLifecycleStatus?: ToolLifecycleStatus;
  readonly sourceActivityKind?: string;
  readonly taskId?: string;
  readonly agentRole?: string;
  readonly agentSpawn?: AgentSpawn;
  readonly alwaysVisible?: boolean;
  /** What the user (or the server, on a cancelled turn) decided on an approval request. */
  readonly approvalDecision?: ProviderApprovalDecision;
  /** The agent's own name of the tool (Claude's "Read", "Edit"), when the payload names it. */
  readonly toolName?: string;
  /** The file the tool works on, as its input names it. */
  readonly toolTarget?: string;
}

interface DerivedEntry extends Omit<WorkLogEntry, "sourceActivityKind"> {
  readonly activityKind: string;
  /** An approval's tool call, whose input names the file it asks about. */
  readonly approvalToolUseId?: string;
  readonly collapseKey?: string;
  readonly toolCallId?: string;
  readonly isWorkflowCoordinator: boolean;
  readonly isBackgroundTask: boolean;
}

type Mutable<T> = { -readonly [K in keyof T]: T[K] };

// Text helpers ---------------------------------------------------------------------------------------------------

const EXIT_MARKER = /\s*<\s*exited with exit code\s+\d+\s*>\s*$/i;

/** The text without a trailing exit-code marker, trimmed; undefined when nothing is left. */
export const stripExitCodeMarker = (text: string): string | undefined => {
  const stripped = text.replace(EXIT_MARKER, "").trim();
  return stripped.length > 0 ? stripped : undefined;
};

export const normalizeCompactToolLabel = (text: string): string => text.replace(/\s+completed?\s*$/i, "").trim();

const normalise = (text: string | undefined): string =>
  text === undefined ? "" : normalizeCompactToolLabel(text.trim().replace(/\s+/g, " ")).toLowerCase();

const OUTPUT_LIMIT = 4000;

// Cut in characters, never inside a surrogate pair.
const truncateOutput = (text: string): string => {
  if (text.length <= OUTPUT_LIMIT) return text;
  const chars = Array.from(text);
  return chars.length <= OUTPUT_LIMIT ? text : `${chars.slice(0, OUTPUT_LIMIT).join("")}…`;
};

// Commands -------------------------------------------------------------------------------------------------------

const NEEDS_QUOTES = /[\s"'`]/;

const formatCommandValue = (value: unknown): string | undefined => {
  if (typeof value === "string") return trimmedText(value);
  if (!Array.isArray(value)) return undefined;
  const parts: Array<string> = [];
  for (const element of value) {
    const part = trimmedText(element);
    if (part === undefined) continue;
    parts.push(NEEDS_QUOTES.test(part) ? `"${part.replace(/"/g, '\\"')}"` : part);
  }
  return parts.length > 0 ? parts.join(" ") : undefined;
};

const WRAPPER_FLAGS: Readonly<Record<string, RegExp>> = (() => {
  const flag = (alternatives: string) => new RegExp(`(?:^|\\s)(?:${alternatives})\\s`, "i");
  const powershell = flag("-command");
  const cmd = flag("/c");
  const posix = flag("-c|-lc");
  return {
    pwsh: powershell,
    "pwsh.exe": powershell,
    powershell,
    "powershell.exe": powershell,
    cmd,
    "cmd.exe": cmd,
    bash: posix,
    sh: posix,
    zsh: posix,
  };
})();

const stripOuterQuotes = (text: string): string => {
  if (text.length >= 2) {
    const first = text[0];
    if ((first === '"' || first === "'") && text[text.length - 1] === first) {
      const inner = text.slice(1, -1);
      if (inner.trim().length > 0) return inner;
    }
  }
  return text;
};

/** The command inside a known shell wrapper (`bash -lc "…"`, `cmd /c …`, `pwsh -Command …`), else the text. */
export const unwrapShellCommand = (formatted: string): string => {
  let executable: string;
  let rest: string;
  const quote = formatted[0];
  const closing = quote === '"' || quote === "'" ? formatted.indexOf(quote, 1) : -1;
  if (closing > 0) {
    executable = formatted.slice(0, closing + 1);
    rest = formatted.slice(closing + 1);
  } else {
    const space = formatted.search(/\s/);
    if (space < 0) return formatted;
    executable = formatted.slice(0, space);
    rest = formatted.slice(space);
  }
  if (rest.trim().length === 0) return formatted;
  const base = stripOuterQuotes(executable).replace(/\\/g, "/").split("/").pop()!.toLowerCase();
  const flag = Object.hasOwn(WRAPPER_FLAGS, base) ? WRAPPER_FLAGS[base]! : undefined;
  if (!flag) return formatted;
  const match = flag.exec(rest);
  if (!match) return formatted;
  const inner = rest.slice(match.index + match[0].length).trim();
  if (inner.length === 0) return formatted;
  return stripOuterQuotes(inner);
};

const deriveCommand = (payload: Payload): { command?: string; rawCommand?: string } => {
  const data = payload["data"];
  const candidates: Array<unknown> = [
    at(data, "item", "command"),
    at(data, "item", "input", "command"),
    at(data, "item", "result", "command"),
    at(data, "command"),
    at(data, "input", "command"),
    at(data, "input", "cmd"),
  ];
  if (payload["itemType"] === "command_execution") {
    const detail = nonEmptyText(payload["detail"]);
    if (detail !== undefined) candidates.push(stripExitCodeMarker(detail));
  }
  for (const candidate of candidates) {
    const formatted = formatCommandValue(candidate);
    if (formatted === undefined) continue;
    const command = unwrapShellCommand(formatted);
    return command === formatted ? { command } : { command, rawCommand: formatted };
  }
  return {};
};

// Tool output and summaries --------------------------------------------------------------------------------------

const outputCandidate = (value: unknown): string | undefined => {
  const text = trimmedText(value);
  return text === undefined ? undefined : stripExitCodeMarker(text);
};

const deriveToolOutput = (data: unknown): string | undefined => {
  const rawOutput = at(data, "rawOutput");
  const stdout = trimmedText(at(rawOutput, "stdout"));
  const stderr = trimmedText(at(rawOutput, "stderr"));
  const streams = [stdout, stderr].filter((part) => part !== undefined).join("\n");
  const content = at(data, "content");
  let contentText = "";
  if (Array.isArray(content)) {
    const texts: Array<string> = [];
    for (const block of content) {
      if (at(block, "type") !== "content" || at(block, "content", "type") !== "text") continue;
      const text = trimmedText(at(block, "content", "text"));
      if (text !== undefined) texts.push(text);
    }
    contentText = texts.join("\n");
  }
  const candidates: Array<unknown> = [
    at(data, "item", "aggregatedOutput"),
    at(data, "item", "result", "content"),
    typeof rawOutput === "string" ? rawOutput : undefined,
    at(rawOutput, "content"),
    streams,
    at(rawOutput, "output"),
    contentText,
  ];
  for (const candidate of candidates) {
    const output = outputCandidate(candidate);
    if (output !== undefined) return output;
  }
  return undefined;
};

const SUMMARY_LINE_LIMIT = 84;
const numberFormatter = new Intl.NumberFormat();

const summariseText = (text: string): string | undefined => {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.replace(/\s+/g, " ").trim())
    .filter((line) => line.length > 0);
  const first = lines.find((line) => line !== "```");
  if (first !== undefined) {
    const chars = Array.from(first);
    return chars.length <= SUMMARY_LINE_LIMIT ? first : `${chars.slice(0, SUMMARY_LINE_LIMIT - 1).join("").trimEnd()}…`;
  }
  return lines.length > 1 ? `${lines.length} lines` : undefined;
};

const rawOutputSummary = (data: unknown): string | undefined => {
  const rawOutput = at(data, "rawOutput");
  if (!isRecord(rawOutput)) return undefined;
  const totalFiles = rawOutput["totalFiles"];
  if (typeof totalFiles === "number" && Number.isFinite(totalFiles)) {
    return `${numberFormatter.format(totalFiles)} ${totalFiles === 1 ? "file" : "files"}${rawOutput["truncated"] === true ? "+" : ""}`;
  }
  const text = nonEmptyText(rawOutput["content"]) ?? nonEmptyText(rawOutput["stdout"]);
  return text === undefined ? undefined : summariseText(text);
};

const toolDetail = (
  payload: Payload,
  heading: string,
  itemType: string | undefined,
  command: string | undefined,
  rawCommand: string | undefined,
): string | undefined => {
  const data = payload["data"];
  const rawDetail = trimmedText(payload["detail"]);
  const detail = rawDetail === undefined ? undefined : stripExitCodeMarker(rawDetail);
  const title = (trimmedText(payload["title"]) ?? heading).toLowerCase();
  const dataKind = at(data, "kind");
  const isCommandTool =
    itemType === "command_execution" ||
    (typeof dataKind === "string" && dataKind.toLowerCase() === "execute") ||
    title === "terminal" ||
    title === "ran command";
  const headingKey = normalise(heading);
  if (detail !== undefined) {
    const detailKey = normalise(detail);
    if (detailKey !== headingKey && (!isCommandTool || (detailKey !== normalise(command) && detailKey !== normalise(rawCommand)))) {
      return detail;
    }
  }
  if (isCommandTool) {
    if (command === undefined) return undefined;
    const output = deriveToolOutput(data);
    if (output === undefined) return undefined;
    const outputKey = normalise(output);
    return outputKey !== headingKey && outputKey !== normalise(command) ? output : undefined;
  }
  const summary = rawOutputSummary(data);
  return summary !== undefined && normalise(summary) !== headingKey ? summary : undefined;
};

// Changed files --------------------------------------------------------------------------------------------------

const PATH_KEYS = ["path", "filePath", "relativePath", "filename", "newPath", "oldPath"] as const;
const NESTED_KEYS = ["item", "result", "input", "data", "changes", "files", "edits", "patch", "patches", "operations"] as const;
const CHANGED_FILES_LIMIT = 12;
const CHANGED_FILES_DEPTH = 4;

const collectChangedFiles = (data: unknown): Array<string> => {
  const found: Array<string> = [];
  const seen = new Set<string>();
  const visit = (value: unknown, depth: number): void => {
    if (depth > CHANGED_FILES_DEPTH || found.length >= CHANGED_FILES_LIMIT) return;
    if (Array.isArray(value)) {
      for (const element of value) visit(element, depth + 1);
      return;
    }
    if (!isRecord(value)) return;
    for (const key of PATH_KEYS) {
      const path = trimmedText(value[key]);
      if (path !== undefined && !seen.has(path) && found.length < CHANGED_FILES_LIMIT) {
        seen.add(path);
        found.push(path);
      }
    }
    for (const key of NESTED_KEYS) if (key in value) visit(value[key], depth + 1);
  };
  visit(data, 0);
  return found;
};

const MCP_APPROVAL_SUMMARY = "Approval requested";

// The decisions an answered request can carry; its row's heading stays the activity's own summary.
const APPROVAL_DECISIONS: ReadonlySet<string> = new Set<ProviderApprovalDecision>(["accept", "acceptForSession", "decline", "cancel"]);
const approvalDecisionOf = (value: unknown): ProviderApprovalDecision | undefined =>
  typeof value === "string" && APPROVAL_DECISIONS.has(value) ? (value as ProviderApprovalDecision) : undefined;

// Activity filtering ---------------------------------------------------------------------------------------------

const ENTRY_TASK_KINDS: ReadonlySet<string> = new Set(["task.started", "task.progress", "task.completed"]);
const ALWAYS_DROPPED: ReadonlySet<string> = new Set([
  "tool.started",
  "context-window.updated",
  "turn.phase",
  "turn.stats",
  "prompt.suggestion",
]);

const isAgentTaskRow = (kind: string, payload: Payload): boolean =>
  kind !== "task.updated" && typeof payload["taskId"] === "string" && !isBackgroundTaskActivity(payload);

// An agent's own rows belong to the Agents surface (its task rows excepted: they anchor its spawn row).
const isAgentInternalActivity = (activity: OrchestrationThreadActivity): boolean => {
  const payload = payloadOf(activity);
  if (!payload) return false;
  const internal = isAgentAttributedToolActivity(activity) || isTimelineBypassActivity(activity);
  if (isSubagentActivityKind(activity.kind)) return internal && !isAgentTaskRow(activity.kind, payload);
  return internal;
};

const isHiddenActivity = (activity: OrchestrationThreadActivity, includeAgentAttributed: boolean): boolean => {
  const kind = activity.kind;
  if (ALWAYS_DROPPED.has(kind)) return true;
  // The Agents surface's rows never show here, except the task rows that build an entry (a spawn row, background work).
  if (isSubagentActivityKind(kind) && !ENTRY_TASK_KINDS.has(kind)) return true;
  const payload = payloadOf(activity);
  if (kind === "task.started" && !(payload && typeof payload["taskId"] === "string" && !isBackgroundTaskActivity(payload))) {
    return true;
  }
  if (activity.summary === "Checkpoint captured") return true;
  if ((kind === "tool.updated" || kind === "tool.completed") && payload) {
    const detail = payload["detail"];
    if (typeof detail === "string" && detail.startsWith("ExitPlanMode:")) return true;
  }
  return !includeAgentAttributed && isAgentInternalActivity(activity);
};

// Building one entry ---------------------------------------------------------------------------------------------

const derivedByActivity = new WeakMap<OrchestrationThreadActivity, DerivedEntry>();

const buildEntry = (activity: OrchestrationThreadActivity): DerivedEntry => {
  const payload: Payload = payloadOf(activity) ?? {};
  const kind = activity.kind;
  const isTask = ENTRY_TASK_KINDS.has(kind);
  const payloadSummary = trimmedText(payload["summary"]);
  const payloadDetail = trimmedText(payload["detail"]);
  let label = activity.summary;
  let labelFromDetail = false;
  if (isTask) {
    if (payloadSummary !== undefined) label = payloadSummary;
    else if (payloadDetail !== undefined) {
      label = payloadDetail;
      labelFromDetail = true;
    }
  }
  const itemTypeValue = payload["itemType"];
  const itemType = typeof itemTypeValue === "string" && ITEM_TYPES.has(itemTypeValue) ? (itemTypeValue as ToolLifecycleItemType) : undefined;
  const { command, rawCommand } = deriveCommand(payload);
  const toolTitle = trimmedText(payload["title"]);

  let detail: string | undefined;
  if (isTask) {
    if (!labelFromDetail && payloadDetail !== undefined) detail = stripExitCodeMarker(payloadDetail);
  } else {
    detail = toolDetail(payload, toolTitle ?? activity.summary, itemType, command, rawCommand);
  }
  const output = trimmedText(payload["output"]);
  if (output !== undefined) detail = truncateOutput(output);

  const tone: WorkLogTone =
    kind === "task.progress" || kind === "reasoning.progress" || kind === "tool.summary"
      ? "thinking"
      : activity.tone === "approval"
        ? "info"
        : (activity.tone as Exclude<OrchestrationThreadActivityTone, "approval">);

  const entry: Mutable<DerivedEntry> = {
    id: activity.id,
    createdAt: activity.createdAt,
    turnId: activity.turnId,
    label,
    tone,
    activityKind: kind,
    isWorkflowCoordinator: false,
    isBackgroundTask: false,
  };
  if (detail !== undefined) entry.detail = detail;
  if (kind === "reasoning.progress") {
    const estimated = payload["estimatedTokens"];
    if (typeof estimated === "number" && Number.isFinite(estimated) && estimated > 0) entry.estimatedTokens = estimated;
  }
  if (command !== undefined) entry.command = command;
  if (rawCommand !== undefined) entry.rawCommand = rawCommand;
  const changedFiles = collectChangedFiles(payload["data"]);
  if (changedFiles.length > 0) entry.changedFiles = changedFiles;
  if (toolTitle !== undefined) entry.toolTitle = toolTitle;
  if (itemType !== undefined) entry.itemType = itemType;
  if (itemType === "mcp_tool_call") {
    const item = at(payload["data"], "item");
    if (item !== undefined) entry.toolData = item;
  }
  const input = at(payload["data"], "input") ?? at(payload["data"], "item", "input");
  if (isRecord(input) && Object.keys(input).length > 0) entry.toolInput = input;
  const toolName = kind.startsWith("tool.") ? trimmedText(at(payload["data"], "toolName")) : undefined;
  const target = isRecord(input) ? (trimmedText(input["file_path"]) ?? trimmedText(input["notebook_path"]) ?? trimmedText(input["path"])) : undefined;
  if (toolName !== undefined) entry.toolName = toolName;
  if (toolName !== undefined && target !== undefined && itemType !== "command_execution") entry.toolTarget = target;
  const requestKind =
    requestKindFromPayload(payload) ??
    (itemType === "command_execution"
      ? "command"
      : itemType === "file_change"
        ? "file-change"
        : toolName?.toLowerCase() === "read" && target !== undefined
          ? "file-read"
          : undefined);
  if (requestKind !== undefined) entry.requestKind = requestKind;
  if (!isTask) {
    const toolCallId = trimmedText(payload["toolCallId"]) ?? trimmedText(at(payload["data"], "toolCallId"));
    if (toolCallId !== undefined) entry.toolCallId = toolCallId;
  }
  const status = payload["status"];
  if (typeof status === "string" && STATUSES.has(status)) entry.toolLifecycleStatus = status as ToolLifecycleStatus;
  else if (kind === "tool.completed") entry.toolLifecycleStatus = "completed";
  if (isTask) {
    const taskId = nonEmptyText(payload["taskId"]);
    if (taskId !== undefined) entry.taskId = taskId;
    const role = nonEmptyText(payload["role"]);
    if (role !== undefined) entry.agentRole = role;
    entry.isWorkflowCoordinator = payload["taskType"] === "local_workflow" || nonEmptyText(payload["workflowName"]) !== undefined;
    entry.isBackgroundTask = isBackgroundTaskActivity(payload);
  }
  // A request the user has not answered yet: shown, without a mark of success.
  if (kind === "approval.requested") {
    entry.alwaysVisible = true;
    const requestedTool = trimmedText(payload["toolName"]);
    const toolUseId = trimmedText(payload["toolUseId"]);
    if (requestedTool !== undefined) entry.toolName = requestedTool;
    if (toolUseId !== undefined) entry.approvalToolUseId = toolUseId;
    // An MCP tool's request reads as any MCP tool's, "Approval requested" with the call beside it, whatever kind
    // its name made the provider file it under (a "preview" tool holds "view", and read as a file read).
    if (requestedTool !== undefined && mcpToolLabel(requestedTool) !== null) {
      entry.label = MCP_APPROVAL_SUMMARY;
      entry.itemType = "mcp_tool_call";
      delete entry.requestKind;
    }
  }
  if (kind === "approval.resolved") {
    // Shown whatever was decided: a declined request is no less part of the turn than an approved one.
    entry.alwaysVisible = true;
    const decision = approvalDecisionOf(payload["decision"]);
    if (decision !== undefined) entry.approvalDecision = decision;
  }
  if (kind === "tool.updated" || kind === "tool.completed") {
    if (entry.toolCallId !== undefined) entry.collapseKey = `tool:${entry.toolCallId}`;
    else {
      const parts = [itemType ?? "", normalizeCompactToolLabel(toolTitle ?? label), entry.detail?.trim() ?? ""];
      if (parts.some((part) => part.length > 0)) entry.collapseKey = parts.join("\u001f");
    }
  }
  return entry;
};

const derivedEntryFor = (activity: OrchestrationThreadActivity): DerivedEntry => {
  let entry = derivedByActivity.get(activity);
  if (!entry) {
    entry = buildEntry(activity);
    derivedByActivity.set(activity, entry);
  }
  return entry;
};

// Collapsing -----------------------------------------------------------------------------------------------------

const unionFiles = (earlier: ReadonlyArray<string> | undefined, later: ReadonlyArray<string> | undefined) => {
  if (!earlier) return later;
  if (!later) return earlier;
  const union = [...earlier];
  for (const path of later) if (!union.includes(path)) union.push(path);
  return union;
};

const mergeEntries = (earlier: DerivedEntry, later: DerivedEntry): Mutable<DerivedEntry> => {
  const merged: Mutable<DerivedEntry> = { ...earlier, ...later, id: earlier.id, createdAt: earlier.createdAt };
  const files = unionFiles(earlier.changedFiles, later.changedFiles);
  if (files !== undefined) merged.changedFiles = files;
  return merged;
};

const pairCache = new WeakMap<DerivedEntry, WeakMap<DerivedEntry, DerivedEntry>>();
const cachedPair = (earlier: DerivedEntry, later: DerivedEntry, make: () => DerivedEntry): DerivedEntry => {
  let inner = pairCache.get(earlier);
  if (!inner) {
    inner = new WeakMap();
    pairCache.set(earlier, inner);
  }
  let merged = inner.get(later);
  if (!merged) {
    merged = make();
    inner.set(later, merged);
  }
  return merged;
};

const spawnStartCache = new WeakMap<DerivedEntry, DerivedEntry>();
const startSpawnRow = (entry: DerivedEntry, workflowId: string | null): DerivedEntry => {
  let row = spawnStartCache.get(entry);
  if (!row || row.agentSpawn?.workflowId !== workflowId) {
    row = { ...entry, agentSpawn: { workflowId, agentTaskIds: [entry.taskId!] } };
    spawnStartCache.set(entry, row);
  }
  return row;
};

const mergeIntoSpawnRow = (spawn: DerivedEntry, later: DerivedEntry): DerivedEntry =>
  cachedPair(spawn, later, () => {
    const merged = mergeEntries(spawn, later);
    merged.turnId = spawn.turnId ?? null;
    merged.label = spawn.label;
    if (spawn.taskId !== undefined) merged.taskId = spawn.taskId;
    const ids = spawn.agentSpawn!.agentTaskIds;
    merged.agentSpawn =
      later.taskId === undefined || ids.includes(later.taskId)
        ? spawn.agentSpawn!
        : { workflowId: spawn.agentSpawn!.workflowId, agentTaskIds: [...ids, later.taskId] };
    return merged;
  });

const isToolRow = (entry: DerivedEntry): boolean =>
  entry.activityKind === "tool.updated" || entry.activityKind === "tool.completed";

const canMergeTool = (earlier: DerivedEntry, later: DerivedEntry): boolean => {
  if (!isToolRow(earlier) || !isToolRow(later) || earlier.activityKind === "tool.completed") return false;
  if (earlier.collapseKey !== undefined && earlier.collapseKey === later.collapseKey) return true;
  return (
    earlier.toolCallId !== undefined &&
    later.toolCallId === undefined &&
    earlier.itemType === later.itemType &&
    normalizeCompactToolLabel(earlier.toolTitle ?? earlier.label) === normalizeCompactToolLabel(later.toolTitle ?? later.label)
  );
};

const spawnGroupKey = (entry: DerivedEntry): string => {
  const taskId = entry.taskId!;
  const workflowMark = taskId.indexOf(":wf:");
  if (workflowMark >= 0) return `wf:${taskId.slice(0, workflowMark)}`;
  if (entry.isWorkflowCoordinator) return `wf:${taskId}`;
  return entry.turnId ? `direct:${entry.turnId}` : `direct:task:${taskId}`;
};

const collapseEntries = (entries: ReadonlyArray<DerivedEntry>): Array<DerivedEntry> => {
  const out: Array<DerivedEntry> = [];
  const groupByTask = new Map<string, string>();
  const rowByGroup = new Map<string, number>();
  for (const entry of entries) {
    if (ENTRY_TASK_KINDS.has(entry.activityKind) && entry.taskId !== undefined && !entry.isBackgroundTask) {
      let key = groupByTask.get(entry.taskId);
      if (key === undefined) {
        key = spawnGroupKey(entry);
        groupByTask.set(entry.taskId, key);
      }
      const index = rowByGroup.get(key);
      if (index === undefined) {
        rowByGroup.set(key, out.length);
        out.push(startSpawnRow(entry, key.startsWith("wf:") ? key.slice(3) : null));
      } else {
        out[index] = mergeIntoSpawnRow(out[index]!, entry);
      }
      continue;
    }
    const previous = out[out.length - 1];
    if (previous !== undefined && canMergeTool(previous, entry)) {
      out[out.length - 1] = cachedPair(previous, entry, () => mergeEntries(previous, entry));
    } else {
      out.push(entry);
    }
  }
  return out;
};

const outputByDerived = new WeakMap<DerivedEntry, WorkLogEntry>();
const toOutputEntry = (derived: DerivedEntry): WorkLogEntry => {
  let output = outputByDerived.get(derived);
  if (!output) {
    const {
      activityKind,
      collapseKey: _collapseKey,
      toolCallId: _toolCallId,
      isWorkflowCoordinator: _coordinator,
      isBackgroundTask: _background,
      approvalToolUseId: _approvalToolUseId,
      ...rest
    } = derived;
    output = { ...rest, sourceActivityKind: activityKind };
    outputByDerived.set(derived, output);
  }
  return output;
};

export interface DeriveWorkLogOptions {
  readonly includeAgentAttributed?: boolean;
}

// A moved approval stands at its tool call's time (the timeline merges its rows by time): one copy per time.
const retimed = new WeakMap<OrchestrationThreadActivity, Map<string, OrchestrationThreadActivity>>();
const atTime = (activity: OrchestrationThreadActivity, createdAt: string): OrchestrationThreadActivity => {
  if (activity.createdAt <= createdAt) return activity;
  let byTime = retimed.get(activity);
  if (!byTime) retimed.set(activity, (byTime = new Map()));
  let copy = byTime.get(createdAt);
  if (!copy) byTime.set(createdAt, (copy = { ...activity, createdAt }));
  return copy;
};

// A tool call's row keeps the time of its first update, which comes before the permission the call then waits
// for: its approval's request and answer are read before the call's row, as they happened before its result.
const approvalsBeforeTheirTools = (sorted: ReadonlyArray<OrchestrationThreadActivity>): ReadonlyArray<OrchestrationThreadActivity> => {
  const toolOfRequest = new Map<string, string>();
  for (const activity of sorted) {
    if (activity.kind !== "approval.requested") continue;
    const payload = payloadOf(activity);
    const requestId = trimmedText(payload?.["requestId"]);
    const toolUseId = trimmedText(payload?.["toolUseId"]);
    if (requestId !== undefined && toolUseId !== undefined) toolOfRequest.set(requestId, toolUseId);
  }
  if (toolOfRequest.size === 0) return sorted;
  const toolIndex = new Map<string, number>();
  sorted.forEach((activity, index) => {
    if (!activity.kind.startsWith("tool.")) return;
    const toolCallId = trimmedText(payloadOf(activity)?.["toolCallId"]);
    if (toolCallId !== undefined && !toolIndex.has(toolCallId)) toolIndex.set(toolCallId, index);
  });
  const held = new Map<string, Array<OrchestrationThreadActivity>>();
  const moved = new Set<OrchestrationThreadActivity>();
  sorted.forEach((activity, index) => {
    if (!activity.kind.startsWith("approval.") && !activity.kind.startsWith("provider.approval.")) return;
    const requestId = trimmedText(payloadOf(activity)?.["requestId"]);
    const toolUseId = requestId === undefined ? undefined : toolOfRequest.get(requestId);
    const at = toolUseId === undefined ? undefined : toolIndex.get(toolUseId);
    if (at === undefined || at > index) return;
    held.set(toolUseId!, [...(held.get(toolUseId!) ?? []), activity]);
    moved.add(activity);
  });
  if (moved.size === 0) return sorted;
  const out: Array<OrchestrationThreadActivity> = [];
  for (const activity of sorted) {
    if (moved.has(activity)) continue;
    const toolCallId = activity.kind.startsWith("tool.") ? trimmedText(payloadOf(activity)?.["toolCallId"]) : undefined;
    const before = toolCallId === undefined ? undefined : held.get(toolCallId);
    if (before !== undefined) {
      for (const approval of before) out.push(atTime(approval, activity.createdAt));
      held.delete(toolCallId!);
    }
    out.push(activity);
  }
  return out;
};

// An approval names its tool call; the call's input names the file the approval is about.
const approvalTargetCache = new WeakMap<DerivedEntry, Map<string, DerivedEntry>>();
const withApprovalTargets = (entries: Array<DerivedEntry>): Array<DerivedEntry> => {
  if (!entries.some((entry) => entry.approvalToolUseId !== undefined)) return entries;
  const targets = new Map<string, string>();
  for (const entry of entries) if (entry.toolCallId !== undefined && entry.toolTarget !== undefined) targets.set(entry.toolCallId, entry.toolTarget);
  return entries.map((entry) => {
    const target = entry.approvalToolUseId === undefined ? undefined : targets.get(entry.approvalToolUseId);
    if (target === undefined || entry.toolTarget !== undefined) return entry;
    let byTarget = approvalTargetCache.get(entry);
    if (!byTarget) approvalTargetCache.set(entry, (byTarget = new Map()));
    let targeted = byTarget.get(target);
    if (!targeted) byTarget.set(target, (targeted = { ...entry, toolTarget: target }));
    return targeted;
  });
};

export const deriveWorkLogEntries = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  options: DeriveWorkLogOptions = {},
): Array<WorkLogEntry> => {
  const includeAgentAttributed = options.includeAgentAttributed === true;
  const derived: Array<DerivedEntry> = [];
  for (const activity of approvalsBeforeTheirTools(sortActivitiesByOrder(activities))) {
    if (!isHiddenActivity(activity, includeAgentAttributed)) derived.push(derivedEntryFor(activity));
  }
  return collapseEntries(withApprovalTargets(derived)).map(toOutputEntry);
};

// Classification -------------------------------------------------------------------------------------------------

export const workLogEntryIsToolLike = (entry: WorkLogEntry): boolean =>
  entry.tone === "tool" ||
  entry.tone === "thinking" ||
  entry.tone === "error" ||
  (entry.command !== undefined && entry.command.trim().length > 0) ||
  entry.requestKind !== undefined ||
  (entry.itemType !== undefined && ITEM_TYPES.has(entry.itemType));

const FAILURE_PHRASES = [
  "file not found",
  "no files found",
  "enoent",
  "no such file or directory",
  "no such file",
  "commandnotfoundexception",
  "is not recognized as the name of a cmdlet",
  "a parameter cannot be found that matches parameter name",
  "command not found",
];
const FAILURE_PATTERNS = [
  /<exited with exit code\s+[1-9]\d*\s*>/i,
  /exit(?:ed)? with exit code\s+[1-9]\d*/i,
  /exit code\s*[:\s]\s*[1-9]\d*\b/i,
];

const textLooksLikeFailure = (text: string): boolean => {
  const lower = text.toLowerCase();
  if (FAILURE_PHRASES.some((phrase) => lower.includes(phrase))) return true;
  if (lower.includes("cannot find path") && lower.includes("because it does not exist")) return true;
  if (lower.includes("is not recognized") && lower.includes("the term '")) return true;
  return FAILURE_PATTERNS.some((pattern) => pattern.test(text));
};

export const workEntryIndicatesToolFailure = (entry: WorkLogEntry): boolean => {
  if (entry.tone === "error") return true;
  if (entry.toolLifecycleStatus === "failed" || entry.toolLifecycleStatus === "declined") return true;
  if (!workLogEntryIsToolLike(entry)) return false;
  return textLooksLikeFailure(`${entry.detail ?? ""}\n${entry.command ?? ""}`);
};

export const workEntryIndicatesToolSuccess = (entry: WorkLogEntry): boolean => {
  if (!workLogEntryIsToolLike(entry) || entry.tone === "thinking") return false;
  if (entry.sourceActivityKind === "approval.requested") return false;
  // Only a granted request is a success; a declined or cancelled one gets no check.
  if (entry.sourceActivityKind === "approval.resolved" && entry.approvalDecision !== "accept" && entry.approvalDecision !== "acceptForSession")
    return false;
  const status = entry.toolLifecycleStatus;
  if (status === "failed" || status === "declined" || status === "inProgress" || status === "stopped") return false;
  return !workEntryIndicatesToolFailure(entry);
};

export const workEntryIndicatesToolNeutralStatus = (entry: WorkLogEntry): boolean =>
  entry.agentSpawn === undefined &&
  entry.alwaysVisible !== true &&
  workLogEntryIsToolLike(entry) &&
  !workEntryIndicatesToolFailure(entry) &&
  !workEntryIndicatesToolSuccess(entry);
