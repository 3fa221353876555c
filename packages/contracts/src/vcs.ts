import { Schema } from "effect";
import { DateTimeUtc, NonNegativeInt, PositiveInt, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause } from "./domainValues.ts";
import { ChangeRequestState, SourceControlProviderInfo, VcsDriverKind } from "./sourceControl.ts";
import { lazyValue } from "./lazyValue.ts";

const trimmed = TrimmedNonEmptyString;
const count = NonNegativeInt;

// ---------------------------------------------------------------------------------------------
// Refs, worktrees and inputs

export const VcsRef = lazyValue(() => Schema.Struct({
  name: trimmed,
  isRemote: Schema.optional(Schema.Boolean),
  remoteName: Schema.optional(trimmed),
  current: Schema.Boolean,
  isDefault: Schema.Boolean,
  worktreePath: Schema.NullOr(trimmed),
}));
export type VcsRef = typeof VcsRef.Type;
export const VcsWorktree = lazyValue(() => Schema.Struct({ path: trimmed, refName: trimmed }));

export const VCS_LIST_REFS_MAX_LIMIT = 200;
export const VCS_LIST_REFS_MAX_QUERY_LENGTH = 256;

export const VcsStatusInput = lazyValue(() => Schema.Struct({ cwd: trimmed }));
export const VcsPullInput = lazyValue(() => Schema.Struct({ cwd: trimmed }));
export const VcsListRefsInput = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  query: Schema.optional(trimmed.pipe(Schema.maxLength(VCS_LIST_REFS_MAX_QUERY_LENGTH))),
  cursor: Schema.optional(count),
  includeMatchingRemoteRefs: Schema.optional(Schema.Boolean),
  refKind: Schema.optional(Schema.Literal("all", "local", "remote")),
  refresh: Schema.optional(Schema.Boolean),
  limit: Schema.optional(PositiveInt.pipe(Schema.lessThanOrEqualTo(VCS_LIST_REFS_MAX_LIMIT))),
}));
export type VcsListRefsInput = typeof VcsListRefsInput.Type;
export const VcsCreateWorktreeInput = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  refName: trimmed,
  newRefName: Schema.optional(trimmed),
  baseRefName: Schema.optional(trimmed),
  path: Schema.NullOr(trimmed),
}));
export const VcsRemoveWorktreeInput = lazyValue(() => Schema.Struct({ cwd: trimmed, path: trimmed, force: Schema.optional(Schema.Boolean) }));
export const VcsCreateRefInput = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  refName: trimmed,
  switchRef: Schema.optional(Schema.Boolean),
}));
export const VcsSwitchRefInput = lazyValue(() => Schema.Struct({ cwd: trimmed, refName: trimmed }));
export const VcsInitInput = lazyValue(() => Schema.Struct({ cwd: trimmed, kind: Schema.optional(VcsDriverKind) }));

// ---------------------------------------------------------------------------------------------
// Status

export const VcsStatusChangeRequest = lazyValue(() => Schema.Struct({
  number: PositiveInt,
  title: trimmed,
  url: Schema.String,
  baseRef: trimmed,
  headRef: trimmed,
  state: ChangeRequestState,
}));
export const VcsWorkingTreeFile = lazyValue(() => Schema.Struct({ path: trimmed, insertions: count, deletions: count }));

const localStatusFields = {
  isRepo: Schema.Boolean,
  sourceControlProvider: Schema.optional(SourceControlProviderInfo),
  hasPrimaryRemote: Schema.Boolean,
  isDefaultRef: Schema.Boolean,
  refName: Schema.NullOr(trimmed),
  hasWorkingTreeChanges: Schema.Boolean,
  workingTree: Schema.Struct({ files: Schema.Array(VcsWorkingTreeFile), insertions: count, deletions: count }),
};
const remoteStatusFields = {
  hasUpstream: Schema.Boolean,
  aheadCount: count,
  behindCount: count,
  aheadOfDefaultCount: Schema.optional(count),
  pr: Schema.NullOr(VcsStatusChangeRequest),
};
export const VcsStatusLocalResult = lazyValue(() => Schema.Struct(localStatusFields));
export type VcsStatusLocalResult = typeof VcsStatusLocalResult.Type;
export const VcsStatusRemoteResult = lazyValue(() => Schema.Struct(remoteStatusFields));
export type VcsStatusRemoteResult = typeof VcsStatusRemoteResult.Type;
export const VcsStatusResult = lazyValue(() => Schema.Struct({ ...localStatusFields, ...remoteStatusFields }));
export type VcsStatusResult = typeof VcsStatusResult.Type;

export const VcsStatusStreamEvent = lazyValue(() => Schema.Union(
  Schema.TaggedStruct("snapshot", { local: VcsStatusLocalResult, remote: Schema.NullOr(VcsStatusRemoteResult) }),
  Schema.TaggedStruct("localUpdated", { local: VcsStatusLocalResult }),
  Schema.TaggedStruct("remoteUpdated", { remote: Schema.NullOr(VcsStatusRemoteResult) }),
));
export type VcsStatusStreamEvent = typeof VcsStatusStreamEvent.Type;

