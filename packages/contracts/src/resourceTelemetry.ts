import { Schema } from "effect";
import { DateTimeUtc, NonNegativeInt, PositiveInt, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { HostPowerSnapshot } from "./backgroundPolicy.ts";
import { lazyValue } from "./lazyValue.ts";

const count = NonNegativeInt;
const pid = PositiveInt;

export const ResourceTelemetryIoSemantics = lazyValue(() => Schema.Literal("storage", "logical", "all-io", "unavailable"));
export type ResourceTelemetryIoSemantics = typeof ResourceTelemetryIoSemantics.Type;
export const ResourceTelemetryProcessCategory = lazyValue(() => Schema.Literal(
  "server",
  "server-child",
  "provider-root",
  "terminal-root",
  "electron-main",
  "electron-renderer",
  "electron-gpu",
  "electron-utility",
  "resource-monitor",
  "unknown-kavricode",
));
export type ResourceTelemetryProcessCategory = typeof ResourceTelemetryProcessCategory.Type;
export const ResourceTelemetrySourceStatus = lazyValue(() => Schema.Literal("starting", "healthy", "degraded", "unavailable", "stopped"));
export type ResourceTelemetrySourceStatus = typeof ResourceTelemetrySourceStatus.Type;
export const DesktopElectronProcessType = lazyValue(() => Schema.Literal(
  "Browser",
  "Tab",
  "Utility",
  "Zygote",
  "Sandbox helper",
  "GPU",
  "Pepper Plugin",
  "Pepper Plugin Broker",
  "Unknown",
));
export type DesktopElectronProcessType = typeof DesktopElectronProcessType.Type;

/** A process is identified by its pid together with its start time. */
export const ResourceTelemetryProcessIdentity = lazyValue(() => Schema.Struct({ pid, startTimeMs: count }));
export type ResourceTelemetryProcessIdentity = typeof ResourceTelemetryProcessIdentity.Type;
export const ResourceMonitorExternalProcess = lazyValue(() => Schema.Struct({ pid, startTimeMs: Schema.optional(count) }));

// ---------------------------------------------------------------------------------------------
// Resource monitor protocol

export const RESOURCE_MONITOR_PROTOCOL_VERSION = 2;
const monitorVersion = { version: Schema.Literal(RESOURCE_MONITOR_PROTOCOL_VERSION) };

export const ResourceMonitorCapabilities = lazyValue(() => Schema.Struct({
  cumulativeCpuTime: Schema.Boolean,
  currentCpuPercent: Schema.Boolean,
  residentMemory: Schema.Boolean,
  virtualMemory: Schema.Boolean,
  ioBytes: Schema.Boolean,
  processStartTime: Schema.Boolean,
  processTree: Schema.Boolean,
}));

export const ResourceMonitorProcessSample = lazyValue(() => Schema.Struct({
  pid,
  ppid: count,
  startTimeMs: count,
  runTimeMs: count,
  name: Schema.String,
  command: Schema.String,
  status: Schema.String,
  cpuPercent: Schema.Number,
  cpuTimeMs: count,
  residentBytes: count,
  virtualBytes: count,
  ioReadBytes: count,
  ioWriteBytes: count,
  // The monitor measures only these two; the other kinds are the server's own classification.
  ioSemantics: Schema.Literal("storage", "all-io"),
}));
export type ResourceMonitorProcessSample = typeof ResourceMonitorProcessSample.Type;

export const ResourceMonitorConfigureCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("configure"),
  rootPid: pid,
  // A zero interval would have the monitor sample in a busy loop.
  sampleIntervalMs: PositiveInt,
  externalProcesses: Schema.Array(ResourceMonitorExternalProcess),
}));
export const ResourceMonitorSetExternalProcessesCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("setExternalProcesses"),
  processes: Schema.Array(ResourceMonitorExternalProcess),
}));
export const ResourceMonitorSetSampleIntervalCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("setSampleInterval"),
  sampleIntervalMs: PositiveInt,
}));
export const ResourceMonitorSetStreamingCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("setStreaming"),
  enabled: Schema.Boolean,
}));
export const ResourceMonitorSampleNowCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("sampleNow"),
  requestId: TrimmedNonEmptyString,
}));
export const ResourceMonitorReadHistoryCommand = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("readHistory"),
  requestId: TrimmedNonEmptyString,
  windowMs: count,
}));
export const ResourceMonitorShutdownCommand = lazyValue(() => Schema.Struct({ ...monitorVersion, type: Schema.Literal("shutdown") }));
export const ResourceMonitorCommand = lazyValue(() => Schema.Union(
  ResourceMonitorConfigureCommand,
  ResourceMonitorSetExternalProcessesCommand,
  ResourceMonitorSetSampleIntervalCommand,
  ResourceMonitorSetStreamingCommand,
  ResourceMonitorSampleNowCommand,
  ResourceMonitorReadHistoryCommand,
  ResourceMonitorShutdownCommand,
));
export type ResourceMonitorCommand = typeof ResourceMonitorCommand.Type;

