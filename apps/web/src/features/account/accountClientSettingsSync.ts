// The client-settings share of an account sync session: the local settings published into the account's
// document, and the document applied back to this device, key by key, without letting an older remote value
// overwrite a newer local one and without letting two devices bounce a change between them for ever.
import type { SettingsSyncEngine } from "@kavri/client-runtime";
import { ClientSettings } from "@kavri/contracts";
import { createOscillationBreaker, type OscillationBreaker } from "../../lib/oscillationBreaker.ts";
import { dropRemoteKeysOlderThanLocal } from "../../state/clientSettingsRecency.ts";
import { recordSyncFailure, reportSyncedClientSettings } from "./accountSyncHealth.ts";

export const ACCOUNT_CLIENT_SETTINGS_DOCUMENT = { kind: "client-settings", id: "global" } as const;
/** Every field this build knows: a whole-document publish never deletes a field only a newer release has. */
export const KNOWN_CLIENT_SETTINGS_KEYS: ReadonlyArray<string> = Object.keys(ClientSettings.fields);
export const CLIENT_SETTINGS_LOOP_MESSAGE =
  "Client settings were changing in a loop; their sync is paused for two minutes.";

/** What the session needs of the page's client settings store. */
export interface ClientSettingsPort {
  readonly getClientSettings: () => object;
  readonly getClientSettingsUpdatedAt: () => Readonly<Record<string, number>>;
  readonly applySyncedClientSettings: (remote: unknown) => { readonly rejectedFields: ReadonlyArray<string> };
  readonly subscribeClientSettingsSnapshot: (listener: (settings: object) => void) => () => void;
}

type Engine = Pick<
  SettingsSyncEngine,
  "updateDocument" | "readDocument" | "getDocumentState" | "syncOnce" | "initializeDocument"
>;

/** 12 exchanges within 5 s pause client-settings sync for two minutes, and say so in the health. */
export const createClientSettingsBreaker = (): OscillationBreaker =>
  createOscillationBreaker(12, 5_000, 120_000, () =>
    recordSyncFailure("client-settings", new Error(CLIENT_SETTINGS_LOOP_MESSAGE)),
  );

const asRecord = (settings: object) => settings as Record<string, unknown>;

export const createClientSettingsSync = (deps: {
  readonly engine: Engine;
  readonly settings: ClientSettingsPort;
  readonly breaker?: OscillationBreaker;
  readonly now?: () => number;
}) => {
  const { engine, settings } = deps;
  const breaker = deps.breaker ?? createClientSettingsBreaker();
  const now = deps.now ?? Date.now;
  const publishLocal = () =>
    engine.updateDocument(ACCOUNT_CLIENT_SETTINGS_DOCUMENT, asRecord(settings.getClientSettings()), KNOWN_CLIENT_SETTINGS_KEYS);
  // Only the keys kept local go back into the document: a whole publish here would give this device's value the
  // newest clock for every key, undoing remote changes not applied yet and fields this build refused.
  const publishKept = (document: Record<string, unknown>, keptLocal: ReadonlyArray<string>) => {
    const local = asRecord(settings.getClientSettings());
    const next = { ...document };
    for (const key of keptLocal) next[key] = local[key];
    return engine.updateDocument(ACCOUNT_CLIENT_SETTINGS_DOCUMENT, next, KNOWN_CLIENT_SETTINGS_KEYS);
  };

  /** The document laid over the local settings with the recency rule; returns the keys kept local. */
  const applyDocument = (document: Record<string, unknown>): ReadonlyArray<string> => {
    const { remote, keptLocal } = dropRemoteKeysOlderThanLocal({
      remote: document,
      state: new Map(Object.entries(engine.getDocumentState(ACCOUNT_CLIENT_SETTINGS_DOCUMENT))),
      local: asRecord(settings.getClientSettings()),
      localUpdatedAt: settings.getClientSettingsUpdatedAt(),
    });
    const result = settings.applySyncedClientSettings(remote);
    reportSyncedClientSettings({ rejectedFields: result.rejectedFields });
    return keptLocal;
  };

  return {
    /** After the engine changed the document: it is applied with the recency rule, and a local change newer
     * than the document's copy of its key goes into the document with the newer clock. */
    applyChangedDocument: async () => {
      if (breaker.hit(now())) return;
      try {
        const document = engine.readDocument(ACCOUNT_CLIENT_SETTINGS_DOCUMENT);
        const keptLocal = applyDocument(document);
        if (keptLocal.length > 0) await publishKept(document, keptLocal);
      } catch (error) {
        recordSyncFailure("client-settings", error);
      }
    },
    /** The session's first pull: the account's document wins over a fresh device's defaults, while a key changed
     * here after the account's last write of it stays and is published. */
    initialize: async () => {
      const document = await engine.initializeDocument(
        ACCOUNT_CLIENT_SETTINGS_DOCUMENT,
        asRecord(settings.getClientSettings()),
        KNOWN_CLIENT_SETTINGS_KEYS,
      );
      const keptLocal = applyDocument(document);
      if (keptLocal.length > 0) {
        await publishKept(document, keptLocal);
        await engine.syncOnce();
      }
    },
    /** From now on every local change is published, then `reconcile` runs. Only after `initialize`: attached
     * earlier, a fresh installation would publish its defaults over the account's settings. */
    attachLocalPublisher: (reconcile: () => Promise<void>): (() => void) => {
      let first = true;
      return settings.subscribeClientSettingsSnapshot(() => {
        // The store hands the current value on subscribing: that one is already in the document.
        if (first) {
          first = false;
          return;
        }
        if (breaker.hit(now())) return;
        void publishLocal()
          .then(reconcile)
          .catch((error: unknown) => recordSyncFailure("transport", error));
      });
    },
  };
};
