// The environment catalog and, per environment, the configuration values, connection presentation, access changes
// and the server's diagnostics, telemetry, provider and settings methods bound for the views.
import { Atom } from "@effect-atom/atom";
import {
  WS_METHODS,
  applyAuthAccessStreamEvent,
  emptyAuthAccessSnapshot,
  type AuthAccessSnapshot,
  type AuthAccessStreamEvent,
  type ServerConfig,
  type ServerLifecycleStreamEvent,
  type ServerLifecycleWelcomePayload,
  type StoredProviderSessionImportInput,
} from "@kavri/contracts";
import { withEnvironmentDisplayLabels } from "../connection/labels.ts";
import type { ConnectionCatalogEntry, ConnectionRegistration } from "../connection/model.ts";
import type { BearerUpdateInput } from "../environments/onboarding.ts";
import { presentEnvironmentConnection, type PresentedEnvironmentConnection } from "../connection/presentation.ts";
import {
  AVAILABLE_CONNECTION_STATE,
  type NetworkStatus,
  type SupervisorConnectionState,
} from "../connection/supervisor.ts";
import { createAtomCommandScheduler, createRuntimeCommand, type AtomCommandConcurrency } from "./commands.ts";
import {
  createEnvironmentRpcCommand,
  createEnvironmentRpcQueryAtomFamily,
  createEnvironmentRpcSubscriptionAtomFamily,
  createEnvironmentSubscriptionAtomFamily,
  durableServiceOptions,
  type EnvironmentStateRuntime,
  sourceAtom,
  subscribeDurable,
} from "./environment.ts";
import type { EnvironmentTarget } from "./keys.ts";
import { createServerConfigProjectionFamily, projectServerWelcome, resolveServerConfigValue } from "./serverConfig.ts";
import { createServerUpdateAtoms } from "./serverUpdate.ts";

/** What the catalog values need of the environment registry beyond the runtime's view of it. */
export interface EnvironmentCatalogServices {
  readonly register: (registration: ConnectionRegistration) => Promise<void>;
  readonly remove: (environmentId: string) => Promise<void>;
  readonly removeRelayEnvironments: () => Promise<void>;
  readonly retryNow: (environmentId: string) => Promise<void>;
  /** A saved bearer connection under a new label or address (the onboarding's update); absent where none is saved. */
  readonly updateBearer?: (input: BearerUpdateInput) => Promise<void>;
  readonly networkStatus?: {
    readonly current: () => NetworkStatus;
    readonly subscribe: (listener: (status: NetworkStatus) => void) => () => void;
  };
}

export interface EnvironmentCatalogState {
  readonly isReady: boolean;
  readonly entries: ReadonlyMap<string, ConnectionCatalogEntry>;
}
export const EMPTY_ENVIRONMENT_CATALOG_STATE: EnvironmentCatalogState = { isReady: false, entries: new Map() };

