// Per environment: the server's configuration (settings, providers, keybindings, capabilities) kept current from the
// configuration stream and cached on the device, so the providers and models the user last saw stay on offer while
// disconnected; the configuration the session opened with; this client's session permissions; the server's welcome.
import type { EnvironmentRpcSubscriptionObserver } from "../rpc/environmentRpc.ts";
import { Atom, Result } from "@effect-atom/atom";
import {
  AuthSessionState,
  WS_METHODS,
  type ServerConfig,
  type ServerConfigStreamEvent,
  type ServerLifecycleStreamEvent,
} from "@kavri/contracts";
import { Effect } from "effect";
import { environmentEndpointUrl, executeEnvironmentHttpRequest } from "../connection/environmentHttp.ts";
import type { PreparedConnection } from "../connection/model.ts";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import type { Scheduler } from "../connection/scheduler.ts";
import type { ConnectionWakeups } from "../connection/supervisor.ts";
import type { EnvironmentCache } from "./cache.ts";
import {
  announceServerConfigChange,
  buildEnvironmentAuthHeaders,
  DEFAULT_IDLE_TTL_MS,
  DEFAULT_QUERY_STALE_TIME_MS,
  durableServiceOptions,
  type EnvironmentConnectionScope,
  type EnvironmentHttpAuthorization,
  type EnvironmentSessionLike,
  type EnvironmentStateRuntime,
  sourceAtom,
  type StateLogger,
  subscribeDurable,
} from "./environment.ts";
import { ENVIRONMENT_SNAPSHOT_TIMEOUT_MS } from "./snapshotLoaders.ts";
import { LatestDebouncer } from "./timing.ts";

export interface ServerConfigProjection {
  readonly config: ServerConfig;
  readonly latestEvent: ServerConfigStreamEvent;
  readonly source: "cache" | "live";
}

export const SERVER_CONFIG_PERSIST_QUIET_MS = 500;

/** One configuration stream event folded in; the partial events do nothing before a first configuration. */
export const applyServerConfigProjection = (
  projection: ServerConfigProjection | null,
  event: ServerConfigStreamEvent,
): ServerConfigProjection | null => {
  const live = (config: ServerConfig): ServerConfigProjection => ({ config, latestEvent: event, source: "live" });
  if (event.type === "snapshot") return live(event.config);
  if (projection === null) return null;
  switch (event.type) {
    case "keybindingsUpdated":
      return live({ ...projection.config, keybindings: event.payload.keybindings, issues: event.payload.issues });
    case "providerStatuses":
      return live({ ...projection.config, providers: event.payload.providers });
    case "settingsUpdated":
      return live({ ...projection.config, settings: event.payload.settings });
  }
};

export const cachedServerConfigProjection = (config: ServerConfig): ServerConfigProjection => ({
  config,
  latestEvent: { version: 1, type: "snapshot", config },
  source: "cache",
});

/**
 * The configuration to use: the live projection unless the session just established reports another server version
 * (a stream from the server before an update never overrides the new session's configuration).
 */
export const resolveServerConfigValue = (
  projection: ServerConfigProjection | null,
  initial: ServerConfig | null,
): ServerConfig | null => {
  if (
    projection?.source === "live" &&
    (initial === null || initial.environment.serverVersion === projection.config.environment.serverVersion)
  ) {
    return projection.config;
  }
  return initial ?? projection?.config ?? null;
};

/** The welcome payload of a lifecycle event; ready events carry none. */
export const projectServerWelcome = (event: ServerLifecycleStreamEvent) =>
  event.type === "welcome" ? event.payload : undefined;

/** The session's configuration, or null (with a warning) when it cannot be had. */
export const initialConfigOption = async (
  session: EnvironmentSessionLike,
  logger: StateLogger,
  environmentId?: string,
): Promise<ServerConfig | null> => {
  try {
    return await session.initialConfig();
  } catch (error) {
    logger.warn("Could not load the initial environment configuration.", { environmentId, ...safeErrorLogAttributes(error) });
    return null;
  }
};

