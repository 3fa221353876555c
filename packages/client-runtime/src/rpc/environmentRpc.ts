import type { Rpc } from "@effect/rpc";
import type { WsRpcs } from "@kavri/contracts";
import { Data } from "effect";
import type { EnvironmentSupervisor } from "../connection/supervisor.ts";
import type { ConnectionLogger } from "../connection/supervisor.ts";
import { sleep, systemScheduler, type Scheduler } from "../connection/scheduler.ts";
import { isRpcClientError, type RpcSession } from "./session.ts";

export class EnvironmentRpcUnavailableError extends Data.TaggedError("EnvironmentRpcUnavailableError")<{
  readonly environmentId: string;
  readonly label: string;
}> {
  override get message(): string {
    return `${this.label} is not connected.`;
  }
}

/** Told when a unary call starts; the returned action runs exactly once when it ends. */
export interface EnvironmentRpcRequestObserver {
  readonly observe: (environmentId: string, method: string) => () => void;
}
export interface EnvironmentRpcSubscriptionObserver {
  readonly observe: (environmentId: string, method: string, input: unknown) => () => void;
}

/**
 * Whether a call's failure says the server does not serve `method` at all: its answer to a method it has no handler
 * for yet (code `unavailable`, "<method> is not available on this server yet") or does not know ("unknown method
 * <method>"), whether it came as a defect or as a tagged error. Asking again on the same connection gets the same.
 */
export const isMethodNotServed = (failure: unknown, method: string): boolean => {
  if (typeof failure !== "object" || failure === null) return false;
  const record = failure as { readonly _tag?: unknown; readonly defect?: unknown; readonly message?: unknown };
  const text = record._tag === "RpcDefectError" ? record.defect : record.message;
  return text === `${method} is not available on this server yet` || text === `unknown method ${method}`;
};

/**
 * Whether a call was refused to the session's credential: a scope it lacks (a read-only pairing, say), or a role
 * only the server's owner holds (hosting browser previews, refused to a desktop paired over SSH). The credential
 * is the session's: asking again on the same session is refused again, and a new pairing makes a new session.
 */
export const isScopeRefusal = (failure: unknown): boolean => {
  if (typeof failure !== "object" || failure === null) return false;
  return (failure as { readonly _tag?: unknown })._tag === "EnvironmentAuthorizationError";
};

/** The session members a call uses: what an RPC session gives and what the client state's scopes hand on. */
export interface RpcSessionLike {
  readonly isEnded: boolean;
  request(method: string, payload: unknown, options?: { readonly signal?: AbortSignal }): Promise<unknown>;
  stream(method: string, payload: unknown, options?: { readonly signal?: AbortSignal }): AsyncIterableIterator<unknown>;
}

/** One environment's connection as a call sees it: the supervisor, or a client-state scope over it. */
export interface RpcScope {
  readonly target: { readonly environmentId: string; readonly label: string };
  readonly session: RpcSessionLike | undefined;
}

const unavailable = (scope: RpcScope) =>
  new EnvironmentRpcUnavailableError({
    environmentId: scope.target.environmentId,
    label: scope.target.label,
  });

const currentSession = (scope: RpcScope): RpcSessionLike => {
  const session = scope.session;
  if (!session || session.isEnded) throw unavailable(scope);
  return session;
};

export const request = async (
  scope: RpcScope,
  method: string,
  input: unknown,
  options: { readonly observer?: EnvironmentRpcRequestObserver; readonly signal?: AbortSignal } = {},
): Promise<unknown> => {
  const session = currentSession(scope);
  const done = options.observer?.observe(scope.target.environmentId, method);
  try {
    return await session.request(method, input, options.signal ? { signal: options.signal } : {});
  } finally {
    done?.();
  }
};

/** The stream of a streaming method on the scope's current session; fails like `request` without one. */
export const runStream = (scope: RpcScope, method: string, input: unknown, signal?: AbortSignal): AsyncIterableIterator<unknown> =>
  currentSession(scope).stream(method, input, signal ? { signal } : {});

export const config = (supervisor: EnvironmentSupervisor) => {
  const session = supervisor.session;
  if (!session || session.isEnded) throw unavailable(supervisor);
  return session.initialConfig();
};

export interface SubscriptionOptions {
  readonly onExpectedFailure?: (failure: unknown) => void;
  readonly retryExpectedFailureAfterMs?: number;
  readonly recoverUnexpectedFailuresAfterMs?: number;
  readonly observer?: EnvironmentRpcSubscriptionObserver;
  readonly scheduler?: Scheduler;
  readonly logger?: ConnectionLogger;
  /** A failure the method declares, as opposed to a defect. */
  readonly isExpectedFailure?: (failure: unknown) => boolean;
  readonly onFailure?: (failure: unknown) => void;
}