export const createEnvironmentCatalogAtoms = (runtime: EnvironmentStateRuntime, services: EnvironmentCatalogServices) => {
  const environments = runtime.environments;
  // The registry has loaded its saved connections before the runtime exists, so mounting is its first report.
  const read = (): EnvironmentCatalogState => ({
    isReady: true,
    // views see each entry under its display label; the registry keeps the saved one
    entries: withEnvironmentDisplayLabels(environments.entries as ReadonlyMap<string, ConnectionCatalogEntry>),
  });
  const catalogAtom = sourceAtom<EnvironmentCatalogState>(EMPTY_ENVIRONMENT_CATALOG_STATE, (set) => {
    set(read());
    return environments.onEntriesChanged(() => set(read()));
  }).pipe(Atom.withLabel("environment-catalog"));
  const network = services.networkStatus;
  const networkStatusAtom = sourceAtom<NetworkStatus>("unknown", (set) => {
    if (!network) return () => undefined;
    set(network.current());
    return network.subscribe(set);
  });
  const stateAtom = Atom.family((environmentId: string) =>
    sourceAtom<SupervisorConnectionState>(AVAILABLE_CONNECTION_STATE, (set) => environments.stateChanges(environmentId, set)),
  );
  // Catalog changes go through one lane, one at a time.
  const scheduler = createAtomCommandScheduler();
  const lane = { mode: "serial", key: () => "environment-catalog" } as const;
  const command = <I>(label: string, run: (input: I) => Promise<void>) =>
    createRuntimeCommand<I, void>({ label, scheduler, concurrency: lane, execute: (input) => () => run(input) });
  return {
    catalogAtom,
    catalogValueAtom: catalogAtom,
    networkStatusAtom,
    networkStatusValueAtom: networkStatusAtom,
    stateAtom,
    register: command<ConnectionRegistration>("environment-register", services.register),
    remove: command<string>("environment-remove", services.remove),
    removeRelayEnvironments: command<void>("environment-remove-relays", () => services.removeRelayEnvironments()),
    retryNow: command<string>("environment-retry", services.retryNow),
    updateBearer: command<BearerUpdateInput>("environment-update-bearer", (input) =>
      services.updateBearer ? services.updateBearer(input) : Promise.reject(new Error("Saved connections cannot be edited here."))),
  };
};

const mapsEqual = <V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>): boolean => {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value || !b.has(key)) return false;
  return true;
};

/** A map value that hands out its previous map while size and every value are the same. */
const stableMapAtom = <V>(build: (get: Atom.Context) => Map<string, V>): Atom.Atom<ReadonlyMap<string, V>> => {
  let previous: ReadonlyMap<string, V> = new Map();
  return Atom.readable((get) => {
    const next = build(get);
    if (mapsEqual(previous, next)) return previous;
    previous = next;
    return next;
  });
};

/** The configurations of the catalog's environments that have one, in catalog order. */
export const createEnvironmentServerConfigsAtom = (input: {
  readonly catalogValueAtom: Atom.Atom<EnvironmentCatalogState>;
  readonly configValueAtom: (environmentId: string) => Atom.Atom<ServerConfig | null>;
}) =>
  stableMapAtom((get) => {
    const configs = new Map<string, ServerConfig>();
    for (const environmentId of get(input.catalogValueAtom).entries.keys()) {
      const config = get(input.configValueAtom(environmentId));
      if (config !== null) configs.set(environmentId, config);
    }
    return configs;
  });

export interface EnvironmentPresentation {
  readonly entry: ConnectionCatalogEntry;
  readonly connection: PresentedEnvironmentConnection;
  readonly serverConfig: ServerConfig | null;
}

const presentationsEqual = (a: EnvironmentPresentation, b: EnvironmentPresentation): boolean =>
  a.entry === b.entry &&
  a.serverConfig === b.serverConfig &&
  a.connection.phase === b.connection.phase &&
  a.connection.error === b.connection.error &&
  a.connection.traceId === b.connection.traceId;

export const createEnvironmentPresentationAtoms = (input: {
  readonly catalogValueAtom: Atom.Atom<EnvironmentCatalogState>;
  readonly connectionStateAtom: (environmentId: string) => Atom.Atom<SupervisorConnectionState>;
  readonly configValueAtom: (environmentId: string) => Atom.Atom<ServerConfig | null>;
}) => {
  const presentationAtom = Atom.family((environmentId: string) => {
    let previous: EnvironmentPresentation | null = null;
    return Atom.readable((get): EnvironmentPresentation | null => {
      const entry = get(input.catalogValueAtom).entries.get(environmentId);
      if (!entry) return (previous = null);
      const next: EnvironmentPresentation = {
        entry,
        connection: presentEnvironmentConnection(get(input.connectionStateAtom(environmentId))),
        serverConfig: get(input.configValueAtom(environmentId)),
      };
      if (previous && presentationsEqual(previous, next)) return previous;
      return (previous = next);
    });
  });
  const presentationsAtom = stableMapAtom((get) => {
    const presentations = new Map<string, EnvironmentPresentation>();
    for (const environmentId of get(input.catalogValueAtom).entries.keys()) {
      const presentation = get(presentationAtom(environmentId));
      if (presentation) presentations.set(environmentId, presentation);
    }
    return presentations;
  });
  return { presentationAtom, presentationsAtom };
};

