import { Schema } from "effect";
import {
  EventId,
  IsoDateTime,
  NonNegativeInt,
  PositiveInt,
  ProviderItemId,
  RuntimeItemId,
  RuntimeRequestId,
  RuntimeTaskId,
  ThreadId,
  TrimmedNonEmptyString,
  TurnId,
} from "./baseSchemas.ts";
import { JsonObject, JsonValue } from "./domainValues.ts";
import { ProviderDriverKind, ProviderInstanceId } from "./providerInstance.ts";
import { lazyList, lazyValue } from "./lazyValue.ts";

// ---------------------------------------------------------------------------------------------
// Value sets

export const RuntimeSessionState = lazyValue(() => Schema.Literal("starting", "ready", "running", "waiting", "stopped", "error"));
export type RuntimeSessionState = typeof RuntimeSessionState.Type;
export const RuntimeThreadState = lazyValue(() => Schema.Literal("active", "idle", "archived", "closed", "compacted", "error"));
export type RuntimeThreadState = typeof RuntimeThreadState.Type;
export const RuntimeTurnState = lazyValue(() => Schema.Literal("completed", "failed", "interrupted", "cancelled"));
export type RuntimeTurnState = typeof RuntimeTurnState.Type;
export const ProviderRuntimeTurnStatus = RuntimeTurnState;
export type ProviderRuntimeTurnStatus = RuntimeTurnState;
export const RuntimePlanStepStatus = lazyValue(() => Schema.Literal("pending", "inProgress", "completed"));
export type RuntimePlanStepStatus = typeof RuntimePlanStepStatus.Type;
export const RuntimeItemStatus = lazyValue(() => Schema.Literal("inProgress", "completed", "failed", "declined"));
export type RuntimeItemStatus = typeof RuntimeItemStatus.Type;
export const RuntimeContentStreamKind = lazyValue(() => Schema.Literal(
  "assistant_text",
  "reasoning_text",
  "reasoning_summary_text",
  "plan_text",
  "command_output",
  "file_change_output",
  "unknown",
));
export type RuntimeContentStreamKind = typeof RuntimeContentStreamKind.Type;
export const RuntimeSessionExitKind = lazyValue(() => Schema.Literal("graceful", "error"));
export type RuntimeSessionExitKind = typeof RuntimeSessionExitKind.Type;
export const RuntimeErrorClass = lazyValue(() => Schema.Literal(
  "provider_error",
  "transport_error",
  "permission_error",
  "validation_error",
  "unknown",
));
export type RuntimeErrorClass = typeof RuntimeErrorClass.Type;

export const TOOL_LIFECYCLE_ITEM_TYPES = [
  "command_execution",
  "file_change",
  "mcp_tool_call",
  "dynamic_tool_call",
  "collab_agent_tool_call",
  "web_search",
  "image_view",
] as const;
export const ToolLifecycleItemType = lazyValue(() => Schema.Literal(...TOOL_LIFECYCLE_ITEM_TYPES));
export type ToolLifecycleItemType = typeof ToolLifecycleItemType.Type;

export const CanonicalItemType = lazyValue(() => Schema.Literal(
  "user_message",
  "assistant_message",
  "reasoning",
  "plan",
  ...TOOL_LIFECYCLE_ITEM_TYPES,
  "review_entered",
  "review_exited",
  "context_compaction",
  "error",
  "unknown",
));
export type CanonicalItemType = typeof CanonicalItemType.Type;

export const CanonicalRequestType = lazyValue(() => Schema.Literal(
  "command_execution_approval",
  "file_read_approval",
  "file_change_approval",
  "apply_patch_approval",
  "exec_command_approval",
  "tool_user_input",
  "dynamic_tool_call",
  "auth_tokens_refresh",
  "unknown",
));
export type CanonicalRequestType = typeof CanonicalRequestType.Type;

export const RuntimeTaskStatus = lazyValue(() => Schema.Literal(
  "pending",
  "running",
  "waiting",
  "idle",
  "completed",
  "failed",
  "cancelled",
  "interrupted",
));
export type RuntimeTaskStatus = typeof RuntimeTaskStatus.Type;

