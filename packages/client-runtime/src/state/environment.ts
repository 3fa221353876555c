// Binds values, streams and commands to one environment's connection: the connected generation that queries follow,
// durable subscriptions whose input is computed anew (and may wait) for every session, and HTTP authorization.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import type { ServerConfig } from "@kavri/contracts";
import { Effect } from "effect";
import type { EnvironmentHttpDeps } from "../connection/environmentHttp.ts";
import { RemoteEnvironmentAuthFetchError } from "../connection/environmentHttp.ts";
import type { PreparedConnection, PreparedHttpAccess, PreparedHttpAuthorization } from "../connection/model.ts";
import { connectionProjectionPhase, safeErrorLogAttributes } from "../connection/presentation.ts";
import { sleep, type Scheduler } from "../connection/scheduler.ts";
import {
  shouldResubscribeAfterWakeup,
  type ConnectionLogger,
  type ConnectionWakeups,
  type SupervisorConnectionState,
} from "../connection/supervisor.ts";
import { EnvironmentNotRegisteredError } from "../environments/registry.ts";
import { pushStream, type ScopedStream } from "../environments/streams.ts";
import {
  EnvironmentRpcUnavailableError,
  isMethodNotServed,
  isScopeRefusal,
  type EnvironmentRpcRequestObserver,
  type EnvironmentRpcSubscriptionObserver,
} from "../rpc/environmentRpc.ts";
import { isRpcClientError } from "../rpc/session.ts";
import type { EnvironmentCache } from "./cache.ts";
import {
  createAtomCommandScheduler,
  createRuntimeCommand,
  type AtomCommand,
  type AtomCommandConcurrency,
  type AtomCommandScheduler,
} from "./commands.ts";
import { environmentRpcKey, type EnvironmentTarget } from "./keys.ts";

/** The session members the client state uses; the RPC session provides them. */
export interface EnvironmentSessionLike {
  readonly isEnded: boolean;
  initialConfig(): Promise<ServerConfig>;
  request(method: string, payload: unknown, options?: { readonly signal?: AbortSignal }): Promise<unknown>;
  stream(method: string, payload: unknown, options?: { readonly signal?: AbortSignal }): AsyncIterableIterator<unknown>;
}

/** One environment's connection as the client state sees it; the environment supervisor provides it. */
export interface EnvironmentConnectionScope {
  readonly target: { readonly environmentId: string; readonly label: string };
  readonly session: EnvironmentSessionLike | undefined;
  readonly prepared: PreparedConnection | undefined;
  /** The current attempt's HTTP access once its environment is confirmed, before its socket; where the scope tells. */
  readonly httpAccess?: PreparedHttpAccess | undefined;
  /** Calls the listener with the current state and every later one. */
  subscribe(listener: (state: SupervisorConnectionState) => void): () => void;
}

export type ConnectionProjectionPhase = ReturnType<typeof connectionProjectionPhase>;

/** Calls `onPhase` with the scope's projection phase now and whenever it changes (not on every state). */
export const watchConnectionPhase = (
  scope: EnvironmentConnectionScope,
  onPhase: (phase: ConnectionProjectionPhase) => void,
): (() => void) => {
  let lastPhase: ConnectionProjectionPhase | undefined;
  return scope.subscribe((state) => {
    const phase = connectionProjectionPhase(state);
    if (phase === lastPhase) return;
    lastPhase = phase;
    onPhase(phase);
  });
};

/** The environment registry as the client state uses it. */
export interface EnvironmentScopes {
  /** Runs `start` with the environment's connection while it is registered; restarts it when its entry changes. */
  follow(environmentId: string, start: (scope: EnvironmentConnectionScope) => () => void): () => void;
  /** A stream run with the environment's connection; its first read fails for an environment not registered. */
  runStream<A>(environmentId: string, stream: ScopedStream<EnvironmentConnectionScope, A>, signal?: AbortSignal): AsyncIterableIterator<A>;
  /** A stream run with the environment's connection while it is registered, restarted when its entry changes. */
  followStream<A>(environmentId: string, stream: ScopedStream<EnvironmentConnectionScope, A>): AsyncIterableIterator<A>;
  stateChanges(environmentId: string, listener: (state: SupervisorConnectionState) => void): () => void;
  readonly entries: ReadonlyMap<string, unknown>;
  onEntriesChanged(listener: () => void): () => void;
}

