import { Schema } from "effect";
import { DateTimeUtc, PositiveInt, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

const trimmed = TrimmedNonEmptyString;
const optionOfTrimmed = Schema.Option(trimmed);

export const VcsDriverKind = lazyValue(() => Schema.Literal("git", "unknown"));
export type VcsDriverKind = typeof VcsDriverKind.Type;
export const SourceControlProviderKind = lazyValue(() => Schema.Literal("github", "gitlab", "azure-devops", "bitbucket", "unknown"));
export type SourceControlProviderKind = typeof SourceControlProviderKind.Type;
export const ChangeRequestState = lazyValue(() => Schema.Literal("open", "closed", "merged"));
export type ChangeRequestState = typeof ChangeRequestState.Type;

export const SourceControlProviderInfo = lazyValue(() => Schema.Struct({
  kind: SourceControlProviderKind,
  name: trimmed,
  baseUrl: Schema.String,
}));
export type SourceControlProviderInfo = typeof SourceControlProviderInfo.Type;

/** A pull or merge request at a hosting provider. */
export const ChangeRequest = lazyValue(() => Schema.Struct({
  provider: SourceControlProviderKind,
  number: PositiveInt,
  title: trimmed,
  url: Schema.String,
  baseRefName: trimmed,
  headRefName: trimmed,
  state: ChangeRequestState,
  updatedAt: Schema.Option(DateTimeUtc),
  isCrossRepository: Schema.optional(Schema.Boolean),
  headRepositoryNameWithOwner: Schema.optional(Schema.NullOr(trimmed)),
  headRepositoryOwnerLogin: Schema.optional(Schema.NullOr(trimmed)),
}));
export type ChangeRequest = typeof ChangeRequest.Type;

export const SourceControlRepositoryVisibility = lazyValue(() => Schema.Literal("private", "public"));
export const SourceControlCloneProtocol = lazyValue(() => Schema.Literal("auto", "ssh", "https"));
export const SourceControlPublishStatus = lazyValue(() => Schema.Literal("pushed", "remote_added"));

export const SourceControlRepositoryInfo = lazyValue(() => Schema.Struct({
  provider: SourceControlProviderKind,
  nameWithOwner: trimmed,
  url: trimmed,
  sshUrl: trimmed,
}));
export type SourceControlRepositoryInfo = typeof SourceControlRepositoryInfo.Type;
export const SourceControlRepositoryCloneUrls = lazyValue(() => Schema.Struct({ nameWithOwner: trimmed, url: trimmed, sshUrl: trimmed }));

export const SourceControlRepositoryLookupInput = lazyValue(() => Schema.Struct({
  provider: SourceControlProviderKind,
  repository: trimmed,
  cwd: Schema.optional(trimmed),
}));
export const SourceControlCloneRepositoryInput = lazyValue(() => Schema.Struct({
  provider: Schema.optional(SourceControlProviderKind),
  repository: Schema.optional(trimmed),
  remoteUrl: Schema.optional(trimmed),
  destinationPath: trimmed,
  protocol: Schema.optional(SourceControlCloneProtocol),
}));
export const SourceControlCloneRepositoryResult = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  remoteUrl: trimmed,
  repository: Schema.NullOr(SourceControlRepositoryInfo),
}));
export const SourceControlPublishRepositoryInput = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  provider: SourceControlProviderKind,
  repository: trimmed,
  visibility: SourceControlRepositoryVisibility,
  remoteName: Schema.optional(trimmed),
  protocol: Schema.optional(SourceControlCloneProtocol),
}));
export const SourceControlPublishRepositoryResult = lazyValue(() => Schema.Struct({
  repository: SourceControlRepositoryInfo,
  remoteName: trimmed,
  remoteUrl: trimmed,
  branch: trimmed,
  upstreamBranch: Schema.optional(trimmed),
  status: SourceControlPublishStatus,
}));

// ---------------------------------------------------------------------------------------------
// Discovery of installed tools

export const SourceControlDiscoveryStatus = lazyValue(() => Schema.Literal("available", "missing"));
export const SourceControlProviderAuthStatus = lazyValue(() => Schema.Literal("authenticated", "unauthenticated", "unknown"));
export const SourceControlProviderAuth = lazyValue(() => Schema.Struct({
  status: SourceControlProviderAuthStatus,
  account: optionOfTrimmed,
  host: optionOfTrimmed,
  detail: optionOfTrimmed,
}));
const discoveryFields = {
  label: trimmed,
  executable: Schema.optional(trimmed),
  status: SourceControlDiscoveryStatus,
  version: optionOfTrimmed,
  installHint: trimmed,
  detail: optionOfTrimmed,
};
export const VcsDiscoveryItem = lazyValue(() => Schema.Struct({ kind: VcsDriverKind, implemented: Schema.Boolean, ...discoveryFields }));
export const SourceControlProviderDiscoveryItem = lazyValue(() => Schema.Struct({
  kind: SourceControlProviderKind,
  ...discoveryFields,
  auth: SourceControlProviderAuth,
}));
export const SourceControlDiscoveryResult = lazyValue(() => Schema.Struct({
  versionControlSystems: Schema.Array(VcsDiscoveryItem),
  sourceControlProviders: Schema.Array(SourceControlProviderDiscoveryItem),
}));
export type SourceControlDiscoveryResult = typeof SourceControlDiscoveryResult.Type;

// ---------------------------------------------------------------------------------------------
// Errors

export class SourceControlProviderError extends Schema.TaggedError<SourceControlProviderError>()(
  "SourceControlProviderError",
  {
    provider: SourceControlProviderKind,
    operation: Schema.String,
    cwd: Schema.String,
    command: Schema.optional(Schema.String),
    repository: Schema.optional(Schema.String),
    reference: Schema.optional(Schema.String),
    detail: Schema.String,
    cause: Schema.optional(ErrorCause),
  },
) {
  override get message() {
    return `Source control provider ${this.provider} failed in ${this.operation}: ${this.detail}`;
  }
}

export class SourceControlRepositoryError extends Schema.TaggedError<SourceControlRepositoryError>()(
  "SourceControlRepositoryError",
  {
    provider: SourceControlProviderKind,
    operation: Schema.String,
    detail: Schema.String,
    cause: Schema.optional(ErrorCause),
  },
) {
  override get message() {
    return `Source control repository operation ${this.operation} failed for ${this.provider}: ${this.detail}`;
  }
}
