// What views read of the primary server's configuration, with the built-in defaults while there is no primary or
// its configuration has not loaded; the same reads of any one environment's server (a thread's providers and
// settings are those of the environment it belongs to); and the capability reads that keep the interface from
// sending commands an older server would reject.
import { Atom } from "@effect-atom/atom";
import { DEFAULT_SERVER_SETTINGS, type ServerConfig } from "@kavri/contracts";
import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";

export const EMPTY_SERVER_PROVIDERS: ReadonlyArray<never> = Object.freeze([]);
const EMPTY_EDITORS: ReadonlyArray<never> = Object.freeze([]);

export type ThreadCapability = "threadSettlement" | "threadSnooze" | "threadPinning" | "threadTitleRegeneration" | "threadPinReorder";

/** True only when the loaded configuration declares the capability exactly true. */
export const environmentSupports = (config: ServerConfig | null, capability: ThreadCapability): boolean =>
  config?.environment.capabilities?.[capability] === true;

/** The key of one environment's provider instance in the app's provider index. */
export const serverProviderKey = (environmentId: string, instanceId: string): string => `${environmentId}\u0000${instanceId}`;

export const createPrimaryServerAtoms = (input: {
  readonly primaryEnvironmentIdAtom: Atom.Atom<string | null>;
  /** The primary, or in a browser without the desktop the environment it was paired with; the primary when absent. */
  readonly homeEnvironmentIdAtom?: Atom.Atom<string | null>;
  readonly configValueAtom: (environmentId: string | null) => Atom.Atom<ServerConfig | null>;
}) => {
  const primaryServerConfigAtom = Atom.readable((get) => get(input.configValueAtom(get(input.primaryEnvironmentIdAtom)))).pipe(
    Atom.withLabel("web-primary-server-config"),
  );
  // Keybindings belong to the interface's own server: in a browser that is the server it was paired with, whose
  // keybindings.json the settings page edits, so the shortcuts follow what the page saves.
  const homeIdAtom = input.homeEnvironmentIdAtom ?? input.primaryEnvironmentIdAtom;
  const homeServerConfigAtom = Atom.readable((get) => get(input.configValueAtom(get(homeIdAtom)))).pipe(Atom.withLabel("web-home-server-config"));
  const homeDerived = <A>(label: string, read: (config: ServerConfig | null) => A) =>
    Atom.readable((get) => read(get(homeServerConfigAtom))).pipe(Atom.withLabel(label));
  const providersOf = (config: ServerConfig | null) => config?.providers ?? EMPTY_SERVER_PROVIDERS;
  const settingsOf = (config: ServerConfig | null) => config?.settings ?? DEFAULT_SERVER_SETTINGS;
  const environmentProviders = Atom.family((environmentId: string) =>
    Atom.readable((get) => providersOf(get(input.configValueAtom(environmentId)))).pipe(Atom.withLabel(`web-server-providers:${environmentId}`)),
  );
  const environmentSettings = Atom.family((environmentId: string) =>
    Atom.readable((get) => settingsOf(get(input.configValueAtom(environmentId)))).pipe(Atom.withLabel(`web-server-settings:${environmentId}`)),
  );
  const derived = <A>(label: string, read: (config: ServerConfig | null) => A) =>
    Atom.readable((get) => read(get(primaryServerConfigAtom))).pipe(Atom.withLabel(label));
  return {
    primaryServerConfigAtom,
    primaryServerSettingsAtom: derived("web-primary-server-settings", settingsOf),
    primaryServerProvidersAtom: derived("web-primary-server-providers", providersOf),
    /** One environment's providers as its server reports them; empty until its configuration has loaded. */
    serverProvidersAtom: environmentProviders,
    /** One environment's server settings; the built-in defaults until its configuration has loaded. */
    serverSettingsAtom: environmentSettings,
    /**
     * The server settings the settings pages show and change (the home environment's), for the defaults they set
     * elsewhere in the interface, such as a new thread's workspace mode.
     */
    homeServerSettingsAtom: homeDerived("web-home-server-settings", settingsOf),
    primaryServerKeybindingsAtom: homeDerived("web-primary-server-keybindings", (config) => config?.keybindings ?? DEFAULT_RESOLVED_KEYBINDINGS),
    primaryServerAvailableEditorsAtom: homeDerived("web-primary-server-available-editors", (config) => config?.availableEditors ?? EMPTY_EDITORS),
    primaryServerKeybindingsConfigPathAtom: homeDerived("web-primary-server-keybindings-config-path", (config) => config?.keybindingsConfigPath ?? null),
    /** A one-shot capability read of an environment; an unknown environment or unloaded configuration answers false. */
    environmentSupportsAtom: (environmentId: string | null, capability: ThreadCapability) =>
      Atom.readable((get) => environmentSupports(get(input.configValueAtom(environmentId)), capability)),
  };
};