// ---------------------------------------------------------------------------------------------
// Results

export const VcsListRefsResult = lazyValue(() => Schema.Struct({
  refs: Schema.Array(VcsRef),
  isRepo: Schema.Boolean,
  hasPrimaryRemote: Schema.Boolean,
  nextCursor: Schema.NullOr(count),
  totalCount: count,
}));
export type VcsListRefsResult = typeof VcsListRefsResult.Type;
export const VcsCreateWorktreeResult = lazyValue(() => Schema.Struct({ worktree: VcsWorktree }));
export const VcsCreateRefResult = lazyValue(() => Schema.Struct({ refName: trimmed }));
export const VcsSwitchRefResult = lazyValue(() => Schema.Struct({ refName: Schema.NullOr(trimmed) }));
export const VcsPullResult = lazyValue(() => Schema.Struct({
  status: Schema.Literal("pulled", "skipped_up_to_date"),
  refName: trimmed,
  upstreamRef: Schema.NullOr(trimmed),
}));

// ---------------------------------------------------------------------------------------------
// Repository description records

export const VcsFreshnessSource = lazyValue(() => Schema.Literal("live-local", "cached-local", "cached-remote", "explicit-remote"));
export const VcsFreshness = lazyValue(() => Schema.Struct({
  source: VcsFreshnessSource,
  observedAt: DateTimeUtc,
  expiresAt: Schema.Option(DateTimeUtc),
}));
export const VcsDriverCapabilities = lazyValue(() => Schema.Struct({
  kind: VcsDriverKind,
  supportsWorktrees: Schema.Boolean,
  supportsBookmarks: Schema.Boolean,
  supportsAtomicSnapshot: Schema.Boolean,
  supportsPushDefaultRemote: Schema.Boolean,
  ignoreClassifier: Schema.Literal("native", "git-compatible-fallback"),
}));
export const VcsRepositoryIdentity = lazyValue(() => Schema.Struct({
  kind: VcsDriverKind,
  rootPath: trimmed,
  metadataPath: Schema.NullOr(trimmed),
  freshness: VcsFreshness,
}));
export const VcsListWorkspaceFilesResult = lazyValue(() => Schema.Struct({
  paths: Schema.Array(trimmed),
  truncated: Schema.Boolean,
  freshness: VcsFreshness,
}));
export const VcsRemote = lazyValue(() => Schema.Struct({
  name: trimmed,
  url: trimmed,
  pushUrl: Schema.Option(trimmed),
  isPrimary: Schema.Boolean,
}));
export const VcsListRemotesResult = lazyValue(() => Schema.Struct({ remotes: Schema.Array(VcsRemote), freshness: VcsFreshness }));

// ---------------------------------------------------------------------------------------------
// Errors of version-control processes

export const VcsProcessErrorContext = lazyValue(() => Schema.Struct({
  operation: Schema.String,
  command: Schema.String,
  cwd: Schema.String,
  argumentCount: Schema.optional(count),
}));
export type VcsProcessErrorContext = typeof VcsProcessErrorContext.Type;
const processFields = VcsProcessErrorContext.fields;

export const VcsProcessExitFailureKind = lazyValue(() => Schema.Literal("authentication", "not-found", "command-failed"));
export type VcsProcessExitFailureKind = typeof VcsProcessExitFailureKind.Type;

export class VcsProcessSpawnError extends Schema.TaggedError<VcsProcessSpawnError>()("VcsProcessSpawnError", {
  ...processFields,
  cause: ErrorCause,
}) {
  override get message() {
    return `VCS process failed to spawn in ${this.operation}: ${this.command} (${this.cwd})`;
  }
}

export class VcsProcessExitError extends Schema.TaggedError<VcsProcessExitError>()("VcsProcessExitError", {
  ...processFields,
  exitCode: Schema.Number,
  detail: Schema.String,
  failureKind: Schema.optional(VcsProcessExitFailureKind),
  stderrLength: Schema.optional(count),
  stderrTruncated: Schema.optional(Schema.Boolean),
}) {
  override get message() {
    return `VCS process failed in ${this.operation}: ${this.command} (${this.cwd}) exited with ${this.exitCode} - ${this.detail}`;
  }
}

export class VcsProcessTimeoutError extends Schema.TaggedError<VcsProcessTimeoutError>()("VcsProcessTimeoutError", {
  ...processFields,
  timeoutMs: Schema.Number,
}) {
  override get message() {
    return `VCS process timed out in ${this.operation}: ${this.command} (${this.cwd}) after ${this.timeoutMs}ms`;
  }
}

export class VcsProcessStdinWriteError extends Schema.TaggedError<VcsProcessStdinWriteError>()(
  "VcsProcessStdinWriteError",
  { ...processFields, stdinBytes: count, cause: ErrorCause },
) {
  override get message() {
    return `VCS process failed to write ${this.stdinBytes} bytes to stdin in ${this.operation}: ${this.command} (${this.cwd})`;
  }
}

