import { Schema } from "effect";
import {
  IsoDateTime,
  NonNegativeInt,
  ProjectId,
  RuntimeTaskId,
  ThreadId,
  TrimmedNonEmptyString,
  TrimmedString,
} from "./baseSchemas.ts";
import { ClientOrchestrationCommand } from "./orchestrationCommands.ts";
import {
  OrchestrationShellSnapshot,
  OrchestrationShellStreamItem,
  OrchestrationSubscribeShellInput,
  OrchestrationSubscribeThreadInput,
  OrchestrationThreadStreamItem,
} from "./orchestrationViews.ts";
import { lazyValue } from "./lazyValue.ts";

const optional = <S extends Schema.Schema.Any>(schema: S) => Schema.optionalWith(schema, { exact: true });

export const ORCHESTRATION_WS_METHODS = {
  dispatchCommand: "orchestration.dispatchCommand",
  getWorkflowScript: "orchestration.getWorkflowScript",
  getAgentTranscript: "orchestration.getAgentTranscript",
  listMcpServers: "orchestration.listMcpServers",
  getTurnDiff: "orchestration.getTurnDiff",
  getFullThreadDiff: "orchestration.getFullThreadDiff",
  searchThreads: "orchestration.searchThreads",
  getArchivedShellSnapshot: "orchestration.getArchivedShellSnapshot",
  subscribeShell: "orchestration.subscribeShell",
  subscribeThread: "orchestration.subscribeThread",
} as const;

export const DispatchResult = lazyValue(() => Schema.Struct({ sequence: NonNegativeInt }).annotations({ identifier: "DispatchResult" }));
export type DispatchResult = typeof DispatchResult.Type;

export const TURN_DIFF_RANGE_MESSAGE = "fromTurnCount must be less than or equal to toTurnCount";

const turnCountFields = { fromTurnCount: NonNegativeInt, toTurnCount: NonNegativeInt };
const turnDiffRangeCheck = { message: () => TURN_DIFF_RANGE_MESSAGE, identifier: "OrchestrationTurnDiffRange" };

export const TurnCountRange = lazyValue(() => Schema.Struct(turnCountFields)
  .pipe(Schema.filter((range) => range.fromTurnCount <= range.toTurnCount, turnDiffRangeCheck))
  .annotations({ identifier: "TurnCountRange" }));
export type TurnCountRange = typeof TurnCountRange.Type;

export const ThreadTurnDiff = lazyValue(() => Schema.Struct({ ...turnCountFields, threadId: ThreadId, diff: Schema.String })
  .pipe(Schema.filter((range) => range.fromTurnCount <= range.toTurnCount, turnDiffRangeCheck))
  .annotations({ identifier: "ThreadTurnDiff" }));
export type ThreadTurnDiff = typeof ThreadTurnDiff.Type;

export const OrchestrationGetTurnDiffInput = lazyValue(() => Schema.Struct({
  ...turnCountFields,
  threadId: ThreadId,
  ignoreWhitespace: optional(Schema.Boolean),
})
  .pipe(Schema.filter((range) => range.fromTurnCount <= range.toTurnCount, turnDiffRangeCheck))
  .annotations({ identifier: "OrchestrationGetTurnDiffInput" }));
export type OrchestrationGetTurnDiffInput = typeof OrchestrationGetTurnDiffInput.Type;
export const OrchestrationGetTurnDiffResult = ThreadTurnDiff;
export type OrchestrationGetTurnDiffResult = ThreadTurnDiff;

export const OrchestrationGetFullThreadDiffInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  toTurnCount: NonNegativeInt,
  ignoreWhitespace: optional(Schema.Boolean),
}).annotations({ identifier: "OrchestrationGetFullThreadDiffInput" }));
export type OrchestrationGetFullThreadDiffInput = typeof OrchestrationGetFullThreadDiffInput.Type;
export const OrchestrationGetFullThreadDiffResult = ThreadTurnDiff;
export type OrchestrationGetFullThreadDiffResult = ThreadTurnDiff;

export const OrchestrationThreadSearchSource = lazyValue(() => Schema.Literal("user", "assistant"));
export type OrchestrationThreadSearchSource = typeof OrchestrationThreadSearchSource.Type;

// Both bounds keep one search from scanning or returning without limit over the server's one connection.
export const OrchestrationSearchThreadsInput = lazyValue(() => Schema.Struct({
  query: TrimmedString.pipe(Schema.minLength(2), Schema.maxLength(200)),
  limit: optional(Schema.Int.pipe(Schema.between(1, 50))),
}).annotations({ identifier: "OrchestrationSearchThreadsInput" }));
export type OrchestrationSearchThreadsInput = typeof OrchestrationSearchThreadsInput.Type;

