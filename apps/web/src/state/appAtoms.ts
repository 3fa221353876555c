// The app-wide atom sets views read: made once over the connection runtime and the environment catalog, and
// read through the app registry so every screen shares one subscription per environment.
import { Atom, type Registry, Result } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  connectionProjectionPhase,
  createEnvironmentProjectAtoms,
  environmentShellAtomsOf,
  createEnvironmentSnapshotAtom,
  createEnvironmentThreadDetailAtoms,
  createEnvironmentThreadShellAtoms,
  createEnvironmentThreadStateAtoms,
  createAssetEnvironmentAtoms,
  createClaudeCodeEnvironmentAtoms,
  createOrchestrationEnvironmentAtoms,
  createProjectEnvironmentAtoms,
  createQlixEnvironmentAtoms,
  createReviewEnvironmentAtoms,
  createSourceControlEnvironmentAtoms,
  createTerminalEnvironmentAtoms,
  createVcsEnvironmentAtoms,
  createVcsActionManager,
  createEditorEnvironmentAtoms,
  createAuthEnvironmentAtoms,
  createFilesystemEnvironmentAtoms,
  createProjectContentSearchAtoms,
  createEnvironmentServerConfigsAtom,
  createEnvironmentPresentationAtoms,
  createEnvironmentShellSummaryAtom,
  type createEnvironmentSessionAtoms,
  createEnvironmentCatalogAtoms,
  type EnvironmentCatalogServices,
  createPreviewEnvironmentAtoms,
  InMemoryVcsRefsCache,
  type VcsRefsCache,
  createThreadEnvironmentAtoms,
  type createServerEnvironmentAtoms,
  type ConnectionCatalogEntry,
  connectionCatalogDisplayUrl,
  type EnvironmentPresentation as ConnectionPresentation,
  type EnvironmentShellState,
  type PreparedConnection,
  type EnvironmentStateRuntime,
  type EnvironmentThreadState,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import type { OrchestrationShellSnapshot, ServerConfig, ServerConfigStreamEvent, ServerLifecycleWelcomePayload, ServerProvider } from "@kavri/contracts";
import { appAtomRegistry } from "../lib/atomRegistry.tsx";
import { createPrimaryServerAtoms, serverProviderKey } from "./primaryServerAtoms.ts";

export interface CatalogValue {
  readonly isReady: boolean;
  readonly entries: ReadonlyMap<string, ConnectionCatalogEntry>;
}

export interface AppAtomSources {
  readonly runtime: EnvironmentStateRuntime;
  readonly catalogValueAtom: Atom.Atom<CatalogValue>;
  readonly connectionStateAtom: (environmentId: string) => Atom.Atom<SupervisorConnectionState>;
  /** Each environment's loaded server configuration (null until loaded); none read as not loaded. */
  readonly serverConfigValueAtom?: (environmentId: string | null) => Atom.Atom<ServerConfig | null>;
  /** Each environment's configuration stream, folded; its `latestEvent` is what the event router reacts to. */
  readonly configProjectionAtom?: (environmentId: string) => Atom.Atom<{ readonly latestEvent: ServerConfigStreamEvent } | null>;
  /** Each environment's lifecycle welcome. */
  readonly welcomeAtom?: (environmentId: string) => Atom.Atom<Result.Result<typeof ServerLifecycleWelcomePayload.Type, unknown>>;
  /** Each environment's server command set (settings updates among them); none in tests that do not write. */
  readonly serverEnvironment?: Pick<ReturnType<typeof createServerEnvironmentAtoms>, "updateSettings"> & Partial<ReturnType<typeof createServerEnvironmentAtoms>>;
  /** Each environment's session values (initial configuration, prepared connection, session state). */
  readonly environmentSession?: ReturnType<typeof createEnvironmentSessionAtoms>;
  /** The catalog atom set (network status and the serial catalog commands among it); absent in tests that need none. */
  readonly environmentCatalog?: ReturnType<typeof createEnvironmentCatalogAtoms>;
  /**
   * True inside the desktop shell: its own server is the home environment, and none is taken before it is catalogued.
   * Elsewhere (a browser opened on a pairing link) the first environment paired is.
   */
  readonly desktopManaged?: boolean;
  /** Only for tests: the shell state of each environment in place of the live shell machine. */
  readonly shellStateAtom?: (environmentId: string) => Atom.Atom<EnvironmentShellState>;
  /** Only for tests: each open thread's state in place of its live subscription. */
  readonly threadStateAtom?: (environmentId: string, threadId: string) => Atom.Atom<EnvironmentThreadState>;
}

const EMPTY_IDS: ReadonlyArray<string> = Object.freeze([]);

