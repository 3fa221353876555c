import { Schema } from "effect";
import {
  AuthSessionId,
  DateTimeUtc,
  EnvironmentId,
  RpcClientId,
  ThreadId,
  TrimmedNonEmptyString,
} from "./baseSchemas.ts";
import { ProviderInstanceId } from "./providerInstance.ts";
import { lazyValue } from "./lazyValue.ts";

/** Texts, not booleans: "unknown" is a real answer of the host. */
export const BackgroundBooleanState = lazyValue(() => Schema.Literal("true", "false", "unknown"));
export type BackgroundBooleanState = typeof BackgroundBooleanState.Type;
export const HostPowerThermalState = lazyValue(() => Schema.Literal("unknown", "nominal", "fair", "serious", "critical"));
export type HostPowerThermalState = typeof HostPowerThermalState.Type;
export const HostPowerSource = lazyValue(() => Schema.Literal(
  "unknown",
  "node-macos-shell",
  "node-macos-native",
  "node-linux",
  "node-windows",
  "electron-main",
));
export type HostPowerSource = typeof HostPowerSource.Type;
export const ClientKind = lazyValue(() => Schema.Literal("web", "desktop-renderer", "mobile", "unknown"));
export type ClientKind = typeof ClientKind.Type;
export const ClientAppState = lazyValue(() => Schema.Literal("active", "inactive", "background", "unknown"));
export type ClientAppState = typeof ClientAppState.Type;
export const ClientBatteryState = lazyValue(() => Schema.Literal("unknown", "unplugged", "charging", "full"));
export type ClientBatteryState = typeof ClientBatteryState.Type;

export const HostPowerSnapshot = lazyValue(() => Schema.Struct({
  source: HostPowerSource,
  idle: BackgroundBooleanState,
  idleSeconds: Schema.NullOr(Schema.Number),
  locked: BackgroundBooleanState,
  suspended: Schema.Boolean,
  onBattery: BackgroundBooleanState,
  lowPowerMode: BackgroundBooleanState,
  thermalState: HostPowerThermalState,
  stale: Schema.Boolean,
  updatedAt: DateTimeUtc,
}));
export type HostPowerSnapshot = typeof HostPowerSnapshot.Type;

export const BackgroundScope = lazyValue(() => Schema.Union(
  Schema.Struct({ type: Schema.Literal("server-config") }),
  Schema.Struct({ type: Schema.Literal("provider-status"), instanceId: Schema.optional(ProviderInstanceId) }),
  Schema.Struct({ type: Schema.Literal("vcs-status"), cwd: Schema.String }),
  Schema.Struct({ type: Schema.Literal("git-refs"), cwd: Schema.String }),
  Schema.Struct({ type: Schema.Literal("diagnostics") }),
  Schema.Struct({ type: Schema.Literal("thread"), threadId: ThreadId }),
));
export type BackgroundScope = typeof BackgroundScope.Type;

/** Counted after trimming. */
export const ClientActivityClientId = TrimmedNonEmptyString.pipe(Schema.maxLength(128));

const clientReport = {
  clientId: ClientActivityClientId,
  clientKind: ClientKind,
  visible: Schema.Boolean,
  focused: Schema.Boolean,
  recentlyInteracted: Schema.Boolean,
  appState: Schema.optional(ClientAppState),
  lowPowerMode: Schema.optional(BackgroundBooleanState),
  batteryState: Schema.optional(ClientBatteryState),
  networkType: Schema.optional(Schema.String),
  scopes: Schema.Array(BackgroundScope),
};

export const ClientActivityReportInput = lazyValue(() => Schema.Struct({
  environmentId: Schema.optional(EnvironmentId),
  ...clientReport,
  ttlMs: Schema.optional(Schema.Number),
  observedAt: DateTimeUtc,
}));
export type ClientActivityReportInput = typeof ClientActivityReportInput.Type;

export const ClientActivityLease = lazyValue(() => Schema.Struct({
  sessionId: AuthSessionId,
  rpcClientId: RpcClientId,
  ...clientReport,
  updatedAt: DateTimeUtc,
  expiresAt: DateTimeUtc,
}));
export type ClientActivityLease = typeof ClientActivityLease.Type;

export const BackgroundPolicySnapshot = lazyValue(() => Schema.Struct({
  hostPower: HostPowerSnapshot,
  leases: Schema.Array(ClientActivityLease),
  activeForegroundLeaseCount: Schema.Number,
  activeScopeKeys: Schema.Array(Schema.String),
  shouldRunOpportunisticWork: Schema.Boolean,
  updatedAt: DateTimeUtc,
}));
export type BackgroundPolicySnapshot = typeof BackgroundPolicySnapshot.Type;