/** Kept for adapters; no event uses it. */
export const ProviderRuntimeToolKind = lazyValue(() => Schema.Literal("command", "file-read", "file-change", "other"));
export type ProviderRuntimeToolKind = typeof ProviderRuntimeToolKind.Type;

const toolLifecycleItemTypes: ReadonlySet<string> = new Set(TOOL_LIFECYCLE_ITEM_TYPES);
export const isToolLifecycleItemType = (value: string): value is ToolLifecycleItemType =>
  toolLifecycleItemTypes.has(value);

/** Watch-loop tasks: monitor tools and background shells. */
export const MONITOR_TASK_TYPES: ReadonlySet<string> = new Set(["monitor", "monitor_mcp", "local_bash", "shell"]);
/** Neither agents nor watch loops. */
export const INERT_TASK_TYPES: ReadonlySet<string> = new Set(["plan", "dream"]);

export type TaskAgentKind = "agent" | "background";

/** Task types not listed as watch loops or inert count as agents, so new agent-like types need no listing. */
export const classifyTaskAgentKind = (task: { readonly taskType?: string; readonly agentId?: string }): TaskAgentKind => {
  const nonAgent =
    task.taskType !== undefined && (MONITOR_TASK_TYPES.has(task.taskType) || INERT_TASK_TYPES.has(task.taskType));
  const nested = task.agentId !== undefined && task.agentId.trim() !== "";
  if (nested) return task.taskType === undefined || nonAgent ? "background" : "agent";
  return nonAgent ? "background" : "agent";
};

// ---------------------------------------------------------------------------------------------
// Base record

const RAW_SOURCES = [
  "codex.app-server.notification",
  "codex.app-server.request",
  "codex.eventmsg",
  "claude.sdk.message",
  "claude.sdk.permission",
  "codex.sdk.thread-event",
  "opencode.sdk.event",
  "acp.jsonrpc",
] as const;
const rawSources: ReadonlySet<string> = new Set(RAW_SOURCES);

/** The listed sources, or any "acp.<anything>.extension" (kept so that older stored events decode). */
export const RuntimeEventRawSource = Schema.String.pipe(
  Schema.filter(
    (source) =>
      rawSources.has(source) || (source.startsWith("acp.") && source.endsWith(".extension") && source.length >= 14),
    { message: () => "Expected a known raw event source" },
  ),
);
export type RuntimeEventRawSource = typeof RuntimeEventRawSource.Type;

export const RuntimeEventRaw = lazyValue(() => Schema.Struct({
  source: RuntimeEventRawSource,
  method: Schema.optional(TrimmedNonEmptyString),
  messageType: Schema.optional(TrimmedNonEmptyString),
  payload: JsonValue,
}));
export type RuntimeEventRaw = typeof RuntimeEventRaw.Type;

export const ProviderRequestId = lazyValue(() => TrimmedNonEmptyString.pipe(Schema.brand("ProviderRequestId")));
export type ProviderRequestId = typeof ProviderRequestId.Type;

export const ProviderRefs = lazyValue(() => Schema.Struct({
  providerTurnId: Schema.optional(TrimmedNonEmptyString),
  providerItemId: Schema.optional(ProviderItemId),
  providerRequestId: Schema.optional(ProviderRequestId),
}));
export type ProviderRefs = typeof ProviderRefs.Type;

export const ProviderRuntimeEventBase = lazyValue(() => Schema.Struct({
  eventId: EventId,
  provider: ProviderDriverKind,
  providerInstanceId: Schema.optional(ProviderInstanceId),
  threadId: ThreadId,
  createdAt: IsoDateTime,
  turnId: Schema.optional(TurnId),
  itemId: Schema.optional(RuntimeItemId),
  requestId: Schema.optional(RuntimeRequestId),
  providerRefs: Schema.optional(ProviderRefs),
  raw: Schema.optional(RuntimeEventRaw),
}));
export type ProviderRuntimeEventBase = typeof ProviderRuntimeEventBase.Type;