/** The app's view of one catalogued environment: its connection presentation with the names views show. */
export interface EnvironmentPresentation extends ConnectionPresentation {
  readonly environmentId: string;
  /** The target's label. */
  readonly label: string;
  /** The address the catalog entry shows, or null. */
  readonly displayUrl: string | null;
  /** Reached through a relay. */
  readonly relayManaged: boolean;
}

export const presentEnvironment = (presentation: ConnectionPresentation): EnvironmentPresentation => ({
  ...presentation,
  environmentId: presentation.entry.target.environmentId,
  label: presentation.entry.target.label,
  displayUrl: connectionCatalogDisplayUrl(presentation.entry) ?? null,
  relayManaged: presentation.entry.target._tag === "RelayConnectionTarget",
});

/** The ref of a thread whose detail may be asked for: none, or none yet while its shell must exist first. */
export const resolveThreadDetailRef = <R>(ref: R | null, shellExists: boolean, waitForShell: boolean): R | null =>
  ref !== null && (!waitForShell || shellExists) ? ref : null;

const noCatalog = () => Promise.reject(new Error("The environment catalog is not available here."));
/** Catalog commands where no registry stands behind the sets (tests that give their own catalog value). */
const NO_CATALOG_SERVICES: EnvironmentCatalogServices = { register: noCatalog, remove: noCatalog, removeRelayEnvironments: noCatalog, retryNow: noCatalog };

/** The first catalogued environment reached through the desktop's own server. */
export const primaryEnvironmentIdOf = (catalog: CatalogValue): string | null => {
  for (const entry of catalog.entries.values()) {
    if (entry.target._tag === "PrimaryConnectionTarget") return entry.target.environmentId;
  }
  return null;
};

/**
 * The environment this interface counts as its own, whose settings and keybindings the settings pages show and change:
 * the desktop's primary; in a browser without the desktop (which has no primary), the first environment catalogued,
 * the one it was paired with.
 */
export const homeEnvironmentIdOf = (catalog: CatalogValue, desktopManaged: boolean): string | null => {
  const primary = primaryEnvironmentIdOf(catalog);
  if (primary !== null || desktopManaged) return primary;
  const first = catalog.entries.values().next();
  return first.done ? null : first.value.target.environmentId;
};

/**
 * Whether the landing may settle: every environment without a snapshot has given up or is not trying, except an
 * environment that is retrying for the first couple of times.
 */
export const allShellsBootstrapped = (
  catalog: CatalogValue,
  snapshot: (environmentId: string) => OrchestrationShellSnapshot | null,
  connection: (environmentId: string) => SupervisorConnectionState,
): boolean => {
  if (!catalog.isReady) return false;
  for (const environmentId of catalog.entries.keys()) {
    if (snapshot(environmentId)) continue;
    const state = connection(environmentId);
    if (connectionProjectionPhase(state) !== "disconnected") return false;
    if (state.phase === "backoff" && state.desired && state.attempt <= 2) return false;
  }
  return true;
};

/** Branch lists go to the device cache when it keeps them; otherwise they live as long as the page. */
const vcsRefsCacheOf = (cache: object | undefined): VcsRefsCache =>
  typeof (cache as Partial<VcsRefsCache> | undefined)?.loadVcsRefs === "function" ? (cache as VcsRefsCache) : new InMemoryVcsRefsCache();