export const OrchestrationThreadSearchMatch = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  projectId: ProjectId,
  source: OrchestrationThreadSearchSource,
  snippet: Schema.String.pipe(Schema.maxLength(240)),
  messageCreatedAt: Schema.NullOr(IsoDateTime),
}).annotations({ identifier: "OrchestrationThreadSearchMatch" }));
export type OrchestrationThreadSearchMatch = typeof OrchestrationThreadSearchMatch.Type;

export const OrchestrationSearchThreadsResult = lazyValue(() => Schema.Struct({
  matches: Schema.Array(OrchestrationThreadSearchMatch),
}).annotations({ identifier: "OrchestrationSearchThreadsResult" }));
export type OrchestrationSearchThreadsResult = typeof OrchestrationSearchThreadsResult.Type;

export const OrchestrationMcpServerTool = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  description: optional(TrimmedNonEmptyString),
  readOnly: optional(Schema.Boolean),
}).annotations({ identifier: "OrchestrationMcpServerTool" }));
export type OrchestrationMcpServerTool = typeof OrchestrationMcpServerTool.Type;

export const OrchestrationMcpServerStatusValue = lazyValue(() => Schema.Literal(
  "connected",
  "failed",
  "needs-auth",
  "pending",
  "disabled",
));
export type OrchestrationMcpServerStatusValue = typeof OrchestrationMcpServerStatusValue.Type;

export const OrchestrationMcpServerStatus = lazyValue(() => Schema.Struct({
  name: TrimmedNonEmptyString,
  status: OrchestrationMcpServerStatusValue,
  error: optional(TrimmedNonEmptyString),
  version: optional(TrimmedNonEmptyString),
  scope: optional(TrimmedNonEmptyString),
  tools: optional(Schema.Array(OrchestrationMcpServerTool)),
}).annotations({ identifier: "OrchestrationMcpServerStatus" }));
export type OrchestrationMcpServerStatus = typeof OrchestrationMcpServerStatus.Type;

export const OrchestrationListMcpServersInput = lazyValue(() => Schema.Struct({ threadId: ThreadId }).annotations({
  identifier: "OrchestrationListMcpServersInput",
}));
export type OrchestrationListMcpServersInput = typeof OrchestrationListMcpServersInput.Type;

export const OrchestrationListMcpServersResult = lazyValue(() => Schema.Struct({
  servers: Schema.Array(OrchestrationMcpServerStatus),
  available: Schema.Boolean,
}).annotations({ identifier: "OrchestrationListMcpServersResult" }));
export type OrchestrationListMcpServersResult = typeof OrchestrationListMcpServersResult.Type;

export const OrchestrationGetAgentTranscriptInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  taskId: RuntimeTaskId,
}).annotations({ identifier: "OrchestrationGetAgentTranscriptInput" }));
export type OrchestrationGetAgentTranscriptInput = typeof OrchestrationGetAgentTranscriptInput.Type;

export const OrchestrationAgentTranscriptEntry = lazyValue(() => Schema.Struct({
  role: Schema.Literal("user", "assistant"),
  text: TrimmedNonEmptyString,
  // Absent on servers that store only text.
  kind: optional(Schema.Literal("text", "tool")),
}).annotations({ identifier: "OrchestrationAgentTranscriptEntry" }));
export type OrchestrationAgentTranscriptEntry = typeof OrchestrationAgentTranscriptEntry.Type;

export const agentTranscriptEntryKind = (entry: OrchestrationAgentTranscriptEntry): "text" | "tool" =>
  entry.kind ?? "text";

export const OrchestrationGetAgentTranscriptResult = lazyValue(() => Schema.Struct({
  taskId: RuntimeTaskId,
  entries: Schema.Array(OrchestrationAgentTranscriptEntry),
  available: Schema.Boolean,
}).annotations({ identifier: "OrchestrationGetAgentTranscriptResult" }));
export type OrchestrationGetAgentTranscriptResult = typeof OrchestrationGetAgentTranscriptResult.Type;

export const OrchestrationGetWorkflowScriptInput = lazyValue(() => Schema.Struct({
  threadId: ThreadId,
  // Only a hint: the server resolves the path and checks containment itself.
  scriptPath: TrimmedNonEmptyString,
}).annotations({ identifier: "OrchestrationGetWorkflowScriptInput" }));
export type OrchestrationGetWorkflowScriptInput = typeof OrchestrationGetWorkflowScriptInput.Type;

export const OrchestrationGetWorkflowScriptResult = lazyValue(() => Schema.Struct({
  scriptPath: TrimmedNonEmptyString,
  contents: Schema.String,
  truncated: Schema.Boolean,
}).annotations({ identifier: "OrchestrationGetWorkflowScriptResult" }));
export type OrchestrationGetWorkflowScriptResult = typeof OrchestrationGetWorkflowScriptResult.Type;