// ---------------------------------------------------------------------------------------------
// Shared payload parts

const text = TrimmedNonEmptyString;
const opt = Schema.optional;

export const ThreadTokenUsageSnapshot = lazyValue(() => Schema.Struct({
  usedTokens: NonNegativeInt,
  totalProcessedTokens: opt(NonNegativeInt),
  maxTokens: opt(PositiveInt),
  inputTokens: opt(NonNegativeInt),
  cachedInputTokens: opt(NonNegativeInt),
  outputTokens: opt(NonNegativeInt),
  reasoningOutputTokens: opt(NonNegativeInt),
  lastUsedTokens: opt(NonNegativeInt),
  lastInputTokens: opt(NonNegativeInt),
  lastCachedInputTokens: opt(NonNegativeInt),
  lastOutputTokens: opt(NonNegativeInt),
  lastReasoningOutputTokens: opt(NonNegativeInt),
  toolUses: opt(NonNegativeInt),
  durationMs: opt(NonNegativeInt),
  compactsAutomatically: opt(Schema.Boolean),
}));
export type ThreadTokenUsageSnapshot = typeof ThreadTokenUsageSnapshot.Type;

export const RuntimePlanStep = lazyValue(() => Schema.Struct({ step: text, status: RuntimePlanStepStatus }));
export type RuntimePlanStep = typeof RuntimePlanStep.Type;

export const UserInputQuestionOption = lazyValue(() => Schema.Struct({ label: text, description: text }));
export type UserInputQuestionOption = typeof UserInputQuestionOption.Type;

export const UserInputQuestion = lazyValue(() => Schema.Struct({
  id: text,
  header: text,
  question: text,
  options: Schema.Array(UserInputQuestionOption),
  multiSelect: opt(Schema.Boolean),
}));
export type UserInputQuestion = typeof UserInputQuestion.Type;

export const RuntimeTaskUsage = lazyValue(() => Schema.Struct({
  totalTokens: NonNegativeInt,
  inputTokens: opt(NonNegativeInt),
  cachedInputTokens: opt(NonNegativeInt),
  outputTokens: opt(NonNegativeInt),
  reasoningOutputTokens: opt(NonNegativeInt),
  toolUses: opt(NonNegativeInt),
  durationMs: opt(NonNegativeInt),
}));
export type RuntimeTaskUsage = typeof RuntimeTaskUsage.Type;

export const TaskWorkflowPhase = lazyValue(() => Schema.Struct({ index: NonNegativeInt, title: text }));
export type TaskWorkflowPhase = typeof TaskWorkflowPhase.Type;

export const TaskRunHandles = lazyValue(() => Schema.Struct({
  runId: opt(text),
  scriptPath: opt(text),
  transcriptDir: opt(text),
  sessionUrl: opt(text),
}));
export type TaskRunHandles = typeof TaskRunHandles.Type;

export const TaskAgentLinkage = lazyValue(() => Schema.Struct({
  taskType: opt(text),
  agentKind: opt(Schema.Literal("agent", "background")),
  agentId: opt(text),
  title: opt(text),
  role: opt(text),
  model: opt(text),
  effort: opt(text),
  toolUseId: opt(text),
  parentAgentId: opt(text),
  workflowName: opt(text),
  agentIndex: opt(NonNegativeInt),
  phaseIndex: opt(NonNegativeInt),
  phaseTitle: opt(text),
  phases: opt(Schema.Array(TaskWorkflowPhase)),
  attempt: opt(NonNegativeInt),
  runHandles: opt(TaskRunHandles),
  outputFile: opt(text),
  agentPath: opt(text),
  timelineBypass: opt(Schema.Boolean),
}));
export type TaskAgentLinkage = typeof TaskAgentLinkage.Type;
const linkage = TaskAgentLinkage.fields;

export const ItemLifecyclePayload = lazyValue(() => Schema.Struct({
  itemType: CanonicalItemType,
  status: opt(RuntimeItemStatus),
  title: opt(text),
  detail: opt(text),
  data: opt(Schema.Unknown),
  agentId: opt(text),
  parentToolUseId: opt(text),
}));
export type ItemLifecyclePayload = typeof ItemLifecyclePayload.Type;

