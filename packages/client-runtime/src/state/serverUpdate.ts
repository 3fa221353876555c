// Updating a remote or headless server to an exact version: hand the request over (following its progress when the
// server reports it), keep reconnecting at a steady pace while it restarts, and report success only once the server
// is back on the requested version.
import { Atom, type Registry } from "@effect-atom/atom";
import {
  WS_METHODS,
  type ServerConfig,
  type ServerLifecycleStreamEvent,
  type ServerSelfUpdateProgressEvent,
} from "@kavri/contracts";
import type { ServerSelfUpdateInput, ServerSelfUpdateResult } from "@kavri/contracts";
import { Data, type Schema } from "effect";
import type { SupervisorConnectionState } from "../connection/supervisor.ts";
import { EnvironmentRpcUnavailableError } from "../rpc/environmentRpc.ts";
import { isRpcClientError } from "../rpc/session.ts";
import {
  scheduleAtomCommandEffect,
  type AtomCommand,
  type AtomCommandConcurrency,
  type AtomCommandScheduler,
  createAtomCommandScheduler,
} from "./commands.ts";
import {
  createEnvironmentCommand,
  observeRequest,
  subscribeDurable,
  type EnvironmentConnectionScope,
  type EnvironmentSessionLike,
  type EnvironmentStateRuntime,
} from "./environment.ts";
import type { EnvironmentTarget } from "./keys.ts";

export type ServerUpdateInput = Schema.Schema.Type<typeof ServerSelfUpdateInput>;
export type ServerUpdateResult = Schema.Schema.Type<typeof ServerSelfUpdateResult>;
export type ServerUpdateTarget = EnvironmentTarget<ServerUpdateInput>;
export type ServerUpdateStage = "downloading" | "waiting-for-idle" | "installing" | "resuming";

export type ServerUpdateState =
  | { readonly status: "idle" }
  | { readonly status: "running"; readonly stage: ServerUpdateStage; readonly fromVersion: string; readonly targetVersion: string }
  | {
      readonly status: "failed";
      readonly stage: ServerUpdateStage;
      readonly fromVersion: string;
      readonly targetVersion: string;
      readonly message: string;
    };

export const IDLE_SERVER_UPDATE_STATE: ServerUpdateState = { status: "idle" };
/** The server's 120-second trial plus a final restart of the previous version after a rollback. */
export const SERVER_UPDATE_RESUME_TIMEOUT_MS = 240_000;
export const SERVER_UPDATE_RECONNECT_PACE_MS = 1_000;
const PRODUCT = "kavricode";
const release = (version: string) => `${PRODUCT}@${version}`;

export class ServerUpdateResumeTimeoutError extends Data.TaggedError("ServerUpdateResumeTimeoutError")<{
  readonly targetVersion: string;
}> {
  override get message(): string {
    return `The server did not resume on ${release(this.targetVersion)}.`;
  }
}

export class ServerUpdateProgressIncompleteError extends Data.TaggedError("ServerUpdateProgressIncompleteError")<{
  readonly targetVersion: string;
}> {
  override get message(): string {
    return `The ${release(this.targetVersion)} update ended before the server accepted the restart.`;
  }
}

export class ServerUpdateTerminalError extends Data.TaggedError("ServerUpdateTerminalError")<{
  readonly targetVersion: string;
  readonly status: "committed" | "rolled-back" | "failed";
  readonly reason?: string;
}> {
  override get message(): string {
    return this.reason ?? `The ${release(this.targetVersion)} update ${this.status}.`;
  }
}

const LOST_SOCKET_REASONS = ["SocketReadError", "SocketWriteError", "SocketCloseError"];

/** The socket went away under the handoff (older servers close it before answering), or the call was interrupted. */
export const isLegacyUpdateHandoffLoss = (failure: unknown): boolean => {
  const failures = Array.isArray(failure) ? failure : [failure];
  return (
    failures.length > 0 &&
    failures.every(
      (item) =>
        (item as { _tag?: unknown } | null)?._tag === "RpcInterruptedError" ||
        (isRpcClientError(item) && LOST_SOCKET_REASONS.some((reason) => item.reason.startsWith(reason))),
    )
  );
};

type ReadyEvent = Extract<ServerLifecycleStreamEvent, { type: "ready" }>;

export const matchesServerUpdateReadyEvent = (event: ServerLifecycleStreamEvent, result: ServerUpdateResult): event is ReadyEvent => {
  if (event.type !== "ready") return false;
  return result.updateId !== undefined
    ? event.payload.updateOutcome?.id === result.updateId
    : event.payload.environment.serverVersion === result.targetVersion;
};