export class VcsProcessOutputReadError extends Schema.TaggedError<VcsProcessOutputReadError>()(
  "VcsProcessOutputReadError",
  { ...processFields, stream: Schema.Literal("stdout", "stderr", "exitCode"), cause: ErrorCause },
) {
  override get message() {
    return `VCS process failed to read ${this.stream} in ${this.operation}: ${this.command} (${this.cwd})`;
  }
}

export class VcsProcessOutputLimitError extends Schema.TaggedError<VcsProcessOutputLimitError>()(
  "VcsProcessOutputLimitError",
  { ...processFields, stream: Schema.Literal("stdout", "stderr"), maxBytes: count, observedBytes: count },
) {
  override get message() {
    return `VCS process ${this.stream} produced ${this.observedBytes} bytes in ${this.operation}: ${this.command} (${this.cwd}), exceeding the ${this.maxBytes} byte limit`;
  }
}

export class VcsProcessMissingExitCodeError extends Schema.TaggedError<VcsProcessMissingExitCodeError>()(
  "VcsProcessMissingExitCodeError",
  processFields,
) {
  override get message() {
    return `VCS process completed without an exit code in ${this.operation}: ${this.command} (${this.cwd})`;
  }
}

export class VcsRepositoryDetectionError extends Schema.TaggedError<VcsRepositoryDetectionError>()(
  "VcsRepositoryDetectionError",
  { operation: Schema.String, cwd: Schema.String, detail: Schema.String, cause: Schema.optional(ErrorCause) },
) {
  override get message() {
    return `VCS repository detection failed in ${this.operation}: ${this.cwd} - ${this.detail}`;
  }
}

export class VcsUnsupportedOperationError extends Schema.TaggedError<VcsUnsupportedOperationError>()(
  "VcsUnsupportedOperationError",
  { operation: Schema.String, kind: VcsDriverKind, detail: Schema.String },
) {
  override get message() {
    return `VCS operation is unsupported for ${this.kind} in ${this.operation}: ${this.detail}`;
  }
}

export const VcsOutputDecodeError = lazyValue(() => Schema.Union(
  VcsProcessStdinWriteError,
  VcsProcessOutputReadError,
  VcsProcessOutputLimitError,
  VcsProcessMissingExitCodeError,
));
export type VcsOutputDecodeError = typeof VcsOutputDecodeError.Type;

export const VcsError = lazyValue(() => Schema.Union(
  VcsProcessSpawnError,
  VcsProcessExitError,
  VcsProcessTimeoutError,
  VcsProcessStdinWriteError,
  VcsProcessOutputReadError,
  VcsProcessOutputLimitError,
  VcsProcessMissingExitCodeError,
  VcsRepositoryDetectionError,
  VcsUnsupportedOperationError,
));
export type VcsError = typeof VcsError.Type;

export interface VcsProcessSpawnFailure {
  readonly cause: unknown;
}
export interface VcsProcessTimeoutFailure {
  readonly timeoutMs: number;
}
export interface VcsProcessExitFailure {
  readonly exitCode: number;
  readonly failureKind: VcsProcessExitFailureKind;
  readonly stderr: string;
  readonly stderrTruncated: boolean;
}

const commandName = (command: string): string => {
  const first = command.trim().split(/\s+/)[0] ?? "";
  const base = first.split(/[\\/]/).pop() ?? first;
  return base.replace(/\.exe$/i, "");
};

/** The detail of a non-zero exit: chosen by the failure kind and the tool, never copied from its output. */
export const vcsProcessExitDetail = (failureKind: VcsProcessExitFailureKind, command: string): string => {
  switch (failureKind) {
    case "authentication":
      return "Authentication failed.";
    case "command-failed":
      return "Process exited with a non-zero status.";
    case "not-found": {
      const tool = commandName(command);
      if (tool === "glab") return "Merge request not found.";
      if (tool === "gh" || tool === "az") return "Pull request not found.";
      return "VCS resource not found.";
    }
  }
};

export const vcsProcessSpawnError = (context: VcsProcessErrorContext, failure: VcsProcessSpawnFailure) =>
  new VcsProcessSpawnError({ ...context, cause: failure.cause });

export const vcsProcessExitError = (context: VcsProcessErrorContext, failure: VcsProcessExitFailure) =>
  new VcsProcessExitError({
    ...context,
    exitCode: failure.exitCode,
    failureKind: failure.failureKind,
    detail: vcsProcessExitDetail(failure.failureKind, context.command),
    stderrLength: failure.stderr.length,
    stderrTruncated: failure.stderrTruncated,
  });

export const vcsProcessTimeoutError = (context: VcsProcessErrorContext, failure: VcsProcessTimeoutFailure) =>
  new VcsProcessTimeoutError({ ...context, timeoutMs: failure.timeoutMs });
