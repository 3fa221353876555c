import { Schema } from "effect";
import {
  ApprovalRequestId,
  CheckpointRef,
  CommandId,
  CorrelationId,
  EventId,
  IsoDateTime,
  MessageId,
  NonNegativeInt,
  ProjectId,
  ProviderItemId,
  RuntimeTaskId,
  ThreadId,
  TrimmedNonEmptyString,
  TurnId,
} from "./baseSchemas.ts";
import { RepositoryIdentity } from "./environment.ts";
import { ProviderAgentControlAction, ProviderMcpControlAction } from "./orchestrationCommands.ts";
import {
  ChatAttachment,
  ModelSelection,
  OrchestrationCheckpointFile,
  OrchestrationCheckpointStatus,
  OrchestrationMessageRole,
  OrchestrationProposedPlan,
  OrchestrationSession,
  OrchestrationThreadActivity,
  ProjectScript,
  ProviderApprovalDecision,
  ProviderUserInputAnswers,
  QlixThreadAccount,
  RuntimeMode,
  SourceProposedPlanReference,
  ThreadTitleRegeneration,
  interactionModeWithDefault,
  runtimeModeWithDefault,
} from "./orchestrationReadModel.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });
const optionalNullable = <S extends Schema.Schema.Any>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { exact: true });

export const ORCHESTRATION_EVENT_TYPES = [
  "project.created",
  "project.meta-updated",
  "project.deleted",
  "thread.created",
  "thread.deleted",
  "thread.archived",
  "thread.unarchived",
  "thread.settled",
  "thread.unsettled",
  "thread.snoozed",
  "thread.unsnoozed",
  "thread.pinned",
  "thread.unpinned",
  "thread.pin-reordered",
  "thread.meta-updated",
  "thread.runtime-mode-set",
  "thread.interaction-mode-set",
  "thread.qlix-account-set",
  "thread.message-sent",
  "thread.turn-start-requested",
  "thread.turn-interrupt-requested",
  "thread.agent-control-requested",
  "thread.mcp-control-requested",
  "thread.approval-response-requested",
  "thread.user-input-response-requested",
  "thread.checkpoint-revert-requested",
  "thread.reverted",
  "thread.session-stop-requested",
  "thread.session-restart-requested",
  "thread.session-set",
  "thread.proposed-plan-upserted",
  "thread.turn-diff-completed",
  "thread.activity-appended",
] as const;

export const OrchestrationEventType = lazyValue(() => Schema.Literal(...ORCHESTRATION_EVENT_TYPES));
export type OrchestrationEventType = typeof OrchestrationEventType.Type;
export const OrchestrationAggregateKind = lazyValue(() => Schema.Literal("project", "thread"));
export type OrchestrationAggregateKind = typeof OrchestrationAggregateKind.Type;
export const OrchestrationActorKind = lazyValue(() => Schema.Literal("client", "server", "provider"));
export type OrchestrationActorKind = typeof OrchestrationActorKind.Type;

/** Facts about the agent output behind an event; further keys the server keeps are ignored here. */
export const OrchestrationEventMetadata = lazyValue(() => Schema.Struct({
  providerTurnId: optional(TrimmedNonEmptyString),
  providerItemId: optional(ProviderItemId),
  adapterKey: optional(TrimmedNonEmptyString),
  requestId: optional(ApprovalRequestId),
  ingestedAt: optional(IsoDateTime),
}).annotations({ identifier: "OrchestrationEventMetadata" }));
export type OrchestrationEventMetadata = typeof OrchestrationEventMetadata.Type;

// Payloads.

