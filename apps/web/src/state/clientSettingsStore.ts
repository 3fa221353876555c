// The client half of the settings: one record per installation, kept by the shell in client-settings.json and
// loaded once. Every change goes through one write path that skips identical records, stamps the keys that
// changed (the recency rule of account sync compares those stamps) and writes the whole record back.
import {
  ClientSettings,
  DEFAULT_CLIENT_SETTINGS,
  ServerSettings,
  type ClientSettingsPatch,
  type EnvironmentIdentificationMode,
  type ServerSettingsPatch,
  type UnifiedSettings,
} from "@kavri/contracts";
import { safeErrorLogAttributes } from "@kavri/client-runtime";
import { Either, Schema } from "effect";
import { readLocalApi } from "../platform/localApi.ts";

const UPDATED_AT_KEY = "__updatedAt";

export interface ClientSettingsPersistence {
  readonly getClientSettings: () => Promise<unknown>;
  readonly setClientSettings: (settings: Record<string, unknown>) => Promise<unknown>;
}

export interface SyncedClientSettingsResult {
  readonly changed: boolean;
  readonly rejectedFields: ReadonlyArray<string>;
}

export interface ClientSettingsStoreOptions {
  /** The shell's stored record; none where the page has no local API. */
  readonly persistence?: () => ClientSettingsPersistence | undefined;
  readonly now?: () => number;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const CLIENT_KEYS: ReadonlyArray<string> = Object.keys(ClientSettings.fields);
const SERVER_KEYS: ReadonlySet<string> = new Set(Object.keys(ServerSettings.fields));
const decodeClientSettings = Schema.decodeUnknownEither(ClientSettings);

/** The defaults, overlaid by the local record, overlaid by the remote object's top-level keys. */
export const mergeSyncedClientSettings = (local: ClientSettings, remote: unknown): Record<string, unknown> => ({
  ...DEFAULT_CLIENT_SETTINGS,
  ...local,
  ...(isRecord(remote) ? remote : {}),
});

/** The server record overlaid by the client record; the two key sets do not overlap. */
export const mergeEnvironmentSettings = (server: ServerSettings, client: ClientSettings): UnifiedSettings => ({
  ...server,
  ...client,
});

/** The stored mode once the store has loaded; "none" before, so no default artwork flashes ahead of a stored choice. */
export const resolveEnvironmentIdentificationMode = (input: {
  readonly mode: EnvironmentIdentificationMode;
  readonly settingsHydrated: boolean;
}): EnvironmentIdentificationMode => (input.settingsHydrated ? input.mode : "none");

/** Splits a unified patch: the keys of the server settings, and every other key. */
export const splitSettingsPatch = (
  patch: Partial<UnifiedSettings>,
): { readonly server: ServerSettingsPatch; readonly client: ClientSettingsPatch } => {
  const server: Record<string, unknown> = {};
  const client: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch)) (SERVER_KEYS.has(key) ? server : client)[key] = value;
  return { server: server as ServerSettingsPatch, client: client as ClientSettingsPatch };
};

