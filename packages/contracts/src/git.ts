import { Schema } from "effect";
import { NonNegativeInt, PositiveInt, ThreadId, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause } from "./domainValues.ts";
import { ChangeRequestState, SourceControlProviderError } from "./sourceControl.ts";
import { lazyValue } from "./lazyValue.ts";

const trimmed = TrimmedNonEmptyString;
const opt = Schema.optional;

export const GitStackedAction = lazyValue(() => Schema.Literal("commit", "push", "create_pr", "commit_push", "commit_push_pr"));
export type GitStackedAction = typeof GitStackedAction.Type;
export const GitActionProgressPhase = lazyValue(() => Schema.Literal("branch", "commit", "push", "pr"));
export type GitActionProgressPhase = typeof GitActionProgressPhase.Type;
export const GitActionProgressKind = lazyValue(() => Schema.Literal(
  "action_started",
  "phase_started",
  "hook_started",
  "hook_output",
  "hook_finished",
  "action_finished",
  "action_failed",
));
export type GitActionProgressKind = typeof GitActionProgressKind.Type;
export const GitActionProgressStream = lazyValue(() => Schema.Literal("stdout", "stderr"));
export const GitPullRequestPreparationMode = lazyValue(() => Schema.Literal("local", "worktree"));

export const GIT_COMMIT_MESSAGE_MAX_LENGTH = 10_000;

export const GitRunStackedActionInput = lazyValue(() => Schema.Struct({
  actionId: trimmed,
  cwd: trimmed,
  action: GitStackedAction,
  commitMessage: opt(trimmed.pipe(Schema.maxLength(GIT_COMMIT_MESSAGE_MAX_LENGTH))),
  featureBranch: opt(Schema.Boolean),
  filePaths: opt(Schema.NonEmptyArray(trimmed)),
}));
export type GitRunStackedActionInput = typeof GitRunStackedActionInput.Type;
export const GitPullRequestRefInput = lazyValue(() => Schema.Struct({ cwd: trimmed, reference: trimmed }));
export const GitPreparePullRequestThreadInput = lazyValue(() => Schema.Struct({
  cwd: trimmed,
  reference: trimmed,
  mode: GitPullRequestPreparationMode,
  threadId: opt(ThreadId),
}));

export const GitResolvedPullRequest = lazyValue(() => Schema.Struct({
  number: PositiveInt,
  title: trimmed,
  url: Schema.String,
  // The names the server writes (gh's baseRefName/headRefName); null when gh's answer lacks them.
  baseRef: Schema.NullOr(trimmed),
  headRef: Schema.NullOr(trimmed),
  state: ChangeRequestState,
}));
export type GitResolvedPullRequest = typeof GitResolvedPullRequest.Type;
export const GitResolvePullRequestResult = lazyValue(() => Schema.Struct({ pullRequest: GitResolvedPullRequest }));
export const GitPreparePullRequestThreadResult = lazyValue(() => Schema.Struct({
  pullRequest: GitResolvedPullRequest,
  branch: trimmed,
  worktreePath: Schema.NullOr(trimmed),
}));

export const GitRunStackedActionToastRunAction = lazyValue(() => Schema.Struct({ kind: GitStackedAction }));
export const GitRunStackedActionToastCta = lazyValue(() => Schema.Union(
  Schema.Struct({ kind: Schema.Literal("none") }),
  Schema.Struct({ kind: Schema.Literal("open_pr"), label: trimmed, url: Schema.String }),
  Schema.Struct({ kind: Schema.Literal("run_action"), label: trimmed, action: GitRunStackedActionToastRunAction }),
));
export const GitRunStackedActionToast = lazyValue(() => Schema.Struct({
  title: trimmed,
  description: opt(trimmed),
  cta: GitRunStackedActionToastCta,
}));

