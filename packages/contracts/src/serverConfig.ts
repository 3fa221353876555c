import { Schema } from "effect";
import {
  DateTimeUtc,
  ForwardCompatibleArray,
  IsoDateTime,
  NonNegativeInt,
  PositiveInt,
  ProjectId,
  ThreadId,
  TrimmedNonEmptyString,
} from "./baseSchemas.ts";
import { ServerAuthDescriptor } from "./auth.ts";
import { ErrorCause, KeyedRecord } from "./domainValues.ts";
import { EditorId } from "./editor.ts";
import { ExecutionEnvironmentDescriptor, ServerSelfUpdateMethod } from "./environment.ts";
import { KeybindingCommand, KeybindingValue, KeybindingWhen, ResolvedKeybindingsConfig } from "./keybindings.ts";
import { ModelCapabilities } from "./model.ts";
import { ProviderDriverKind, ProviderInstanceId } from "./providerInstance.ts";
import { ServerSettings } from "./settings.ts";
import { lazyValue } from "./lazyValue.ts";

// ---------------------------------------------------------------------------------------------
// Configuration issues

export const ServerConfigMalformedIssue = lazyValue(() => Schema.Struct({
  kind: Schema.Literal("keybindings.malformed-config"),
  message: TrimmedNonEmptyString,
}));
export const ServerConfigInvalidEntryIssue = lazyValue(() => Schema.Struct({
  kind: Schema.Literal("keybindings.invalid-entry"),
  message: TrimmedNonEmptyString,
  index: Schema.Number,
}));
export const ServerConfigIssue = lazyValue(() => Schema.Union(ServerConfigMalformedIssue, ServerConfigInvalidEntryIssue));
export type ServerConfigIssue = typeof ServerConfigIssue.Type;
export const ServerConfigIssues = lazyValue(() => ForwardCompatibleArray(ServerConfigIssue));

// ---------------------------------------------------------------------------------------------
// Provider status

export const ServerProviderState = lazyValue(() => Schema.Literal("ready", "warning", "error", "disabled"));
export type ServerProviderState = typeof ServerProviderState.Type;
export const ServerProviderAuthStatus = lazyValue(() => Schema.Literal("authenticated", "unauthenticated", "unknown"));
export type ServerProviderAuthStatus = typeof ServerProviderAuthStatus.Type;
export const ServerProviderAvailability = lazyValue(() => Schema.Literal("available", "unavailable"));
export type ServerProviderAvailability = typeof ServerProviderAvailability.Type;
export const ServerProviderVersionAdvisoryStatus = lazyValue(() => Schema.Literal("unknown", "current", "behind_latest"));
export type ServerProviderVersionAdvisoryStatus = typeof ServerProviderVersionAdvisoryStatus.Type;
export const ServerProviderUpdateStatus = lazyValue(() => Schema.Literal("idle", "queued", "running", "succeeded", "failed", "unchanged"));
export type ServerProviderUpdateStatus = typeof ServerProviderUpdateStatus.Type;

export const ServerProviderAuth = lazyValue(() => Schema.Struct({
  status: ServerProviderAuthStatus,
  type: Schema.optional(TrimmedNonEmptyString),
  label: Schema.optional(TrimmedNonEmptyString),
  email: Schema.optional(TrimmedNonEmptyString),
}));
export type ServerProviderAuth = typeof ServerProviderAuth.Type;

export const ServerProviderModel = lazyValue(() => Schema.Struct({
  slug: TrimmedNonEmptyString,
  name: TrimmedNonEmptyString,
  shortName: Schema.optional(TrimmedNonEmptyString),
  subProvider: Schema.optional(TrimmedNonEmptyString),
  isCustom: Schema.Boolean,
  isDefault: Schema.optional(Schema.Boolean),
  isLegacy: Schema.optional(Schema.Boolean),
  capabilities: Schema.NullOr(ModelCapabilities),
}));
export type ServerProviderModel = typeof ServerProviderModel.Type;