export const createClientSettingsStore = (options: ClientSettingsStoreOptions = {}) => {
  const persistence =
    options.persistence ??
    (() => {
      const api = readLocalApi();
      return api ? (api.persistence as ClientSettingsPersistence) : undefined;
    });
  const now = options.now ?? Date.now;
  let snapshot: ClientSettings = DEFAULT_CLIENT_SETTINGS;
  let hydrated = false;
  let hydration: Promise<void> | undefined;
  let updatedAt: Record<string, number> = {};
  const changeListeners = new Set<() => void>();
  const hydrationListeners = new Set<() => void>();

  const notifyChange = () => {
    for (const listener of [...changeListeners]) listener();
  };

  const setHydrated = () => {
    if (hydrated) return;
    hydrated = true;
    for (const listener of [...hydrationListeners]) listener();
  };

  // Keys written before the load finished: held in memory and laid over the loaded record, then written once, so
  // neither the stored record nor the early change is lost.
  const heldKeys = new Set<string>();

  const persist = () => {
    const target = persistence();
    if (!target) return;
    const record = { ...(snapshot as unknown as Record<string, unknown>), [UPDATED_AT_KEY]: { ...updatedAt } };
    // Not awaited: writes go out in the order they happen, and a failed one is written again with the next change.
    void Promise.resolve()
      .then(() => target.setClientSettings(record))
      .catch((error: unknown) =>
        console.error("[CLIENT_SETTINGS] persist failed", { operation: "persist", ...safeErrorLogAttributes(error) }),
      );
  };

  const hydrate = (): Promise<void> => {
    if (hydrated) return Promise.resolve();
    if (hydration) return hydration;
    hydration = (async () => {
      try {
        const stored = await persistence()?.getClientSettings();
        if (isRecord(stored)) {
          const { [UPDATED_AT_KEY]: stamps, ...rest } = stored;
          const loadedStamps: Record<string, number> = {};
          if (isRecord(stamps))
            for (const [key, value] of Object.entries(stamps))
              if (typeof value === "number" && Number.isFinite(value)) loadedStamps[key] = value;
          const current = snapshot as unknown as Record<string, unknown>;
          const held = Object.fromEntries([...heldKeys].map((key) => [key, current[key]]));
          const heldStamps = Object.fromEntries([...heldKeys].flatMap((key) => (key in updatedAt ? [[key, updatedAt[key]!]] : [])));
          updatedAt = { ...loadedStamps, ...heldStamps };
          // Stored values are taken as they stand: the shell wrote them from this record.
          snapshot = { ...DEFAULT_CLIENT_SETTINGS, ...rest, ...held } as ClientSettings;
          notifyChange();
        }
      } catch (error) {
        console.error("[CLIENT_SETTINGS] hydrate failed", { operation: "hydrate", ...safeErrorLogAttributes(error) });
      } finally {
        setHydrated();
        if (heldKeys.size > 0) {
          heldKeys.clear();
          persist();
        }
      }
    })();
    return hydration;
  };

  const write = (next: ClientSettings) => {
    const previous = snapshot;
    if (JSON.stringify(next) === JSON.stringify(previous)) return;
    const stamp = now();
    const nextRecord = next as unknown as Record<string, unknown>;
    const previousRecord = previous as unknown as Record<string, unknown>;
    const stamps = { ...updatedAt };
    const changed = Object.keys(nextRecord).filter((key) => JSON.stringify(nextRecord[key]) !== JSON.stringify(previousRecord[key]));
    for (const key of changed) stamps[key] = stamp;
    updatedAt = stamps;
    snapshot = next;
    notifyChange();
    if (!hydrated) {
      for (const key of changed) heldKeys.add(key);
      void hydrate();
      return;
    }
    persist();
  };

  const updateClientSettings = (patch: ClientSettingsPatch) => {
    write({ ...snapshot, ...(patch as Partial<ClientSettings>) });
  };

  const applySyncedClientSettings = (remote: unknown): SyncedClientSettingsResult => {
    const merged = mergeSyncedClientSettings(snapshot, remote);
    const rejectedFields: string[] = [];
    let decoded = decodeClientSettings(merged);
    if (Either.isLeft(decoded)) {
      // One unusable field costs that field alone.
      let candidate: Record<string, unknown> = { ...snapshot };
      for (const key of CLIENT_KEYS) {
        if (!(key in merged)) continue;
        const trial = { ...candidate, [key]: merged[key] };
        if (Either.isRight(decodeClientSettings(trial))) candidate = trial;
        else rejectedFields.push(key);
      }
      decoded = decodeClientSettings(candidate);
      if (Either.isLeft(decoded)) return { changed: false, rejectedFields };
    }
    if (JSON.stringify(decoded.right) === JSON.stringify(snapshot)) return { changed: false, rejectedFields };
    write(decoded.right);
    return { changed: true, rejectedFields };
  };

  const applySettingsPatch = (patch: Partial<UnifiedSettings>, persistServer: (patch: ServerSettingsPatch) => void) => {
    const { server, client } = splitSettingsPatch(patch);
    if (Object.keys(server).length > 0) persistServer(server);
    if (Object.keys(client).length > 0) updateClientSettings(client);
  };

  return {
    getClientSettings: (): ClientSettings => snapshot,
    updateClientSettings,
    subscribeClientSettings: (listener: () => void): (() => void) => {
      changeListeners.add(listener);
      void hydrate();
      return () => changeListeners.delete(listener);
    },
    subscribeClientSettingsHydration: (listener: () => void): (() => void) => {
      hydrationListeners.add(listener);
      void hydrate();
      return () => hydrationListeners.delete(listener);
    },
    getClientSettingsHydratedSnapshot: (): boolean => hydrated,
    subscribeClientSettingsSnapshot: (listener: (settings: ClientSettings) => void): (() => void) => {
      const onChange = () => listener(snapshot);
      changeListeners.add(onChange);
      listener(snapshot);
      let active = true;
      void hydrate().then(() => {
        if (active) listener(snapshot);
      });
      return () => {
        active = false;
        changeListeners.delete(onChange);
      };
    },
    getClientSettingsUpdatedAt: (): Readonly<Record<string, number>> => updatedAt,
    applySyncedClientSettings,
    applySettingsPatch,
  };
};

export type ClientSettingsStore = ReturnType<typeof createClientSettingsStore>;

/** The page's one client settings store. */
export const settingsStore: ClientSettingsStore = createClientSettingsStore();