export const ResourceMonitorHelloEvent = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("hello"),
  sidecarVersion: TrimmedNonEmptyString,
  sidecarPid: pid,
  platform: TrimmedNonEmptyString,
  arch: TrimmedNonEmptyString,
  capabilities: ResourceMonitorCapabilities,
}));
export const ResourceMonitorSnapshotEvent = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("snapshot"),
  sequence: count,
  sampledAtUnixMs: count,
  collectionDurationMicros: count,
  scannedProcessCount: count,
  retainedProcessCount: count,
  inaccessibleProcessCount: count,
  requestId: Schema.optional(TrimmedNonEmptyString),
  externalProcesses: Schema.optional(Schema.Array(ResourceMonitorExternalProcess)),
  processes: Schema.Array(ResourceMonitorProcessSample),
}));
export type ResourceMonitorSnapshotEvent = typeof ResourceMonitorSnapshotEvent.Type;
export const ResourceMonitorHistoryChunkEvent = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("historyChunk"),
  requestId: TrimmedNonEmptyString,
  done: Schema.Boolean,
  snapshots: Schema.Array(ResourceMonitorSnapshotEvent),
}));
export const ResourceMonitorErrorEvent = lazyValue(() => Schema.Struct({
  ...monitorVersion,
  type: Schema.Literal("error"),
  code: TrimmedNonEmptyString,
  message: TrimmedNonEmptyString,
  recoverable: Schema.Boolean,
}));
export const ResourceMonitorEvent = lazyValue(() => Schema.Union(
  ResourceMonitorHelloEvent,
  ResourceMonitorSnapshotEvent,
  ResourceMonitorHistoryChunkEvent,
  ResourceMonitorErrorEvent,
));
export type ResourceMonitorEvent = typeof ResourceMonitorEvent.Type;

// ---------------------------------------------------------------------------------------------
// Desktop host telemetry

export const DESKTOP_HOST_TELEMETRY_VERSION = 1;
const hostVersion = { version: Schema.Literal(DESKTOP_HOST_TELEMETRY_VERSION) };

export const DesktopElectronProcessMetric = lazyValue(() => Schema.Struct({
  pid,
  creationTimeMs: count,
  type: DesktopElectronProcessType,
  name: Schema.optional(Schema.String),
  serviceName: Schema.optional(Schema.String),
  cpuPercent: Schema.Number,
  cumulativeCpuSeconds: Schema.optional(Schema.Number),
  idleWakeupsPerSecond: Schema.Number,
  workingSetBytes: count,
  peakWorkingSetBytes: count,
}));

export const DesktopHostPowerSnapshot = HostPowerSnapshot;

export const DesktopHostTelemetrySnapshot = lazyValue(() => Schema.Struct({
  ...hostVersion,
  type: Schema.Literal("desktopTelemetry"),
  sequence: count,
  sampledAtUnixMs: count,
  electronPid: pid,
  power: DesktopHostPowerSnapshot,
  speedLimitPercent: Schema.NullOr(Schema.Number),
  electronProcesses: Schema.Array(DesktopElectronProcessMetric),
}));
export const DesktopHostTelemetryHello = lazyValue(() => Schema.Struct({
  ...hostVersion,
  type: Schema.Literal("desktopTelemetryHello"),
  electronPid: pid,
}));
export const DesktopHostTelemetryMessage = lazyValue(() => Schema.Union(DesktopHostTelemetryHello, DesktopHostTelemetrySnapshot));
export type DesktopHostTelemetryMessage = typeof DesktopHostTelemetryMessage.Type;

export const DesktopTelemetrySetDiagnosticsDemand = lazyValue(() => Schema.Struct({
  ...hostVersion,
  type: Schema.Literal("setDiagnosticsDemand"),
  enabled: Schema.Boolean,
}));
export const DesktopTelemetrySetHostPowerIntervals = lazyValue(() => Schema.Struct({
  ...hostVersion,
  type: Schema.Literal("setHostPowerIntervals"),
  activeIntervalMs: PositiveInt,
  idleIntervalMs: PositiveInt,
}));
export const DesktopTelemetryControlMessage = lazyValue(() => Schema.Union(
  DesktopTelemetrySetDiagnosticsDemand,
  DesktopTelemetrySetHostPowerIntervals,
));
export type DesktopTelemetryControlMessage = typeof DesktopTelemetryControlMessage.Type;

// ---------------------------------------------------------------------------------------------
// Records sent to the interface

export const ResourceTelemetryProcess = lazyValue(() => Schema.Struct({
  identity: ResourceTelemetryProcessIdentity,
  ppid: count,
  childPids: Schema.Array(pid),
  depth: count,
  name: Schema.String,
  command: Schema.String,
  status: Schema.String,
  category: ResourceTelemetryProcessCategory,
  electronType: Schema.optional(DesktopElectronProcessType),
  electronServiceName: Schema.optional(Schema.String),
  cpuPercent: Schema.Number,
  cpuTimeMs: count,
  residentBytes: count,
  peakResidentBytes: count,
  virtualBytes: count,
  ioReadBytes: count,
  ioWriteBytes: count,
  ioReadBytesPerSecond: Schema.Number,
  ioWriteBytesPerSecond: Schema.Number,
  ioSemantics: ResourceTelemetryIoSemantics,
  idleWakeupsPerSecond: Schema.optional(Schema.Number),
  runTimeMs: count,
  firstSeenAt: DateTimeUtc,
  lastSeenAt: DateTimeUtc,
}));
export type ResourceTelemetryProcess = typeof ResourceTelemetryProcess.Type;