export const ServerProviderSlashCommandInput = lazyValue(() => Schema.Struct({ hint: TrimmedNonEmptyString }));
export const ServerProviderSlashCommand = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  description: Schema.optional(TrimmedNonEmptyString),
  input: Schema.optional(ServerProviderSlashCommandInput),
}));
export type ServerProviderSlashCommand = typeof ServerProviderSlashCommand.Type;

export const ServerProviderSkill = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  description: Schema.optional(TrimmedNonEmptyString),
  path: TrimmedNonEmptyString,
  scope: Schema.optional(TrimmedNonEmptyString),
  enabled: Schema.Boolean,
  displayName: Schema.optional(TrimmedNonEmptyString),
  shortDescription: Schema.optional(TrimmedNonEmptyString),
}));
export type ServerProviderSkill = typeof ServerProviderSkill.Type;

export const ServerProviderVersionAdvisory = lazyValue(() => Schema.Struct({
  status: ServerProviderVersionAdvisoryStatus,
  currentVersion: Schema.NullOr(TrimmedNonEmptyString),
  latestVersion: Schema.NullOr(TrimmedNonEmptyString),
  updateCommand: Schema.NullOr(TrimmedNonEmptyString),
  canUpdate: Schema.optionalWith(Schema.Boolean, { default: () => false }),
  checkedAt: Schema.NullOr(IsoDateTime),
  message: Schema.NullOr(TrimmedNonEmptyString),
}));
export type ServerProviderVersionAdvisory = typeof ServerProviderVersionAdvisory.Type;

export const MAX_PROVIDER_UPDATE_OUTPUT_LENGTH = 10_000;

export const ServerProviderUpdateState = lazyValue(() => Schema.Struct({
  status: ServerProviderUpdateStatus,
  startedAt: Schema.NullOr(IsoDateTime),
  finishedAt: Schema.NullOr(IsoDateTime),
  message: Schema.NullOr(TrimmedNonEmptyString),
  output: Schema.NullOr(Schema.String.pipe(Schema.maxLength(MAX_PROVIDER_UPDATE_OUTPUT_LENGTH))),
}));
export type ServerProviderUpdateState = typeof ServerProviderUpdateState.Type;

export const ServerProviderContinuation = lazyValue(() => Schema.Struct({ groupKey: TrimmedNonEmptyString }));

export const ServerProvider = lazyValue(() => Schema.Struct({
  instanceId: ProviderInstanceId,
  driver: ProviderDriverKind,
  displayName: Schema.optional(TrimmedNonEmptyString),
  accentColor: Schema.optional(TrimmedNonEmptyString),
  badgeLabel: Schema.optional(TrimmedNonEmptyString),
  continuation: Schema.optional(ServerProviderContinuation),
  showInteractionModeToggle: Schema.optional(Schema.Boolean),
  requiresNewThreadForModelChange: Schema.optional(Schema.Boolean),
  enabled: Schema.Boolean,
  installed: Schema.Boolean,
  version: Schema.NullOr(TrimmedNonEmptyString),
  status: ServerProviderState,
  auth: ServerProviderAuth,
  checkedAt: IsoDateTime,
  message: Schema.optional(TrimmedNonEmptyString),
  availability: Schema.optional(ServerProviderAvailability),
  unavailableReason: Schema.optional(TrimmedNonEmptyString),
  models: Schema.Array(ServerProviderModel),
  slashCommands: Schema.optionalWith(Schema.Array(ServerProviderSlashCommand), { default: () => [] }),
  skills: Schema.optionalWith(Schema.Array(ServerProviderSkill), { default: () => [] }),
  versionAdvisory: Schema.optional(ServerProviderVersionAdvisory),
  updateState: Schema.optional(ServerProviderUpdateState),
}));
export type ServerProvider = typeof ServerProvider.Type;