export interface StateLogger extends ConnectionLogger {
  readonly debug?: (message: string, attributes?: Record<string, unknown>) => void;
}

export interface EnvironmentDpopSigner {
  readonly createProof: (input: { readonly method: string; readonly url: string; readonly accessToken: string }) => Promise<string>;
}

/** Everything the client state needs from outside; tests pass a manual clock and in-memory fakes. */
export interface EnvironmentStateRuntime {
  /** The value registry. */
  readonly atoms: Registry.Registry;
  readonly environments: EnvironmentScopes;
  readonly cache: EnvironmentCache;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
  readonly http: EnvironmentHttpDeps;
  readonly wakeups?: ConnectionWakeups;
  readonly dpopSigner?: EnvironmentDpopSigner;
  /** Told of every unary request the values send, and of its end (the interface times them). */
  readonly requestObserver?: EnvironmentRpcRequestObserver;
  /** Told of every stream the values open, and of its end (the interface reports background work from them). */
  readonly subscriptionObserver?: EnvironmentRpcSubscriptionObserver;
}

// Values fed from outside ----------------------------------------------------------------------------------------

/**
 * A value fed by a source that runs while the value is mounted. `start` gets a setter and returns its stop; a value
 * set while `start` runs becomes the first value.
 */
export const sourceAtom = <A>(initial: A, start: (set: (value: A) => void) => () => void): Atom.Atom<A> =>
  Atom.readable((get) => {
    let starting = true;
    let current = initial;
    const stop = start((value) => {
      current = value;
      if (!starting) get.setSelf(value);
    });
    starting = false;
    get.addFinalizer(stop);
    return current;
  });

/** The environment ids of the catalog in catalog order; the same list object while they are unchanged. */
export const createEnvironmentCatalogAtom = (environments: EnvironmentScopes): Atom.Atom<ReadonlyArray<string>> => {
  let previous: ReadonlyArray<string> = [];
  const read = () => {
    const ids = [...environments.entries.keys()];
    if (ids.length !== previous.length || ids.some((id, index) => id !== previous[index])) previous = ids;
    return previous;
  };
  return sourceAtom<ReadonlyArray<string>>(read(), (set) => {
    set(read());
    return environments.onEntriesChanged(() => set(read()));
  });
};

const connectedGenerations = new WeakMap<EnvironmentScopes, (environmentId: string) => Atom.Atom<number | null>>();

/** Per environment, the generation of its connected session (null before the first), repeated values suppressed. */
export const connectedGenerationAtom = (environments: EnvironmentScopes, environmentId: string): Atom.Atom<number | null> => {
  let family = connectedGenerations.get(environments);
  if (!family) {
    family = Atom.family((id: string) =>
      sourceAtom<number | null>(null, (set) => {
        let last: number | null = null;
        return environments.stateChanges(id, (state) => {
          if (state.phase !== "connected" || state.generation === last) return;
          last = state.generation;
          set(state.generation);
        });
      }),
    );
    connectedGenerations.set(environments, family);
  }
  return family(environmentId);
};

// Requests ------------------------------------------------------------------------------------------------------

const currentSession = (scope: EnvironmentConnectionScope): EnvironmentSessionLike => {
  const session = scope.session;
  if (!session || session.isEnded) {
    throw new EnvironmentRpcUnavailableError({
      environmentId: scope.target.environmentId,
      label: scope.target.label,
    });
  }
  return session;
};

