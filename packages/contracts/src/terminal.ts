import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

/** The id of the first shell opened on a thread; ids are always chosen by the client. */
export const DEFAULT_TERMINAL_ID = "term-1";

export const TERMINAL_MAX_ID_LENGTH = 128;
export const TERMINAL_MAX_ENV_ENTRIES = 128;
export const TERMINAL_MAX_ENV_KEY_LENGTH = 128;
export const TERMINAL_MAX_ENV_VALUE_LENGTH = 8192;
export const TERMINAL_MAX_WRITE_LENGTH = 65536;
const ENV_KEY_PATTERN = /^[A-Za-z_][A-Za-z0-9_]*$/;

export const TerminalIdInput = TrimmedNonEmptyString.pipe(Schema.maxLength(TERMINAL_MAX_ID_LENGTH));
export const TerminalCols = Schema.Int.pipe(Schema.between(1, 1000));
export const TerminalRows = Schema.Int.pipe(Schema.between(1, 500));

// Checked as a whole: a map's key schema alone would silently drop a bad key instead of refusing it.
export const TerminalEnv = lazyValue(() => Schema.Record({
  key: Schema.String,
  value: Schema.String.pipe(Schema.maxLength(TERMINAL_MAX_ENV_VALUE_LENGTH)),
}).pipe(
  Schema.filter((env) => {
    const keys = Object.keys(env);
    if (keys.length > TERMINAL_MAX_ENV_ENTRIES) {
      return `A terminal environment holds at most ${TERMINAL_MAX_ENV_ENTRIES} entries`;
    }
    const bad = keys.find((key) => key.length > TERMINAL_MAX_ENV_KEY_LENGTH || !ENV_KEY_PATTERN.test(key));
    return bad === undefined ? true : `Invalid environment variable name: ${JSON.stringify(bad)}`;
  }),
));

export const TerminalThreadInput = lazyValue(() => Schema.Struct({ threadId: TrimmedNonEmptyString }));
export type TerminalThreadInput = typeof TerminalThreadInput.Type;

export const TerminalSessionInput = lazyValue(() => Schema.Struct({
  ...TerminalThreadInput.fields,
  terminalId: TerminalIdInput,
}));
export type TerminalSessionInput = typeof TerminalSessionInput.Type;

const WorktreePathInput = Schema.optional(Schema.NullOr(TrimmedNonEmptyString));

export const TerminalOpenInput = lazyValue(() => Schema.Struct({
  ...TerminalSessionInput.fields,
  cwd: TrimmedNonEmptyString,
  worktreePath: WorktreePathInput,
  cols: Schema.optional(TerminalCols),
  rows: Schema.optional(TerminalRows),
  env: Schema.optional(TerminalEnv),
}));
export type TerminalOpenInput = typeof TerminalOpenInput.Type;

export const TerminalAttachInput = lazyValue(() => Schema.Struct({
  ...TerminalSessionInput.fields,
  cwd: Schema.optional(TrimmedNonEmptyString),
  worktreePath: WorktreePathInput,
  cols: Schema.optional(TerminalCols),
  rows: Schema.optional(TerminalRows),
  env: Schema.optional(TerminalEnv),
  restartIfNotRunning: Schema.optional(Schema.Boolean),
}));
export type TerminalAttachInput = typeof TerminalAttachInput.Type;

export const TerminalWriteInput = lazyValue(() => Schema.Struct({
  ...TerminalSessionInput.fields,
  data: Schema.String.pipe(Schema.minLength(1), Schema.maxLength(TERMINAL_MAX_WRITE_LENGTH)),
}));
export type TerminalWriteInput = typeof TerminalWriteInput.Type;

export const TerminalResizeInput = lazyValue(() => Schema.Struct({
  ...TerminalSessionInput.fields,
  cols: TerminalCols,
  rows: TerminalRows,
}));
export type TerminalResizeInput = typeof TerminalResizeInput.Type;

export const TerminalClearInput = TerminalSessionInput;
export type TerminalClearInput = typeof TerminalClearInput.Type;

export const TerminalRestartInput = lazyValue(() => Schema.Struct({
  ...TerminalSessionInput.fields,
  cwd: TrimmedNonEmptyString,
  worktreePath: WorktreePathInput,
  cols: TerminalCols,
  rows: TerminalRows,
  env: Schema.optional(TerminalEnv),
}));
export type TerminalRestartInput = typeof TerminalRestartInput.Type;