/** A snapshot whose status a newer server added is dropped; the rest of the list stays usable. */
export const ServerProviders = lazyValue(() => ForwardCompatibleArray(ServerProvider));
export type ServerProviders = typeof ServerProviders.Type;

export const isProviderAvailable = (provider: Pick<ServerProvider, "availability">): boolean =>
  provider.availability !== "unavailable";

export const ServerObservability = lazyValue(() => Schema.Struct({
  logsDirectoryPath: TrimmedNonEmptyString,
  localTracingEnabled: Schema.Boolean,
  otlpTracesUrl: Schema.optional(TrimmedNonEmptyString),
  otlpTracesEnabled: Schema.Boolean,
  otlpMetricsUrl: Schema.optional(TrimmedNonEmptyString),
  otlpMetricsEnabled: Schema.Boolean,
}));
export type ServerObservability = typeof ServerObservability.Type;

export const ServerConfig = lazyValue(() => Schema.Struct({
  environment: ExecutionEnvironmentDescriptor,
  auth: ServerAuthDescriptor,
  cwd: TrimmedNonEmptyString,
  keybindingsConfigPath: TrimmedNonEmptyString,
  keybindings: ResolvedKeybindingsConfig,
  issues: ServerConfigIssues,
  providers: ServerProviders,
  availableEditors: ForwardCompatibleArray(EditorId),
  observability: ServerObservability,
  settings: ServerSettings,
  shellResumeCompletionMarker: Schema.optional(Schema.Boolean),
  threadResumeCompletionMarker: Schema.optional(Schema.Boolean),
  threadSnapshotPagination: Schema.optional(Schema.Boolean),
}));
export type ServerConfig = typeof ServerConfig.Type;

// ---------------------------------------------------------------------------------------------
// Configuration stream

export const ServerConfigKeybindingsUpdatedPayload = lazyValue(() => Schema.Struct({
  keybindings: ResolvedKeybindingsConfig,
  issues: ServerConfigIssues,
}));
export const ServerConfigProviderStatusesPayload = lazyValue(() => Schema.Struct({ providers: ServerProviders }));
export const ServerConfigSettingsUpdatedPayload = lazyValue(() => Schema.Struct({ settings: ServerSettings }));

const streamVersion = { version: Schema.Literal(1) };

export const ServerConfigStreamSnapshotEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  type: Schema.Literal("snapshot"),
  config: ServerConfig,
}));
export const ServerConfigStreamKeybindingsUpdatedEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  type: Schema.Literal("keybindingsUpdated"),
  payload: ServerConfigKeybindingsUpdatedPayload,
}));
export const ServerConfigStreamProviderStatusesEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  type: Schema.Literal("providerStatuses"),
  payload: ServerConfigProviderStatusesPayload,
}));
export const ServerConfigStreamSettingsUpdatedEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  type: Schema.Literal("settingsUpdated"),
  payload: ServerConfigSettingsUpdatedPayload,
}));
export const ServerConfigStreamEvent = lazyValue(() => Schema.Union(
  ServerConfigStreamSnapshotEvent,
  ServerConfigStreamKeybindingsUpdatedEvent,
  ServerConfigStreamProviderStatusesEvent,
  ServerConfigStreamSettingsUpdatedEvent,
));
export type ServerConfigStreamEvent = typeof ServerConfigStreamEvent.Type;

export const ServerConfigUpdatedPayload = lazyValue(() => Schema.Struct({
  issues: ServerConfigIssues,
  providers: ServerProviders,
  settings: Schema.optional(ServerSettings),
}));

// ---------------------------------------------------------------------------------------------
// Lifecycle stream