// ---------------------------------------------------------------------------------------------
// Payloads

export const SessionStartedPayload = lazyValue(() => Schema.Struct({ message: opt(text), resume: opt(Schema.Unknown) }));
export const SessionConfiguredPayload = lazyValue(() => Schema.Struct({ config: JsonObject }));
export const SessionStateChangedPayload = lazyValue(() => Schema.Struct({
  state: RuntimeSessionState,
  reason: opt(text),
  detail: opt(Schema.Unknown),
}));
export const SessionExitedPayload = lazyValue(() => Schema.Struct({
  reason: opt(text),
  recoverable: opt(Schema.Boolean),
  exitKind: opt(RuntimeSessionExitKind),
}));
export const ThreadStartedPayload = lazyValue(() => Schema.Struct({ providerThreadId: opt(text) }));
export const ThreadStateChangedPayload = lazyValue(() => Schema.Struct({ state: RuntimeThreadState, detail: opt(Schema.Unknown) }));
export const ThreadMetadataUpdatedPayload = lazyValue(() => Schema.Struct({ name: opt(text), metadata: opt(JsonObject) }));
export const ThreadTokenUsageUpdatedPayload = lazyValue(() => Schema.Struct({ usage: ThreadTokenUsageSnapshot }));
export const ThreadRealtimeStartedPayload = lazyValue(() => Schema.Struct({ realtimeSessionId: opt(text) }));
export const ThreadRealtimeItemAddedPayload = lazyValue(() => Schema.Struct({ item: JsonValue }));
export const ThreadRealtimeAudioDeltaPayload = lazyValue(() => Schema.Struct({ audio: JsonValue }));
export const ThreadRealtimeErrorPayload = lazyValue(() => Schema.Struct({ message: text }));
export const ThreadRealtimeClosedPayload = lazyValue(() => Schema.Struct({ reason: opt(text) }));
export const TurnStartedPayload = lazyValue(() => Schema.Struct({ model: opt(text), effort: opt(text) }));
export const TurnCompletedPayload = lazyValue(() => Schema.Struct({
  state: RuntimeTurnState,
  stopReason: opt(Schema.NullOr(text)),
  usage: opt(Schema.Unknown),
  modelUsage: opt(JsonObject),
  totalCostUsd: opt(Schema.Number),
  errorMessage: opt(text),
}));
export const TurnAbortedPayload = lazyValue(() => Schema.Struct({ reason: text }));
export const TurnPlanUpdatedPayload = lazyValue(() => Schema.Struct({
  explanation: opt(Schema.NullOr(text)),
  plan: Schema.Array(RuntimePlanStep),
}));
export const TurnProposedDeltaPayload = lazyValue(() => Schema.Struct({ delta: Schema.String }));
export const TurnProposedCompletedPayload = lazyValue(() => Schema.Struct({ planMarkdown: text }));
export const TurnDiffUpdatedPayload = lazyValue(() => Schema.Struct({ unifiedDiff: Schema.String }));
export const ContentDeltaPayload = lazyValue(() => Schema.Struct({
  streamKind: RuntimeContentStreamKind,
  delta: Schema.String,
  contentIndex: opt(Schema.Int),
  summaryIndex: opt(Schema.Int),
}));
export const RequestOpenedPayload = lazyValue(() => Schema.Struct({
  requestType: CanonicalRequestType,
  detail: opt(text),
  args: opt(Schema.Unknown),
}));
export const RequestResolvedPayload = lazyValue(() => Schema.Struct({
  requestType: CanonicalRequestType,
  decision: opt(text),
  resolution: opt(Schema.Unknown),
}));
export const UserInputRequestedPayload = lazyValue(() => Schema.Struct({ questions: Schema.Array(UserInputQuestion) }));
export const UserInputResolvedPayload = lazyValue(() => Schema.Struct({ answers: JsonObject }));
export const TaskStartedPayload = lazyValue(() => Schema.Struct({ taskId: RuntimeTaskId, description: opt(text), ...linkage }));
export const TaskProgressPayload = lazyValue(() => Schema.Struct({
  taskId: RuntimeTaskId,
  description: text,
  summary: opt(text),
  usage: opt(Schema.Unknown),
  typedUsage: opt(RuntimeTaskUsage),
  lastToolName: opt(text),
  status: opt(RuntimeTaskStatus),
  error: opt(text),
  ...linkage,
}));
export const TaskUpdatedPayload = lazyValue(() => Schema.Struct({
  taskId: RuntimeTaskId,
  status: opt(RuntimeTaskStatus),
  description: opt(text),
  error: opt(text),
  endedAt: opt(IsoDateTime),
  isBackgrounded: opt(Schema.Boolean),
  ...linkage,
}));
export const TaskCompletedPayload = lazyValue(() => Schema.Struct({
  taskId: RuntimeTaskId,
  status: Schema.Literal("completed", "failed", "stopped"),
  summary: opt(text),
  usage: opt(Schema.Unknown),
  typedUsage: opt(RuntimeTaskUsage),
  ...linkage,
}));
const hookOutput = { output: opt(Schema.String), stdout: opt(Schema.String), stderr: opt(Schema.String) };
export const HookStartedPayload = lazyValue(() => Schema.Struct({ hookId: text, hookName: text, hookEvent: text }));
export const HookProgressPayload = lazyValue(() => Schema.Struct({ hookId: text, ...hookOutput }));
export const HookCompletedPayload = lazyValue(() => Schema.Struct({
  hookId: text,
  outcome: Schema.Literal("success", "error", "cancelled"),
  ...hookOutput,
  exitCode: opt(Schema.Int),
}));
export const ToolProgressPayload = lazyValue(() => Schema.Struct({
  toolUseId: opt(text),
  toolName: opt(text),
  summary: opt(text),
  elapsedSeconds: opt(Schema.Number),
  taskId: opt(RuntimeTaskId),
  parentToolUseId: opt(text),
}));
export const ToolSummaryPayload = lazyValue(() => Schema.Struct({ summary: text, precedingToolUseIds: opt(Schema.Array(text)) }));
export const AuthStatusPayload = lazyValue(() => Schema.Struct({
  isAuthenticating: opt(Schema.Boolean),
  output: opt(Schema.Array(Schema.String)),
  error: opt(text),
}));
export const AccountUpdatedPayload = lazyValue(() => Schema.Struct({ account: JsonValue }));
export const AccountRateLimitsUpdatedPayload = lazyValue(() => Schema.Struct({ rateLimits: JsonValue }));
export const McpStatusUpdatedPayload = lazyValue(() => Schema.Struct({ status: JsonValue }));
export const McpOauthCompletedPayload = lazyValue(() => Schema.Struct({ success: Schema.Boolean, name: opt(text), error: opt(text) }));
export const ModelReroutedPayload = lazyValue(() => Schema.Struct({ fromModel: text, toModel: text, reason: text }));
export const ConfigWarningPayload = lazyValue(() => Schema.Struct({
  summary: text,
  details: opt(text),
  path: opt(text),
  range: opt(Schema.Unknown),
}));
export const DeprecationNoticePayload = lazyValue(() => Schema.Struct({ summary: text, details: opt(text) }));
export const PromptSuggestionPayload = lazyValue(() => Schema.Struct({ suggestion: text }));
export const LifecycleNoticePayload = lazyValue(() => Schema.Struct({ event: text, summary: text, detail: opt(text) }));
export const FilesPersistedPayload = lazyValue(() => Schema.Struct({
  files: Schema.Array(Schema.Struct({ filename: text, fileId: text })),
  failed: opt(Schema.Array(Schema.Struct({ filename: text, error: text }))),
}));
export const ToolDeniedPayload = lazyValue(() => Schema.Struct({
  toolName: text,
  toolUseId: opt(text),
  reason: opt(text),
  agentId: opt(text),
}));
export const RuntimeWarningPayload = lazyValue(() => Schema.Struct({ message: text, detail: opt(Schema.Unknown) }));
export const RuntimeErrorPayload = lazyValue(() => Schema.Struct({
  message: text,
  class: opt(RuntimeErrorClass),
  detail: opt(Schema.Unknown),
}));

