// The progress of a running source-control action (commit, push, pull request and the like) per working directory,
// reported phase by phase on the server's progress stream, which all directories share.
import { Atom, type Registry } from "@effect-atom/atom";
import {
  WS_METHODS,
  type GitActionProgressEvent,
  type GitRunStackedActionResult,
  type GitStackedAction,
} from "@kavri/contracts";
import { Cause, Data, Exit } from "effect";
import {
  createAtomCommandScheduler,
  createRuntimeCommand,
  isAtomCommandInterrupted,
  settlePromise,
  type AtomCommand,
  type AtomCommandResult,
  type AtomCommandScheduler,
} from "./commands.ts";
import { runStreamInEnvironment, type EnvironmentStateRuntime } from "./environment.ts";
import { runStream } from "../rpc/environmentRpc.ts";
import { invalidateCachedVcsRefs, type VcsActionOperation, type VcsActionTarget, type VcsRefsCache } from "./sourceControl.ts";

export interface VcsActionState {
  readonly isRunning: boolean;
  readonly operation: VcsActionOperation | null;
  readonly actionId: string | null;
  readonly action: GitStackedAction | null;
  readonly currentLabel: string | null;
  readonly currentPhaseLabel: string | null;
  readonly hookName: string | null;
  readonly lastOutputLine: string | null;
  readonly phaseStartedAtMs: number | null;
  readonly hookStartedAtMs: number | null;
  readonly error: string | null;
}

export const EMPTY_VCS_ACTION_STATE: VcsActionState = {
  isRunning: false,
  operation: null,
  actionId: null,
  action: null,
  currentLabel: null,
  currentPhaseLabel: null,
  hookName: null,
  lastOutputLine: null,
  phaseStartedAtMs: null,
  hookStartedAtMs: null,
  error: null,
};

export class VcsActionUnavailableError extends Data.TaggedError("VcsActionUnavailableError")<{
  readonly operation: VcsActionOperation;
  readonly environmentId: string | null;
  readonly cwd: string | null;
}> {
  override get message(): string {
    return `Source control operation '${this.operation.replaceAll("_", " ")}' is unavailable.`;
  }
}

/** The server's message is not kept, only its length: it may quote hook output. */
export class VcsActionRemoteFailureError extends Data.TaggedError("VcsActionRemoteFailureError")<{
  readonly actionId: string;
  readonly transportActionId: string;
  readonly action: GitStackedAction;
  readonly environmentId: string;
  readonly cwd: string;
  readonly phase: string | null;
  readonly remoteMessageLength: number;
}> {
  override get message(): string {
    return `Source control action '${this.action}' failed during ${this.phase ?? "execution"}.`;
  }
}

export class VcsActionMissingTerminalEventError extends Data.TaggedError("VcsActionMissingTerminalEventError")<{
  readonly actionId: string;
  readonly action: GitStackedAction;
}> {
  override get message(): string {
    return `Source control action '${this.action}' ended without a terminal result.`;
  }
}

export class VcsActionTargetKeyParseError extends Data.TaggedError("VcsActionTargetKeyParseError")<{
  readonly keyLength: number;
}> {
  override get message(): string {
    return `Invalid source control action target key (${this.keyLength} characters).`;
  }
}

export const getVcsActionTargetKey = (target: VcsActionTarget): string => JSON.stringify([target.environmentId, target.cwd]);

export const parseVcsActionTargetKey = (key: string): VcsActionTarget => {
  try {
    const parsed: unknown = JSON.parse(key);
    const part = (value: unknown) => value === null || typeof value === "string";
    if (Array.isArray(parsed) && parsed.length === 2 && part(parsed[0]) && part(parsed[1])) {
      return { environmentId: parsed[0] as string | null, cwd: parsed[1] as string | null };
    }
  } catch {
    // Reported below.
  }
  throw new VcsActionTargetKeyParseError({ keyLength: key.length });
};

const usable = (target: VcsActionTarget): target is { readonly environmentId: string; readonly cwd: string } =>
  !!target.environmentId?.trim() && !!target.cwd?.trim();

/** Keeps the ids of different directories apart on the server's shared progress stream. */
export const createVcsActionTransportId = (targetKey: string, actionId: string): string =>
  `${targetKey.length}:${targetKey}${actionId}`;

export const beginVcsActionState = (
  operation: VcsActionOperation,
  label: string,
  actionId: string,
  nowMs: number,
  action: GitStackedAction | null = null,
): VcsActionState => ({
  ...EMPTY_VCS_ACTION_STATE,
  isRunning: true,
  operation,
  actionId,
  action,
  currentLabel: label,
  currentPhaseLabel: label,
  phaseStartedAtMs: nowMs,
});

