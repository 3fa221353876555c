import { Schema } from "effect";
import { NonNegativeInt, PositiveInt, TrimmedNonEmptyString, TrimmedString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });

export const ProjectEntryKind = lazyValue(() => Schema.Literal("file", "directory"));
export type ProjectEntryKind = typeof ProjectEntryKind.Type;

export const ProjectEntry = lazyValue(() => Schema.Struct({ path: TrimmedNonEmptyString, kind: ProjectEntryKind }).annotations({
  identifier: "ProjectEntry",
}));
export type ProjectEntry = typeof ProjectEntry.Type;

export const ProjectSearchEntriesInput = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  // Empty browses: the index returns its most recently and frequently used entries.
  query: TrimmedString.pipe(Schema.maxLength(256)),
  limit: PositiveInt.pipe(Schema.lessThanOrEqualTo(200)),
  kind: optional(ProjectEntryKind),
}).annotations({ identifier: "ProjectSearchEntriesInput" }));
export type ProjectSearchEntriesInput = typeof ProjectSearchEntriesInput.Type;

export const ProjectSearchEntriesResult = lazyValue(() => Schema.Struct({
  entries: Schema.Array(ProjectEntry),
  truncated: Schema.Boolean,
}).annotations({ identifier: "ProjectSearchEntriesResult" }));
export type ProjectSearchEntriesResult = typeof ProjectSearchEntriesResult.Type;

export const ProjectSearchContentsInput = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  // Not trimmed: white space is significant in content queries.
  query: Schema.String.pipe(Schema.minLength(1), Schema.maxLength(256)),
  limit: PositiveInt.pipe(Schema.lessThanOrEqualTo(500)),
  caseSensitive: Schema.Boolean,
  wholeWord: Schema.Boolean,
  useRegex: Schema.Boolean,
}).annotations({ identifier: "ProjectSearchContentsInput" }));
export type ProjectSearchContentsInput = typeof ProjectSearchContentsInput.Type;

export const ProjectContentMatchRange = lazyValue(() => Schema.Struct({ start: NonNegativeInt, end: NonNegativeInt }).annotations({
  identifier: "ProjectContentMatchRange",
}));
export type ProjectContentMatchRange = typeof ProjectContentMatchRange.Type;

export const ProjectContentMatch = lazyValue(() => Schema.Struct({
  path: TrimmedNonEmptyString,
  lineNumber: PositiveInt,
  lineContent: Schema.String,
  matchRanges: Schema.Array(ProjectContentMatchRange),
}).annotations({ identifier: "ProjectContentMatch" }));
export type ProjectContentMatch = typeof ProjectContentMatch.Type;

export const ProjectSearchContentsResult = lazyValue(() => Schema.Struct({
  matches: Schema.Array(ProjectContentMatch),
  truncated: Schema.Boolean,
  // Why a regular-expression query was searched as plain text instead.
  regexFallbackError: optional(Schema.String),
}).annotations({ identifier: "ProjectSearchContentsResult" }));
export type ProjectSearchContentsResult = typeof ProjectSearchContentsResult.Type;

export const ProjectListEntriesInput = lazyValue(() => Schema.Struct({ cwd: TrimmedNonEmptyString }).annotations({
  identifier: "ProjectListEntriesInput",
}));
export type ProjectListEntriesInput = typeof ProjectListEntriesInput.Type;

export const ProjectListEntriesResult = lazyValue(() => Schema.Struct({
  entries: Schema.Array(ProjectEntry),
  truncated: Schema.Boolean,
}).annotations({ identifier: "ProjectListEntriesResult" }));
export type ProjectListEntriesResult = typeof ProjectListEntriesResult.Type;

const relativePath = TrimmedNonEmptyString.pipe(Schema.maxLength(512));

export const ProjectReadFileInput = lazyValue(() => Schema.Struct({ cwd: TrimmedNonEmptyString, relativePath }).annotations({
  identifier: "ProjectReadFileInput",
}));
export type ProjectReadFileInput = typeof ProjectReadFileInput.Type;