// ---------------------------------------------------------------------------------------------
// Event records

const event = <T extends string, P extends Schema.Schema.AnyNoContext>(type: T, payload: P) =>
  Schema.Struct({ ...ProviderRuntimeEventBase.fields, type: Schema.Literal(type), payload });

export const ProviderRuntimeSessionStartedEvent = lazyValue(() => event("session.started", SessionStartedPayload));
export const ProviderRuntimeSessionConfiguredEvent = lazyValue(() => event("session.configured", SessionConfiguredPayload));
export const ProviderRuntimeSessionStateChangedEvent = lazyValue(() => event("session.state.changed", SessionStateChangedPayload));
export const ProviderRuntimeSessionExitedEvent = lazyValue(() => event("session.exited", SessionExitedPayload));
export const ProviderRuntimeThreadStartedEvent = lazyValue(() => event("thread.started", ThreadStartedPayload));
export const ProviderRuntimeThreadStateChangedEvent = lazyValue(() => event("thread.state.changed", ThreadStateChangedPayload));
export const ProviderRuntimeThreadMetadataUpdatedEvent = lazyValue(() => event("thread.metadata.updated", ThreadMetadataUpdatedPayload));
export const ProviderRuntimeThreadTokenUsageUpdatedEvent = lazyValue(() => event(
  "thread.token-usage.updated",
  ThreadTokenUsageUpdatedPayload,
));
export const ProviderRuntimeThreadRealtimeStartedEvent = lazyValue(() => event("thread.realtime.started", ThreadRealtimeStartedPayload));
export const ProviderRuntimeThreadRealtimeItemAddedEvent = lazyValue(() => event(
  "thread.realtime.item-added",
  ThreadRealtimeItemAddedPayload,
));
export const ProviderRuntimeThreadRealtimeAudioDeltaEvent = lazyValue(() => event(
  "thread.realtime.audio.delta",
  ThreadRealtimeAudioDeltaPayload,
));
export const ProviderRuntimeThreadRealtimeErrorEvent = lazyValue(() => event("thread.realtime.error", ThreadRealtimeErrorPayload));
export const ProviderRuntimeThreadRealtimeClosedEvent = lazyValue(() => event("thread.realtime.closed", ThreadRealtimeClosedPayload));
export const ProviderRuntimeTurnStartedEvent = lazyValue(() => event("turn.started", TurnStartedPayload));
export const ProviderRuntimeTurnCompletedEvent = lazyValue(() => event("turn.completed", TurnCompletedPayload));
export const ProviderRuntimeTurnAbortedEvent = lazyValue(() => event("turn.aborted", TurnAbortedPayload));
export const ProviderRuntimeTurnPlanUpdatedEvent = lazyValue(() => event("turn.plan.updated", TurnPlanUpdatedPayload));
export const ProviderRuntimeTurnProposedDeltaEvent = lazyValue(() => event("turn.proposed.delta", TurnProposedDeltaPayload));
export const ProviderRuntimeTurnProposedCompletedEvent = lazyValue(() => event("turn.proposed.completed", TurnProposedCompletedPayload));
export const ProviderRuntimeTurnDiffUpdatedEvent = lazyValue(() => event("turn.diff.updated", TurnDiffUpdatedPayload));
export const ProviderRuntimeItemStartedEvent = lazyValue(() => event("item.started", ItemLifecyclePayload));
export const ProviderRuntimeItemUpdatedEvent = lazyValue(() => event("item.updated", ItemLifecyclePayload));
export const ProviderRuntimeItemCompletedEvent = lazyValue(() => event("item.completed", ItemLifecyclePayload));
export const ProviderRuntimeContentDeltaEvent = lazyValue(() => event("content.delta", ContentDeltaPayload));
export const ProviderRuntimeRequestOpenedEvent = lazyValue(() => event("request.opened", RequestOpenedPayload));
export const ProviderRuntimeRequestResolvedEvent = lazyValue(() => event("request.resolved", RequestResolvedPayload));
export const ProviderRuntimeUserInputRequestedEvent = lazyValue(() => event("user-input.requested", UserInputRequestedPayload));
export const ProviderRuntimeUserInputResolvedEvent = lazyValue(() => event("user-input.resolved", UserInputResolvedPayload));
export const ProviderRuntimeTaskStartedEvent = lazyValue(() => event("task.started", TaskStartedPayload));
export const ProviderRuntimeTaskProgressEvent = lazyValue(() => event("task.progress", TaskProgressPayload));
export const ProviderRuntimeTaskUpdatedEvent = lazyValue(() => event("task.updated", TaskUpdatedPayload));
export const ProviderRuntimeTaskCompletedEvent = lazyValue(() => event("task.completed", TaskCompletedPayload));
export const ProviderRuntimeHookStartedEvent = lazyValue(() => event("hook.started", HookStartedPayload));
export const ProviderRuntimeHookProgressEvent = lazyValue(() => event("hook.progress", HookProgressPayload));
export const ProviderRuntimeHookCompletedEvent = lazyValue(() => event("hook.completed", HookCompletedPayload));
export const ProviderRuntimeToolProgressEvent = lazyValue(() => event("tool.progress", ToolProgressPayload));
export const ProviderRuntimeToolSummaryEvent = lazyValue(() => event("tool.summary", ToolSummaryPayload));
export const ProviderRuntimeAuthStatusEvent = lazyValue(() => event("auth.status", AuthStatusPayload));
export const ProviderRuntimeAccountUpdatedEvent = lazyValue(() => event("account.updated", AccountUpdatedPayload));
export const ProviderRuntimeAccountRateLimitsUpdatedEvent = lazyValue(() => event(
  "account.rate-limits.updated",
  AccountRateLimitsUpdatedPayload,
));
export const ProviderRuntimeMcpStatusUpdatedEvent = lazyValue(() => event("mcp.status.updated", McpStatusUpdatedPayload));
export const ProviderRuntimeMcpOauthCompletedEvent = lazyValue(() => event("mcp.oauth.completed", McpOauthCompletedPayload));
export const ProviderRuntimeModelReroutedEvent = lazyValue(() => event("model.rerouted", ModelReroutedPayload));
export const ProviderRuntimeConfigWarningEvent = lazyValue(() => event("config.warning", ConfigWarningPayload));
export const ProviderRuntimeDeprecationNoticeEvent = lazyValue(() => event("deprecation.notice", DeprecationNoticePayload));
export const ProviderRuntimePromptSuggestionEvent = lazyValue(() => event("prompt.suggestion", PromptSuggestionPayload));
export const ProviderRuntimeLifecycleNoticeEvent = lazyValue(() => event("lifecycle.notice", LifecycleNoticePayload));
export const ProviderRuntimeFilesPersistedEvent = lazyValue(() => event("files.persisted", FilesPersistedPayload));
export const ProviderRuntimeToolDeniedEvent = lazyValue(() => event("tool.denied", ToolDeniedPayload));
export const ProviderRuntimeWarningEvent = lazyValue(() => event("runtime.warning", RuntimeWarningPayload));
export const ProviderRuntimeErrorEvent = lazyValue(() => event("runtime.error", RuntimeErrorPayload));