export const ResourceTelemetryAggregate = lazyValue(() => Schema.Struct({
  processCount: count,
  currentCpuPercent: Schema.Number,
  cpuTimeMs: count,
  currentRssBytes: count,
  peakRssBytes: count,
  ioReadBytes: count,
  ioWriteBytes: count,
  ioReadBytesPerSecond: Schema.Number,
  ioWriteBytesPerSecond: Schema.Number,
  processStarts: count,
  processExits: count,
}));
export const ResourceTelemetryGroups = lazyValue(() => Schema.Struct({
  backend: ResourceTelemetryAggregate,
  electron: ResourceTelemetryAggregate,
  monitor: ResourceTelemetryAggregate,
  allZq: ResourceTelemetryAggregate,
}));

export const ResourceTelemetrySourceHealth = lazyValue(() => Schema.Struct({
  status: ResourceTelemetrySourceStatus,
  lastSampleAt: Schema.Option(DateTimeUtc),
  lastError: Schema.Option(TrimmedNonEmptyString),
}));
export const ResourceTelemetryHealth = lazyValue(() => Schema.Struct({
  native: ResourceTelemetrySourceHealth,
  desktop: ResourceTelemetrySourceHealth,
  sidecarVersion: Schema.Option(TrimmedNonEmptyString),
  sidecarPid: Schema.Option(pid),
  restartCount: count,
  collectionDurationMicros: count,
  scannedProcessCount: count,
  retainedProcessCount: count,
  inaccessibleProcessCount: count,
}));
export type ResourceTelemetryHealth = typeof ResourceTelemetryHealth.Type;

export const ResourceAttributionEntry = lazyValue(() => Schema.Struct({
  component: TrimmedNonEmptyString,
  operation: TrimmedNonEmptyString,
  logicalReadBytes: count,
  logicalWriteBytes: count,
  count,
  durationMs: count,
}));
export const ResourceAttributionSnapshot = lazyValue(() => Schema.Struct({
  readAt: DateTimeUtc,
  entries: Schema.Array(ResourceAttributionEntry),
}));

export const ResourceTelemetrySnapshot = lazyValue(() => Schema.Struct({
  readAt: DateTimeUtc,
  sampleIntervalMs: count,
  processes: Schema.Array(ResourceTelemetryProcess),
  groups: ResourceTelemetryGroups,
  power: HostPowerSnapshot,
  speedLimitPercent: Schema.Option(Schema.Number),
  attribution: ResourceAttributionSnapshot,
  health: ResourceTelemetryHealth,
}));
export type ResourceTelemetrySnapshot = typeof ResourceTelemetrySnapshot.Type;

/** Buckets must have a width: a zero width would divide the window into no end of buckets. */
export const ResourceTelemetryHistoryInput = lazyValue(() => Schema.Struct({ windowMs: count, bucketMs: PositiveInt }));
export const ResourceTelemetryHistoryBucket = lazyValue(() => Schema.Struct({
  startedAt: DateTimeUtc,
  endedAt: DateTimeUtc,
  avgCpuPercent: Schema.Number,
  maxCpuPercent: Schema.Number,
  maxRssBytes: count,
  ioReadBytes: count,
  ioWriteBytes: count,
  maxProcessCount: count,
}));
export const ResourceTelemetryProcessSummary = lazyValue(() => Schema.Struct({
  identity: ResourceTelemetryProcessIdentity,
  ppid: count,
  depth: count,
  name: Schema.String,
  command: Schema.String,
  category: ResourceTelemetryProcessCategory,
  firstSeenAt: DateTimeUtc,
  lastSeenAt: DateTimeUtc,
  currentCpuPercent: Schema.Number,
  avgCpuPercent: Schema.Number,
  maxCpuPercent: Schema.Number,
  cpuTimeMs: count,
  currentRssBytes: count,
  peakRssBytes: count,
  ioReadBytes: count,
  ioWriteBytes: count,
  ioSemantics: ResourceTelemetryIoSemantics,
  sampleCount: count,
}));
export const ResourceTelemetryHistory = lazyValue(() => Schema.Struct({
  readAt: DateTimeUtc,
  windowMs: count,
  bucketMs: count,
  sampleIntervalMs: count,
  retainedSampleCount: count,
  buckets: Schema.Array(ResourceTelemetryHistoryBucket),
  topProcesses: Schema.Array(ResourceTelemetryProcessSummary),
  health: ResourceTelemetryHealth,
}));
export type ResourceTelemetryHistory = typeof ResourceTelemetryHistory.Type;

export const ResourceTelemetryRetryResult = lazyValue(() => Schema.Struct({
  accepted: Schema.Boolean,
  snapshot: ResourceTelemetrySnapshot,
}));
