import { Schema } from "effect";
import {
  CheckpointRef,
  CommandId,
  EventId,
  IsoDateTime,
  MessageId,
  NonNegativeInt,
  OrchestrationProposedPlanId,
  ProjectId,
  ThreadId,
  TrimmedNonEmptyString,
  TurnId,
} from "./baseSchemas.ts";
import { JsonValue } from "./domainValues.ts";
import { RepositoryIdentity } from "./environment.ts";
import { ProviderOptionSelections } from "./model.ts";
import { ProviderInstanceId } from "./providerInstance.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });
const optionalNullable = <S extends Schema.Schema.Any>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { exact: true });
const nullDefault = <S extends Schema.Schema.Any>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { exact: true, default: () => null });

// Vocabularies shared by commands, events and the read model.

export const RuntimeMode = lazyValue(() => Schema.Literal("approval-required", "auto-accept-edits", "auto", "full-access"));
export type RuntimeMode = typeof RuntimeMode.Type;
export const DEFAULT_RUNTIME_MODE: RuntimeMode = "full-access";

export const ProviderInteractionMode = lazyValue(() => Schema.Literal("default", "plan"));
export type ProviderInteractionMode = typeof ProviderInteractionMode.Type;
export const DEFAULT_PROVIDER_INTERACTION_MODE: ProviderInteractionMode = "default";

export const ProviderApprovalDecision = lazyValue(() => Schema.Literal("accept", "acceptForSession", "decline", "cancel"));
export type ProviderApprovalDecision = typeof ProviderApprovalDecision.Type;

/** An agent's questions answered, keyed by question. */
export const ProviderUserInputAnswers = lazyValue(() => Schema.Record({ key: Schema.String, value: Schema.Unknown }));
export type ProviderUserInputAnswers = typeof ProviderUserInputAnswers.Type;

export const runtimeModeWithDefault = Schema.optionalWith(RuntimeMode, {
  exact: true,
  default: () => DEFAULT_RUNTIME_MODE,
});
export const interactionModeWithDefault = Schema.optionalWith(ProviderInteractionMode, {
  exact: true,
  default: () => DEFAULT_PROVIDER_INTERACTION_MODE,
});

// Model selection.

const ModelSelectionFields = lazyValue(() => Schema.Struct({
  instanceId: ProviderInstanceId,
  model: TrimmedNonEmptyString,
  options: optional(ProviderOptionSelections),
}));

const ModelSelectionInput = lazyValue(() => Schema.Struct({
  provider: optional(Schema.Unknown),
  instanceId: optional(Schema.Unknown),
  model: Schema.Unknown,
  options: optional(Schema.Unknown),
}));

/**
 * The instance, model and options a project, thread or turn runs with. Also reads the older form that named
 * the driver under `provider` instead of an instance id; `provider` is never written.
 */
export const ModelSelection = lazyValue(() => Schema.transform(ModelSelectionInput, ModelSelectionFields, {
  strict: false,
  decode: ({ provider, instanceId, model, options }) => ({
    instanceId: instanceId === undefined && typeof provider === "string" ? provider : instanceId,
    model,
    ...(options === undefined ? {} : { options }),
  }),
  encode: (selection) => selection,
}).annotations({ identifier: "ModelSelection" }));
export type ModelSelection = typeof ModelSelection.Type;

// Project scripts.

export const ProjectScriptIcon = lazyValue(() => Schema.Literal("play", "test", "lint", "configure", "build", "debug"));
export type ProjectScriptIcon = typeof ProjectScriptIcon.Type;

export const ProjectScript = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  name: TrimmedNonEmptyString,
  command: TrimmedNonEmptyString,
  icon: ProjectScriptIcon,
  runOnWorktreeCreate: Schema.Boolean,
  previewUrl: optional(TrimmedNonEmptyString),
  autoOpenPreview: optional(Schema.Boolean),
}).annotations({ identifier: "ProjectScript" }));
export type ProjectScript = typeof ProjectScript.Type;

