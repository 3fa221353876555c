import { Schema } from "effect";
import {
  IsoDateTime,
  NonNegativeInt,
  PositiveInt,
  ProjectId,
  RuntimeTaskId,
  ThreadId,
  TrimmedNonEmptyString,
} from "./baseSchemas.ts";
import { RepositoryIdentity } from "./environment.ts";
import { RuntimeTaskStatus } from "./providerRuntime.ts";
import { OrchestrationEvent } from "./orchestrationEvents.ts";
import {
  ModelSelection,
  OrchestrationSession,
  OrchestrationThread,
  OrchestrationWorkingPhase,
  ProjectScript,
  threadHeadFields,
} from "./orchestrationReadModel.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });
const optionalNullable = <S extends Schema.Schema.Any>(schema: S) =>
  Schema.optionalWith(Schema.NullOr(schema), { exact: true });

export const OrchestrationProjectShell = lazyValue(() => Schema.Struct({
  id: ProjectId,
  title: TrimmedNonEmptyString,
  workspaceRoot: TrimmedNonEmptyString,
  repositoryIdentity: optionalNullable(RepositoryIdentity),
  defaultModelSelection: Schema.NullOr(ModelSelection),
  scripts: Schema.Array(ProjectScript),
  createdAt: IsoDateTime,
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationProjectShell" }));
export type OrchestrationProjectShell = typeof OrchestrationProjectShell.Type;

export const OrchestrationThreadShellAgentUsage = lazyValue(() => Schema.Struct({
  totalTokens: optionalNullable(Schema.Number),
  toolUses: optionalNullable(Schema.Number),
  durationMs: optionalNullable(Schema.Number),
}).annotations({ identifier: "OrchestrationThreadShellAgentUsage" }));
export type OrchestrationThreadShellAgentUsage = typeof OrchestrationThreadShellAgentUsage.Type;

export const OrchestrationThreadShellAgentKind = lazyValue(() => Schema.Literal("subagent", "workflow", "workflow_agent"));
export type OrchestrationThreadShellAgentKind = typeof OrchestrationThreadShellAgentKind.Type;

export const OrchestrationThreadShellAgent = lazyValue(() => Schema.Struct({
  taskId: RuntimeTaskId,
  title: TrimmedNonEmptyString,
  role: Schema.NullOr(Schema.String),
  model: Schema.NullOr(Schema.String),
  kind: OrchestrationThreadShellAgentKind,
  status: RuntimeTaskStatus,
  // The coordinating workflow of a workflow member; null for top-level agents.
  parentAgentId: Schema.NullOr(Schema.String),
  startedAt: IsoDateTime,
  endedAt: Schema.NullOr(IsoDateTime),
  effort: optionalNullable(Schema.String),
  usage: optionalNullable(OrchestrationThreadShellAgentUsage),
}).annotations({ identifier: "OrchestrationThreadShellAgent" }));
export type OrchestrationThreadShellAgent = typeof OrchestrationThreadShellAgent.Type;

export const OrchestrationPlanProgress = lazyValue(() => Schema.Struct({
  step: TrimmedNonEmptyString,
  completedSteps: NonNegativeInt,
  totalSteps: NonNegativeInt,
}).annotations({ identifier: "OrchestrationPlanProgress" }));
export type OrchestrationPlanProgress = typeof OrchestrationPlanProgress.Type;

/** Native background work still alive after the turn settled. */
export const OrchestrationBackgroundLiveness = lazyValue(() => Schema.Literal("working", "monitoring"));
export type OrchestrationBackgroundLiveness = typeof OrchestrationBackgroundLiveness.Type;

export const OrchestrationThreadShell = lazyValue(() => Schema.Struct({
  ...threadHeadFields,
  session: Schema.NullOr(OrchestrationSession),
  latestUserMessageAt: Schema.NullOr(IsoDateTime),
  hasPendingApprovals: Schema.Boolean,
  hasPendingUserInput: Schema.Boolean,
  hasActionableProposedPlan: Schema.Boolean,
  backgroundLiveness: optionalNullable(OrchestrationBackgroundLiveness),
  planProgress: optionalNullable(OrchestrationPlanProgress),
  workingPhase: optionalNullable(OrchestrationWorkingPhase),
  // Absent means the server keeps no roster, which is not the same as an empty one.
  agents: optional(Schema.Array(OrchestrationThreadShellAgent)),
}).annotations({ identifier: "OrchestrationThreadShell" }));
export type OrchestrationThreadShell = typeof OrchestrationThreadShell.Type;

export const OrchestrationShellSnapshot = lazyValue(() => Schema.Struct({
  snapshotSequence: NonNegativeInt,
  projects: Schema.Array(OrchestrationProjectShell),
  threads: Schema.Array(OrchestrationThreadShell),
  updatedAt: IsoDateTime,
}).annotations({ identifier: "OrchestrationShellSnapshot" }));
export type OrchestrationShellSnapshot = typeof OrchestrationShellSnapshot.Type;

const shellEvents = [
  Schema.Struct({ kind: Schema.Literal("project-upserted"), sequence: NonNegativeInt, project: OrchestrationProjectShell }),
  Schema.Struct({ kind: Schema.Literal("project-removed"), sequence: NonNegativeInt, projectId: ProjectId }),
  Schema.Struct({ kind: Schema.Literal("thread-upserted"), sequence: NonNegativeInt, thread: OrchestrationThreadShell }),
  Schema.Struct({ kind: Schema.Literal("thread-removed"), sequence: NonNegativeInt, threadId: ThreadId }),
] as const;

export const OrchestrationShellStreamEvent = lazyValue(() => Schema.Union(...shellEvents).annotations({
  identifier: "OrchestrationShellStreamEvent",
}));
export type OrchestrationShellStreamEvent = typeof OrchestrationShellStreamEvent.Type;

const SynchronizedItem = lazyValue(() => Schema.Struct({ kind: Schema.Literal("synchronized") }));

export const OrchestrationShellStreamItem = lazyValue(() => Schema.Union(
  SynchronizedItem,
  Schema.Struct({ kind: Schema.Literal("snapshot"), snapshot: OrchestrationShellSnapshot }),
  ...shellEvents,
).annotations({ identifier: "OrchestrationShellStreamItem" }));
export type OrchestrationShellStreamItem = typeof OrchestrationShellStreamItem.Type;

export const OrchestrationSubscribeShellInput = lazyValue(() => Schema.Struct({
  afterSequence: optional(NonNegativeInt),
  requestCompletionMarker: optional(Schema.Boolean),
}).annotations({ identifier: "OrchestrationSubscribeShellInput" }));
export type OrchestrationSubscribeShellInput = typeof OrchestrationSubscribeShellInput.Type;

export const OrchestrationSubscribeThreadInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  afterSequence: optional(NonNegativeInt),
  requestCompletionMarker: optional(Schema.Boolean),
  turnLimit: optional(PositiveInt),
}).annotations({ identifier: "OrchestrationSubscribeThreadInput" }));
export type OrchestrationSubscribeThreadInput = typeof OrchestrationSubscribeThreadInput.Type;