export const TerminalCloseInput = lazyValue(() => Schema.Struct({
  ...TerminalThreadInput.fields,
  terminalId: Schema.optional(TerminalIdInput),
  deleteHistory: Schema.optional(Schema.Boolean),
}));
export type TerminalCloseInput = typeof TerminalCloseInput.Type;

export const TerminalSessionStatus = lazyValue(() => Schema.Literal("starting", "running", "exited", "error"));
export type TerminalSessionStatus = typeof TerminalSessionStatus.Type;

const TerminalLabel = Schema.String.pipe(Schema.maxLength(128));

export const TerminalSessionSnapshot = lazyValue(() => Schema.Struct({
  threadId: Schema.NonEmptyString,
  terminalId: Schema.NonEmptyString,
  cwd: Schema.NonEmptyString,
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  status: TerminalSessionStatus,
  pid: Schema.NullOr(Schema.Int.pipe(Schema.greaterThan(0))),
  history: Schema.String,
  exitCode: Schema.NullOr(Schema.Int),
  exitSignal: Schema.NullOr(Schema.Int),
  label: TerminalLabel,
  updatedAt: Schema.String,
  sequence: Schema.optional(Schema.NonNegativeInt),
}));
export type TerminalSessionSnapshot = typeof TerminalSessionSnapshot.Type;

export const TerminalSummary = lazyValue(() => Schema.Struct({
  threadId: Schema.NonEmptyString,
  terminalId: Schema.NonEmptyString,
  cwd: Schema.NonEmptyString,
  worktreePath: Schema.NullOr(TrimmedNonEmptyString),
  status: TerminalSessionStatus,
  pid: Schema.NullOr(Schema.Int.pipe(Schema.greaterThan(0))),
  exitCode: Schema.NullOr(Schema.Int),
  exitSignal: Schema.NullOr(Schema.Int),
  hasRunningSubprocess: Schema.Boolean,
  label: TerminalLabel,
  updatedAt: Schema.String,
}));
export type TerminalSummary = typeof TerminalSummary.Type;

export const TerminalMetadataSnapshotEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("snapshot"),
  terminals: Schema.Array(TerminalSummary),
}));
export const TerminalMetadataUpsertEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("upsert"),
  terminal: TerminalSummary,
}));
export const TerminalMetadataRemoveEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("remove"),
  threadId: Schema.NonEmptyString,
  terminalId: Schema.NonEmptyString,
}));
export const TerminalMetadataStreamEvent = lazyValue(() => Schema.Union(
  TerminalMetadataSnapshotEvent,
  TerminalMetadataUpsertEvent,
  TerminalMetadataRemoveEvent,
));
export type TerminalMetadataStreamEvent = typeof TerminalMetadataStreamEvent.Type;

const terminalEventBase = {
  threadId: Schema.NonEmptyString,
  terminalId: Schema.NonEmptyString,
  sequence: Schema.optional(Schema.NonNegativeInt),
};

export const TerminalStartedEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("started"),
  ...terminalEventBase,
  snapshot: TerminalSessionSnapshot,
}));
export const TerminalOutputEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("output"),
  ...terminalEventBase,
  data: Schema.String,
}));
export const TerminalExitedEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("exited"),
  ...terminalEventBase,
  exitCode: Schema.NullOr(Schema.Int),
  exitSignal: Schema.NullOr(Schema.Int),
}));
export const TerminalClosedEvent = lazyValue(() => Schema.Struct({ type: Schema.Literal("closed"), ...terminalEventBase }));
export const TerminalErrorEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("error"),
  ...terminalEventBase,
  message: Schema.NonEmptyString,
}));
export const TerminalClearedEvent = lazyValue(() => Schema.Struct({ type: Schema.Literal("cleared"), ...terminalEventBase }));
export const TerminalRestartedEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("restarted"),
  ...terminalEventBase,
  snapshot: TerminalSessionSnapshot,
}));
export const TerminalActivityEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("activity"),
  ...terminalEventBase,
  hasRunningSubprocess: Schema.Boolean,
  label: TerminalLabel,
}));

export const TerminalEvent = lazyValue(() => Schema.Union(
  TerminalStartedEvent,
  TerminalOutputEvent,
  TerminalExitedEvent,
  TerminalClosedEvent,
  TerminalErrorEvent,
  TerminalClearedEvent,
  TerminalRestartedEvent,
  TerminalActivityEvent,
));
export type TerminalEvent = typeof TerminalEvent.Type;

