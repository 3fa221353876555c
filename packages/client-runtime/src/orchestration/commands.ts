import type { ClientOrchestrationCommand, DispatchResult } from "@kavri/contracts";
import {
  ensureBrowseDirectoryPath,
  findProjectByPath,
  inferProjectTitleFromPath,
  isExplicitRelativePath,
  isUnsupportedWindowsProjectPath,
  resolveProjectPathForDispatch,
} from "@kavri/shared";
import { requestMethod, type EnvironmentRpcRequestObserver, type RpcScope } from "../rpc/environmentRpc.ts";

type CommandType = ClientOrchestrationCommand["type"];
type CommandOf<T extends CommandType> = Extract<ClientOrchestrationCommand, { readonly type: T }>;

/** A command's own fields; identity and time are filled in unless given. */
export type CommandInput<T extends CommandType> = Omit<CommandOf<T>, "type" | "commandId" | "createdAt"> & {
  readonly commandId?: string;
  readonly createdAt?: string;
};

/** Where an operation runs: the environment's supervisor (or a client-state scope over it) and the call's services. */
export interface CommandContext {
  readonly supervisor: RpcScope;
  readonly randomUUID?: () => string;
  readonly now?: () => Date;
  /** Told when the dispatch starts and ends. */
  readonly observer?: EnvironmentRpcRequestObserver;
  readonly signal?: AbortSignal;
}

const STAMPED: Record<CommandType, boolean> = {
  "project.create": true,
  "project.meta.update": false,
  "project.delete": false,
  "thread.create": true,
  "thread.delete": false,
  "thread.archive": false,
  "thread.unarchive": false,
  "thread.settle": false,
  "thread.unsettle": false,
  "thread.snooze": false,
  "thread.unsnooze": false,
  "thread.pin": false,
  "thread.unpin": false,
  "thread.pin.reorder": false,
  "thread.meta.update": false,
  "thread.runtime-mode.set": true,
  "thread.interaction-mode.set": true,
  "thread.qlix-account.set": true,
  "thread.turn.start": true,
  "thread.turn.interrupt": true,
  "thread.agent.control": true,
  "thread.mcp.control": true,
  "thread.approval.respond": true,
  "thread.user-input.respond": true,
  "thread.checkpoint.revert": true,
  "thread.session.stop": true,
  "thread.session.restart": true,
};

/** Completes a command with its id, type and (where the type carries one) its creation time. */
export const stampCommand = <T extends CommandType>(
  type: T,
  input: CommandInput<T>,
  context: Pick<CommandContext, "randomUUID" | "now"> = {},
): CommandOf<T> => {
  const { commandId, createdAt, ...fields } = input as CommandInput<T> & Record<string, unknown>;
  const command: Record<string, unknown> = {
    ...fields,
    type,
    commandId: commandId ?? (context.randomUUID ?? (() => crypto.randomUUID()))(),
  };
  if (STAMPED[type]) command["createdAt"] = createdAt ?? (context.now?.() ?? new Date()).toISOString();
  return command as unknown as CommandOf<T>;
};

export type CommandOperation<T extends CommandType> = (context: CommandContext, input: CommandInput<T>) => Promise<DispatchResult>;

const operation =
  <T extends CommandType>(type: T): CommandOperation<T> =>
  (context, input) =>
    requestMethod(context.supervisor, "orchestration.dispatchCommand", stampCommand(type, input, context), {
      ...(context.observer ? { observer: context.observer } : {}),
      ...(context.signal ? { signal: context.signal } : {}),
    });

export const createProject = operation("project.create");
export const updateProject = operation("project.meta.update");
export const deleteProject = operation("project.delete");
export const createThread = operation("thread.create");
export const deleteThread = operation("thread.delete");
export const settleThread = operation("thread.settle");
export const unsettleThread = operation("thread.unsettle");
export const snoozeThread = operation("thread.snooze");
export const unsnoozeThread = operation("thread.unsnooze");
export const pinThread = operation("thread.pin");
export const unpinThread = operation("thread.unpin");
export const reorderPinnedThread = operation("thread.pin.reorder");
export const updateThreadMetadata = operation("thread.meta.update");
export const setThreadRuntimeMode = operation("thread.runtime-mode.set");
export const setThreadInteractionMode = operation("thread.interaction-mode.set");
export const setThreadQlixAccount = operation("thread.qlix-account.set");
export const startThreadTurn = operation("thread.turn.start");
export const interruptThreadTurn = operation("thread.turn.interrupt");
export const controlThreadAgent = operation("thread.agent.control");
export const controlThreadMcp = operation("thread.mcp.control");
export const respondToThreadApproval = operation("thread.approval.respond");
export const respondToThreadUserInput = operation("thread.user-input.respond");
export const revertThreadCheckpoint = operation("thread.checkpoint.revert");
export const stopThreadSession = operation("thread.session.stop");
export const restartThreadSession = operation("thread.session.restart");