/** The failure a matching ready event reports, or null when the server committed the requested version. */
export const validateServerUpdateReadyEvent = (event: ReadyEvent, result: ServerUpdateResult): ServerUpdateTerminalError | null => {
  if (result.updateId === undefined) return null;
  const outcome = event.payload.updateOutcome;
  const committed =
    outcome?.id === result.updateId &&
    outcome.status === "committed" &&
    outcome.targetVersion === result.targetVersion &&
    event.payload.environment.serverVersion === result.targetVersion;
  if (committed) return null;
  return new ServerUpdateTerminalError({
    targetVersion: result.targetVersion,
    status: outcome?.status ?? "failed",
    reason: outcome?.reason ?? "The service launcher resumed without committing the requested server version.",
  });
};

/** A restarting server refuses connections (and may reject the first credential): retry at a steady pace. */
export const nudgeReconnectDuringUpdateRestart = (state: SupervisorConnectionState): boolean =>
  state.phase === "backoff" || (state.phase === "blocked" && state.lastFailure?.reason === "authentication");

export const serverUpdateStateForProgressEvent = (
  state: { readonly fromVersion: string; readonly targetVersion: string },
  event: ServerSelfUpdateProgressEvent,
): ServerUpdateState => ({
  status: "running",
  stage: event.type === "complete" ? "resuming" : event.stage,
  fromVersion: state.fromVersion,
  targetVersion: state.targetVersion,
});

/** A failure stops showing once the environment reports a version other than the one the update started from. */
export const serverUpdateStateForServerVersion = (
  state: ServerUpdateState,
  serverVersion: string | null | undefined,
): ServerUpdateState =>
  state.status === "failed" && serverVersion != null && serverVersion !== state.fromVersion ? IDLE_SERVER_UPDATE_STATE : state;

/** The handoff's result from the progress stream's remembered result and how the stream ended. */
export const resolveServerUpdateProgressResult = (
  remembered: ServerUpdateResult | undefined,
  ending: { readonly failure?: unknown },
  targetVersion: string,
): ServerUpdateResult => {
  if ("failure" in ending && !isLegacyUpdateHandoffLoss(ending.failure)) throw ending.failure;
  if (!remembered) throw new ServerUpdateProgressIncompleteError({ targetVersion });
  return remembered;
};

const sessionOf = (scope: EnvironmentConnectionScope): EnvironmentSessionLike => {
  const session = scope.session;
  if (!session || session.isEnded) {
    throw new EnvironmentRpcUnavailableError({ environmentId: scope.target.environmentId, label: scope.target.label });
  }
  return session;
};

export interface ServerUpdateDeps {
  readonly runtime: EnvironmentStateRuntime;
  /** The scheduler and lane of the environment's configuration commands; only the handoff occupies it. */
  readonly configScheduler: AtomCommandScheduler;
  readonly configLane: AtomCommandConcurrency<string>;
  readonly configValueAtom: (environmentId: string) => Atom.Atom<ServerConfig | null>;
  readonly retryNow: (environmentId: string) => void | Promise<void>;
}