export interface ServerConfigStateDeps {
  readonly scope: EnvironmentConnectionScope;
  readonly cache: EnvironmentCache;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
  readonly wakeups?: ConnectionWakeups;
  readonly subscriptionObserver?: EnvironmentRpcSubscriptionObserver;
  readonly onProjection: (projection: ServerConfigProjection | null) => void;
}

/** One environment's configuration: from the cache at once, then the stream of every session; lives until `close`. */
export class ServerConfigStateMachine {
  private current: ServerConfigProjection | null = null;
  private pending: ServerConfig | undefined;
  private readonly persistence: LatestDebouncer<ServerConfig>;
  private readonly abort = new AbortController();
  private stopSubscription: (() => void) | undefined;
  private readonly environmentId: string;

  constructor(private readonly deps: ServerConfigStateDeps) {
    this.environmentId = deps.scope.target.environmentId;
    this.persistence = new LatestDebouncer(deps.clock, SERVER_CONFIG_PERSIST_QUIET_MS, async (config) => {
      try {
        await deps.cache.saveServerConfig(this.environmentId, config);
        if (this.pending === config) this.pending = undefined;
      } catch (error) {
        deps.logger.warn("Could not persist cached server configuration.", {
          environmentId: this.environmentId,
          ...safeErrorLogAttributes(error),
        });
      }
    });
    void this.start();
  }

  get projection(): ServerConfigProjection | null {
    return this.current;
  }

  /** The configuration not yet written to the cache, if any. */
  get pendingWrite(): ServerConfig | undefined {
    return this.pending;
  }

  close(): Promise<void> {
    this.abort.abort();
    this.stopSubscription?.();
    const flushed = this.persistence.drain();
    this.persistence.close();
    return flushed;
  }

  private async start(): Promise<void> {
    let cached: ServerConfig | undefined;
    try {
      cached = await this.deps.cache.loadServerConfig(this.environmentId);
    } catch (error) {
      this.deps.logger.warn("Could not load cached server configuration.", {
        environmentId: this.environmentId,
        ...safeErrorLogAttributes(error),
      });
    }
    if (this.abort.signal.aborted) return;
    // A live event may already have arrived; the cache never replaces it.
    if (cached && this.current === null) this.publish(cachedServerConfigProjection(cached));
    this.stopSubscription = subscribeDurable(this.deps.scope, {
      method: WS_METHODS.subscribeServerConfig,
      makeInput: async () => ({}),
      onItem: (item) => this.apply(item as ServerConfigStreamEvent),
      ...durableServiceOptions(this.deps),
    }).stop;
  }

  private publish(projection: ServerConfigProjection | null): void {
    this.current = projection;
    this.deps.onProjection(projection);
  }

  private apply(event: ServerConfigStreamEvent): void {
    if (this.abort.signal.aborted) return;
    const next = applyServerConfigProjection(this.current, event);
    if (next === null || next === this.current) return;
    this.publish(next);
    this.pending = next.config;
    this.persistence.offer(next.config);
    // A session's first snapshot comes with the session, which restarts every stream anyway.
    if (event.type !== "snapshot") announceServerConfigChange(this.environmentId);
  }
}

/** A value that follows something of the environment's connection scope while it is registered. */
const scopeValueFamily = <A>(
  runtime: EnvironmentStateRuntime,
  label: string,
  initial: A,
  start: (scope: EnvironmentConnectionScope, set: (value: A) => void) => () => void,
  idleTtlMs?: number,
) =>
  Atom.family((environmentId: string) => {
    const atom = sourceAtom<A>(initial, (set) => runtime.environments.follow(environmentId, (scope) => start(scope, set)));
    const labelled = atom.pipe(Atom.withLabel(`${label}:${environmentId}`));
    return idleTtlMs === undefined ? labelled : labelled.pipe(Atom.setIdleTTL(idleTtlMs));
  });