export const GitRunStackedActionResult = lazyValue(() => Schema.Struct({
  action: GitStackedAction,
  branch: Schema.Struct({ status: Schema.Literal("created", "skipped_not_requested"), name: opt(trimmed) }),
  commit: Schema.Struct({
    status: Schema.Literal("created", "skipped_no_changes", "skipped_not_requested"),
    commitSha: opt(trimmed),
    subject: opt(trimmed),
  }),
  push: Schema.Struct({
    status: Schema.Literal("pushed", "skipped_not_requested", "skipped_up_to_date"),
    branch: opt(trimmed),
    upstreamBranch: opt(trimmed),
    setUpstream: opt(Schema.Boolean),
  }),
  pr: Schema.Struct({
    status: Schema.Literal("created", "opened_existing", "skipped_not_requested"),
    url: opt(Schema.String),
    number: opt(PositiveInt),
    baseBranch: opt(trimmed),
    headBranch: opt(trimmed),
    title: opt(trimmed),
  }),
  toast: GitRunStackedActionToast,
}));
export type GitRunStackedActionResult = typeof GitRunStackedActionResult.Type;

const progressBase = { actionId: trimmed, cwd: trimmed, action: GitStackedAction };
export const GitActionProgressEvent = lazyValue(() => Schema.Union(
  Schema.Struct({ kind: Schema.Literal("action_started"), ...progressBase, phases: Schema.Array(GitActionProgressPhase) }),
  Schema.Struct({ kind: Schema.Literal("phase_started"), ...progressBase, phase: GitActionProgressPhase, label: trimmed }),
  Schema.Struct({ kind: Schema.Literal("hook_started"), ...progressBase, hookName: trimmed }),
  Schema.Struct({
    kind: Schema.Literal("hook_output"),
    ...progressBase,
    hookName: Schema.NullOr(trimmed),
    stream: GitActionProgressStream,
    text: trimmed,
  }),
  Schema.Struct({
    kind: Schema.Literal("hook_finished"),
    ...progressBase,
    hookName: trimmed,
    exitCode: Schema.NullOr(Schema.Int),
    durationMs: Schema.NullOr(NonNegativeInt),
  }),
  Schema.Struct({ kind: Schema.Literal("action_finished"), ...progressBase, result: GitRunStackedActionResult }),
  Schema.Struct({
    kind: Schema.Literal("action_failed"),
    ...progressBase,
    phase: Schema.NullOr(GitActionProgressPhase),
    message: trimmed,
  }),
));
export type GitActionProgressEvent = typeof GitActionProgressEvent.Type;

// ---------------------------------------------------------------------------------------------
// Errors of the git workflow; they carry output lengths, never the output itself.

export class GitCommandError extends Schema.TaggedError<GitCommandError>()("GitCommandError", {
  operation: Schema.String,
  command: Schema.String,
  cwd: Schema.String,
  argumentCount: opt(Schema.Number),
  exitCode: opt(Schema.Number),
  stdoutLength: opt(Schema.Number),
  stderrLength: opt(Schema.Number),
  outputLength: opt(Schema.Number),
  detail: Schema.String,
  cause: opt(ErrorCause),
}) {
  override get message() {
    return `Git command failed in ${this.operation} (${this.cwd}): ${this.detail}`;
  }
}

export class GitManagerError extends Schema.TaggedError<GitManagerError>()("GitManagerError", {
  operation: Schema.String,
  cwd: Schema.String,
  detail: Schema.String,
  cause: opt(ErrorCause),
}) {
  override get message() {
    return `Git manager failed in ${this.operation}: ${this.detail}`;
  }
}

export class GitPullRequestMaterializationError extends Schema.TaggedError<GitPullRequestMaterializationError>()(
  "GitPullRequestMaterializationError",
  {
    cwd: trimmed,
    pullRequestNumber: PositiveInt,
    headRepository: Schema.NullOr(trimmed),
    headBranch: trimmed,
    localBranch: trimmed,
    cause: ErrorCause,
  },
) {
  override get message() {
    return `Failed to materialize pull request #${this.pullRequestNumber} branch ${this.headBranch} as ${this.localBranch}.`;
  }
}

export class TextGenerationError extends Schema.TaggedError<TextGenerationError>()("TextGenerationError", {
  operation: Schema.String,
  detail: Schema.String,
  cause: opt(ErrorCause),
}) {
  override get message() {
    return `Text generation failed in ${this.operation}: ${this.detail}`;
  }
}

export const GitManagerServiceError = lazyValue(() => Schema.Union(
  GitManagerError,
  GitPullRequestMaterializationError,
  GitCommandError,
  SourceControlProviderError,
  TextGenerationError,
));
export type GitManagerServiceError = typeof GitManagerServiceError.Type;
