// The server-side shares of an account sync session: the portable server settings kept in the account's
// "server-settings" document (published from the primary server, applied to every catalogued environment), and
// this device's entries of the machine directory published from the environment catalog.
import type { SettingsSyncEngine, SyncDocumentState, SyncJsonObject } from "@kavri/client-runtime";
import type { ServerSettingsPatch } from "@kavri/contracts";
import { decodePortableServerSettings } from "@kavri/shared/portableSettings";
import { createDepsReactions } from "../../lib/depsReactions.ts";
import {
  ACCOUNT_DIRECTORY_DOCUMENT,
  createDirectoryPublishGate,
  publishLocalDirectoryEntries,
  setAccountEnvironmentDirectory,
  type LocalDirectoryRecord,
} from "./accountDirectory.ts";
import type { recordSyncFailure } from "./accountSyncHealth.ts";

export const ACCOUNT_SERVER_SETTINGS_DOCUMENT = { kind: "server-settings", id: "global" } as const;

/** What a session needs of this device's servers and environment catalog. */
export interface AccountSyncEnvironments {
  /** The primary server's settings in their portable encoding; null until its configuration arrives. */
  readonly getPortableServerSettings: () => SyncJsonObject | null;
  /** This device's catalogued environments as the directory shows them; null while the catalog is loading. */
  readonly getLocalRecords: () => ReadonlyArray<LocalDirectoryRecord> | null;
  readonly subscribe: (listener: () => void) => () => void;
  /** Sends a settings patch to every catalogued environment; rejects when one of them refused it. */
  readonly updateServerSettings: (patch: ServerSettingsPatch) => Promise<void>;
  readonly platform: string | null;
}

type Engine = Pick<
  SettingsSyncEngine,
  "readDocument" | "hasDocument" | "updateDocument" | "editDocument" | "syncOnce" | "initializeDocument" | "getDocumentState"
>;

/** The setting a JSON Pointer path belongs to ("/backgroundActivity/overrides" → "backgroundActivity"). */
const topLevelKey = (path: string): string => (path.split("/")[1] ?? "").replaceAll("~1", "/").replaceAll("~0", "~");

const textOf = (value: unknown): string | null => (value === null ? null : JSON.stringify(value));

export const createEnvironmentSync = (deps: {
  readonly engine: Engine;
  readonly environments: AccountSyncEnvironments;
  readonly deviceId: string;
  readonly recordFailure: typeof recordSyncFailure;
  readonly now?: () => number;
}) => {
  const { engine, environments, recordFailure } = deps;
  const now = deps.now ?? Date.now;
  // The portable settings this session has already accounted for: the ones it published, or the ones the
  // server held when the account's document was applied over them. Undefined until the server's first value.
  let accounted: string | null | undefined;

  /** The document (or only its settings named in `keys`) sent to every catalogued environment. */
  const applyDocument = async (keys?: ReadonlySet<string>) => {
    try {
      if (!engine.hasDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT)) return;
      const document = engine.readDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT);
      const chosen = keys ? Object.fromEntries(Object.entries(document).filter(([key]) => keys.has(key))) : document;
      await environments.updateServerSettings(decodePortableServerSettings(chosen));
    } catch (error) {
      recordFailure("server-settings", error);
    }
  };

  /** A new local value is published; the server's first value in a session never goes over the account's. */
  const publishServerSettings = async (portable: SyncJsonObject) => {
    const text = textOf(portable);
    if (text === accounted) return;
    const first = accounted === undefined;
    accounted = text;
    try {
      if (first && engine.hasDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT)) return await applyDocument();
      await engine.updateDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT, portable);
      await engine.syncOnce();
    } catch (error) {
      recordFailure("server-settings", error);
    }
  };

  const gate = createDirectoryPublishGate();
  const publishDirectory = async (records: ReadonlyArray<LocalDirectoryRecord>, recordsText: string) => {
    if (!gate(0, recordsText)) return;
    try {
      // Made from the document as it is when the write's turn comes: another device's entries pulled meanwhile stay.
      const next = await engine.editDocument(
        ACCOUNT_DIRECTORY_DOCUMENT,
        (current) =>
          publishLocalDirectoryEntries(current, {
            deviceId: deps.deviceId,
            platform: environments.platform,
            records,
            nowIso: new Date(now()).toISOString(),
          }) as unknown as SyncJsonObject,
      );
      setAccountEnvironmentDirectory(next);
      await engine.syncOnce();
    } catch (error) {
      recordFailure("environments", error);
    }
  };

  return {
    /** After the client settings' first pull: the account's document is applied, or this server's published
     * when the account has none yet. */
    initialize: async () => {
      const portable = environments.getPortableServerSettings();
      // the account's document must be here before the server's first value arrives, or that value would be
      // taken for a change of this device's
      if (portable === null) return void (await engine.syncOnce());
      accounted = textOf(portable);
      await engine.initializeDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT, portable);
      if (textOf(engine.readDocument(ACCOUNT_SERVER_SETTINGS_DOCUMENT)) !== accounted) await applyDocument();
    },
    /** Called with the document's previous and current state when the engine changed. */
    documentChanged: (previous: SyncDocumentState, next: SyncDocumentState) => {
      // Only the settings another device wrote: sending the whole document would carry this device's older
      // values of the others too, and undo a local change made while its publish was still on the way.
      const keys = new Set(
        Object.entries(next)
          .filter(([path, register]) => previous[path] !== register && register.deviceId !== deps.deviceId)
          .map(([path]) => topLevelKey(path)),
      );
      if (keys.size > 0) void applyDocument(keys);
    },
    /** Follows the primary server's settings and the catalog until the returned function is called. */
    attach: (): (() => void) => {
      const reactions = createDepsReactions([
        {
          deps: () => [textOf(environments.getPortableServerSettings())],
          run: () => {
            const portable = environments.getPortableServerSettings();
            if (portable !== null) void publishServerSettings(portable);
          },
        },
        {
          deps: () => {
            const records = environments.getLocalRecords();
            return [records === null ? null : JSON.stringify(records)];
          },
          run: () => {
            const records = environments.getLocalRecords();
            if (records !== null) void publishDirectory(records, JSON.stringify(records));
          },
        },
      ]);
      const stop = environments.subscribe(() => reactions.schedule());
      reactions.flush();
      return () => {
        stop();
        reactions.dispose();
      };
    },
  };
};