export const createAppAtomSets = (sources: AppAtomSources) => {
  let previousIds: ReadonlyArray<string> = EMPTY_IDS;
  const catalogIdsAtom = Atom.readable((get): ReadonlyArray<string> => {
    const ids = [...get(sources.catalogValueAtom).entries.keys()];
    if (ids.length === previousIds.length && ids.every((id, index) => id === previousIds[index])) return previousIds;
    previousIds = ids.length === 0 ? EMPTY_IDS : ids;
    return previousIds;
  });
  const environmentShell = sources.shellStateAtom
    ? { stateValueAtom: sources.shellStateAtom }
    : environmentShellAtomsOf(sources.runtime);
  const environmentSnapshotAtom = createEnvironmentSnapshotAtom(environmentShell.stateValueAtom);
  // How current the shells of all environments are, as one summary.
  const environmentShellSummaryAtom = createEnvironmentShellSummaryAtom(catalogIdsAtom, environmentShell.stateValueAtom).pipe(
    Atom.withLabel("web-environment-shell-summary"),
  );
  const viewSources = { catalog: catalogIdsAtom, snapshot: environmentSnapshotAtom };
  const environmentProjects = createEnvironmentProjectAtoms(viewSources);
  const environmentThreadShells = createEnvironmentThreadShellAtoms(viewSources);
  const primaryEnvironmentIdAtom = Atom.readable((get) => primaryEnvironmentIdOf(get(sources.catalogValueAtom))).pipe(
    Atom.withLabel("web-primary-environment-id"),
  );
  const homeEnvironmentIdAtom = Atom.readable((get) => homeEnvironmentIdOf(get(sources.catalogValueAtom), sources.desktopManaged ?? false)).pipe(
    Atom.withLabel("web-home-environment-id"),
  );
  const allEnvironmentShellsBootstrappedAtom = Atom.readable((get) =>
    allShellsBootstrapped(
      get(sources.catalogValueAtom),
      (id) => get(environmentSnapshotAtom(id)),
      (id) => get(sources.connectionStateAtom(id)) ?? AVAILABLE_CONNECTION_STATE,
    ),
  ).pipe(Atom.withLabel("web-all-environment-shells-bootstrapped"));
  /** Route code waits for real snapshots: true only when every catalogued environment has one. */
  const knownEnvironmentsLoadedAtom = Atom.readable((get) => {
    const ids = get(catalogIdsAtom);
    return ids.every((id) => get(environmentSnapshotAtom(id)) !== null);
  }).pipe(Atom.withLabel("solid-thread-route:known-environments-loaded"));
  const activeEnvironmentIdAtom = Atom.make<string | null>(null).pipe(
    Atom.keepAlive,
    Atom.withLabel("web-active-environment-id"),
  );
  // One-shot reads and writes go through the registry the runtime's atoms live in: the app registry.
  const registry = (): Registry.Registry => sources.runtime.atoms ?? appAtomRegistry;
  const setActiveEnvironmentId = (environmentId: string | null): void => registry().set(activeEnvironmentIdAtom, environmentId);
  // An environment's prepared connection, once read, is followed for the life of the page, so a later read is current.
  const followedConnections = new Set<string>();
  /** The environment's prepared connection right now (credential and HTTP base), or null before it has one. */
  const readPreparedConnection = (environmentId: string): PreparedConnection | null => {
    const session = sources.environmentSession;
    if (!session) return null;
    const atom = session.preparedConnectionValueAtom(environmentId);
    if (!followedConnections.has(environmentId)) {
      followedConnections.add(environmentId);
      registry().mount(atom);
    }
    return registry().get(atom) ?? null;
  };
  const noConfig = Atom.make<ServerConfig | null>(null);
  const primaryServer = createPrimaryServerAtoms({
    primaryEnvironmentIdAtom,
    homeEnvironmentIdAtom,
    configValueAtom: sources.serverConfigValueAtom ?? (() => noConfig),
  });

  const primaryServerConfigEventAtom = Atom.readable((get): ServerConfigStreamEvent | null => {
    const id = get(primaryEnvironmentIdAtom);
    return id === null || !sources.configProjectionAtom ? null : (get(sources.configProjectionAtom(id))?.latestEvent ?? null);
  }).pipe(Atom.withLabel("web-primary-server-config-event"));
  const primaryServerWelcomeAtom = Atom.readable((get): typeof ServerLifecycleWelcomePayload.Type | null => {
    const id = get(primaryEnvironmentIdAtom);
    if (id === null || !sources.welcomeAtom) return null;
    const result = get(sources.welcomeAtom(id));
    return Result.isSuccess(result) ? result.value : null;
  }).pipe(Atom.withLabel("web-primary-server-welcome"));
  // The command and query sets of every environment: made once, so one thread's commands share one lane.
  const threadEnvironment = createThreadEnvironmentAtoms(sources.runtime);
  const projectEnvironment = createProjectEnvironmentAtoms(sources.runtime);
  const orchestrationEnvironment = createOrchestrationEnvironmentAtoms(sources.runtime);
  const assetEnvironment = createAssetEnvironmentAtoms(sources.runtime);
  // Claude Code's own settings and model catalog on each environment, with their freshness and retention.
  const claudeCodeEnvironment = createClaudeCodeEnvironmentAtoms(sources.runtime);
  const reviewEnvironment = createReviewEnvironmentAtoms(sources.runtime);
  // Worktree and status commands join the source-control set, so a directory's commands share one lane.
  const vcsRefsCache = vcsRefsCacheOf(sources.runtime.cache);
  const vcsEnvironment = {
    ...createSourceControlEnvironmentAtoms(sources.runtime),
    ...createVcsEnvironmentAtoms(sources.runtime, { cache: vcsRefsCache }),
  };
  // Stacked actions share the directory lanes of the commands above, so a pull never runs during a commit.
  const vcsActions = createVcsActionManager(sources.runtime, { cache: vcsRefsCache, scheduler: vcsEnvironment.scheduler });
  const editorEnvironment = createEditorEnvironmentAtoms(sources.runtime);
  const terminalEnvironment = createTerminalEnvironmentAtoms(sources.runtime);
  const previewEnvironment = createPreviewEnvironmentAtoms(sources.runtime);
  const authEnvironment = createAuthEnvironmentAtoms(sources.runtime);
  const filesystemEnvironment = createFilesystemEnvironmentAtoms(sources.runtime);
  const projectContentSearch = createProjectContentSearchAtoms(sources.runtime);
  const serverConfigValueAtom = sources.serverConfigValueAtom ?? (() => noConfig);
  const environmentServerConfigsAtom = createEnvironmentServerConfigsAtom({
    catalogValueAtom: sources.catalogValueAtom,
    configValueAtom: serverConfigValueAtom,
  }).pipe(Atom.withLabel("web-environment-server-configs"));
  // Every catalogued environment's providers, by serverProviderKey: a thread is labelled with its own server's.
  const serverProviderIndexAtom = Atom.readable((get) => {
    const index = new Map<string, ServerProvider>();
    for (const [environmentId, config] of get(environmentServerConfigsAtom)) {
      for (const provider of config.providers) index.set(serverProviderKey(environmentId, provider.instanceId), provider);
    }
    return index;
  }).pipe(Atom.withLabel("web-server-provider-index"));
  const connectionPresentations = createEnvironmentPresentationAtoms({
    catalogValueAtom: sources.catalogValueAtom,
    connectionStateAtom: sources.connectionStateAtom,
    configValueAtom: serverConfigValueAtom,
  });
  // The app's records keep their identity while the connection presentation under them does.
  const presented = new WeakMap<ConnectionPresentation, EnvironmentPresentation>();
  const appPresentation = (presentation: ConnectionPresentation): EnvironmentPresentation => {
    let found = presented.get(presentation);
    if (!found) presented.set(presentation, (found = presentEnvironment(presentation)));
    return found;
  };
  const environmentPresentations = {
    presentationAtom: Atom.family((environmentId: string) =>
      Atom.readable((get) => {
        const presentation = get(connectionPresentations.presentationAtom(environmentId));
        return presentation ? appPresentation(presentation) : null;
      }),
    ),
    presentationsAtom: (() => {
      let previous: ReadonlyMap<string, EnvironmentPresentation> = new Map();
      let previousSource: ReadonlyMap<string, ConnectionPresentation> | undefined;
      return Atom.readable((get) => {
        const source = get(connectionPresentations.presentationsAtom);
        if (source === previousSource) return previous;
        previousSource = source;
        previous = new Map([...source].map(([id, presentation]) => [id, appPresentation(presentation)]));
        return previous;
      });
    })(),
  };
  // The account pool: one cached snapshot per environment, shared by the bar, the panels and the sidebar.
  const qlixEnvironment = createQlixEnvironmentAtoms(sources.runtime);
  // One open-thread subscription per thread key, shared by every region of the thread screen.
  const environmentThreadDetails = createEnvironmentThreadDetailAtoms(
    sources.threadStateAtom ?? createEnvironmentThreadStateAtoms(sources.runtime).stateAtom,
  );
  return {
    ...primaryServer,
    serverProviderIndexAtom,
    threadEnvironment,
    projectEnvironment,
    orchestrationEnvironment,
    assetEnvironment,
    claudeCodeEnvironment,
    reviewEnvironment,
    vcsEnvironment,
    vcsActions,
    editorEnvironment,
    serverEnvironment: sources.serverEnvironment,
    /** Each environment's loaded server configuration; null until it arrives (and for a null id). */
    serverConfigValueAtom,
    environmentServerConfigsAtom,
    environmentPresentations,
    environmentSession: sources.environmentSession,
    environmentCatalog: sources.environmentCatalog ?? createEnvironmentCatalogAtoms(sources.runtime, NO_CATALOG_SERVICES),
    authEnvironment,
    filesystemEnvironment,
    projectContentSearch,
    terminalEnvironment,
    previewEnvironment,
    qlixEnvironment,
    environmentThreadDetails,
    connectionStateAtom: sources.connectionStateAtom,
    primaryServerConfigEventAtom,
    primaryServerWelcomeAtom,
    catalogValueAtom: sources.catalogValueAtom,
    catalogIdsAtom,
    environmentShell,
    environmentSnapshotAtom,
    environmentShellSummaryAtom,
    environmentProjects,
    environmentThreadShells,
    primaryEnvironmentIdAtom,
    homeEnvironmentIdAtom,
    allEnvironmentShellsBootstrappedAtom,
    knownEnvironmentsLoadedAtom,
    activeEnvironmentIdAtom,
    setActiveEnvironmentId,
    readPreparedConnection,
  };
};

export type AppAtomSets = ReturnType<typeof createAppAtomSets>;