export const OrchestrationThreadDetailWindow = lazyValue(() => Schema.Struct({
  turnLimit: optional(PositiveInt),
  beforeCursor: optional(TrimmedNonEmptyString),
}).annotations({ identifier: "OrchestrationThreadDetailWindow" }));
export type OrchestrationThreadDetailWindow = typeof OrchestrationThreadDetailWindow.Type;

export const OrchestrationThreadDetailPage = lazyValue(() => Schema.Struct({
  beforeCursor: Schema.NullOr(Schema.String),
  hasMore: Schema.Boolean,
  snapshotSequence: NonNegativeInt,
  // A client must have applied the thread's live events up to here before merging an older page.
  threadSequence: optional(NonNegativeInt),
}).annotations({ identifier: "OrchestrationThreadDetailPage" }));
export type OrchestrationThreadDetailPage = typeof OrchestrationThreadDetailPage.Type;

export const OrchestrationThreadDetailSnapshot = lazyValue(() => Schema.Struct({
  snapshotSequence: NonNegativeInt,
  thread: OrchestrationThread,
  page: optional(OrchestrationThreadDetailPage),
}).annotations({ identifier: "OrchestrationThreadDetailSnapshot" }));
export type OrchestrationThreadDetailSnapshot = typeof OrchestrationThreadDetailSnapshot.Type;

export const OrchestrationThreadStreamItem = lazyValue(() => Schema.Union(
  SynchronizedItem,
  Schema.Struct({ kind: Schema.Literal("snapshot"), snapshot: OrchestrationThreadDetailSnapshot }),
  Schema.Struct({ kind: Schema.Literal("event"), event: OrchestrationEvent }),
).annotations({ identifier: "OrchestrationThreadStreamItem" }));
export type OrchestrationThreadStreamItem = typeof OrchestrationThreadStreamItem.Type;