export const ProviderRuntimeMessageDeltaEvent = ProviderRuntimeContentDeltaEvent;
export const ProviderRuntimeMessageCompletedEvent = ProviderRuntimeItemCompletedEvent;
export const ProviderRuntimeToolCompletedEvent = ProviderRuntimeItemCompletedEvent;
export const ProviderRuntimeToolStartedEvent = ProviderRuntimeItemStartedEvent;
export const ProviderRuntimeApprovalRequestedEvent = ProviderRuntimeRequestOpenedEvent;
export const ProviderRuntimeApprovalResolvedEvent = ProviderRuntimeRequestResolvedEvent;

export const ProviderRuntimeEventV2 = lazyValue(() => Schema.Union(
  ProviderRuntimeSessionStartedEvent,
  ProviderRuntimeSessionConfiguredEvent,
  ProviderRuntimeSessionStateChangedEvent,
  ProviderRuntimeSessionExitedEvent,
  ProviderRuntimeThreadStartedEvent,
  ProviderRuntimeThreadStateChangedEvent,
  ProviderRuntimeThreadMetadataUpdatedEvent,
  ProviderRuntimeThreadTokenUsageUpdatedEvent,
  ProviderRuntimeThreadRealtimeStartedEvent,
  ProviderRuntimeThreadRealtimeItemAddedEvent,
  ProviderRuntimeThreadRealtimeAudioDeltaEvent,
  ProviderRuntimeThreadRealtimeErrorEvent,
  ProviderRuntimeThreadRealtimeClosedEvent,
  ProviderRuntimeTurnStartedEvent,
  ProviderRuntimeTurnCompletedEvent,
  ProviderRuntimeTurnAbortedEvent,
  ProviderRuntimeTurnPlanUpdatedEvent,
  ProviderRuntimeTurnProposedDeltaEvent,
  ProviderRuntimeTurnProposedCompletedEvent,
  ProviderRuntimeTurnDiffUpdatedEvent,
  ProviderRuntimeItemStartedEvent,
  ProviderRuntimeItemUpdatedEvent,
  ProviderRuntimeItemCompletedEvent,
  ProviderRuntimeContentDeltaEvent,
  ProviderRuntimeRequestOpenedEvent,
  ProviderRuntimeRequestResolvedEvent,
  ProviderRuntimeUserInputRequestedEvent,
  ProviderRuntimeUserInputResolvedEvent,
  ProviderRuntimeTaskStartedEvent,
  ProviderRuntimeTaskProgressEvent,
  ProviderRuntimeTaskUpdatedEvent,
  ProviderRuntimeTaskCompletedEvent,
  ProviderRuntimeHookStartedEvent,
  ProviderRuntimeHookProgressEvent,
  ProviderRuntimeHookCompletedEvent,
  ProviderRuntimeToolProgressEvent,
  ProviderRuntimeToolSummaryEvent,
  ProviderRuntimeAuthStatusEvent,
  ProviderRuntimeAccountUpdatedEvent,
  ProviderRuntimeAccountRateLimitsUpdatedEvent,
  ProviderRuntimeMcpStatusUpdatedEvent,
  ProviderRuntimeMcpOauthCompletedEvent,
  ProviderRuntimeModelReroutedEvent,
  ProviderRuntimeConfigWarningEvent,
  ProviderRuntimeDeprecationNoticeEvent,
  ProviderRuntimePromptSuggestionEvent,
  ProviderRuntimeLifecycleNoticeEvent,
  ProviderRuntimeFilesPersistedEvent,
  ProviderRuntimeToolDeniedEvent,
  ProviderRuntimeWarningEvent,
  ProviderRuntimeErrorEvent,
));
export type ProviderRuntimeEventV2 = typeof ProviderRuntimeEventV2.Type;
export const ProviderRuntimeEvent = ProviderRuntimeEventV2;
export type ProviderRuntimeEvent = ProviderRuntimeEventV2;

/** Every event type but "tool.denied", in the union's order. */
export const PROVIDER_RUNTIME_EVENT_TYPES = lazyList(() => ProviderRuntimeEventV2.members
  .map((member) => member.fields.type.literals[0])
  .filter((type) => type !== "tool.denied"));
export const ProviderRuntimeEventType = lazyValue(() => Schema.Literal(
  ...(PROVIDER_RUNTIME_EVENT_TYPES as unknown as readonly [
    Exclude<ProviderRuntimeEventV2["type"], "tool.denied">,
    ...Exclude<ProviderRuntimeEventV2["type"], "tool.denied">[],
  ]),
));
export type ProviderRuntimeEventType = typeof ProviderRuntimeEventType.Type;