/** An event of this action and directory with the caller's action id back, or null for anyone else's. */
export const normalizeVcsActionProgressEvent = (
  event: GitActionProgressEvent,
  expected: { readonly transportActionId: string; readonly cwd: string; readonly actionId: string },
): GitActionProgressEvent | null =>
  event.actionId === expected.transportActionId && event.cwd === expected.cwd ? { ...event, actionId: expected.actionId } : null;

export const applyVcsActionProgressEvent = (
  state: VcsActionState,
  event: GitActionProgressEvent,
  nowMs: number,
): VcsActionState => {
  if (event.actionId !== state.actionId) return state;
  const base = { ...state, isRunning: true, actionId: event.actionId, action: event.action, operation: "run_change_request" as const };
  const noHook = { hookName: null, hookStartedAtMs: null, lastOutputLine: null, error: null };
  switch (event.kind) {
    case "action_started":
      return { ...base, ...noHook, phaseStartedAtMs: nowMs };
    case "phase_started":
      return { ...base, ...noHook, currentLabel: event.label, currentPhaseLabel: event.label, phaseStartedAtMs: nowMs };
    case "hook_started":
      return {
        ...base,
        currentLabel: `Running ${event.hookName}...`,
        hookName: event.hookName,
        hookStartedAtMs: nowMs,
        lastOutputLine: null,
        error: null,
      };
    case "hook_output":
      return { ...base, lastOutputLine: event.text, error: null };
    case "hook_finished":
      return { ...base, ...noHook, currentLabel: state.currentPhaseLabel };
    case "action_finished":
      return { ...EMPTY_VCS_ACTION_STATE, actionId: event.actionId, action: event.action, operation: "run_change_request" };
    case "action_failed":
      return {
        ...EMPTY_VCS_ACTION_STATE,
        actionId: event.actionId,
        action: event.action,
        operation: "run_change_request",
        error: event.message,
      };
  }
};

const isTerminal = (event: GitActionProgressEvent) => event.kind === "action_finished" || event.kind === "action_failed";

/** Reads the progress stream to its end, applying this action's events; the terminal event, or undefined. */
export const consumeVcsActionProgress = async (
  stream: AsyncIterable<unknown>,
  expected: { readonly transportActionId: string; readonly cwd: string; readonly actionId: string },
  onEvent: (event: GitActionProgressEvent) => void,
): Promise<GitActionProgressEvent | undefined> => {
  let terminal: GitActionProgressEvent | undefined;
  for await (const item of stream) {
    const event = normalizeVcsActionProgressEvent(item as GitActionProgressEvent, expected);
    if (!event) continue;
    onEvent(event);
    if (isTerminal(event)) terminal ??= event;
  }
  return terminal;
};

export interface StackedActionInput {
  readonly actionId: string;
  readonly action: GitStackedAction;
  readonly commitMessage?: string;
  readonly featureBranch?: boolean;
  readonly filePaths?: ReadonlyArray<string>;
  readonly onProgress?: (event: GitActionProgressEvent) => void;
}

/**
 * Pass the scheduler of `createVcsEnvironmentAtoms`: the lane of a directory's actions is the lane of its commands,
 * so a pull never runs during a commit of the same directory.
 */