export interface AuthAccessChange {
  readonly version: 1;
  readonly revision: number;
  readonly type: "snapshot";
  readonly payload: AuthAccessSnapshot;
}

/** Per environment, the pairing links and client sessions, as a whole snapshot after every access event. */
export const createAuthEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  accessChanges: createEnvironmentSubscriptionAtomFamily<Record<string, never>, AuthAccessChange>(runtime, {
    label: "auth-access",
    subscribe: (scope, input, onItem) => {
      let snapshot = emptyAuthAccessSnapshot;
      return subscribeDurable(scope, {
        method: WS_METHODS.subscribeAuthAccess,
        makeInput: async () => {
          snapshot = emptyAuthAccessSnapshot;
          return input;
        },
        onItem: (item) => {
          const event = item as AuthAccessStreamEvent;
          snapshot = applyAuthAccessStreamEvent(snapshot, event);
          onItem({ version: 1, revision: event.revision, type: "snapshot", payload: snapshot });
        },
        ...durableServiceOptions(runtime),
      }).stop;
    },
  }),
});

const perEnvironment = <I>(mode: "serial" | "singleFlight", prefix: string, extra?: (input: I) => unknown) =>
  ({
    mode,
    key: (target: EnvironmentTarget<I>) => JSON.stringify([prefix, target.environmentId, extra ? extra(target.input) : null]),
  }) as AtomCommandConcurrency<EnvironmentTarget<I>>;

/**
 * Per environment: the configuration projection and value, settings and providers, the self-update, and the
 * server methods of the settings and diagnostics views.
 */
