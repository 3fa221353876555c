import { Data } from "effect";
import type { SshEnvironmentGateway } from "../connection/authorization.ts";
import {
  connectionEntriesEqual,
  connectionRegistrationCatalogEntry,
  replacingEnvironmentId,
  type ConnectionCatalogEntry,
  type ConnectionCredentialStore,
  type ConnectionProfileStore,
  type ConnectionRegistration,
  type ConnectionTarget,
  type PlatformConnectionRegistration,
  type PrimaryConnectionRegistration,
} from "../connection/model.ts";
import {
  AVAILABLE_CONNECTION_STATE,
  EnvironmentSupervisor,
  consoleLogger,
  type NetworkStatus,
  type SupervisorConnectionState,
  type SupervisorDeps,
} from "../connection/supervisor.ts";
import { followStreamOver, runStreamOver, type ScopedStream } from "./streams.ts";

export class EnvironmentNotRegisteredError extends Data.TaggedError("EnvironmentNotRegisteredError")<{
  readonly environmentId: string;
}> {
  override get message(): string {
    return `Environment ${this.environmentId} is not registered.`;
  }
}

export class PlatformEnvironmentRemovalError extends Data.TaggedError("PlatformEnvironmentRemovalError")<{
  readonly environmentId: string;
}> {
  override get message(): string {
    return `Platform-managed environment ${this.environmentId} cannot be removed.`;
  }
}

export type ConnectionPersistenceOperation =
  | "list-targets"
  | "register-connection"
  | "remove-connection"
  | "load-shell"
  | "save-shell"
  | "load-thread"
  | "save-thread"
  | "remove-thread"
  | "load-server-config"
  | "save-server-config"
  | "load-vcs-refs"
  | "save-vcs-refs"
  | "remove-vcs-refs"
  | "clear-vcs-refs"
  | "clear-environment";

export class ConnectionPersistenceError extends Data.TaggedError("ConnectionPersistenceError")<{
  readonly operation: ConnectionPersistenceOperation;
  readonly message: string;
}> {}

export interface ConnectionTargetStore {
  readonly list: () => Promise<ReadonlyArray<ConnectionTarget>>;
}
export interface ConnectionRegistrationStore {
  readonly register: (registration: ConnectionRegistration) => Promise<void>;
  readonly remove: (target: ConnectionTarget) => Promise<void>;
}
/** The part of the offline snapshot cache the registry needs: forgetting an environment. */
export interface EnvironmentCacheClearing {
  readonly clear: (environmentId: string) => Promise<void>;
}
export interface EnvironmentOwnedDataCleanup {
  readonly clear: (environmentId: string) => Promise<void>;
}

export interface EnvironmentRegistryDeps {
  readonly targets: ConnectionTargetStore;
  readonly registrations: ConnectionRegistrationStore;
  readonly profiles: ConnectionProfileStore;
  readonly credentials: ConnectionCredentialStore;
  readonly cache: EnvironmentCacheClearing;
  readonly ownedData?: EnvironmentOwnedDataCleanup;
  readonly ssh?: SshEnvironmentGateway;
  readonly supervisor: SupervisorDeps;
}

interface ServiceScope {
  readonly entry: ConnectionCatalogEntry;
  readonly supervisor: EnvironmentSupervisor;
  readonly stopWatch: () => void;
}

const connectionIdOf = (target: ConnectionTarget): string | undefined =>
  target._tag === "BearerConnectionTarget" || target._tag === "SshConnectionTarget" ? target.connectionId : undefined;

/** An observable value: its current reading and its later changes. */
export interface ObservableValue<A> {
  readonly current: () => A;
  readonly subscribe: (listener: (value: A) => void) => () => void;
}

/** The interface's known environments and the owner of their supervisors. */
export class EnvironmentRegistry {
  private readonly entryMap = new Map<string, ConnectionCatalogEntry>();
  private readonly scopes = new Map<string, ServiceScope>();
  private readonly platformManaged = new Set<string>();
  private readonly savedTargets = new Map<string, ConnectionTarget>();
  private readonly locks = new Map<string, Promise<unknown>>();
  private readonly entryListeners = new Set<() => void>();
  private started = false;
  private readonly logger;
  private network: NetworkStatus;
  private readonly networkListeners = new Set<(status: NetworkStatus) => void>();
  private readonly stopNetwork: () => void;
  /** The platform's network status at creation and every later change. */
  readonly networkStatus: ObservableValue<NetworkStatus>;