const messageFailure = { message: TrimmedNonEmptyString, cause: optional(Schema.Unknown) };

export class OrchestrationDispatchCommandError extends Schema.TaggedError<OrchestrationDispatchCommandError>()(
  "OrchestrationDispatchCommandError",
  messageFailure,
) {}
export class OrchestrationGetSnapshotError extends Schema.TaggedError<OrchestrationGetSnapshotError>()(
  "OrchestrationGetSnapshotError",
  messageFailure,
) {}
export class OrchestrationGetTurnDiffError extends Schema.TaggedError<OrchestrationGetTurnDiffError>()(
  "OrchestrationGetTurnDiffError",
  messageFailure,
) {}
export class OrchestrationGetFullThreadDiffError extends Schema.TaggedError<OrchestrationGetFullThreadDiffError>()(
  "OrchestrationGetFullThreadDiffError",
  messageFailure,
) {}
export class OrchestrationSearchThreadsError extends Schema.TaggedError<OrchestrationSearchThreadsError>()(
  "OrchestrationSearchThreadsError",
  messageFailure,
) {}
export class OrchestrationGetAgentTranscriptError extends Schema.TaggedError<OrchestrationGetAgentTranscriptError>()(
  "OrchestrationGetAgentTranscriptError",
  { message: Schema.String, cause: optional(Schema.Unknown) },
) {}

/** The text shown for each workflow-script failure, whatever the server's own message says. */
export const WORKFLOW_SCRIPT_ERROR_MESSAGES = {
  "invalid-path": "Workflow scripts must be absolute .js paths.",
  "root-unavailable": "Script root unavailable.",
  "not-found": "Script not found.",
  "outside-root": "Script path is outside the workflow scripts root.",
  "not-js": "Resolved script is not a .js file.",
  "not-regular-file": "Script is not a regular file.",
  "changed-during-read": "Script changed between resolution and open.",
  "read-failed": "Script read failed.",
} as const;
export type OrchestrationWorkflowScriptErrorReason = keyof typeof WORKFLOW_SCRIPT_ERROR_MESSAGES;

export const OrchestrationWorkflowScriptErrorReason = lazyValue(() => Schema.Literal(
  ...(Object.keys(WORKFLOW_SCRIPT_ERROR_MESSAGES) as [
    OrchestrationWorkflowScriptErrorReason,
    ...Array<OrchestrationWorkflowScriptErrorReason>,
  ]),
));

export class OrchestrationGetWorkflowScriptError extends Schema.TaggedError<OrchestrationGetWorkflowScriptError>()(
  "OrchestrationGetWorkflowScriptError",
  { reason: OrchestrationWorkflowScriptErrorReason, scriptPath: Schema.String, cause: optional(Schema.Unknown) },
) {
  override get message() {
    return WORKFLOW_SCRIPT_ERROR_MESSAGES[this.reason];
  }
}

/** An empty payload or result: keys sent anyway are ignored, and none are written. */
export const EmptyRecord = lazyValue(() => Schema.transform(Schema.Object, Schema.Struct({}), {
  strict: true,
  decode: () => ({}),
  encode: () => ({}),
}).annotations({ identifier: "EmptyRecord" }));

export const OrchestrationRpcSchemas = {
  dispatchCommand: { input: ClientOrchestrationCommand, output: DispatchResult },
  getWorkflowScript: { input: OrchestrationGetWorkflowScriptInput, output: OrchestrationGetWorkflowScriptResult },
  getAgentTranscript: { input: OrchestrationGetAgentTranscriptInput, output: OrchestrationGetAgentTranscriptResult },
  listMcpServers: { input: OrchestrationListMcpServersInput, output: OrchestrationListMcpServersResult },
  getTurnDiff: { input: OrchestrationGetTurnDiffInput, output: OrchestrationGetTurnDiffResult },
  getFullThreadDiff: { input: OrchestrationGetFullThreadDiffInput, output: OrchestrationGetFullThreadDiffResult },
  searchThreads: { input: OrchestrationSearchThreadsInput, output: OrchestrationSearchThreadsResult },
  getArchivedShellSnapshot: { input: EmptyRecord, output: OrchestrationShellSnapshot },
  subscribeShell: { input: OrchestrationSubscribeShellInput, output: OrchestrationShellStreamItem },
  subscribeThread: { input: OrchestrationSubscribeThreadInput, output: OrchestrationThreadStreamItem },
} as const satisfies Record<keyof typeof ORCHESTRATION_WS_METHODS, { input: unknown; output: unknown }>;