export const ProjectCreatedPayload = lazyValue(() => Schema.Struct({
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  workspaceRoot: TrimmedNonEmptyString,
  repositoryIdentity: optionalNullable(RepositoryIdentity),
  defaultModelSelection: Schema.NullOr(ModelSelection),
  scripts: Schema.Array(ProjectScript),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ProjectCreatedPayload" }));

export const ProjectMetaUpdatedPayload = lazyValue(() => Schema.Struct({
  projectId: ProjectId,
  title: optional(TrimmedNonEmptyString),
  workspaceRoot: optional(TrimmedNonEmptyString),
  repositoryIdentity: optionalNullable(RepositoryIdentity),
  defaultModelSelection: optionalNullable(ModelSelection),
  scripts: optional(Schema.Array(ProjectScript)),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ProjectMetaUpdatedPayload" }));

export const ProjectDeletedPayload = lazyValue(() => Schema.Struct({ projectId: ProjectId, deletedAt: IsoDateTime }).annotations({
  identifier: "ProjectDeletedPayload",
}));

export const ThreadCreatedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  modelSelection: ModelSelection,
  runtimeMode: runtimeModeWithDefault,
  interactionMode: interactionModeWithDefault,
  branch: Schema.NullOr(TrimmedNonEmptyString),
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadCreatedPayload" }));

export const ThreadDeletedPayload = lazyValue(() => Schema.Struct({ threadId: ThreadId, deletedAt: IsoDateTime }).annotations({
  identifier: "ThreadDeletedPayload",
}));
export const ThreadArchivedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  archivedAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadArchivedPayload" }));
const ThreadTouched = { threadId: ThreadId, updatedAt: IsoDateTime };
export const ThreadUnarchivedPayload = lazyValue(() => Schema.Struct(ThreadTouched).annotations({
  identifier: "ThreadUnarchivedPayload",
}));
export const ThreadUnpinnedPayload = lazyValue(() => Schema.Struct(ThreadTouched).annotations({ identifier: "ThreadUnpinnedPayload" }));
export const ThreadSettledPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  settledAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadSettledPayload" }));

/** `activity`: the server cleared the state itself because real work arrived. */
export const ThreadUnsettleReason = lazyValue(() => Schema.Literal("user", "activity"));
export type ThreadUnsettleReason = typeof ThreadUnsettleReason.Type;
const ThreadUnsettled = { threadId: ThreadId, reason: ThreadUnsettleReason, updatedAt: IsoDateTime };
export const ThreadUnsettledPayload = lazyValue(() => Schema.Struct(ThreadUnsettled).annotations({
  identifier: "ThreadUnsettledPayload",
}));
export const ThreadUnsnoozedPayload = lazyValue(() => Schema.Struct(ThreadUnsettled).annotations({
  identifier: "ThreadUnsnoozedPayload",
}));
export const ThreadSnoozedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  snoozedUntil: IsoDateTime,
  snoozedAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadSnoozedPayload" }));
export const ThreadPinnedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  pinnedAt: IsoDateTime,
  pinOrderKey: optional(TrimmedNonEmptyString),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadPinnedPayload" }));
export const ThreadPinReorderedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  orderKey: TrimmedNonEmptyString,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadPinReorderedPayload" }));

export const ThreadMetaUpdatedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  title: optional(TrimmedNonEmptyString),
  regenerateTitle: optional(Schema.Literal(true)),
  previousTitle: optional(TrimmedNonEmptyString),
  titleRegeneration: optionalNullable(ThreadTitleRegeneration),
  modelSelection: optional(ModelSelection),
  branch: optionalNullable(TrimmedNonEmptyString),
  worktreePath: optionalNullable(TrimmedNonEmptyString),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadMetaUpdatedPayload" }));

export const ThreadRuntimeModeSetPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  runtimeMode: RuntimeMode,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadRuntimeModeSetPayload" }));
export const ThreadInteractionModeSetPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  interactionMode: interactionModeWithDefault,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadInteractionModeSetPayload" }));
export const ThreadQlixAccountSetPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  account: Schema.NullOr(QlixThreadAccount),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadQlixAccountSetPayload" }));

export const ThreadMessageSentPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  messageId: MessageId,
  role: OrchestrationMessageRole,
  text: Schema.String,
  attachments: optional(Schema.Array(ChatAttachment)),
  turnId: Schema.NullOr(TurnId),
  streaming: Schema.Boolean,
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "ThreadMessageSentPayload" }));

export const ThreadTurnStartRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  messageId: MessageId,
  modelSelection: optional(ModelSelection),
  titleSeed: optional(TrimmedNonEmptyString),
  runtimeMode: runtimeModeWithDefault,
  interactionMode: interactionModeWithDefault,
  sourceProposedPlan: optional(SourceProposedPlanReference),
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadTurnStartRequestedPayload" }));

export const ThreadTurnInterruptRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  turnId: optional(TurnId),
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadTurnInterruptRequestedPayload" }));

export const ThreadAgentControlRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  taskId: RuntimeTaskId,
  action: ProviderAgentControlAction,
  toolUseId: optional(TrimmedNonEmptyString),
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadAgentControlRequestedPayload" }));

export const ThreadMcpControlRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  serverName: TrimmedNonEmptyString,
  action: ProviderMcpControlAction,
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadMcpControlRequestedPayload" }));

export const ThreadApprovalResponseRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  requestId: ApprovalRequestId,
  decision: ProviderApprovalDecision,
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadApprovalResponseRequestedPayload" }));

export const ThreadUserInputResponseRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  requestId: ApprovalRequestId,
  answers: ProviderUserInputAnswers,
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadUserInputResponseRequestedPayload" }));

export const ThreadCheckpointRevertRequestedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  turnCount: NonNegativeInt,
  createdAt: IsoDateTime,
}).annotations({ identifier: "ThreadCheckpointRevertRequestedPayload" }));

export const ThreadRevertedPayload = lazyValue(() => Schema.Struct({ threadId: ThreadId, turnCount: NonNegativeInt }).annotations({
  identifier: "ThreadRevertedPayload",
}));