  private constructor(private readonly deps: EnvironmentRegistryDeps) {
    this.logger = deps.supervisor.logger ?? consoleLogger;
    const connectivity = deps.supervisor.connectivity;
    this.network = connectivity?.status() ?? "unknown";
    this.stopNetwork =
      connectivity?.subscribe((status) => {
        if (status === this.network) return;
        this.network = status;
        for (const listener of [...this.networkListeners]) listener(status);
      }) ?? (() => undefined);
    this.networkStatus = {
      current: () => this.network,
      subscribe: (listener) => {
        this.networkListeners.add(listener);
        return () => this.networkListeners.delete(listener);
      },
    };
  }

  /** Loads the saved connections; fails (and nothing starts) when they cannot be read. */
  static async create(deps: EnvironmentRegistryDeps): Promise<EnvironmentRegistry> {
    const registry = new EnvironmentRegistry(deps);
    const targets = await deps.targets.list();
    const entries = await Promise.all(
      targets.map(async (target): Promise<ConnectionCatalogEntry> => {
        const connectionId = connectionIdOf(target);
        const profile = connectionId === undefined ? undefined : await deps.profiles.get(connectionId);
        return profile ? { target, profile } : { target };
      }),
    );
    for (const entry of entries) {
      registry.entryMap.set(entry.target.environmentId, entry);
      registry.savedTargets.set(entry.target.environmentId, entry.target);
    }
    return registry;
  }

  get entries(): ReadonlyMap<string, ConnectionCatalogEntry> {
    return this.entryMap;
  }