export const ServerSelfUpdateOutcome = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  fromVersion: TrimmedNonEmptyString,
  targetVersion: TrimmedNonEmptyString,
  status: Schema.Literal("committed", "rolled-back", "failed"),
  reason: Schema.optional(TrimmedNonEmptyString),
}));
export const ServerLifecycleWelcomePayload = lazyValue(() => Schema.Struct({
  environment: ExecutionEnvironmentDescriptor,
  cwd: TrimmedNonEmptyString,
  projectName: TrimmedNonEmptyString,
  bootstrapProjectId: Schema.optional(ProjectId),
  bootstrapThreadId: Schema.optional(ThreadId),
}));
export const ServerLifecycleReadyPayload = lazyValue(() => Schema.Struct({
  at: IsoDateTime,
  environment: ExecutionEnvironmentDescriptor,
  updateOutcome: Schema.optional(ServerSelfUpdateOutcome),
}));
export const ServerLifecycleStreamWelcomeEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  sequence: NonNegativeInt,
  type: Schema.Literal("welcome"),
  payload: ServerLifecycleWelcomePayload,
}));
export const ServerLifecycleStreamReadyEvent = lazyValue(() => Schema.Struct({
  ...streamVersion,
  sequence: NonNegativeInt,
  type: Schema.Literal("ready"),
  payload: ServerLifecycleReadyPayload,
}));
export const ServerLifecycleStreamEvent = lazyValue(() => Schema.Union(ServerLifecycleStreamWelcomeEvent, ServerLifecycleStreamReadyEvent));
export type ServerLifecycleStreamEvent = typeof ServerLifecycleStreamEvent.Type;

// ---------------------------------------------------------------------------------------------
// Keybinding edits

const keybindingRule = {
  key: KeybindingValue,
  command: KeybindingCommand,
  when: Schema.optional(KeybindingWhen),
};
export const ServerUpsertKeybindingInput = lazyValue(() => Schema.Struct({
  ...keybindingRule,
  replace: Schema.optional(Schema.Struct(keybindingRule)),
}));
export const ServerRemoveKeybindingInput = lazyValue(() => Schema.Struct(keybindingRule));
export const ServerUpsertKeybindingResult = lazyValue(() => Schema.Struct({
  keybindings: ResolvedKeybindingsConfig,
  issues: ServerConfigIssues,
}));
export const ServerRemoveKeybindingResult = ServerUpsertKeybindingResult;

// ---------------------------------------------------------------------------------------------
// Provider refresh and update, server self-update

export const ServerRefreshProvidersInput = lazyValue(() => Schema.Struct({ instanceId: Schema.optional(ProviderInstanceId) }));
export const ServerProviderUpdatedPayload = lazyValue(() => Schema.Struct({ providers: ServerProviders }));
export const ServerProviderUpdateInput = lazyValue(() => Schema.Struct({
  provider: ProviderDriverKind,
  instanceId: Schema.optional(ProviderInstanceId),
}));

export class ServerProviderUpdateError extends Schema.TaggedError<ServerProviderUpdateError>()(
  "ServerProviderUpdateError",
  { provider: ProviderDriverKind, reason: TrimmedNonEmptyString, cause: Schema.optional(ErrorCause) },
) {
  override get message() {
    return `Provider update failed for ${this.provider}: ${this.reason}`;
  }
}

export const ServerSelfUpdateInput = lazyValue(() => Schema.Struct({
  targetVersion: TrimmedNonEmptyString,
  expectedSha256: Schema.optional(TrimmedNonEmptyString),
}));
export const ServerSelfUpdateResult = lazyValue(() => Schema.Struct({
  targetVersion: TrimmedNonEmptyString,
  method: ServerSelfUpdateMethod,
  updateId: Schema.optional(TrimmedNonEmptyString),
}));
export const ServerSelfUpdateProgressStage = lazyValue(() => Schema.Literal("downloading", "waiting-for-idle", "installing"));
export const ServerSelfUpdateProgressEvent = lazyValue(() => Schema.Union(
  Schema.Struct({ type: Schema.Literal("progress"), stage: ServerSelfUpdateProgressStage }),
  Schema.Struct({ type: Schema.Literal("complete"), result: ServerSelfUpdateResult }),
));
export type ServerSelfUpdateProgressEvent = typeof ServerSelfUpdateProgressEvent.Type;