export const ProjectReadFileResult = lazyValue(() => Schema.Struct({
  relativePath: TrimmedNonEmptyString,
  contents: Schema.String,
  byteLength: NonNegativeInt,
  truncated: Schema.Boolean,
}).annotations({ identifier: "ProjectReadFileResult" }));
export type ProjectReadFileResult = typeof ProjectReadFileResult.Type;

export const ProjectWriteFileInput = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  relativePath,
  contents: Schema.String,
}).annotations({ identifier: "ProjectWriteFileInput" }));
export type ProjectWriteFileInput = typeof ProjectWriteFileInput.Type;

export const ProjectWriteFileResult = lazyValue(() => Schema.Struct({ relativePath: TrimmedNonEmptyString }).annotations({
  identifier: "ProjectWriteFileResult",
}));
export type ProjectWriteFileResult = typeof ProjectWriteFileResult.Type;

export const ProjectEntriesFailure = lazyValue(() => Schema.Literal(
  "workspace_root_not_found",
  "workspace_root_create_failed",
  "workspace_root_stat_failed",
  "workspace_root_not_directory",
  "search_index_create_failed",
  "search_index_scan_timed_out",
  "search_index_search_failed",
));
export type ProjectEntriesFailure = typeof ProjectEntriesFailure.Type;

export const ProjectFileFailure = lazyValue(() => Schema.Literal(
  "workspace_path_outside_root",
  "resolved_path_outside_root",
  "path_not_file",
  "binary_file",
  "operation_failed",
));
export type ProjectFileFailure = typeof ProjectFileFailure.Type;

export const ProjectFileOperation = lazyValue(() => Schema.Literal(
  "realpath-workspace-root",
  "realpath-target",
  "open",
  "stat",
  "read",
  "close",
  "make-directory",
  "write-file",
));
export type ProjectFileOperation = typeof ProjectFileOperation.Type;

// Everything but the message is optional, so a failure that carries only a message still decodes.
const searchFailureFields = {
  message: TrimmedNonEmptyString,
  cwd: optional(TrimmedNonEmptyString),
  queryLength: optional(NonNegativeInt),
  limit: optional(PositiveInt),
  failure: optional(ProjectEntriesFailure),
  normalizedCwd: optional(TrimmedNonEmptyString),
  timeout: optional(TrimmedNonEmptyString),
  detail: optional(TrimmedNonEmptyString),
  cause: optional(Schema.Unknown),
};

const fileFailureFields = {
  message: TrimmedNonEmptyString,
  cwd: optional(TrimmedNonEmptyString),
  relativePath: optional(TrimmedNonEmptyString),
  failure: optional(ProjectFileFailure),
  resolvedPath: optional(TrimmedNonEmptyString),
  resolvedWorkspaceRoot: optional(TrimmedNonEmptyString),
  operation: optional(ProjectFileOperation),
  operationPath: optional(TrimmedNonEmptyString),
  cause: optional(Schema.Unknown),
};

export class ProjectSearchEntriesError extends Schema.TaggedError<ProjectSearchEntriesError>()(
  "ProjectSearchEntriesError",
  searchFailureFields,
) {}
export class ProjectSearchContentsError extends Schema.TaggedError<ProjectSearchContentsError>()(
  "ProjectSearchContentsError",
  searchFailureFields,
) {}
export class ProjectListEntriesError extends Schema.TaggedError<ProjectListEntriesError>()("ProjectListEntriesError", {
  message: TrimmedNonEmptyString,
  cwd: optional(TrimmedNonEmptyString),
  failure: optional(ProjectEntriesFailure),
  normalizedCwd: optional(TrimmedNonEmptyString),
  timeout: optional(TrimmedNonEmptyString),
  detail: optional(TrimmedNonEmptyString),
  cause: optional(Schema.Unknown),
}) {}
export class ProjectReadFileError extends Schema.TaggedError<ProjectReadFileError>()(
  "ProjectReadFileError",
  fileFailureFields,
) {}
export class ProjectWriteFileError extends Schema.TaggedError<ProjectWriteFileError>()(
  "ProjectWriteFileError",
  fileFailureFields,
) {}
