import { Schema } from "effect";
import { EnvironmentId, ProjectId, ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });

export const RepositoryIdentityLocator = lazyValue(() => Schema.Struct({
  source: Schema.Literal("git-remote"),
  remoteName: TrimmedNonEmptyString,
  remoteUrl: TrimmedNonEmptyString,
}).annotations({ identifier: "RepositoryIdentityLocator" }));
export type RepositoryIdentityLocator = typeof RepositoryIdentityLocator.Type;

/** How the same repository is recognised across machines and clones. */
export const RepositoryIdentity = lazyValue(() => Schema.Struct({
  canonicalKey: TrimmedNonEmptyString,
  locator: RepositoryIdentityLocator,
  rootPath: optional(TrimmedNonEmptyString),
  displayName: optional(TrimmedNonEmptyString),
  provider: optional(TrimmedNonEmptyString),
  owner: optional(TrimmedNonEmptyString),
  name: optional(TrimmedNonEmptyString),
}).annotations({ identifier: "RepositoryIdentity" }));
export type RepositoryIdentity = typeof RepositoryIdentity.Type;

export const ExecutionEnvironmentPlatformOs = lazyValue(() => Schema.Literal("darwin", "linux", "windows", "unknown"));
export type ExecutionEnvironmentPlatformOs = typeof ExecutionEnvironmentPlatformOs.Type;
export const ExecutionEnvironmentPlatformArch = lazyValue(() => Schema.Literal("arm64", "x64", "other"));
export type ExecutionEnvironmentPlatformArch = typeof ExecutionEnvironmentPlatformArch.Type;

/** How a server can replace itself when asked; new servers advertise only "boot-service". */
export const ServerSelfUpdateMethod = lazyValue(() => Schema.Literal("boot-service", "respawn"));
export type ServerSelfUpdateMethod = typeof ServerSelfUpdateMethod.Type;
/** The update path a client should offer; "desktop-managed" means only updating the desktop program helps. */
export const ServerSelfUpdateCapability = lazyValue(() => Schema.Literal("boot-service", "respawn", "desktop-managed"));
export type ServerSelfUpdateCapability = typeof ServerSelfUpdateCapability.Type;

export const ExecutionEnvironmentPlatform = lazyValue(() => Schema.Struct({
  os: ExecutionEnvironmentPlatformOs,
  arch: ExecutionEnvironmentPlatformArch,
}).annotations({ identifier: "ExecutionEnvironmentPlatform" }));
export type ExecutionEnvironmentPlatform = typeof ExecutionEnvironmentPlatform.Type;

/** Feature flags. An absent flag means unsupported, so a client never sends what an older server cannot read. */
export const ExecutionEnvironmentCapabilities = lazyValue(() => Schema.Struct({
  repositoryIdentity: Schema.optionalWith(Schema.Boolean, { exact: true, default: () => false }),
  connectionProbe: optional(Schema.Boolean),
  threadSettlement: optional(Schema.Boolean),
  threadSnooze: optional(Schema.Boolean),
  threadPinning: optional(Schema.Boolean),
  threadPinReorder: optional(Schema.Boolean),
  threadTitleRegeneration: optional(Schema.Boolean),
  threadQlixAccount: optional(Schema.Boolean),
  agentSubthreads: optional(Schema.Boolean),
  serverSelfUpdate: optional(ServerSelfUpdateCapability),
  serverSelfUpdateProgress: optional(Schema.Boolean),
}).annotations({ identifier: "ExecutionEnvironmentCapabilities" }));
export type ExecutionEnvironmentCapabilities = typeof ExecutionEnvironmentCapabilities.Type;

export type ExecutionEnvironmentCapabilityFlag = Exclude<
  keyof ExecutionEnvironmentCapabilities,
  "repositoryIdentity" | "serverSelfUpdate"
>;

/** Whether a server advertises a capability; absent and false both mean no. */
export const hasEnvironmentCapability = (
  capabilities: ExecutionEnvironmentCapabilities | null | undefined,
  flag: ExecutionEnvironmentCapabilityFlag,
): boolean => capabilities?.[flag] === true;

export const ExecutionEnvironmentDescriptor = lazyValue(() => Schema.Struct({
  environmentId: EnvironmentId,
  label: TrimmedNonEmptyString,
  platform: ExecutionEnvironmentPlatform,
  serverVersion: TrimmedNonEmptyString,
  capabilities: ExecutionEnvironmentCapabilities,
}).annotations({ identifier: "ExecutionEnvironmentDescriptor" }));
export type ExecutionEnvironmentDescriptor = typeof ExecutionEnvironmentDescriptor.Type;

export const ScopedProjectRef = lazyValue(() => Schema.Struct({ environmentId: EnvironmentId, projectId: ProjectId }).annotations({
  identifier: "ScopedProjectRef",
}));
export type ScopedProjectRef = typeof ScopedProjectRef.Type;

export const ScopedThreadRef = lazyValue(() => Schema.Struct({ environmentId: EnvironmentId, threadId: ThreadId }).annotations({
  identifier: "ScopedThreadRef",
}));
export type ScopedThreadRef = typeof ScopedThreadRef.Type;