export class ServerSelfUpdateError extends Schema.TaggedError<ServerSelfUpdateError>()("ServerSelfUpdateError", {
  reason: TrimmedNonEmptyString,
  cause: Schema.optional(ErrorCause),
}) {
  override get message() {
    return `Server update failed: ${this.reason}`;
  }
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

const spanIds = { traceId: TrimmedNonEmptyString, spanId: TrimmedNonEmptyString };

export const ServerTraceDiagnosticsSpanSummary = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  count: NonNegativeInt,
  failureCount: NonNegativeInt,
  totalDurationMs: Schema.Number,
  averageDurationMs: Schema.Number,
  maxDurationMs: Schema.Number,
}));
export const ServerTraceDiagnosticsFailureSummary = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  cause: TrimmedNonEmptyString,
  count: NonNegativeInt,
  lastSeenAt: DateTimeUtc,
  ...spanIds,
}));
export const ServerTraceDiagnosticsRecentFailure = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  cause: TrimmedNonEmptyString,
  durationMs: Schema.Number,
  endedAt: DateTimeUtc,
  ...spanIds,
}));
export const ServerTraceDiagnosticsSpanOccurrence = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  durationMs: Schema.Number,
  endedAt: DateTimeUtc,
  ...spanIds,
}));
export const ServerTraceDiagnosticsLogEvent = lazyValue(() => Schema.Struct({
  spanName: TrimmedNonEmptyString,
  level: TrimmedNonEmptyString,
  message: TrimmedNonEmptyString,
  seenAt: DateTimeUtc,
  ...spanIds,
}));
export const ServerTraceDiagnosticsErrorKind = lazyValue(() => Schema.Literal("trace-file-not-found", "trace-file-read-failed"));

export const ServerTraceDiagnosticsResult = lazyValue(() => Schema.Struct({
  traceFilePath: TrimmedNonEmptyString,
  scannedFilePaths: Schema.Array(TrimmedNonEmptyString),
  readAt: DateTimeUtc,
  recordCount: NonNegativeInt,
  parseErrorCount: NonNegativeInt,
  firstSpanAt: Schema.Option(DateTimeUtc),
  lastSpanAt: Schema.Option(DateTimeUtc),
  failureCount: NonNegativeInt,
  interruptionCount: NonNegativeInt,
  slowSpanThresholdMs: NonNegativeInt,
  slowSpanCount: NonNegativeInt,
  logLevelCounts: KeyedRecord(TrimmedNonEmptyString, NonNegativeInt),
  topSpansByCount: Schema.Array(ServerTraceDiagnosticsSpanSummary),
  slowestSpans: Schema.Array(ServerTraceDiagnosticsSpanOccurrence),
  commonFailures: Schema.Array(ServerTraceDiagnosticsFailureSummary),
  latestFailures: Schema.Array(ServerTraceDiagnosticsRecentFailure),
  latestWarningAndErrorLogs: Schema.Array(ServerTraceDiagnosticsLogEvent),
  partialFailure: Schema.Option(Schema.Boolean),
  error: Schema.Option(Schema.Struct({ kind: ServerTraceDiagnosticsErrorKind, message: TrimmedNonEmptyString })),
}));
export type ServerTraceDiagnosticsResult = typeof ServerTraceDiagnosticsResult.Type;