/** Runs an operation with the environment's connection; fails at once for an environment that is not registered. */
export const withEnvironment = <A>(
  environments: EnvironmentScopes,
  environmentId: string,
  run: (scope: EnvironmentConnectionScope) => Promise<A>,
): Promise<A> =>
  new Promise((resolve, reject) => {
    if (!environments.entries.has(environmentId)) return reject(new EnvironmentNotRegisteredError({ environmentId }));
    let stop: (() => void) | undefined;
    let done = false;
    stop = environments.follow(environmentId, (scope) => {
      if (!done) {
        done = true;
        // A throw while starting the operation rejects it; it must not escape into the registry.
        Promise.resolve()
          .then(() => run(scope))
          .then(resolve, reject);
        queueMicrotask(() => stop?.());
      }
      return () => undefined;
    });
    if (done) stop();
  });

/** Binds a stream to the environment's connection through the registry's `runStream`. */
export const runStreamInEnvironment = <A>(
  environments: EnvironmentScopes,
  environmentId: string,
  stream: ScopedStream<EnvironmentConnectionScope, A>,
  signal?: AbortSignal,
): AsyncIterableIterator<A> => environments.runStream(environmentId, stream, signal);

/** Binds a stream to the environment's connection through the registry's `followStream`. */
const followStreamInEnvironment = <A>(
  environments: EnvironmentScopes,
  environmentId: string,
  stream: ScopedStream<EnvironmentConnectionScope, A>,
): AsyncIterableIterator<A> => environments.followStream(environmentId, stream);

/** Runs one request sent to an environment between the observer's start and end notices. */
export const observeRequest = async <A>(
  observer: EnvironmentRpcRequestObserver | undefined,
  environmentId: string,
  method: string,
  send: () => Promise<A>,
): Promise<A> => {
  const done = observer?.observe(environmentId, method);
  try {
    return await send();
  } finally {
    done?.();
  }
};

/** One unary call on the environment's current session. */
export const requestInEnvironment = (
  environments: EnvironmentScopes,
  environmentId: string,
  method: string,
  input: unknown,
  signal?: AbortSignal,
  observer?: EnvironmentRpcRequestObserver,
): Promise<unknown> =>
  withEnvironment(environments, environmentId, (scope) => {
    const session = currentSession(scope);
    return observeRequest(observer, environmentId, method, () => session.request(method, input, signal ? { signal } : {}));
  });

export const DEFAULT_QUERY_STALE_TIME_MS = 30_000;
export const DEFAULT_IDLE_TTL_MS = 300_000;

/**
 * Per target, a request-backed value of `tag`: it waits (sending nothing) until the environment is connected, reruns
 * on every reconnect, serves its last result while it revalidates, is revalidated when mounted again after
 * `staleTimeMs`, and is dropped after `idleTtlMs` without readers.
 */
