// Views read settings through these accessors: slices of the client settings, one environment's unified
// settings (its server settings, the defaults until they arrive, merged with the client settings), and updaters
// that send server keys to that environment and keep client keys on this device.
import { DEFAULT_SERVER_SETTINGS, type ClientSettings, type UnifiedSettings } from "@kavri/contracts";
import { isAtomCommandInterrupted, runAtomCommand, squashAtomCommandFailure } from "@kavri/client-runtime";
import { Exit } from "effect";
import { createMemo, createSignal, onCleanup, type Accessor } from "solid-js";
import { mergeEnvironmentSettings, settingsStore, type ClientSettingsStore } from "./clientSettingsStore.ts";
import { useAppAtoms } from "./appAtomsContext.tsx";
import { createServerConfig } from "./environmentAccessors.ts";
import { createAtomValue, useAtomRegistry } from "../lib/atomRegistry.tsx";
import type { AppAtomSets } from "./appAtoms.ts";
import type { Registry } from "@effect-atom/atom";

type MaybeAccessor<T> = T | Accessor<T>;
const read = <T>(value: MaybeAccessor<T>): T => (typeof value === "function" ? (value as Accessor<T>)() : value);

/** A slice of the client settings that changes only when the slice does (identity by default). */
export function createClientSetting<T>(
  select: (settings: ClientSettings) => T,
  equals: (a: T, b: T) => boolean = Object.is,
  store: ClientSettingsStore = settingsStore,
): Accessor<T> {
  const [value, setValue] = createSignal<T>(select(store.getClientSettings()), { equals });
  onCleanup(store.subscribeClientSettingsSnapshot((settings) => setValue(() => select(settings))));
  return value;
}

export const updateClientSettings = settingsStore.updateClientSettings;

/** The whole client settings record, reactively. */
const createClientSettings = (store: ClientSettingsStore): Accessor<ClientSettings> =>
  createClientSetting((settings) => settings, Object.is, store);

/** One environment's unified settings; the server's factory values until its configuration arrives. */
export function createEnvironmentSettings(
  environmentId: MaybeAccessor<string | null>,
  store: ClientSettingsStore = settingsStore,
): Accessor<UnifiedSettings> {
  const atoms = useAppAtoms();
  const config = createServerConfig(environmentId);
  const client = createClientSettings(store);
  return createMemo(() => mergeEnvironmentSettings(config()?.settings ?? DEFAULT_SERVER_SETTINGS, client()));
}

/**
 * The settings pages' own settings: the primary's, or in a browser without the desktop those of the server it was
 * paired with (the home environment), so its server keys are read and written there instead of being dropped.
 */
export function createPrimarySettings(store: ClientSettingsStore = settingsStore): Accessor<UnifiedSettings> {
  const atoms = useAppAtoms();
  return createEnvironmentSettings(createAtomValue(atoms.homeEnvironmentIdAtom), store);
}

/**
 * An updater over one environment: the server keys of a patch go to that environment (dropped while the id is
 * null), the client keys to the client settings store. It returns at once; a failed server write is reported
 * under "server settings update", and handed to `onRefused` when the caller shows refusals itself.
 */
export const settingsUpdaterFor = (
  atoms: Pick<AppAtomSets, "serverEnvironment">,
  registry: Registry.Registry,
  environmentId: () => string | null,
  store: ClientSettingsStore = settingsStore,
  onRefused?: (error: unknown) => void,
) => (patch: Partial<UnifiedSettings>): void => {
  store.applySettingsPatch(patch, (serverPatch) => {
    const id = environmentId();
    const command = atoms.serverEnvironment?.updateSettings;
    if (id === null || !command) return;
    void runAtomCommand(registry, command, { environmentId: id, input: { patch: serverPatch } }, { label: "server settings update" }).then((result) => {
      if (onRefused && Exit.isFailure(result) && !isAtomCommandInterrupted(result)) onRefused(squashAtomCommandFailure(result.cause));
    });
  });
};

export function createSettingsUpdater(
  environmentId: MaybeAccessor<string | null>,
  store: ClientSettingsStore = settingsStore,
  onRefused?: (error: unknown) => void,
): (patch: Partial<UnifiedSettings>) => void {
  return settingsUpdaterFor(useAppAtoms(), useAtomRegistry(), () => read(environmentId), store, onRefused);
}

/** The updater over the same environment as `createPrimarySettings`. */
export function createPrimarySettingsUpdater(store: ClientSettingsStore = settingsStore): (patch: Partial<UnifiedSettings>) => void {
  const atoms = useAppAtoms();
  return createSettingsUpdater(createAtomValue(atoms.homeEnvironmentIdAtom), store);
}