export const createServerUpdateAtoms = (deps: ServerUpdateDeps) => {
  const { runtime } = deps;
  const stateCell = Atom.family((_environmentId: string) => Atom.make<ServerUpdateState>(IDLE_SERVER_UPDATE_STATE).pipe(Atom.keepAlive));
  const idleAtom = Atom.make<ServerUpdateState>(IDLE_SERVER_UPDATE_STATE);
  const shownState = Atom.family((environmentId: string) =>
    Atom.readable((get) =>
      serverUpdateStateForServerVersion(
        get(stateCell(environmentId)),
        get(deps.configValueAtom(environmentId))?.environment.serverVersion,
      ),
    ),
  );
  const updateStateAtom = (environmentId: string | null): Atom.Atom<ServerUpdateState> =>
    environmentId === null ? idleAtom : shownState(environmentId);

  /** Waits for the server to come back with the update's result, holding the reconnect pace meanwhile. */
  const waitForResume = (
    scope: EnvironmentConnectionScope,
    result: ServerUpdateResult,
    signal: AbortSignal,
  ): Promise<void> =>
    new Promise((resolve, reject) => {
      const environmentId = scope.target.environmentId;
      let lastPhase: string | undefined;
      let cancelNudge: (() => void) | undefined;
      const stops: Array<() => void> = [];
      const finish = (failure: unknown | null) => {
        for (const stop of stops.splice(0)) stop();
        cancelNudge?.();
        signal.removeEventListener("abort", onAbort);
        if (failure === null) resolve();
        else reject(failure);
      };
      const onAbort = () => finish(signal.reason ?? new Error("interrupted"));
      signal.addEventListener("abort", onAbort, { once: true });
      stops.push(runtime.clock.setTimer(SERVER_UPDATE_RESUME_TIMEOUT_MS, () =>
        finish(new ServerUpdateResumeTimeoutError({ targetVersion: result.targetVersion })),
      ));
      stops.push(
        runtime.environments.stateChanges(environmentId, (state) => {
          const entering = state.phase !== lastPhase;
          lastPhase = state.phase;
          if (!entering || !nudgeReconnectDuringUpdateRestart(state)) return;
          cancelNudge?.();
          cancelNudge = runtime.clock.setTimer(SERVER_UPDATE_RECONNECT_PACE_MS, () => {
            cancelNudge = undefined;
            void Promise.resolve(deps.retryNow(environmentId)).catch(() => undefined);
          });
        }),
      );
      stops.push(
        subscribeDurable(scope, {
          method: WS_METHODS.subscribeServerLifecycle,
          makeInput: async () => ({}),
          onItem: (item) => {
            const event = item as ServerLifecycleStreamEvent;
            if (matchesServerUpdateReadyEvent(event, result)) finish(validateServerUpdateReadyEvent(event, result));
          },
          recoverUnexpectedFailuresAfterMs: SERVER_UPDATE_RECONNECT_PACE_MS,
          clock: runtime.clock,
          logger: runtime.logger,
          ...(runtime.subscriptionObserver ? { observer: runtime.subscriptionObserver } : {}),
        }).stop,
      );
    });

  const handoff = async (
    scope: EnvironmentConnectionScope,
    config: ServerConfig | null,
    input: ServerUpdateInput,
    signal: AbortSignal,
    onProgress: (event: ServerSelfUpdateProgressEvent) => void,
  ): Promise<ServerUpdateResult> => {
    const session = sessionOf(scope);
    const capabilities = config?.environment.capabilities;
    if (capabilities?.serverSelfUpdateProgress === true) {
      let remembered: ServerUpdateResult | undefined;
      try {
        const stream = session.stream(WS_METHODS.serverUpdateServerWithProgress, input, { signal });
        for await (const item of stream) {
          const event = item as ServerSelfUpdateProgressEvent;
          onProgress(event);
          if (event.type === "complete") remembered = event.result;
        }
      } catch (failure) {
        return resolveServerUpdateProgressResult(remembered, { failure }, input.targetVersion);
      }
      return resolveServerUpdateProgressResult(remembered, {}, input.targetVersion);
    }
    try {
      return (await observeRequest(deps.runtime.requestObserver, scope.target.environmentId, WS_METHODS.serverUpdateServer, () =>
        session.request(WS_METHODS.serverUpdateServer, input, { signal }),
      )) as ServerUpdateResult;
    } catch (failure) {
      const method = capabilities?.serverSelfUpdate;
      if (isLegacyUpdateHandoffLoss(failure) && (method === "boot-service" || method === "respawn")) {
        return { targetVersion: input.targetVersion, method };
      }
      throw failure;
    }
  };

  const run =
    (input: ServerUpdateInput, registry: Registry.Registry, environmentId: string) =>
    async (scope: EnvironmentConnectionScope, signal: AbortSignal): Promise<ServerUpdateResult> => {
      const cell = stateCell(environmentId);
      const targetVersion = input.targetVersion;
      const versionOf = () => registry.get(deps.configValueAtom(environmentId))?.environment.serverVersion;
      let fromVersion = versionOf() ?? targetVersion;
      let stage: ServerUpdateStage = "downloading";
      const show = () => {
        const current = registry.get(cell);
        if (current.status === "running" && current.stage === stage && current.fromVersion === fromVersion) return;
        registry.set(cell, { status: "running", stage, fromVersion, targetVersion });
      };
      show();
      try {
        const result = await scheduleAtomCommandEffect(registry, deps.configScheduler, deps.configLane, environmentId, () => {
          const config = registry.get(deps.configValueAtom(environmentId));
          fromVersion = config?.environment.serverVersion ?? fromVersion;
          show();
          return handoff(scope, config, input, signal, (event) => {
            stage = event.type === "complete" ? "resuming" : event.stage;
            show();
          });
        });
        stage = "resuming";
        show();
        await waitForResume(scope, result, signal);
        registry.set(cell, IDLE_SERVER_UPDATE_STATE);
        return result;
      } catch (failure) {
        if (signal.aborted) {
          registry.set(cell, IDLE_SERVER_UPDATE_STATE);
        } else {
          const message = failure instanceof Error ? failure.message : "Server update failed.";
          registry.set(cell, { status: "failed", stage, fromVersion, targetVersion, message });
        }
        throw failure;
      }
    };

  const updateServer: AtomCommand<ServerUpdateTarget, ServerUpdateResult> = createEnvironmentCommand<ServerUpdateInput, ServerUpdateResult>(
    runtime,
    {
      label: "server-update",
      scheduler: createAtomCommandScheduler(),
      concurrency: { mode: "serial", key: (target) => target.environmentId },
      execute: run,
    },
  );
  return { updateStateAtom, updateServer, updateStateCell: stateCell };
};