export const createVcsActionManager = (
  runtime: EnvironmentStateRuntime,
  options: { readonly cache: VcsRefsCache; readonly scheduler?: AtomCommandScheduler },
) => {
  // One cell per directory, named by the directory its key stands for.
  const cells = Atom.family((key: string) => {
    const target = parseVcsActionTargetKey(key);
    return Atom.make(EMPTY_VCS_ACTION_STATE).pipe(Atom.keepAlive, Atom.withLabel(`vcs-action:${target.environmentId}:${target.cwd}`));
  });
  const emptyCell = Atom.make(EMPTY_VCS_ACTION_STATE);
  const stateAtom = (target: VcsActionTarget) => (usable(target) ? cells(getVcsActionTargetKey(target)) : emptyCell);
  const scheduler = options.scheduler ?? createAtomCommandScheduler();
  const commands = new Map<string, AtomCommand<StackedActionInput, GitRunStackedActionResult>>();
  let localIds = 0;

  const failureMessage = (error: unknown) => (error instanceof Error ? error.message : "Source control action failed.");
  const failedState = (state: VcsActionState, error: unknown): VcsActionState => ({
    ...EMPTY_VCS_ACTION_STATE,
    operation: state.operation,
    actionId: state.actionId,
    error: failureMessage(error),
  });

  const runStackedAction = (target: VcsActionTarget): AtomCommand<StackedActionInput, GitRunStackedActionResult> => {
    const key = usable(target) ? getVcsActionTargetKey(target) : `unusable:${getVcsActionTargetKey(target)}`;
    const known = commands.get(key);
    if (known) return known;
    const command = createRuntimeCommand<StackedActionInput, GitRunStackedActionResult>({
      label: "vcs-stacked-action",
      scheduler,
      concurrency: { mode: "serial", key: () => key },
      execute: (input, registry) => async (signal) => {
        if (!usable(target)) {
          throw new VcsActionUnavailableError({ operation: "run_change_request", environmentId: target.environmentId, cwd: target.cwd });
        }
        const { environmentId, cwd } = target;
        const cell = cells(key);
        const owned = () => registry.get(cell).actionId === input.actionId;
        const transportActionId = createVcsActionTransportId(key, input.actionId);
        registry.set(cell, beginVcsActionState("run_change_request", "Running source control action", input.actionId, runtime.clock.now(), input.action));
        try {
          const stream = runStreamInEnvironment(
            runtime.environments,
            environmentId,
            (scope, streamSignal) =>
              runStream(
                scope,
                WS_METHODS.gitRunStackedAction,
                {
                  actionId: transportActionId,
                  cwd,
                  action: input.action,
                  ...(input.commitMessage ? { commitMessage: input.commitMessage } : {}),
                  ...(input.featureBranch ? { featureBranch: true } : {}),
                  ...(input.filePaths && input.filePaths.length > 0 ? { filePaths: input.filePaths } : {}),
                },
                streamSignal,
              ),
            signal,
          );
          const terminal = await consumeVcsActionProgress(stream, { transportActionId, cwd, actionId: input.actionId }, (event) => {
            if (!owned()) return;
            registry.set(cell, applyVcsActionProgressEvent(registry.get(cell), event, runtime.clock.now()));
            try {
              input.onProgress?.(event);
            } catch {
              // A view's progress handler never breaks the action.
            }
          });
          if (terminal?.kind === "action_finished") return terminal.result;
          if (terminal?.kind === "action_failed") {
            throw new VcsActionRemoteFailureError({
              actionId: input.actionId,
              transportActionId,
              action: input.action,
              environmentId,
              cwd,
              phase: terminal.phase,
              remoteMessageLength: terminal.message.length,
            });
          }
          throw new VcsActionMissingTerminalEventError({ actionId: input.actionId, action: input.action });
        } catch (error) {
          const state = registry.get(cell);
          if (owned() && state.isRunning) registry.set(cell, failedState(state, error));
          throw error;
        } finally {
          await invalidateCachedVcsRefs(runtime, options.cache, registry, { environmentId, cwd });
        }
      },
    });
    commands.set(key, command);
    return command;
  };

  /** Shows another operation (pull, switch, publish...) as the directory's running action while it runs. */
  const track = async <A>(
    registry: Registry.Registry,
    target: VcsActionTarget,
    tracked: { readonly operation: VcsActionOperation; readonly label: string; readonly actionId?: string },
    operation: () => Promise<AtomCommandResult<A, unknown>>,
  ): Promise<AtomCommandResult<A, unknown>> => {
    if (!usable(target)) {
      return Exit.fail(new VcsActionUnavailableError({ operation: tracked.operation, environmentId: target.environmentId, cwd: target.cwd }));
    }
    const cell = cells(getVcsActionTargetKey(target));
    const actionId = tracked.actionId ?? `local-vcs-action:${++localIds}`;
    registry.set(cell, beginVcsActionState(tracked.operation, tracked.label, actionId, runtime.clock.now()));
    const settled = await settlePromise(operation);
    const result: AtomCommandResult<A, unknown> = Exit.isSuccess(settled) ? settled.value : Exit.failCause(settled.cause);
    const state = registry.get(cell);
    if (state.actionId === actionId) {
      if (Exit.isSuccess(result) || isAtomCommandInterrupted(result)) registry.set(cell, EMPTY_VCS_ACTION_STATE);
      else registry.set(cell, failedState(state, squash(result)));
    }
    return result;
  };

  const resetError = (registry: Registry.Registry, target: VcsActionTarget, operation: VcsActionOperation): void => {
    if (!usable(target)) return;
    const cell = cells(getVcsActionTargetKey(target));
    const state = registry.get(cell);
    if (!state.isRunning && state.operation === operation) registry.set(cell, EMPTY_VCS_ACTION_STATE);
  };

  return { stateAtom, runStackedAction, track, resetError };
};

const squash = (result: AtomCommandResult<unknown, unknown>): unknown =>
  Exit.isFailure(result) ? Cause.squash(result.cause) : undefined;