const describeFailure = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

const isDeclared = (failure: unknown): boolean =>
  typeof failure === "object" && failure !== null && typeof (failure as { _tag?: unknown })._tag === "string";

/**
 * Follows the environment's sessions: every new session restarts the stream with a fresh input; a lost transport
 * waits quietly for the next session. Returns a function that ends the subscription; `resubscribe` restarts it.
 */
export const subscribeDynamic = (
  supervisor: EnvironmentSupervisor,
  method: string,
  makeInput: (session: RpcSession) => unknown,
  onItem: (item: unknown) => void,
  options: SubscriptionOptions = {},
): { readonly unsubscribe: () => void; readonly resubscribe: () => void } => {
  const scheduler = options.scheduler ?? systemScheduler;
  const environmentId = supervisor.target.environmentId;
  const expected = options.isExpectedFailure ?? isDeclared;
  let running: AbortController | undefined;
  let followed: RpcSession | undefined;

  const runOn = async (session: RpcSession, abort: AbortSignal): Promise<void> => {
    for (;;) {
      if (abort.aborted) return;
      const input = makeInput(session);
      const done = options.observer?.observe(environmentId, method, input);
      const stream = session.stream(method, input, { signal: abort });
      const stop = () => void stream.return?.();
      abort.addEventListener("abort", stop, { once: true });
      try {
        for (;;) {
          const next = await stream.next();
          if (next.done || abort.aborted) return;
          onItem(next.value);
        }
      } catch (failure) {
        if (abort.aborted) return;
        if (isRpcClientError(failure)) {
          options.logger?.warn("Durable RPC subscription lost its transport; waiting for the next session.", {
            failure: describeFailure(failure),
            method,
            environmentId,
          });
          return;
        }
        if (isMethodNotServed(failure, method)) {
          options.logger?.info("Durable RPC subscription is not served by this server; asking again on the next session.", {
            method,
            environmentId,
          });
          return;
        }
        if (expected(failure) && options.onExpectedFailure) {
          options.onExpectedFailure(failure);
          if (options.retryExpectedFailureAfterMs === undefined) return;
          if (!(await sleep(scheduler, options.retryExpectedFailureAfterMs, abort))) return;
          continue;
        }
        if (options.recoverUnexpectedFailuresAfterMs !== undefined) {
          // retrying on this session would only be refused again
          if (isScopeRefusal(failure)) {
            options.logger?.info("Durable RPC subscription is refused to this session's credential; asking again on the next session.", {
              method,
              environmentId,
            });
            return;
          }
          options.logger?.error("Durable RPC subscription failed unexpectedly; resubscribing.", {
            failure: describeFailure(failure),
            method,
            environmentId,
          });
          if (!(await sleep(scheduler, options.recoverUnexpectedFailuresAfterMs, abort))) return;
          continue;
        }
        options.onFailure?.(failure);
        return;
      } finally {
        abort.removeEventListener("abort", stop);
        done?.();
      }
    }
  };

  const restart = (session: RpcSession | undefined) => {
    running?.abort();
    running = undefined;
    followed = session;
    if (!session) return;
    const controller = new AbortController();
    running = controller;
    void runOn(session, controller.signal);
  };

  const unsubscribeState = supervisor.subscribe(() => {
    const session = supervisor.session;
    if (session !== followed) restart(session);
  });
  return {
    unsubscribe: () => {
      unsubscribeState();
      restart(undefined);
    },
    resubscribe: () => restart(supervisor.session),
  };
};

export const subscribe = (
  supervisor: EnvironmentSupervisor,
  method: string,
  input: unknown,
  onItem: (item: unknown) => void,
  options: SubscriptionOptions = {},
) => subscribeDynamic(supervisor, method, () => input, onItem, options);

type WsRpcOf<M extends string> = Extract<WsRpcs, { readonly _tag: M }>;
/** Every method name of the socket's method table. */
export type WsMethodName = Rpc.Tag<WsRpcs>;
export type WsMethodInput<M extends WsMethodName> = Rpc.Payload<WsRpcOf<M>>;
export type WsMethodResult<M extends WsMethodName> = Rpc.SuccessExit<WsRpcOf<M>>;
export type WsMethodError<M extends WsMethodName> = Rpc.Error<WsRpcOf<M>>;

/** `request` with the method table's types: the input it takes and the result it yields. */
export const requestMethod = <M extends WsMethodName>(
  supervisor: RpcScope,
  method: M,
  input: WsMethodInput<M>,
  options: { readonly observer?: EnvironmentRpcRequestObserver; readonly signal?: AbortSignal } = {},
): Promise<WsMethodResult<M>> => request(supervisor, method, input, options) as Promise<WsMethodResult<M>>;
