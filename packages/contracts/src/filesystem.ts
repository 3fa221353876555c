import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });
const pathText = TrimmedNonEmptyString.pipe(Schema.maxLength(512));

export const FilesystemBrowseInput = lazyValue(() => Schema.Struct({
  partialPath: pathText,
  // The folder a relative `partialPath` is relative to.
  cwd: optional(pathText),
}).annotations({ identifier: "FilesystemBrowseInput" }));
export type FilesystemBrowseInput = typeof FilesystemBrowseInput.Type;

export const FilesystemBrowseEntry = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  fullPath: TrimmedNonEmptyString,
}).annotations({ identifier: "FilesystemBrowseEntry" }));
export type FilesystemBrowseEntry = typeof FilesystemBrowseEntry.Type;

export const FilesystemBrowseResult = lazyValue(() => Schema.Struct({
  parentPath: TrimmedNonEmptyString,
  entries: Schema.Array(FilesystemBrowseEntry),
}).annotations({ identifier: "FilesystemBrowseResult" }));
export type FilesystemBrowseResult = typeof FilesystemBrowseResult.Type;

export const FilesystemBrowseFailure = lazyValue(() => Schema.Literal(
  "windows_path_unsupported",
  "current_project_required",
  "read_directory_failed",
));
export type FilesystemBrowseFailure = typeof FilesystemBrowseFailure.Type;

/** The structured keys are optional so that older message-only failures still decode. */
export class FilesystemBrowseError extends Schema.TaggedError<FilesystemBrowseError>()("FilesystemBrowseError", {
  message: TrimmedNonEmptyString,
  partialPath: optional(TrimmedNonEmptyString),
  cwd: optional(TrimmedNonEmptyString),
  parentPath: optional(TrimmedNonEmptyString),
  platform: optional(TrimmedNonEmptyString),
  failure: optional(FilesystemBrowseFailure),
  cause: optional(Schema.Unknown),
}) {}

/** The message the interface gives a browse failure it builds itself. */
export const filesystemBrowseErrorMessage = (partialPath: string, cwd?: string): string =>
  `Failed to browse filesystem path '${partialPath}'${cwd === undefined ? "" : ` from '${cwd}'`}.`;