export const createEnvironmentRpcQueryAtomFamily = <I, A>(
  runtime: EnvironmentStateRuntime,
  options: {
    readonly label: string;
    readonly tag: string;
    readonly staleTimeMs?: number;
    readonly idleTtlMs?: number;
    readonly refreshIntervalMs?: number;
  },
): ((target: EnvironmentTarget<I>) => Atom.Atom<Result.Result<A, unknown>>) => {
  const staleTimeMs = options.staleTimeMs ?? DEFAULT_QUERY_STALE_TIME_MS;
  const settledAt = new Map<string, number>();
  const requests = Atom.family((key: string) => {
    const [environmentId, input] = JSON.parse(key) as [string, I];
    const atom = Atom.make((get: Atom.Context) => {
      get.addFinalizer(() => settledAt.delete(key));
      const generation = get(connectedGenerationAtom(runtime.environments, environmentId));
      if (generation === null) return Effect.never;
      if (options.refreshIntervalMs !== undefined) {
        const cancel = runtime.clock.setTimer(options.refreshIntervalMs, () => get.refreshSelf());
        get.addFinalizer(cancel);
      }
      return Effect.tryPromise({
        try: (signal) =>
          requestInEnvironment(runtime.environments, environmentId, options.tag, input, signal, runtime.requestObserver),
        catch: (error) => error,
      }).pipe(Effect.ensuring(Effect.sync(() => settledAt.set(key, runtime.clock.now())))) as Effect.Effect<A, unknown>;
    });
    return atom.pipe(
      Atom.setIdleTTL(options.idleTtlMs ?? DEFAULT_IDLE_TTL_MS),
      Atom.withLabel(`${options.label}:${key}`),
    );
  });
  // The outer value is dropped as soon as it has no readers, so every new mount reads it afresh and can revalidate
  // the request value, which lives on for its idle time. Refreshing it asks again whatever the age: that is a
  // user's refresh, and an answer a moment old may already be out of date.
  const mounted = Atom.family((key: string) =>
    Atom.readable(
      (get) => {
        const at = settledAt.get(key);
        if (at !== undefined && runtime.clock.now() - at >= staleTimeMs) {
          settledAt.delete(key);
          get.refresh(requests(key));
        }
        return get(requests(key));
      },
      (refresh) => {
        settledAt.delete(key);
        refresh(requests(key));
      },
    ),
  );
  return (target) => mounted(environmentRpcKey(target));
};

/**
 * Per target, a value holding the latest item of the stream `subscribe` opens on the environment's connection; it
 * follows the environment as it comes and goes and is dropped after `idleTtlMs` without readers (0: at once).
 */
export const createEnvironmentSubscriptionAtomFamily = <I, A>(
  runtime: EnvironmentStateRuntime,
  options: {
    readonly label: string;
    readonly subscribe: (scope: EnvironmentConnectionScope, input: I, onItem: (item: A) => void) => () => void;
    readonly idleTtlMs?: number;
  },
): ((target: EnvironmentTarget<I>) => Atom.Atom<Result.Result<A, never>>) => {
  const family = Atom.family((key: string) => {
    const [environmentId, input] = JSON.parse(key) as [string, I];
    const atom = sourceAtom<Result.Result<A, never>>(Result.initial(true), (set) => {
      const items = followStreamInEnvironment(runtime.environments, environmentId, (scope, signal) =>
        pushStream<A>((push) => options.subscribe(scope, input, push), signal),
      );
      void (async () => {
        for await (const item of items) set(Result.success(item));
      })();
      return () => void items.return?.();
    });
    return atom.pipe(
      Atom.setIdleTTL(options.idleTtlMs ?? DEFAULT_IDLE_TTL_MS),
      Atom.withLabel(`${options.label}:${key}`),
    );
  });
  return (target) => family(environmentRpcKey(target));
};

/** A subscription value of the stream method `tag`, its items optionally transformed. */
export const createEnvironmentRpcSubscriptionAtomFamily = <I, A>(
  runtime: EnvironmentStateRuntime,
  options: {
    readonly label: string;
    readonly tag: string;
    readonly idleTtlMs?: number;
    readonly transform?: (item: unknown) => A;
  },
) =>
  createEnvironmentSubscriptionAtomFamily<I, A>(runtime, {
    label: options.label,
    ...(options.idleTtlMs !== undefined ? { idleTtlMs: options.idleTtlMs } : {}),
    subscribe: (scope, input, onItem) =>
      subscribeDurable(scope, {
        method: options.tag,
        makeInput: async () => input,
        onItem: (item) => onItem(options.transform ? options.transform(item) : (item as A)),
        ...durableServiceOptions(runtime),
      }).stop,
  });