// Read-model vocabularies.

export const OrchestrationMessageRole = lazyValue(() => Schema.Literal("user", "assistant", "system"));
export type OrchestrationMessageRole = typeof OrchestrationMessageRole.Type;
export const OrchestrationSessionStatus = lazyValue(() => Schema.Literal(
  "idle",
  "starting",
  "running",
  "ready",
  "interrupted",
  "stopped",
  "error",
));
export type OrchestrationSessionStatus = typeof OrchestrationSessionStatus.Type;
export const OrchestrationCheckpointStatus = lazyValue(() => Schema.Literal("ready", "missing", "error"));
export type OrchestrationCheckpointStatus = typeof OrchestrationCheckpointStatus.Type;
export const OrchestrationThreadActivityTone = lazyValue(() => Schema.Literal("info", "tool", "approval", "error"));
export type OrchestrationThreadActivityTone = typeof OrchestrationThreadActivityTone.Type;
export const OrchestrationLatestTurnState = lazyValue(() => Schema.Literal("running", "interrupted", "completed", "error"));
export type OrchestrationLatestTurnState = typeof OrchestrationLatestTurnState.Type;
export const ThreadSettledOverride = lazyValue(() => Schema.Literal("settled", "active"));
export type ThreadSettledOverride = typeof ThreadSettledOverride.Type;

// Chat attachments.

export const PROVIDER_SEND_TURN_MAX_IMAGE_BYTES = 10 * 1024 * 1024;
export const PROVIDER_SEND_TURN_MAX_ATTACHMENTS = 8;

export const ChatAttachmentId = TrimmedNonEmptyString.pipe(
  Schema.maxLength(128),
  Schema.pattern(/^[a-z0-9_-]+$/i),
  Schema.brand("ChatAttachmentId"),
).annotations({ identifier: "ChatAttachmentId" });
export type ChatAttachmentId = typeof ChatAttachmentId.Type;

const imageFields = {
  type: Schema.Literal("image"),
  name: TrimmedNonEmptyString.pipe(Schema.maxLength(255)),
  mimeType: TrimmedNonEmptyString.pipe(
    Schema.maxLength(100),
    Schema.filter((mime) => mime.toLowerCase().startsWith("image/"), { message: () => "must be an image type" }),
  ),
  sizeBytes: NonNegativeInt.pipe(Schema.lessThanOrEqualTo(PROVIDER_SEND_TURN_MAX_IMAGE_BYTES)),
};

export const ChatImageAttachment = lazyValue(() => Schema.Struct({ ...imageFields, id: ChatAttachmentId }).annotations({
  identifier: "ChatImageAttachment",
}));
export type ChatImageAttachment = typeof ChatImageAttachment.Type;
export const ChatAttachment = lazyValue(() => Schema.Union(ChatImageAttachment));
export type ChatAttachment = typeof ChatAttachment.Type;

export const UploadChatImageAttachment = lazyValue(() => Schema.Struct({
  ...imageFields,
  dataUrl: TrimmedNonEmptyString.pipe(Schema.maxLength(14_000_000)),
}).annotations({ identifier: "UploadChatImageAttachment" }));
export type UploadChatImageAttachment = typeof UploadChatImageAttachment.Type;
export const UploadChatAttachment = lazyValue(() => Schema.Union(UploadChatImageAttachment));
export type UploadChatAttachment = typeof UploadChatAttachment.Type;

// Read-model records.

export const OrchestrationProject = lazyValue(() => Schema.Struct({
  id: ProjectId,
  title: TrimmedNonEmptyString,
  workspaceRoot: TrimmedNonEmptyString,
  repositoryIdentity: optionalNullable(RepositoryIdentity),
  defaultModelSelection: Schema.NullOr(ModelSelection),
  scripts: Schema.Array(ProjectScript),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
  deletedAt: Schema.NullOr(IsoDateTime),
}).annotations({ identifier: "OrchestrationProject" }));
export type OrchestrationProject = typeof OrchestrationProject.Type;

