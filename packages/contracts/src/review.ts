import { Schema } from "effect";
import { DateTimeUtc, TrimmedNonEmptyString } from "./baseSchemas.ts";
import { GitCommandError } from "./git.ts";
import { VcsError } from "./vcs.ts";
import { lazyValue } from "./lazyValue.ts";

export const ReviewDiffPreviewSourceKind = lazyValue(() => Schema.Literal("working-tree", "branch-range"));
export type ReviewDiffPreviewSourceKind = typeof ReviewDiffPreviewSourceKind.Type;

export const ReviewDiffPreviewInput = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  // The ref a branch range is compared against.
  baseRef: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
  ignoreWhitespace: Schema.optionalWith(Schema.Boolean, { exact: true }),
}).annotations({ identifier: "ReviewDiffPreviewInput" }));
export type ReviewDiffPreviewInput = typeof ReviewDiffPreviewInput.Type;

export const ReviewDiffPreviewSource = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  kind: ReviewDiffPreviewSourceKind,
  title: TrimmedNonEmptyString,
  baseRef: Schema.NullOr(TrimmedNonEmptyString),
  headRef: Schema.NullOr(TrimmedNonEmptyString),
  diff: Schema.String,
  // A hash of `diff`, for noticing change.
  diffHash: TrimmedNonEmptyString,
  truncated: Schema.Boolean,
}).annotations({ identifier: "ReviewDiffPreviewSource" }));
export type ReviewDiffPreviewSource = typeof ReviewDiffPreviewSource.Type;

export const ReviewDiffPreviewResult = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  generatedAt: DateTimeUtc,
  sources: Schema.Array(ReviewDiffPreviewSource),
}).annotations({ identifier: "ReviewDiffPreviewResult" }));
export type ReviewDiffPreviewResult = typeof ReviewDiffPreviewResult.Type;

export const ReviewDiffChangeType = lazyValue(() => Schema.Literal("change", "rename-pure", "rename-changed", "new", "deleted"));
export type ReviewDiffChangeType = typeof ReviewDiffChangeType.Type;

export const ReviewDiffFileContentsInput = lazyValue(() => Schema.Struct({
  cwd: TrimmedNonEmptyString,
  sourceKind: ReviewDiffPreviewSourceKind,
  changeType: ReviewDiffChangeType,
  baseRef: Schema.NullOr(TrimmedNonEmptyString),
  headRef: Schema.NullOr(TrimmedNonEmptyString),
  oldPath: TrimmedNonEmptyString,
  newPath: TrimmedNonEmptyString,
}).annotations({ identifier: "ReviewDiffFileContentsInput" }));
export type ReviewDiffFileContentsInput = typeof ReviewDiffFileContentsInput.Type;

export const ReviewDiffFileContentsResult = lazyValue(() => Schema.Struct({
  oldContents: Schema.String,
  newContents: Schema.String,
}).annotations({ identifier: "ReviewDiffFileContentsResult" }));
export type ReviewDiffFileContentsResult = typeof ReviewDiffFileContentsResult.Type;

export const ReviewDiffPreviewError = lazyValue(() => Schema.Union(VcsError, GitCommandError));
export type ReviewDiffPreviewError = typeof ReviewDiffPreviewError.Type;
