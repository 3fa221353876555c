import { Schema } from "effect";
import {
  ApprovalRequestId,
  CheckpointRef,
  CommandId,
  IsoDateTime,
  MessageId,
  NonNegativeInt,
  ProjectId,
  RuntimeTaskId,
  ThreadId,
  TrimmedNonEmptyString,
  TurnId,
} from "./baseSchemas.ts";
import {
  ChatAttachment,
  ModelSelection,
  OrchestrationCheckpointFile,
  OrchestrationCheckpointStatus,
  OrchestrationProposedPlan,
  OrchestrationSession,
  OrchestrationThreadActivity,
  ProjectScript,
  ProviderApprovalDecision,
  ProviderInteractionMode,
  ProviderUserInputAnswers,
  QlixThreadAccount,
  RuntimeMode,
  SourceProposedPlanReference,
  UploadChatAttachment,
  interactionModeWithDefault,
  runtimeModeWithDefault,
} from "./orchestrationReadModel.ts";
import { lazyList, lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });
const optionalNullable = <S extends Schema.Schema.Any>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { exact: true });

/** `background` detaches the agent: the parent turn continues while the agent keeps running. */
export const ProviderAgentControlAction = lazyValue(() => Schema.Literal("stop", "background"));
export type ProviderAgentControlAction = typeof ProviderAgentControlAction.Type;
/** `enable` and `disable` last for the session only and touch no settings file. */
export const ProviderMcpControlAction = lazyValue(() => Schema.Literal("reconnect", "enable", "disable"));
export type ProviderMcpControlAction = typeof ProviderMcpControlAction.Type;

const command = <const T extends string, F extends Schema.Struct.Fields>(type: T, fields: F) =>
  Schema.Struct({ type: Schema.Literal(type), commandId: CommandId, ...fields });

// Client commands.

export const ProjectCreateCommand = lazyValue(() => command("project.create", {
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  workspaceRoot: TrimmedNonEmptyString,
  createWorkspaceRootIfMissing: optional(Schema.Boolean),
  defaultModelSelection: optionalNullable(ModelSelection),
  createdAt: IsoDateTime,
}).annotations({ identifier: "ProjectCreateCommand" }));
export type ProjectCreateCommand = typeof ProjectCreateCommand.Type;

const ProjectMetaUpdateCommand = lazyValue(() => command("project.meta.update", {
  projectId: ProjectId,
  title: optional(TrimmedNonEmptyString),
  workspaceRoot: optional(TrimmedNonEmptyString),
  defaultModelSelection: optionalNullable(ModelSelection),
  scripts: optional(Schema.Array(ProjectScript)),
}));
const ProjectDeleteCommand = lazyValue(() => command("project.delete", { projectId: ProjectId, force: optional(Schema.Boolean) }));

const ThreadCreateCommand = lazyValue(() => command("thread.create", {
  threadId: ThreadId,
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  modelSelection: ModelSelection,
  runtimeMode: RuntimeMode,
  interactionMode: interactionModeWithDefault,
  branch: Schema.NullOr(TrimmedNonEmptyString),
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  createdAt: IsoDateTime,
}));
const threadOnly = { threadId: ThreadId };
const ThreadDeleteCommand = lazyValue(() => command("thread.delete", threadOnly));
const ThreadArchiveCommand = lazyValue(() => command("thread.archive", threadOnly));
const ThreadUnarchiveCommand = lazyValue(() => command("thread.unarchive", threadOnly));
const ThreadSettleCommand = lazyValue(() => command("thread.settle", threadOnly));
// Only the user can ask; the server clears these states by itself on activity.
const ThreadUnsettleCommand = lazyValue(() => command("thread.unsettle", { threadId: ThreadId, reason: Schema.Literal("user") }));
const ThreadSnoozeCommand = lazyValue(() => command("thread.snooze", { threadId: ThreadId, snoozedUntil: IsoDateTime }));
const ThreadUnsnoozeCommand = lazyValue(() => command("thread.unsnooze", { threadId: ThreadId, reason: Schema.Literal("user") }));
const ThreadPinCommand = lazyValue(() => command("thread.pin", { threadId: ThreadId, orderKey: optional(TrimmedNonEmptyString) }));
const ThreadUnpinCommand = lazyValue(() => command("thread.unpin", threadOnly));
const ThreadPinReorderCommand = lazyValue(() => command("thread.pin.reorder", {
  threadId: ThreadId,
  orderKey: TrimmedNonEmptyString,
}));

export const TITLE_AND_REGENERATE_TITLE_MESSAGE = "title and regenerateTitle cannot be specified together";

const ThreadMetaUpdateCommand = lazyValue(() => command("thread.meta.update", {
  threadId: ThreadId,
  title: optional(TrimmedNonEmptyString),
  regenerateTitle: optional(Schema.Literal(true)),
  modelSelection: optional(ModelSelection),
  branch: optionalNullable(TrimmedNonEmptyString),
  expectedBranch: optionalNullable(TrimmedNonEmptyString),
  worktreePath: optionalNullable(TrimmedNonEmptyString),
}).pipe(
  Schema.filter((update) => !(update.title !== undefined && update.regenerateTitle === true), {
    message: () => TITLE_AND_REGENERATE_TITLE_MESSAGE,
  }),
));

