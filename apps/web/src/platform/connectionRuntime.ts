// The interface's one connection runtime: the platform services the connection layer asks for (storage,
// connectivity, wake-ups, presentation, primary credential, SSH gateway, platform source, request and stream
// observers), the registry built on them, and this window's activity reports to every server. Started on first use;
// lives for the page.
import {
  ConnectionOnboarding,
  createAtomCommandScheduler,
  createRuntimeCommand,
  runAtomCommand,
  squashAtomCommandFailure,
  type AtomCommand,
  ConnectionTransientError,
  RemoteEnvironmentAuthorization,
  bootstrapRemoteBearerSession,
  consoleLogger,
  fetchRemoteEnvironmentDescriptor,
  makeConnectionDriver,
  mapRemoteEnvironmentError,
  request,
  startConnectionServices,
  systemScheduler,
  type ClientPresentation,
  type ConnectionLogger,
  type Connectivity,
  type ConnectionWakeups,
  type EnvironmentHttpDeps,
  type EnvironmentOwnedDataCleanup,
  type EnvironmentRegistry,
  type EnvironmentStateRuntime,
  type NetworkStatus,
  type PairingInput,
  type PairingPresentation,
  type PrimaryEnvironmentAuth,
  type SshTarget,
  type WebSocketFactory,
  type WebSocketLike,
} from "@kavri/client-runtime";
import { Registry } from "@effect-atom/atom";
import { Exit } from "effect";
import { WS_METHODS } from "@kavri/contracts";
import { backgroundActivityObserver, startBackgroundActivityReporter } from "./backgroundActivity.ts";
import { readDesktopPrimaryBearerToken, readDesktopSecondaryBootstrapsResult } from "./desktopBridgeGlue.ts";
import { isDesktopShell, readDesktopHost, type DesktopHost } from "./desktopHost.ts";
import { desktopSshGateway } from "./desktopSshGateway.ts";
import { createConnectionCatalogStore, type ConnectionCatalogStore } from "./connectionCatalogStore.ts";
import { createPlatformConnectionSource } from "./platformConnectionSource.ts";
import { primaryHttpFetch, readPrimaryEnvironmentTarget } from "./primaryEnvironment.ts";
import { createSnapshotCache, openConnectionRuntimeDatabase, type SnapshotCache } from "./snapshotCache.ts";
import { slowRpcRequests } from "./slowRpcRequests.ts";
import { appAtomRegistry } from "../lib/atomRegistry.tsx";

export const CLIENT_SCOPES = [
  "orchestration:read",
  "orchestration:operate",
  "terminal:operate",
  "review:write",
  "relay:read",
] as const;

export const clientPresentation = (platform = typeof navigator === "undefined" ? "" : navigator.platform): ClientPresentation => {
  const os = platform.trim();
  return {
    metadata: { label: "KavriCode Desktop", deviceType: "desktop", ...(os ? { os } : {}) },
    scopes: CLIENT_SCOPES,
  };
};

/**
 * What pairing sends: this client's metadata and no scopes, so that the session gets what the link grants. A link
 * may grant less than the standard scopes (a read-only one), and an exchange that asks for more than its link
 * grants is refused.
 */
export const pairingPresentation = (platform?: string): PairingPresentation => ({
  metadata: clientPresentation(platform).metadata,
});

export const pageConnectivity = (target: Window = window): Connectivity => ({
  status: (): NetworkStatus => (typeof navigator === "undefined" ? "unknown" : navigator.onLine ? "online" : "offline"),
  subscribe: (listener) => {
    const online = () => listener("online");
    const offline = () => listener("offline");
    target.addEventListener("online", online);
    target.addEventListener("offline", offline);
    return () => {
      target.removeEventListener("online", online);
      target.removeEventListener("offline", offline);
    };
  },
});

export const pageWakeups = (doc: Document = document): ConnectionWakeups => ({
  subscribe: (listener) => {
    const changed = () => {
      if (doc.visibilityState === "visible") listener("application-active");
    };
    doc.addEventListener("visibilitychange", changed);
    return () => doc.removeEventListener("visibilitychange", changed);
  },
});

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const desktopPrimaryAuth = (read: () => Promise<string> = readDesktopPrimaryBearerToken): PrimaryEnvironmentAuth => ({
  bearerToken: async () => {
    try {
      return await read();
    } catch (cause) {
      throw new ConnectionTransientError({
        reason: "remote-unavailable",
        detail: `Could not load the desktop primary credential: ${message(cause)}`,
      });
    }
  },
});

type OwnedDataClear = (environmentId: string) => Promise<void> | void;
const ownedDataClears = new Set<OwnedDataClear>();