export const TerminalAttachSnapshotEvent = lazyValue(() => Schema.Struct({
  type: Schema.Literal("snapshot"),
  snapshot: TerminalSessionSnapshot,
}));
export const TerminalAttachStreamEvent = lazyValue(() => Schema.Union(
  TerminalAttachSnapshotEvent,
  TerminalOutputEvent,
  TerminalExitedEvent,
  TerminalClosedEvent,
  TerminalErrorEvent,
  TerminalClearedEvent,
  TerminalRestartedEvent,
  TerminalActivityEvent,
));
export type TerminalAttachStreamEvent = typeof TerminalAttachStreamEvent.Type;

export class TerminalCwdNotFoundError extends Schema.TaggedError<TerminalCwdNotFoundError>()(
  "TerminalCwdNotFoundError",
  { cwd: Schema.String },
) {
  override get message() {
    return `Terminal cwd does not exist: ${this.cwd}`;
  }
}

export class TerminalCwdNotDirectoryError extends Schema.TaggedError<TerminalCwdNotDirectoryError>()(
  "TerminalCwdNotDirectoryError",
  { cwd: Schema.String },
) {
  override get message() {
    return `Terminal cwd is not a directory: ${this.cwd}`;
  }
}

export class TerminalCwdStatError extends Schema.TaggedError<TerminalCwdStatError>()("TerminalCwdStatError", {
  cwd: Schema.String,
  cause: ErrorCause,
}) {
  override get message() {
    return `Failed to access terminal cwd: ${this.cwd}`;
  }
}

export class TerminalHistoryError extends Schema.TaggedError<TerminalHistoryError>()("TerminalHistoryError", {
  operation: Schema.Literal("read", "truncate", "migrate"),
  threadId: Schema.String,
  terminalId: Schema.String,
  cause: Schema.optional(ErrorCause),
}) {
  override get message() {
    return `Failed to ${this.operation} terminal history for thread: ${this.threadId}, terminal: ${this.terminalId}`;
  }
}

export class TerminalSessionLookupError extends Schema.TaggedError<TerminalSessionLookupError>()(
  "TerminalSessionLookupError",
  { threadId: Schema.String, terminalId: Schema.String },
) {
  override get message() {
    return `Unknown terminal thread: ${this.threadId}, terminal: ${this.terminalId}`;
  }
}

export class TerminalNotRunningError extends Schema.TaggedError<TerminalNotRunningError>()(
  "TerminalNotRunningError",
  { threadId: Schema.String, terminalId: Schema.String },
) {
  override get message() {
    return `Terminal is not running for thread: ${this.threadId}, terminal: ${this.terminalId}`;
  }
}

export class TerminalWriteError extends Schema.TaggedError<TerminalWriteError>()("TerminalWriteError", {
  threadId: Schema.String,
  terminalId: Schema.String,
  terminalPid: Schema.Number,
  cause: ErrorCause,
}) {
  override get message() {
    return `Failed to write to terminal for thread: ${this.threadId}, terminal: ${this.terminalId}, PID: ${this.terminalPid}`;
  }
}

export class TerminalResizeError extends Schema.TaggedError<TerminalResizeError>()("TerminalResizeError", {
  threadId: Schema.String,
  terminalId: Schema.String,
  terminalPid: Schema.Number,
  cols: TerminalCols,
  rows: TerminalRows,
  cause: ErrorCause,
}) {
  override get message() {
    return `Failed to resize terminal for thread: ${this.threadId}, terminal: ${this.terminalId}, PID: ${this.terminalPid} to ${this.cols}x${this.rows}`;
  }
}

export const TerminalCwdError = lazyValue(() => Schema.Union(TerminalCwdNotFoundError, TerminalCwdNotDirectoryError, TerminalCwdStatError));
export type TerminalCwdError = typeof TerminalCwdError.Type;

export const TerminalError = lazyValue(() => Schema.Union(
  TerminalCwdNotFoundError,
  TerminalCwdNotDirectoryError,
  TerminalCwdStatError,
  TerminalHistoryError,
  TerminalSessionLookupError,
  TerminalNotRunningError,
  TerminalWriteError,
  TerminalResizeError,
));
export type TerminalError = typeof TerminalError.Type;