export const fetchAuthSessionState = async (
  runtime: EnvironmentStateRuntime,
  prepared: PreparedConnection,
): Promise<AuthSessionState> => {
  const url = environmentEndpointUrl(prepared.httpBaseUrl, "/api/auth/session");
  const headers = await buildEnvironmentAuthHeaders(
    prepared.httpAuthorization as EnvironmentHttpAuthorization,
    "GET",
    url,
    runtime.dpopSigner,
  );
  return executeEnvironmentHttpRequest(runtime.http, url, ENVIRONMENT_SNAPSHOT_TIMEOUT_MS, { method: "GET", headers }, AuthSessionState);
};

/** Per environment: the configuration of the current session, the prepared connection, and this client's session. */
export const createEnvironmentSessionAtoms = (runtime: EnvironmentStateRuntime) => {
  const initialConfigAtom = scopeValueFamily<ServerConfig | null>(runtime, "initial-config", null, (scope, set) => {
    let followed: EnvironmentSessionLike | undefined;
    return scope.subscribe(() => {
      const session = scope.session;
      if (session === followed) return;
      followed = session;
      if (!session) return set(null);
      void initialConfigOption(session, runtime.logger, scope.target.environmentId).then((config) => {
        if (followed === session) set(config);
      });
    });
  });
  const preparedConnectionAtom = scopeValueFamily<PreparedConnection | undefined>(
    runtime,
    "prepared-connection",
    undefined,
    (scope, set) => scope.subscribe(() => set(scope.prepared)),
  );
  // A new prepared connection (credential or base URL) reloads the permissions, so scopes gained by pairing show.
  const settledAt = new Map<string, number>();
  const sessionRequests = Atom.family((environmentId: string) =>
    Atom.make((get: Atom.Context) => {
      get.addFinalizer(() => settledAt.delete(environmentId));
      const prepared = get(preparedConnectionAtom(environmentId));
      if (!prepared) return Effect.never;
      return Effect.tryPromise({ try: () => fetchAuthSessionState(runtime, prepared), catch: (error) => error }).pipe(
        Effect.ensuring(Effect.sync(() => settledAt.set(environmentId, runtime.clock.now()))),
      );
    }).pipe(Atom.setIdleTTL(DEFAULT_IDLE_TTL_MS), Atom.withLabel(`auth-session:${environmentId}`)),
  );
  const sessionStateAtom = Atom.family((environmentId: string) =>
    Atom.readable((get) => {
      const at = settledAt.get(environmentId);
      if (at !== undefined && runtime.clock.now() - at >= DEFAULT_QUERY_STALE_TIME_MS) {
        settledAt.delete(environmentId);
        get.refresh(sessionRequests(environmentId));
      }
      return get(sessionRequests(environmentId));
    }),
  );
  return {
    initialConfigAtom,
    initialConfigValueAtom: initialConfigAtom,
    preparedConnectionAtom,
    preparedConnectionValueAtom: preparedConnectionAtom,
    sessionStateAtom,
    sessionStateValueAtom: Atom.family((environmentId: string) =>
      Atom.readable((get) => {
        const result = get(sessionStateAtom(environmentId));
        return Result.isSuccess(result) ? result.value : null;
      }),
    ),
  };
};

/** Per environment, its configuration projection (the machine's, or null) living five minutes without readers. */
export const createServerConfigProjectionFamily = (runtime: EnvironmentStateRuntime) =>
  scopeValueFamily<ServerConfigProjection | null>(
    runtime,
    "server-config",
    null,
    (scope, set) => {
      const machine = new ServerConfigStateMachine({
        scope,
        cache: runtime.cache,
        clock: runtime.clock,
        logger: runtime.logger,
        ...(runtime.wakeups ? { wakeups: runtime.wakeups } : {}),
        ...(runtime.subscriptionObserver ? { subscriptionObserver: runtime.subscriptionObserver } : {}),
        onProjection: set,
      });
      return () => void machine.close();
    },
    DEFAULT_IDLE_TTL_MS,
  );