/**
 * Registers the clean-up of interface data that belongs to an environment (the composer drafts register theirs),
 * run when the connection layer forgets that environment. Returns the unregistration.
 */
export const onEnvironmentForgotten = (clear: OwnedDataClear): (() => void) => {
  ownedDataClears.add(clear);
  return () => ownedDataClears.delete(clear);
};

/** Runs every registered clean-up; one failing never stops the others, and the first failure is reported. */
export const environmentOwnedData: EnvironmentOwnedDataCleanup = {
  clear: async (environmentId) => {
    const results = await Promise.allSettled([...ownedDataClears].map(async (clear) => clear(environmentId)));
    const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failed) throw failed.reason;
  },
};

export interface ConnectionRuntime {
  readonly registry: EnvironmentRegistry;
  readonly cache: SnapshotCache;
  readonly catalog: ConnectionCatalogStore;
  readonly http: EnvironmentHttpDeps;
  readonly onboarding: ConnectionOnboarding;
  /** What the client state's shell and thread values run on: this registry and the device cache. */
  readonly state: EnvironmentStateRuntime;
  readonly requestObserver: typeof slowRpcRequests.requestObserver;
  readonly stop: () => Promise<void>;
}

export interface ConnectionRuntimeOptions {
  readonly host: DesktopHost;
  /** True inside the desktop shell: the primary and desktop-local backends come from its bootstrap list. */
  readonly platformManaged: boolean;
  readonly logger?: ConnectionLogger;
  readonly webSocket?: WebSocketFactory;
  /** The atom registry the state values run in; a fresh one unless the page shares its app registry. */
  readonly atoms?: Registry.Registry;
  /** Report this window's activity to every server (on by default where the page has a window and document). */
  readonly reportActivity?: boolean;
}

const primaryBaseOrUndefined = (): string | undefined => {
  try {
    return readPrimaryEnvironmentTarget().target.httpBaseUrl;
  } catch {
    // the first discovery reads the topology again and reports what is missing
    return undefined;
  }
};

/**
 * `fetch` with its first answer for `base` asked for at once, so that the request runs beside the start's own waits
 * (the device cache's opening) instead of after them. The first call for that address takes the early answer, or asks
 * again if the early one failed (the server may have come up since); every other call asks afresh.
 */
export const askedEarly = <A>(base: string | undefined, fetch: (base: string) => Promise<A>): ((base: string) => Promise<A>) => {
  let early = base === undefined ? undefined : { base, answer: fetch(base) };
  // Until the first discovery takes it, a failure is nobody's to report.
  early?.answer.catch(() => undefined);
  return (httpBaseUrl) => {
    const taken = early;
    early = undefined;
    return taken?.base === httpBaseUrl ? taken.answer.catch(() => fetch(httpBaseUrl)) : fetch(httpBaseUrl);
  };
};