export const OrchestrationMessage = lazyValue(() => Schema.Struct({
  id: MessageId,
  role: OrchestrationMessageRole,
  text: Schema.String,
  attachments: optional(Schema.Array(ChatAttachment)),
  turnId: Schema.NullOr(TurnId),
  streaming: Schema.Boolean,
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationMessage" }));
export type OrchestrationMessage = typeof OrchestrationMessage.Type;

export const OrchestrationProposedPlan = lazyValue(() => Schema.Struct({
  id: OrchestrationProposedPlanId,
  turnId: Schema.NullOr(TurnId),
  planMarkdown: TrimmedNonEmptyString,
  implementedAt: nullDefault(IsoDateTime),
  implementationThreadId: nullDefault(ThreadId),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationProposedPlan" }));
export type OrchestrationProposedPlan = typeof OrchestrationProposedPlan.Type;

export const SourceProposedPlanReference = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  planId: OrchestrationProposedPlanId,
}).annotations({ identifier: "SourceProposedPlanReference" }));
export type SourceProposedPlanReference = typeof SourceProposedPlanReference.Type;

export const OrchestrationSession = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  status: OrchestrationSessionStatus,
  providerName: Schema.NullOr(TrimmedNonEmptyString),
  providerInstanceId: optional(ProviderInstanceId),
  runtimeMode: runtimeModeWithDefault,
  activeTurnId: Schema.NullOr(TurnId),
  lastError: Schema.NullOr(TrimmedNonEmptyString),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationSession" }));
export type OrchestrationSession = typeof OrchestrationSession.Type;

export const OrchestrationCheckpointFile = lazyValue(() => Schema.Struct({
  path: TrimmedNonEmptyString,
  kind: TrimmedNonEmptyString,
  additions: NonNegativeInt,
  deletions: NonNegativeInt,
}).annotations({ identifier: "OrchestrationCheckpointFile" }));
export type OrchestrationCheckpointFile = typeof OrchestrationCheckpointFile.Type;

export const OrchestrationCheckpointSummary = lazyValue(() => Schema.Struct({
  turnId: TurnId,
  checkpointTurnCount: NonNegativeInt,
  checkpointRef: CheckpointRef,
  status: OrchestrationCheckpointStatus,
  files: Schema.Array(OrchestrationCheckpointFile),
  assistantMessageId: Schema.NullOr(MessageId),
  completedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationCheckpointSummary" }));
export type OrchestrationCheckpointSummary = typeof OrchestrationCheckpointSummary.Type;

export const OrchestrationThreadActivity = lazyValue(() => Schema.Struct({
  id: EventId,
  tone: OrchestrationThreadActivityTone,
  kind: TrimmedNonEmptyString,
  summary: TrimmedNonEmptyString,
  // Shape depends on `kind`; any JSON value, null included, but the key must be there.
  payload: JsonValue,
  turnId: Schema.NullOr(TurnId),
  sequence: optional(NonNegativeInt),
  createdAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationThreadActivity" }));
export type OrchestrationThreadActivity = typeof OrchestrationThreadActivity.Type;

/** Work-log order: by sequence (entries without one last), then creation time, then id. */
export const compareThreadActivities = (a: OrchestrationThreadActivity, b: OrchestrationThreadActivity): number => {
  if (a.sequence !== undefined && b.sequence !== undefined && a.sequence !== b.sequence) return a.sequence - b.sequence;
  if ((a.sequence === undefined) !== (b.sequence === undefined)) return a.sequence === undefined ? 1 : -1;
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
};

export const OrchestrationWorkingPhase = lazyValue(() => Schema.Struct({
  phase: TrimmedNonEmptyString,
  label: TrimmedNonEmptyString,
  detail: Schema.NullOr(Schema.String),
  since: IsoDateTime,
}).annotations({ identifier: "OrchestrationWorkingPhase" }));
export type OrchestrationWorkingPhase = typeof OrchestrationWorkingPhase.Type;

export const OrchestrationLatestTurn = lazyValue(() => Schema.Struct({
  turnId: TurnId,
  state: OrchestrationLatestTurnState,
  requestedAt: IsoDateTime,
  startedAt: Schema.NullOr(IsoDateTime),
  completedAt: Schema.NullOr(IsoDateTime),
  assistantMessageId: Schema.NullOr(MessageId),
  sourceProposedPlan: optional(SourceProposedPlanReference),
}).annotations({ identifier: "OrchestrationLatestTurn" }));
export type OrchestrationLatestTurn = typeof OrchestrationLatestTurn.Type;

export const ThreadTitleRegeneration = lazyValue(() => Schema.Struct({
  requestId: CommandId,
  startedAt: IsoDateTime,
}).annotations({ identifier: "ThreadTitleRegeneration" }));
export type ThreadTitleRegeneration = typeof ThreadTitleRegeneration.Type;

export const QlixThreadAccount = lazyValue(() => Schema.Struct({
  accountId: TrimmedNonEmptyString,
  label: optionalNullable(Schema.String),
}).annotations({ identifier: "QlixThreadAccount" }));
export type QlixThreadAccount = typeof QlixThreadAccount.Type;

export const ThreadOrigin = lazyValue(() => Schema.Struct({
  kind: TrimmedNonEmptyString,
  label: optionalNullable(Schema.String),
  clientMessageId: optionalNullable(Schema.String),
}).annotations({ identifier: "ThreadOrigin" }));
export type ThreadOrigin = typeof ThreadOrigin.Type;

/** The keys a thread shares with its shell row, in order. */
export const threadHeadFields = {
  id: ThreadId,
  projectId: ProjectId,
  title: TrimmedNonEmptyString,
  modelSelection: ModelSelection,
  runtimeMode: RuntimeMode,
  interactionMode: interactionModeWithDefault,
  branch: Schema.NullOr(TrimmedNonEmptyString),
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  latestTurn: Schema.NullOr(OrchestrationLatestTurn),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
  archivedAt: nullDefault(IsoDateTime),
  settledOverride: nullDefault(ThreadSettledOverride),
  settledAt: nullDefault(IsoDateTime),
  // Absent on servers that predate these features; readers treat absent like null.
  snoozedUntil: optionalNullable(IsoDateTime),
  snoozedAt: optionalNullable(IsoDateTime),
  pinnedAt: optionalNullable(IsoDateTime),
  pinOrderKey: optionalNullable(TrimmedNonEmptyString),
  qlixAccount: optionalNullable(QlixThreadAccount),
  origin: optionalNullable(ThreadOrigin),
  titleRegeneration: optionalNullable(ThreadTitleRegeneration),
};

export const OrchestrationThread = lazyValue(() => Schema.Struct({
  ...threadHeadFields,
  deletedAt: Schema.NullOr(IsoDateTime),
  messages: Schema.Array(OrchestrationMessage),
  proposedPlans: Schema.optionalWith(Schema.Array(OrchestrationProposedPlan), { exact: true, default: () => [] }),
  activities: Schema.Array(OrchestrationThreadActivity),
  checkpoints: Schema.Array(OrchestrationCheckpointSummary),
  session: Schema.NullOr(OrchestrationSession),
}).annotations({ identifier: "OrchestrationThread" }));
export type OrchestrationThread = typeof OrchestrationThread.Type;

export const OrchestrationReadModel = lazyValue(() => Schema.Struct({
  snapshotSequence: NonNegativeInt,
  projects: Schema.Array(OrchestrationProject),
  threads: Schema.Array(OrchestrationThread),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationReadModel" }));
export type OrchestrationReadModel = typeof OrchestrationReadModel.Type;