/** A command over targets that runs against that environment's connection. */
export const createEnvironmentCommand = <I, A>(
  runtime: EnvironmentStateRuntime,
  options: {
    readonly label: string;
    readonly execute: (
      input: I,
      registry: Registry.Registry,
      environmentId: string,
    ) => (scope: EnvironmentConnectionScope, signal: AbortSignal) => Promise<A>;
    readonly scheduler?: AtomCommandScheduler;
    readonly concurrency?: AtomCommandConcurrency<EnvironmentTarget<I>>;
  },
): AtomCommand<EnvironmentTarget<I>, A> =>
  createRuntimeCommand<EnvironmentTarget<I>, A>({
    label: options.label,
    scheduler: options.scheduler ?? createAtomCommandScheduler(),
    ...(options.concurrency ? { concurrency: options.concurrency } : {}),
    execute: (target, registry) => {
      const operation = options.execute(target.input, registry, target.environmentId);
      return (signal) => withEnvironment(runtime.environments, target.environmentId, (scope) => operation(scope, signal));
    },
  });

/** A command of one request of the method `tag`. */
export const createEnvironmentRpcCommand = <I, A>(
  runtime: EnvironmentStateRuntime,
  options: {
    readonly label: string;
    readonly tag: string;
    readonly scheduler?: AtomCommandScheduler;
    readonly concurrency?: AtomCommandConcurrency<EnvironmentTarget<I>>;
    readonly onSuccess?: (target: EnvironmentTarget<I>, registry: Registry.Registry) => void;
    readonly onSettled?: (target: EnvironmentTarget<I>, registry: Registry.Registry) => void;
  },
): AtomCommand<EnvironmentTarget<I>, A> =>
  createRuntimeCommand<EnvironmentTarget<I>, A>({
    label: options.label,
    scheduler: options.scheduler ?? createAtomCommandScheduler(),
    ...(options.concurrency ? { concurrency: options.concurrency } : {}),
    execute: (target, registry) => async (signal) => {
      try {
        const value = (await requestInEnvironment(
          runtime.environments,
          target.environmentId,
          options.tag,
          target.input,
          signal,
          runtime.requestObserver,
        )) as A;
        options.onSuccess?.(target, registry);
        return value;
      } finally {
        options.onSettled?.(target, registry);
      }
    },
  });

// Durable subscriptions ----------------------------------------------------------------------------------------

/** A failure the method declares (a tagged error that is neither transport nor defect). */
export const isExpectedStreamFailure = (failure: unknown): boolean => {
  if (typeof failure !== "object" || failure === null) return false;
  const tag = (failure as { _tag?: unknown })._tag;
  return typeof tag === "string" && tag !== "RpcDefectError" && tag !== "RpcInterruptedError" && !isRpcClientError(failure);
};

export interface DurableSubscriptionOptions {
  readonly method: string;
  /** Computes the input for a session; may wait. Rejecting ends this try like a stream failure. */
  readonly makeInput: (session: EnvironmentSessionLike, signal: AbortSignal) => Promise<unknown>;
  /** Awaited before the next item is read, so items are applied one at a time. */
  readonly onItem: (item: unknown) => void | Promise<void>;
  /** Told when a stream opens with its input; its release runs when that stream ends. */
  readonly observer?: EnvironmentRpcSubscriptionObserver;
  readonly onExpectedFailure?: (failure: unknown) => void;
  readonly retryExpectedFailureAfterMs?: number;
  readonly recoverUnexpectedFailuresAfterMs?: number;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
  readonly wakeups?: ConnectionWakeups;
}

const describe = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

// Environments whose server configuration changed, told to the streams their servers did not serve: a server that
// now serves one says so in a changed configuration (a restart after an update comes as a new session anyway).
const configChangeListeners = new Map<string, Set<() => void>>();

/** Tells the subscriptions of `environmentId` that its server's configuration changed. */
export const announceServerConfigChange = (environmentId: string): void => {
  for (const listener of [...(configChangeListeners.get(environmentId) ?? [])]) listener();
};

const onServerConfigChange = (environmentId: string, listener: () => void): (() => void) => {
  let listeners = configChangeListeners.get(environmentId);
  if (!listeners) configChangeListeners.set(environmentId, (listeners = new Set()));
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && configChangeListeners.get(environmentId) === listeners) configChangeListeners.delete(environmentId);
  };
};