export const startConnectionRuntime = async (options: ConnectionRuntimeOptions): Promise<ConnectionRuntime> => {
  const logger = options.logger ?? consoleLogger;
  const scheduler = systemScheduler;
  const http: EnvironmentHttpDeps = { fetch: (url, init) => fetch(url, { ...init, credentials: "omit" }), scheduler };
  const primaryHttp: EnvironmentHttpDeps = { fetch: primaryHttpFetch(), scheduler };
  const authorization = new RemoteEnvironmentAuthorization(http);
  const fetchPrimaryDescriptor = options.platformManaged
    ? askedEarly(primaryBaseOrUndefined(), async (base: string) => {
        try {
          const descriptor = await fetchRemoteEnvironmentDescriptor(primaryHttp, base);
          // The connection's authorization checks the same address for the same environment a moment later.
          authorization.remember(base, descriptor);
          return descriptor;
        } catch (error) {
          throw mapRemoteEnvironmentError(error);
        }
      })
    : undefined;
  const presentation = clientPresentation();
  const catalog = createConnectionCatalogStore(options.host, logger);
  const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
  const ssh = options.platformManaged ? desktopSshGateway(options.host) : undefined;
  const wakeups = pageWakeups();
  const primaryAuth = options.platformManaged ? desktopPrimaryAuth() : undefined;
  const driver = makeConnectionDriver({
    resolver: {
      authorization,
      credentials: catalog.credentials,
      profiles: catalog.profiles,
      ...(primaryAuth ? { primaryAuth } : {}),
      ...(ssh ? { ssh } : {}),
    },
    session: { webSocket: options.webSocket ?? ((url) => new WebSocket(url) as unknown as WebSocketLike), scheduler },
  });
  const platform = fetchPrimaryDescriptor
    ? createPlatformConnectionSource({
        scheduler,
        logger,
        presentation,
        readPrimaryTarget: readPrimaryEnvironmentTarget,
        fetchPrimaryDescriptor,
        readSecondaries: readDesktopSecondaryBootstrapsResult,
        fetchDescriptor: (base) => fetchRemoteEnvironmentDescriptor(http, base),
        exchangeBootstrapToken: (input) => bootstrapRemoteBearerSession(http, input),
      }).source
    : undefined;
  let services: Awaited<ReturnType<typeof startConnectionServices>>;
  try {
    services = await startConnectionServices(
      {
        targets: catalog.targets,
        registrations: catalog.registrations,
        profiles: catalog.profiles,
        credentials: catalog.credentials,
        cache,
        ownedData: environmentOwnedData,
        ...(ssh ? { ssh } : {}),
        supervisor: { driver, scheduler, connectivity: pageConnectivity(), wakeups, logger },
      },
      platform,
    );
  } catch (error) {
    cache.close();
    throw error;
  }
  const onboarding = new ConnectionOnboarding({
    http,
    presentation: pairingPresentation(),
    ...(ssh ? { ssh } : {}),
    registry: {
      register: (registration) => services.registry.register(registration),
      entry: (environmentId) => services.registry.entries.get(environmentId),
      credential: (connectionId) => catalog.credentials.get(connectionId),
    },
  });
  const reportActivity = options.reportActivity ?? (typeof window !== "undefined" && typeof document !== "undefined");
  const stopReporter = reportActivity
    ? startBackgroundActivityReporter({
        window,
        document,
        clock: scheduler,
        environments: services.registry,
        send: (environmentId, report) =>
          services.registry.run(environmentId, (supervisor) =>
            request(supervisor, WS_METHODS.serverReportClientActivity, report),
          ),
      })
    : () => undefined;
  return {
    registry: services.registry,
    cache,
    catalog,
    http,
    onboarding,
    state: {
      atoms: options.atoms ?? Registry.make(),
      environments: services.registry,
      cache,
      clock: scheduler,
      logger,
      http,
      wakeups,
      requestObserver: slowRpcRequests.requestObserver,
      subscriptionObserver: backgroundActivityObserver,
    },
    requestObserver: slowRpcRequests.requestObserver,
    stop: async () => {
      stopReporter();
      await services.stop();
      cache.close();
    },
  };
};

let shared: Promise<ConnectionRuntime> | undefined;

/** The page's runtime, started on first use over the page's host. */
export const connectionRuntime = (): Promise<ConnectionRuntime> => {
  if (shared) return shared;
  const host = readDesktopHost();
  if (!host) return Promise.reject(new Error("Local API not found"));
  shared = startConnectionRuntime({ host, platformManaged: isDesktopShell(), atoms: appAtomRegistry });
  shared.catch(() => (shared = undefined));
  return shared;
};

// Onboarding commands, on one scheduler: pairing is single flight per identical input, SSH serial per target.
const onboardingScheduler = createAtomCommandScheduler();

const connectPairingCommand = createRuntimeCommand<PairingInput, string>({
  label: "web:connection:connect-pairing",
  scheduler: onboardingScheduler,
  concurrency: { mode: "singleFlight", key: (input) => JSON.stringify(input) },
  execute: (input) => () => connectionRuntime().then((runtime) => runtime.onboarding.registerPairing(input)),
});

const connectSshCommand = createRuntimeCommand<{ readonly target: SshTarget; readonly label?: string }, string>({
  label: "web:connection:connect-ssh",
  scheduler: onboardingScheduler,
  concurrency: { mode: "serial", key: (input) => JSON.stringify(input.target) },
  execute: (input) => () => connectionRuntime().then((runtime) => runtime.onboarding.registerSsh(input)),
});

/** Runs an onboarding command in the app registry; the new environment's id, or a rejection with the failure. */
const runOnboarding = async <I,>(command: AtomCommand<I, string, unknown>, input: I): Promise<string> => {
  const result = await runAtomCommand(appAtomRegistry, command, input, { reportFailure: false });
  if (Exit.isFailure(result)) throw squashAtomCommandFailure(result.cause);
  return result.value;
};

/** Registers a paired remote environment; answers its environment id. */
export const connectPairing = (input: PairingInput): Promise<string> => runOnboarding(connectPairingCommand, input);

/** Provisions and registers an SSH environment; answers its environment id. */
export const connectSshEnvironment = (target: SshTarget, label?: string): Promise<string> =>
  runOnboarding(connectSshCommand, label === undefined ? { target } : { target, label });