/** The command types the interface sends, each with its operation. */
const COMMAND_OPERATIONS = {
  "project.create": createProject,
  "project.meta.update": updateProject,
  "project.delete": deleteProject,
  "thread.create": createThread,
  "thread.delete": deleteThread,
  "thread.settle": settleThread,
  "thread.unsettle": unsettleThread,
  "thread.snooze": snoozeThread,
  "thread.unsnooze": unsnoozeThread,
  "thread.pin": pinThread,
  "thread.unpin": unpinThread,
  "thread.pin.reorder": reorderPinnedThread,
  "thread.meta.update": updateThreadMetadata,
  "thread.runtime-mode.set": setThreadRuntimeMode,
  "thread.interaction-mode.set": setThreadInteractionMode,
  "thread.qlix-account.set": setThreadQlixAccount,
  "thread.turn.start": startThreadTurn,
  "thread.turn.interrupt": interruptThreadTurn,
  "thread.agent.control": controlThreadAgent,
  "thread.mcp.control": controlThreadMcp,
  "thread.approval.respond": respondToThreadApproval,
  "thread.user-input.respond": respondToThreadUserInput,
  "thread.checkpoint.revert": revertThreadCheckpoint,
  "thread.session.stop": stopThreadSession,
  "thread.session.restart": restartThreadSession,
} as const satisfies { readonly [T in CommandType]?: CommandOperation<T> };

export type OperatedCommandType = keyof typeof COMMAND_OPERATIONS;

/** The operation that dispatches commands of `type`. */
export const commandOperation = <T extends OperatedCommandType>(type: T): CommandOperation<T> =>
  COMMAND_OPERATIONS[type] as unknown as CommandOperation<T>;

export const canCreateProjectInEnvironment = (phase: string): boolean => phase === "connected";

export const getAddProjectInitialQuery = (baseDirectory?: string | null): string =>
  baseDirectory?.trim() ? ensureBrowseDirectoryPath(baseDirectory) : "~/";

export type AddProjectPathResult = { readonly _tag: "path"; readonly path: string } | { readonly _tag: "error"; readonly message: string };

export const resolveAddProjectPath = (
  rawPath: string,
  currentProjectCwd: string | null | undefined,
  platformName: string,
): AddProjectPathResult => {
  const trimmed = rawPath.trim();
  const error = (message: string): AddProjectPathResult => ({ _tag: "error", message });
  if (trimmed === "") return error("Enter a project path.");
  if (isUnsupportedWindowsProjectPath(trimmed, platformName)) {
    return error("Windows-style paths are only supported on Windows environments.");
  }
  if (isExplicitRelativePath(trimmed) && !currentProjectCwd?.trim()) {
    return error("Relative paths require an active project in this environment.");
  }
  const path = resolveProjectPathForDispatch(trimmed, currentProjectCwd);
  return path === "" ? error("Enter a project path.") : { _tag: "path", path };
};

export const findExistingAddProject = <P extends { readonly environmentId: string; readonly workspaceRoot: string }>(
  projects: ReadonlyArray<P>,
  environmentId: string,
  path: string,
): P | undefined =>
  findProjectByPath(
    projects.filter((project) => project.environmentId === environmentId),
    path,
  );

/** The "project.create" command of the add-project flow; its model defaults to none unless the caller picked one. */
export const buildProjectCreateCommand = (input: {
  readonly commandId: string;
  readonly projectId: string;
  readonly workspaceRoot: string;
  readonly createdAt: string;
  readonly defaultModelSelection?: CommandOf<"project.create">["defaultModelSelection"];
}): CommandOf<"project.create"> =>
  ({
    type: "project.create",
    commandId: input.commandId,
    projectId: input.projectId,
    title: inferProjectTitleFromPath(input.workspaceRoot),
    workspaceRoot: input.workspaceRoot,
    createWorkspaceRootIfMissing: true,
    defaultModelSelection: input.defaultModelSelection ?? null,
    createdAt: input.createdAt,
  }) as unknown as CommandOf<"project.create">;