const ThreadRuntimeModeSetCommand = lazyValue(() => command("thread.runtime-mode.set", {
  threadId: ThreadId,
  runtimeMode: RuntimeMode,
  createdAt: IsoDateTime,
}));
const ThreadInteractionModeSetCommand = lazyValue(() => command("thread.interaction-mode.set", {
  threadId: ThreadId,
  interactionMode: ProviderInteractionMode,
  createdAt: IsoDateTime,
}));
const ThreadQlixAccountSetCommand = lazyValue(() => command("thread.qlix-account.set", {
  threadId: ThreadId,
  account: Schema.NullOr(QlixThreadAccount),
  createdAt: IsoDateTime,
}));

const ThreadTurnStartBootstrapCreateThread = lazyValue(() => Schema.Struct({
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  modelSelection: ModelSelection,
  runtimeMode: RuntimeMode,
  interactionMode: ProviderInteractionMode,
  branch: Schema.NullOr(TrimmedNonEmptyString),
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  createdAt: IsoDateTime,
}));
const ThreadTurnStartBootstrapPrepareWorktree = lazyValue(() => Schema.Struct({
  projectCwd: TrimmedNonEmptyString,
  baseBranch: TrimmedNonEmptyString,
  branch: optional(TrimmedNonEmptyString),
  startFromOrigin: optional(Schema.Boolean),
}));
const ThreadTurnStartBootstrapSchema = lazyValue(() => Schema.Struct({
  createThread: optional(ThreadTurnStartBootstrapCreateThread),
  prepareWorktree: optional(ThreadTurnStartBootstrapPrepareWorktree),
  runSetupScript: optional(Schema.Boolean),
}));
export type ThreadTurnStartBootstrap = typeof ThreadTurnStartBootstrapSchema.Type;

const turnStartCommon = {
  threadId: ThreadId,
  modelSelection: optional(ModelSelection),
  titleSeed: optional(TrimmedNonEmptyString),
  bootstrap: optional(ThreadTurnStartBootstrapSchema),
  sourceProposedPlan: optional(SourceProposedPlanReference),
  createdAt: IsoDateTime,
};

/** What a client sends: each image travels whole as a data URL. */
const ClientThreadTurnStartCommand = lazyValue(() => command("thread.turn.start", {
  ...turnStartCommon,
  message: Schema.Struct({
    messageId: MessageId,
    role: Schema.Literal("user"),
    text: Schema.String,
    attachments: Schema.Array(UploadChatAttachment),
  }),
  runtimeMode: RuntimeMode,
  interactionMode: ProviderInteractionMode,
}).annotations({ identifier: "ClientThreadTurnStartCommand" }));

/** The same command once the server has stored the uploads: images are named by their stored id. */
export const ThreadTurnStartCommand = lazyValue(() => command("thread.turn.start", {
  ...turnStartCommon,
  message: Schema.Struct({
    messageId: MessageId,
    role: Schema.Literal("user"),
    text: Schema.String,
    attachments: Schema.Array(ChatAttachment),
  }),
  runtimeMode: runtimeModeWithDefault,
  interactionMode: interactionModeWithDefault,
}).annotations({ identifier: "ThreadTurnStartCommand" }));
export type ThreadTurnStartCommand = typeof ThreadTurnStartCommand.Type;

const ThreadTurnInterruptCommand = lazyValue(() => command("thread.turn.interrupt", {
  threadId: ThreadId,
  turnId: optional(TurnId),
  createdAt: IsoDateTime,
}));
const ThreadAgentControlCommand = lazyValue(() => command("thread.agent.control", {
  threadId: ThreadId,
  taskId: RuntimeTaskId,
  action: ProviderAgentControlAction,
  // Without it the agent program backgrounds every foreground task, not just this one.
  toolUseId: optional(TrimmedNonEmptyString),
  createdAt: IsoDateTime,
}));
const ThreadMcpControlCommand = lazyValue(() => command("thread.mcp.control", {
  threadId: ThreadId,
  serverName: TrimmedNonEmptyString,
  action: ProviderMcpControlAction,
  createdAt: IsoDateTime,
}));
const ThreadApprovalRespondCommand = lazyValue(() => command("thread.approval.respond", {
  threadId: ThreadId,
  requestId: ApprovalRequestId,
  decision: ProviderApprovalDecision,
  createdAt: IsoDateTime,
}));
const ThreadUserInputRespondCommand = lazyValue(() => command("thread.user-input.respond", {
  threadId: ThreadId,
  requestId: ApprovalRequestId,
  answers: ProviderUserInputAnswers,
  createdAt: IsoDateTime,
}));
const ThreadCheckpointRevertCommand = lazyValue(() => command("thread.checkpoint.revert", {
  threadId: ThreadId,
  turnCount: NonNegativeInt,
  createdAt: IsoDateTime,
}));
const ThreadSessionStopCommand = lazyValue(() => command("thread.session.stop", { threadId: ThreadId, createdAt: IsoDateTime }));
const ThreadSessionRestartCommand = lazyValue(() => command("thread.session.restart", { threadId: ThreadId, createdAt: IsoDateTime }));