/** The options of a durable subscription that come from the state's services: its clock, log, wake-ups and observer. */
export const durableServiceOptions = (services: {
  readonly clock: EnvironmentStateRuntime["clock"];
  readonly logger: EnvironmentStateRuntime["logger"];
  readonly wakeups?: EnvironmentStateRuntime["wakeups"];
  readonly subscriptionObserver?: EnvironmentStateRuntime["subscriptionObserver"];
}): Pick<DurableSubscriptionOptions, "recoverUnexpectedFailuresAfterMs" | "clock" | "logger" | "wakeups" | "observer"> => ({
  recoverUnexpectedFailuresAfterMs: 1_000,
  clock: services.clock,
  logger: services.logger,
  ...(services.wakeups ? { wakeups: services.wakeups } : {}),
  ...(services.subscriptionObserver ? { observer: services.subscriptionObserver } : {}),
});

/**
 * Opens the stream for every new session of the connection (and again on a foreground wake-up), computing the input
 * anew each time; a lost transport waits for the next session. A stream the server does not serve ends quietly and
 * is asked again on the next session or when the server's configuration changes. Nothing runs while there is no
 * session.
 */
export const subscribeDurable = (
  scope: EnvironmentConnectionScope,
  options: DurableSubscriptionOptions,
): { readonly stop: () => void; readonly resubscribe: () => void } => {
  const environmentId = scope.target.environmentId;
  let running: AbortController | undefined;
  let followed: EnvironmentSessionLike | undefined;
  let stopWaitingForConfig: (() => void) | undefined;

  const runOn = async (session: EnvironmentSessionLike, abort: AbortSignal): Promise<void> => {
    for (;;) {
      if (abort.aborted) return;
      let stream: AsyncIterableIterator<unknown> | undefined;
      let release: (() => void) | undefined;
      const stop = () => void stream?.return?.();
      abort.addEventListener("abort", stop, { once: true });
      try {
        const input = await options.makeInput(session, abort);
        if (abort.aborted) return;
        release = options.observer?.observe(environmentId, options.method, input);
        stream = session.stream(options.method, input, { signal: abort });
        for (;;) {
          const next = await stream.next();
          if (next.done || abort.aborted) return;
          await options.onItem(next.value);
          if (abort.aborted) return;
        }
      } catch (failure) {
        if (abort.aborted) return;
        if (isRpcClientError(failure) || failure instanceof EnvironmentRpcUnavailableError) {
          options.logger.warn("Durable RPC subscription lost its transport; waiting for the next session.", {
            failure: describe(failure),
            method: options.method,
            environmentId,
          });
          return;
        }
        if (isMethodNotServed(failure, options.method)) {
          options.logger.debug?.("Durable RPC subscription is not served by this server; asking again on the next session.", {
            method: options.method,
            environmentId,
          });
          stopWaitingForConfig = onServerConfigChange(environmentId, () => {
            if (scope.session === session && !abort.aborted) restart(session);
          });
          return;
        }
        if (isExpectedStreamFailure(failure) && options.onExpectedFailure) {
          options.onExpectedFailure(failure);
          if (options.retryExpectedFailureAfterMs === undefined) return;
          if (!(await sleep(options.clock, options.retryExpectedFailureAfterMs, abort))) return;
          continue;
        }
        if (options.recoverUnexpectedFailuresAfterMs !== undefined) {
          // retrying on this session would only be refused again
          if (isScopeRefusal(failure)) {
            options.logger.info("Durable RPC subscription is refused to this session's credential; asking again on the next session.", {
              method: options.method,
              environmentId,
            });
            return;
          }
          options.logger.error("Durable RPC subscription failed unexpectedly; resubscribing.", {
            ...safeErrorLogAttributes(failure),
            method: options.method,
            environmentId,
          });
          if (!(await sleep(options.clock, options.recoverUnexpectedFailuresAfterMs, abort))) return;
          continue;
        }
        return;
      } finally {
        abort.removeEventListener("abort", stop);
        release?.();
      }
    }
  };

  const restart = (session: EnvironmentSessionLike | undefined) => {
    running?.abort();
    running = undefined;
    stopWaitingForConfig?.();
    stopWaitingForConfig = undefined;
    followed = session;
    if (!session || session.isEnded) return;
    const controller = new AbortController();
    running = controller;
    void runOn(session, controller.signal);
  };

  const stopState = scope.subscribe(() => {
    const session = scope.session;
    if (session !== followed) restart(session);
  });
  const stopWakeups = options.wakeups?.subscribe((reason) => {
    // A stream the server does not serve waits for a new session or configuration, not for the window's focus.
    if (shouldResubscribeAfterWakeup(reason) && scope.session && !stopWaitingForConfig) restart(scope.session);
  });
  return {
    stop: () => {
      stopState();
      stopWakeups?.();
      restart(undefined);
    },
    resubscribe: () => restart(scope.session),
  };
};