  onEntriesChanged(listener: () => void): () => void {
    this.entryListeners.add(listener);
    return () => this.entryListeners.delete(listener);
  }

  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    await Promise.all(
      [...this.savedTargets.keys()].map((id) =>
        this.acquire(id).catch((error: unknown) => {
          if (!(error instanceof EnvironmentNotRegisteredError)) throw error;
        }),
      ),
    );
  }

  async register(registration: ConnectionRegistration): Promise<void> {
    const id = registration.target.environmentId;
    await this.withLock(id, async () => {
      if (this.platformManaged.has(id)) return;
      await this.deps.registrations.register(registration);
      this.savedTargets.set(id, registration.target);
      await this.install(connectionRegistrationCatalogEntry(registration), false);
    });
  }

  registerPlatform(registration: PrimaryConnectionRegistration): Promise<void> {
    return this.installPlatform(registration);
  }

  async reconcilePlatform(registrations: ReadonlyArray<PlatformConnectionRegistration>): Promise<void> {
    const reported = new Set(registrations.map((registration) => registration.target.environmentId));
    for (const id of [...this.platformManaged]) if (!reported.has(id)) await this.removePlatform(id);
    for (const registration of registrations) await this.installPlatform(registration);
  }

  async remove(environmentId: string): Promise<void> {
    await this.withLock(environmentId, async () => {
      if (this.platformManaged.has(environmentId)) throw new PlatformEnvironmentRemovalError({ environmentId });
      const entry = this.entryMap.get(environmentId);
      if (!entry) throw new EnvironmentNotRegisteredError({ environmentId });
      const connectionId = connectionIdOf(entry.target);
      const profile = connectionId === undefined ? undefined : await this.deps.profiles.get(connectionId);
      await this.deps.registrations.remove(entry.target);
      this.savedTargets.delete(environmentId);
      await this.closeScope(environmentId);
      this.setEntry(environmentId, undefined);
      await this.clearEnvironmentData(environmentId);
      if (entry.target._tag === "SshConnectionTarget" && profile?._tag === "SshConnectionProfile" && this.deps.ssh) {
        await this.deps.ssh.disconnect(profile.target).catch((error: unknown) =>
          this.logger.warn("Could not disconnect the managed SSH environment.", { environmentId, error }),
        );
      }
    });
  }

  async removeRelayEnvironments(): Promise<void> {
    const ids = [...this.entryMap.values()]
      .filter((entry) => entry.target._tag === "RelayConnectionTarget")
      .map((entry) => entry.target.environmentId);
    await Promise.all(
      ids.map((id) =>
        this.remove(id).catch((error: unknown) => {
          if (!(error instanceof EnvironmentNotRegisteredError)) throw error;
        }),
      ),
    );
  }

  async retryNow(environmentId: string): Promise<void> {
    const supervisor = await this.acquire(environmentId).catch(() => undefined);
    supervisor?.retryNow();
  }

  async state(environmentId: string): Promise<SupervisorConnectionState> {
    return (await this.acquire(environmentId)).state;
  }

  /** States of the environment's supervisor, following its entry as it comes, changes and goes. */
  stateChanges(environmentId: string, listener: (state: SupervisorConnectionState) => void): () => void {
    let following = false;
    const stop = this.follow(environmentId, (supervisor) => {
      following = true;
      return supervisor.subscribe(listener);
    });
    if (!this.entryMap.has(environmentId) && !following) listener(AVAILABLE_CONNECTION_STATE);
    return stop;
  }

  /**
   * Runs `start` with the environment's supervisor while the environment is registered, again whenever its entry
   * changes; yields nothing while it is missing. `start` returns the function that stops what it started.
   */
  follow(environmentId: string, start: (supervisor: EnvironmentSupervisor) => () => void): () => void {
    let stop: (() => void) | undefined;
    let current: EnvironmentSupervisor | undefined;
    let active = true;
    const refresh = () => {
      void this.acquire(environmentId).then(
        (supervisor) => {
          if (!active || supervisor === current) return;
          stop?.();
          current = supervisor;
          stop = start(supervisor);
        },
        () => {
          if (!active) return;
          stop?.();
          stop = undefined;
          current = undefined;
        },
      );
    };
    refresh();
    const stopEntries = this.onEntriesChanged(refresh);
    return () => {
      active = false;
      stopEntries();
      stop?.();
    };
  }

  /** Runs an action with the environment's supervisor, starting its connection when needed. */
  async run<A>(environmentId: string, action: (supervisor: EnvironmentSupervisor) => Promise<A>): Promise<A> {
    return action(await this.acquire(environmentId));
  }

  /** `run` for a stream: its first read fails for an environment that is not registered. */
  runStream<A>(environmentId: string, stream: ScopedStream<EnvironmentSupervisor, A>, signal?: AbortSignal): AsyncIterableIterator<A> {
    return runStreamOver(() => this.acquire(environmentId), stream, signal);
  }

  /**
   * Runs the stream with the environment's supervisor while the environment is registered, again whenever its entry
   * changes; yields nothing while it is missing and never fails for that.
   */
  followStream<A>(environmentId: string, stream: ScopedStream<EnvironmentSupervisor, A>): AsyncIterableIterator<A> {
    return followStreamOver((id, start) => this.follow(id, start), environmentId, stream);
  }

  async close(): Promise<void> {
    this.stopNetwork();
    await Promise.all([...this.scopes.keys()].map((id) => this.closeScope(id)));
  }

  private setEntry(environmentId: string, entry: ConnectionCatalogEntry | undefined): void {
    if (entry) this.entryMap.set(environmentId, entry);
    else this.entryMap.delete(environmentId);
    for (const listener of [...this.entryListeners]) listener();
  }

  private async withLock<A>(environmentId: string, run: () => Promise<A>): Promise<A> {
    const previous = this.locks.get(environmentId) ?? Promise.resolve();
    const next = previous.then(run, run);
    const settled = next.then(
      () => undefined,
      () => undefined,
    );
    this.locks.set(environmentId, settled);
    void settled.then(() => {
      if (this.locks.get(environmentId) === settled) this.locks.delete(environmentId);
    });
    return next;
  }

  private acquire(environmentId: string): Promise<EnvironmentSupervisor> {
    return this.withLock(environmentId, async () => {
      const entry = this.entryMap.get(environmentId);
      if (!entry) throw new EnvironmentNotRegisteredError({ environmentId });
      const scope = this.scopes.get(environmentId);
      if (scope && connectionEntriesEqual(scope.entry, entry)) return scope.supervisor;
      if (scope) await this.closeScope(environmentId);
      return this.createSupervisor(entry);
    });
  }

  private createSupervisor(entry: ConnectionCatalogEntry): EnvironmentSupervisor {
    const environmentId = entry.target.environmentId;
    const supervisor = new EnvironmentSupervisor(entry, this.deps.supervisor, { desired: false });
    const stopWatch = supervisor.subscribe((state) => this.watchReplacement(environmentId, state));
    supervisor.connect();
    this.scopes.set(environmentId, { entry, supervisor, stopWatch });
    return supervisor;
  }

  private watchReplacement(environmentId: string, state: SupervisorConnectionState): void {
    const replacement = replacingEnvironmentId(state);
    if (replacement === undefined || replacement === environmentId) return;
    if (!this.entryMap.has(replacement) || this.platformManaged.has(environmentId)) return;
    this.logger.info("Forgetting a saved environment replaced by another.", { environmentId, replacement });
    // Runs as the registry's task: the removal closes the supervisor whose state triggered it.
    queueMicrotask(() => {
      void this.remove(environmentId).catch((error: unknown) =>
        this.logger.warn("Could not forget a replaced environment.", { environmentId, error }),
      );
    });
  }

  private async closeScope(environmentId: string): Promise<void> {
    const scope = this.scopes.get(environmentId);
    if (!scope) return;
    this.scopes.delete(environmentId);
    scope.stopWatch();
    await scope.supervisor.close();
  }

  /** Must run under the environment's lock. */
  private async install(entry: ConnectionCatalogEntry, keepEquivalent: boolean): Promise<void> {
    const environmentId = entry.target.environmentId;
    const current = this.entryMap.get(environmentId);
    const scope = this.scopes.get(environmentId);
    if (
      keepEquivalent &&
      current &&
      connectionEntriesEqual(current, entry) &&
      scope &&
      connectionEntriesEqual(scope.entry, entry)
    ) {
      return;
    }
    await this.closeScope(environmentId);
    this.setEntry(environmentId, entry);
    this.createSupervisor(entry);
    for (const [otherId, other] of this.scopes) {
      if (otherId !== environmentId) this.watchReplacementFor(otherId, other.supervisor.state, environmentId);
    }
  }

  private watchReplacementFor(environmentId: string, state: SupervisorConnectionState, replacement: string): void {
    if (replacingEnvironmentId(state) === replacement) this.watchReplacement(environmentId, state);
  }

  private async installPlatform(registration: PlatformConnectionRegistration): Promise<void> {
    const environmentId = registration.target.environmentId;
    await this.withLock(environmentId, async () => {
      this.platformManaged.add(environmentId);
      if (registration._tag === "BearerConnectionRegistration") {
        await this.deps.credentials
          .put(registration.target.connectionId, registration.credential)
          .catch((error: unknown) =>
            this.logger.warn("Could not store the platform bearer credential.", { environmentId, error }),
          );
      }
      const saved = this.savedTargets.get(environmentId);
      if (saved) {
        await this.deps.registrations.remove(saved).then(
          () => this.savedTargets.delete(environmentId),
          (error: unknown) =>
            this.logger.warn("Could not remove a persisted registration shadowed by a platform environment.", {
              environmentId,
              error,
            }),
        );
      }
      await this.install(connectionRegistrationCatalogEntry(registration), true);
    });
  }

  private async removePlatform(environmentId: string): Promise<void> {
    await this.withLock(environmentId, async () => {
      this.platformManaged.delete(environmentId);
      const entry = this.entryMap.get(environmentId);
      await this.closeScope(environmentId);
      this.setEntry(environmentId, undefined);
      if (entry?.target._tag === "BearerConnectionTarget") {
        await this.deps.credentials
          .remove(entry.target.connectionId)
          .catch((error: unknown) =>
            this.logger.warn("Could not clear the platform bearer credential.", { environmentId, error }),
          );
      }
      await this.clearEnvironmentData(environmentId);
    });
  }

  private async clearEnvironmentData(environmentId: string): Promise<void> {
    await Promise.all([
      this.deps.cache
        .clear(environmentId)
        .catch((error: unknown) =>
          this.logger.warn("Could not clear cached environment data after removal.", { environmentId, error }),
        ),
      this.deps.ownedData?.clear(environmentId).catch((error: unknown) =>
        this.logger.warn("Could not clear data owned by a removed environment.", { environmentId, error }),
      ),
    ]);
  }
}

/** What keeps the platform's own environments current: every element is the full list. */
export interface PlatformConnectionSource {
  readonly subscribe: (listener: (registrations: ReadonlyArray<PlatformConnectionRegistration>) => void) => () => void;
}

/** Builds the registry, starts the saved connections and follows the platform's list for as long as it lives. */
export const startConnectionServices = async (
  deps: EnvironmentRegistryDeps,
  platform?: PlatformConnectionSource,
): Promise<{ readonly registry: EnvironmentRegistry; readonly stop: () => Promise<void> }> => {
  const registry = await EnvironmentRegistry.create(deps);
  await registry.start();
  let chain = Promise.resolve();
  const unsubscribe =
    platform?.subscribe((registrations) => {
      chain = chain.then(() => registry.reconcilePlatform(registrations));
    }) ?? (() => undefined);
  return {
    registry,
    stop: async () => {
      unsubscribe();
      await chain;
      await registry.close();
    },
  };
};