const ThreadRequested = { threadId: ThreadId, createdAt: IsoDateTime };
export const ThreadSessionStopRequestedPayload = lazyValue(() => Schema.Struct(ThreadRequested).annotations({
  identifier: "ThreadSessionStopRequestedPayload",
}));
export const ThreadSessionRestartRequestedPayload = lazyValue(() => Schema.Struct(ThreadRequested).annotations({
  identifier: "ThreadSessionRestartRequestedPayload",
}));

export const ThreadSessionSetPayload = lazyValue(() => Schema.Struct({ threadId: ThreadId, session: OrchestrationSession }).annotations({
  identifier: "ThreadSessionSetPayload",
}));
export const ThreadProposedPlanUpsertedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  proposedPlan: OrchestrationProposedPlan,
}).annotations({ identifier: "ThreadProposedPlanUpsertedPayload" }));

export const ThreadTurnDiffCompletedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  turnId: TurnId,
  checkpointTurnCount: NonNegativeInt,
  checkpointRef: CheckpointRef,
  status: OrchestrationCheckpointStatus,
  files: Schema.Array(OrchestrationCheckpointFile),
  assistantMessageId: Schema.NullOr(MessageId),
  completedAt: IsoDateTime,
}).annotations({ identifier: "ThreadTurnDiffCompletedPayload" }));

export const ThreadActivityAppendedPayload = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  activity: OrchestrationThreadActivity,
}).annotations({ identifier: "ThreadActivityAppendedPayload" }));

// The envelope.

export const EventBaseFields = {
  sequence: NonNegativeInt,
  eventId: EventId,
  aggregateKind: OrchestrationAggregateKind,
  aggregateId: Schema.Union(ProjectId, ThreadId),
  occurredAt: IsoDateTime,
  commandId: Schema.NullOr(CommandId),
  causationEventId: Schema.NullOr(EventId),
  correlationId: Schema.NullOr(CorrelationId),
  metadata: OrchestrationEventMetadata,
};

const event = <const T extends OrchestrationEventType, P extends Schema.Schema.Any>(type: T, payload: P) =>
  Schema.Struct({ ...EventBaseFields, type: Schema.Literal(type), payload });

/** One member per event type; decoding picks the member by `type`, so consumers switch on it. */
export const OrchestrationEvent = lazyValue(() => Schema.Union(
  event("project.created", ProjectCreatedPayload),
  event("project.meta-updated", ProjectMetaUpdatedPayload),
  event("project.deleted", ProjectDeletedPayload),
  event("thread.created", ThreadCreatedPayload),
  event("thread.deleted", ThreadDeletedPayload),
  event("thread.archived", ThreadArchivedPayload),
  event("thread.unarchived", ThreadUnarchivedPayload),
  event("thread.settled", ThreadSettledPayload),
  event("thread.unsettled", ThreadUnsettledPayload),
  event("thread.snoozed", ThreadSnoozedPayload),
  event("thread.unsnoozed", ThreadUnsnoozedPayload),
  event("thread.pinned", ThreadPinnedPayload),
  event("thread.unpinned", ThreadUnpinnedPayload),
  event("thread.pin-reordered", ThreadPinReorderedPayload),
  event("thread.meta-updated", ThreadMetaUpdatedPayload),
  event("thread.runtime-mode-set", ThreadRuntimeModeSetPayload),
  event("thread.interaction-mode-set", ThreadInteractionModeSetPayload),
  event("thread.qlix-account-set", ThreadQlixAccountSetPayload),
  event("thread.message-sent", ThreadMessageSentPayload),
  event("thread.turn-start-requested", ThreadTurnStartRequestedPayload),
  event("thread.turn-interrupt-requested", ThreadTurnInterruptRequestedPayload),
  event("thread.agent-control-requested", ThreadAgentControlRequestedPayload),
  event("thread.mcp-control-requested", ThreadMcpControlRequestedPayload),
  event("thread.approval-response-requested", ThreadApprovalResponseRequestedPayload),
  event("thread.user-input-response-requested", ThreadUserInputResponseRequestedPayload),
  event("thread.checkpoint-revert-requested", ThreadCheckpointRevertRequestedPayload),
  event("thread.reverted", ThreadRevertedPayload),
  event("thread.session-stop-requested", ThreadSessionStopRequestedPayload),
  event("thread.session-restart-requested", ThreadSessionRestartRequestedPayload),
  event("thread.session-set", ThreadSessionSetPayload),
  event("thread.proposed-plan-upserted", ThreadProposedPlanUpsertedPayload),
  event("thread.turn-diff-completed", ThreadTurnDiffCompletedPayload),
  event("thread.activity-appended", ThreadActivityAppendedPayload),
).annotations({ identifier: "OrchestrationEvent" }));
export type OrchestrationEvent = typeof OrchestrationEvent.Type;
export type OrchestrationEventOf<T extends OrchestrationEventType> = Extract<OrchestrationEvent, { type: T }>;