/** What the environment's HTTP answers need, as early as the scope knows it. */
export const httpAccessOf = (scope: EnvironmentConnectionScope): PreparedHttpAccess | undefined => scope.httpAccess ?? scope.prepared;

/** Whether two accesses reach the same environment at the same address with the same credential. */
export const sameHttpAccess = (a: PreparedHttpAccess, b: PreparedHttpAccess): boolean =>
  a.environmentId === b.environmentId &&
  a.httpBaseUrl === b.httpBaseUrl &&
  a.httpAuthorization.kind === b.httpAuthorization.kind &&
  a.httpAuthorization.token === b.httpAuthorization.token;

/** The prepared connection once there is one; undefined when `signal` ends the wait. */
export const waitForPrepared = (
  scope: EnvironmentConnectionScope,
  signal: AbortSignal,
): Promise<PreparedConnection | undefined> =>
  new Promise((resolve) => {
    if (scope.prepared) return resolve(scope.prepared);
    if (signal.aborted) return resolve(undefined);
    let stop: () => void = () => undefined;
    const finish = (value: PreparedConnection | undefined) => {
      signal.removeEventListener("abort", onAbort);
      queueMicrotask(() => stop());
      resolve(value);
    };
    const onAbort = () => finish(undefined);
    signal.addEventListener("abort", onAbort, { once: true });
    stop = scope.subscribe(() => {
      if (scope.prepared) finish(scope.prepared);
    });
  });

// HTTP authorization --------------------------------------------------------------------------------------------

/** A connection prepared with a DPoP access token: every request carries a fresh proof. */
export interface PreparedDpopAuthorization {
  readonly _tag: "PreparedHttpAuthorization";
  readonly kind: "Dpop";
  readonly accessToken: string;
}
export type EnvironmentHttpAuthorization = PreparedHttpAuthorization | PreparedDpopAuthorization;

export const buildEnvironmentAuthHeaders = async (
  authorization: EnvironmentHttpAuthorization,
  method: string,
  url: string,
  signer?: EnvironmentDpopSigner,
): Promise<Record<string, string>> => {
  if (authorization.kind === "Bearer") return { authorization: `Bearer ${authorization.token}` };
  if (!signer) {
    throw new RemoteEnvironmentAuthFetchError({
      requestUrl: url,
      cause: new Error("No DPoP signer is available to authorize the environment request."),
    });
  }
  let proof: string;
  try {
    proof = await signer.createProof({ method, url, accessToken: authorization.accessToken });
  } catch (cause) {
    throw new RemoteEnvironmentAuthFetchError({
      requestUrl: url,
      cause: new Error("Could not create the environment request authorization proof.", { cause }),
    });
  }
  return { authorization: `DPoP ${authorization.accessToken}`, dpop: proof };
};