const clientCommandsBefore = [
  ProjectCreateCommand,
  ProjectMetaUpdateCommand,
  ProjectDeleteCommand,
  ThreadCreateCommand,
  ThreadDeleteCommand,
  ThreadArchiveCommand,
  ThreadUnarchiveCommand,
  ThreadSettleCommand,
  ThreadUnsettleCommand,
  ThreadSnoozeCommand,
  ThreadUnsnoozeCommand,
  ThreadPinCommand,
  ThreadUnpinCommand,
  ThreadPinReorderCommand,
  ThreadMetaUpdateCommand,
  ThreadRuntimeModeSetCommand,
  ThreadInteractionModeSetCommand,
  ThreadQlixAccountSetCommand,
] as const;
const clientCommandsAfter = [
  ThreadTurnInterruptCommand,
  ThreadAgentControlCommand,
  ThreadMcpControlCommand,
  ThreadApprovalRespondCommand,
  ThreadUserInputRespondCommand,
  ThreadCheckpointRevertCommand,
  ThreadSessionStopCommand,
  ThreadSessionRestartCommand,
] as const;

/** The 27 commands a client may dispatch, with turn start in its upload form. */
export const ClientOrchestrationCommand = lazyValue(() => Schema.Union(
  ...clientCommandsBefore,
  ClientThreadTurnStartCommand,
  ...clientCommandsAfter,
).annotations({ identifier: "ClientOrchestrationCommand" }));
export type ClientOrchestrationCommand = typeof ClientOrchestrationCommand.Type;

const DispatchableClientOrchestrationCommandSchema = lazyValue(() => Schema.Union(
  ...clientCommandsBefore,
  ThreadTurnStartCommand,
  ...clientCommandsAfter,
));
export type DispatchableClientOrchestrationCommand = typeof DispatchableClientOrchestrationCommandSchema.Type;

// Internal commands, issued only by the server.

const ThreadHistoryImportMessage = lazyValue(() => Schema.Struct({
  messageId: MessageId,
  role: Schema.Literal("user", "assistant"),
  text: Schema.String,
  createdAt: IsoDateTime,
}));

// Made with the unions that name them: the interface never builds an internal command on its own.
const internalCommands = lazyList(() => [
  command("thread.history.import", {
    threadId: ThreadId,
    projectId: ProjectId,
    title: TrimmedNonEmptyString,
    modelSelection: ModelSelection,
    runtimeMode: RuntimeMode,
    interactionMode: ProviderInteractionMode,
    branch: Schema.NullOr(TrimmedNonEmptyString),
    worktreePath: Schema.NullOr(TrimmedNonEmptyString),
    messages: Schema.Array(ThreadHistoryImportMessage),
    session: OrchestrationSession,
    createdAt: IsoDateTime,
    updatedAt: IsoDateTime,
  }),
  command("thread.session.set", { threadId: ThreadId, session: OrchestrationSession, createdAt: IsoDateTime }),
  command("thread.message.assistant.delta", {
    threadId: ThreadId,
    messageId: MessageId,
    delta: Schema.String,
    turnId: optional(TurnId),
    createdAt: IsoDateTime,
  }),
  command("thread.message.assistant.complete", {
    threadId: ThreadId,
    messageId: MessageId,
    turnId: optional(TurnId),
    createdAt: IsoDateTime,
  }),
  command("thread.proposed-plan.upsert", {
    threadId: ThreadId,
    proposedPlan: OrchestrationProposedPlan,
    createdAt: IsoDateTime,
  }),
  command("thread.turn.diff.complete", {
    threadId: ThreadId,
    turnId: TurnId,
    completedAt: IsoDateTime,
    checkpointRef: CheckpointRef,
    status: OrchestrationCheckpointStatus,
    files: Schema.Array(OrchestrationCheckpointFile),
    assistantMessageId: optional(MessageId),
    checkpointTurnCount: NonNegativeInt,
    createdAt: IsoDateTime,
  }),
  command("thread.activity.append", {
    threadId: ThreadId,
    activity: OrchestrationThreadActivity,
    createdAt: IsoDateTime,
  }),
  command("thread.revert.complete", { threadId: ThreadId, turnCount: NonNegativeInt, createdAt: IsoDateTime }),
  command("thread.title.regeneration.complete", {
    threadId: ThreadId,
    requestId: CommandId,
    title: optional(TrimmedNonEmptyString),
  }),
] as const);

const InternalOrchestrationCommandSchema = lazyValue(() => Schema.Union(...internalCommands));
export type InternalOrchestrationCommand = typeof InternalOrchestrationCommandSchema.Type;

/** Every command the decide step accepts: the dispatchable client commands, then the internal ones. */
export const OrchestrationCommand = lazyValue(() => Schema.Union(
  ...clientCommandsBefore,
  ThreadTurnStartCommand,
  ...clientCommandsAfter,
  ...internalCommands,
).annotations({ identifier: "OrchestrationCommand" }));
export type OrchestrationCommand = typeof OrchestrationCommand.Type;