export const createServerEnvironmentAtoms = (
  runtime: EnvironmentStateRuntime,
  input: {
    readonly initialConfigValueAtom: (environmentId: string) => Atom.Atom<ServerConfig | null>;
    readonly retryNow: (environmentId: string) => void | Promise<void>;
  },
) => {
  const configProjection = createServerConfigProjectionFamily(runtime);
  const configValueFamily = Atom.family((environmentId: string) =>
    Atom.readable((get) => resolveServerConfigValue(get(configProjection(environmentId)), get(input.initialConfigValueAtom(environmentId)))),
  );
  const nullAtom = Atom.make<null>(null);
  const configValueAtom = (environmentId: string | null) => (environmentId === null ? nullAtom : configValueFamily(environmentId));
  const settingsValueAtom = Atom.family((environmentId: string) =>
    Atom.readable((get) => get(configValueFamily(environmentId))?.settings ?? null),
  );
  const providersValueAtom = Atom.family((environmentId: string) =>
    Atom.readable((get) => get(configValueFamily(environmentId))?.providers ?? null),
  );

  // Provider, keybinding and settings edits of one environment run one at a time, and the update's handoff joins them.
  const configScheduler = createAtomCommandScheduler();
  const configLaneKey = (environmentId: string) => JSON.stringify(["server-config", environmentId]);
  const configLane: AtomCommandConcurrency<EnvironmentTarget<unknown>> = {
    mode: "serial",
    key: (target) => configLaneKey(target.environmentId),
  };
  const update = createServerUpdateAtoms({
    runtime,
    configScheduler,
    configLane: { mode: "serial", key: configLaneKey },
    configValueAtom: configValueFamily,
    retryNow: input.retryNow,
  });
  const configCommand = <I, A>(label: string, tag: string) =>
    createEnvironmentRpcCommand<I, A>(runtime, {
      label,
      tag,
      scheduler: configScheduler,
      concurrency: configLane as AtomCommandConcurrency<EnvironmentTarget<I>>,
    });
  const commands = createAtomCommandScheduler();

  return {
    configProjection,
    configValueAtom,
    settingsValueAtom,
    providersValueAtom,
    updateStateAtom: update.updateStateAtom,
    updateServer: update.updateServer,
    traceDiagnostics: createEnvironmentRpcQueryAtomFamily(runtime, { label: "trace-diagnostics", tag: WS_METHODS.serverGetTraceDiagnostics }),
    processDiagnostics: createEnvironmentRpcQueryAtomFamily(runtime, {
      label: "process-diagnostics",
      tag: WS_METHODS.serverGetProcessDiagnostics,
    }),
    processResourceHistory: createEnvironmentRpcQueryAtomFamily(runtime, {
      label: "process-resource-history",
      tag: WS_METHODS.serverGetProcessResourceHistory,
    }),
    resourceTelemetry: createEnvironmentRpcSubscriptionAtomFamily(runtime, {
      label: "resource-telemetry",
      tag: WS_METHODS.subscribeResourceTelemetry,
      idleTtlMs: 0,
    }),
    resourceTelemetryHistory: createEnvironmentRpcQueryAtomFamily(runtime, {
      label: "resource-telemetry-history",
      tag: WS_METHODS.serverGetResourceTelemetryHistory,
      staleTimeMs: 5_000,
    }),
    welcome: createEnvironmentSubscriptionAtomFamily<Record<string, never>, typeof ServerLifecycleWelcomePayload.Type>(runtime, {
      label: "server-welcome",
      subscribe: (scope, subscribeInput, onItem) =>
        subscribeDurable(scope, {
          method: WS_METHODS.subscribeServerLifecycle,
          makeInput: async () => subscribeInput,
          onItem: (item) => {
            const welcome = projectServerWelcome(item as ServerLifecycleStreamEvent);
            if (welcome) onItem(welcome);
          },
          ...durableServiceOptions(runtime),
        }).stop,
    }),
    refreshProviders: createEnvironmentRpcCommand(runtime, {
      label: "refresh-providers",
      tag: WS_METHODS.serverRefreshProviders,
      scheduler: commands,
      concurrency: perEnvironment("singleFlight", "refresh-providers"),
    }),
    listStoredProviderSessions: createEnvironmentRpcCommand(runtime, {
      label: "list-stored-provider-sessions",
      tag: WS_METHODS.providerSessionsListStored,
      scheduler: commands,
      concurrency: perEnvironment("singleFlight", "list-stored-provider-sessions"),
    }),
    importStoredProviderSession: createEnvironmentRpcCommand<StoredProviderSessionImportInput, unknown>(runtime, {
      label: "import-stored-provider-session",
      tag: WS_METHODS.providerSessionsImportStored,
      scheduler: commands,
      concurrency: perEnvironment("serial", "import-stored-provider-session", (value: StoredProviderSessionImportInput) => [
        value.providerInstanceId,
        value.providerSessionId,
      ]),
    }),
    updateProvider: configCommand("update-provider", WS_METHODS.serverUpdateProvider),
    upsertKeybinding: configCommand("upsert-keybinding", WS_METHODS.serverUpsertKeybinding),
    removeKeybinding: configCommand("remove-keybinding", WS_METHODS.serverRemoveKeybinding),
    updateSettings: configCommand("update-settings", WS_METHODS.serverUpdateSettings),
    signalProcess: createEnvironmentRpcCommand(runtime, { label: "signal-process", tag: WS_METHODS.serverSignalProcess }),
    retryResourceTelemetry: createEnvironmentRpcCommand(runtime, {
      label: "retry-resource-telemetry",
      tag: WS_METHODS.serverRetryResourceTelemetry,
      scheduler: commands,
      concurrency: perEnvironment("singleFlight", "retry-resource-telemetry"),
    }),
  };
};