export const ServerProcessDiagnosticsEntry = lazyValue(() => Schema.Struct({
  pid: PositiveInt,
  startTimeMs: NonNegativeInt,
  ppid: NonNegativeInt,
  pgid: Schema.Option(Schema.Int),
  status: TrimmedNonEmptyString,
  cpuPercent: Schema.Number,
  rssBytes: NonNegativeInt,
  elapsed: TrimmedNonEmptyString,
  command: TrimmedNonEmptyString,
  depth: NonNegativeInt,
  childPids: Schema.Array(PositiveInt),
}));
export const ServerProcessDiagnosticsResult = lazyValue(() => Schema.Struct({
  serverPid: PositiveInt,
  readAt: DateTimeUtc,
  processCount: NonNegativeInt,
  totalRssBytes: NonNegativeInt,
  totalCpuPercent: Schema.Number,
  processes: Schema.Array(ServerProcessDiagnosticsEntry),
  error: Schema.Option(Schema.Struct({ message: TrimmedNonEmptyString })),
}));
export type ServerProcessDiagnosticsResult = typeof ServerProcessDiagnosticsResult.Type;

/** Buckets must have a width: a zero width would divide the window into no end of buckets. */
export const ServerProcessResourceHistoryInput = lazyValue(() => Schema.Struct({ windowMs: NonNegativeInt, bucketMs: PositiveInt }));
export const ServerProcessResourceHistoryBucket = lazyValue(() => Schema.Struct({
  startedAt: DateTimeUtc,
  endedAt: DateTimeUtc,
  avgCpuPercent: Schema.Number,
  maxCpuPercent: Schema.Number,
  maxRssBytes: NonNegativeInt,
  maxProcessCount: NonNegativeInt,
}));
export const ServerProcessResourceHistorySummary = lazyValue(() => Schema.Struct({
  processKey: TrimmedNonEmptyString,
  pid: PositiveInt,
  ppid: NonNegativeInt,
  command: TrimmedNonEmptyString,
  depth: NonNegativeInt,
  isServerRoot: Schema.Boolean,
  firstSeenAt: DateTimeUtc,
  lastSeenAt: DateTimeUtc,
  currentCpuPercent: Schema.Number,
  avgCpuPercent: Schema.Number,
  maxCpuPercent: Schema.Number,
  cpuSecondsApprox: Schema.Number,
  currentRssBytes: NonNegativeInt,
  maxRssBytes: NonNegativeInt,
  sampleCount: NonNegativeInt,
}));
export const ServerProcessResourceHistoryFailureTag = lazyValue(() => Schema.Literal(
  "ProcessDiagnosticsQueryTimeoutError",
  "ProcessDiagnosticsQueryFailedError",
  "ProcessDiagnosticsServerProcessSignalError",
  "ProcessDiagnosticsNotDescendantError",
  "ProcessDiagnosticsSignalFailedError",
));
export const ServerProcessResourceHistoryResult = lazyValue(() => Schema.Struct({
  readAt: DateTimeUtc,
  windowMs: NonNegativeInt,
  bucketMs: NonNegativeInt,
  sampleIntervalMs: NonNegativeInt,
  retainedSampleCount: NonNegativeInt,
  totalCpuSecondsApprox: Schema.Number,
  buckets: Schema.Array(ServerProcessResourceHistoryBucket),
  topProcesses: Schema.Array(ServerProcessResourceHistorySummary),
  error: Schema.Option(
    Schema.Struct({ failureTag: ServerProcessResourceHistoryFailureTag, message: TrimmedNonEmptyString }),
  ),
}));
export type ServerProcessResourceHistoryResult = typeof ServerProcessResourceHistoryResult.Type;

export const ServerProcessSignal = lazyValue(() => Schema.Literal("SIGINT", "SIGKILL"));
export const ServerSignalProcessInput = lazyValue(() => Schema.Struct({
  pid: PositiveInt,
  startTimeMs: NonNegativeInt,
  signal: ServerProcessSignal,
}));
export const ServerSignalProcessResult = lazyValue(() => Schema.Struct({
  pid: PositiveInt,
  signal: ServerProcessSignal,
  signaled: Schema.Boolean,
  message: Schema.Option(TrimmedNonEmptyString),
}));
