// The device cache of what each environment last sent (shell, threads, server configuration, branch lists), in
// the page's IndexedDB, so lists and open threads show before (or without) a live connection.
import {
  lazyValue,
  OrchestrationShellSnapshot,
  OrchestrationThreadDetailSnapshot,
  ServerConfig,
  VcsListRefsResult,
} from "@kavri/contracts";
import {
  ConnectionTransientError,
  type ConnectionPersistenceOperation,
  type EnvironmentCache,
} from "@kavri/client-runtime";
import type { VcsRefsCache } from "@kavri/client-runtime/state/sourceControl";
import { Schema } from "effect";
import { openDB, type IDBPDatabase } from "idb";
import { persistenceError } from "./connectionCatalogStore.ts";
import { recordReaderOf } from "@kavri/shared/recordReader";

export const CONNECTION_RUNTIME_DATABASE = "kavricode:connection-runtime";
export const CONNECTION_RUNTIME_DATABASE_VERSION = 4;
export const CACHE_STORES = ["shell", "thread", "server-config", "vcs-refs"] as const;
type CacheStore = (typeof CACHE_STORES)[number];

// A windowed thread snapshot is version 3, so an older client never reads one as a complete thread.
// Each record's schema is made when its store is first read or written: a cold start reads only some of them.
const ShellRecord = lazyValue(() => Schema.Struct({
  schemaVersion: Schema.Literal(1),
  environmentId: Schema.String,
  snapshot: OrchestrationShellSnapshot,
}));
const ThreadRecord = lazyValue(() => Schema.Struct({
  schemaVersion: Schema.Literal(3),
  environmentId: Schema.String,
  threadId: Schema.String,
  snapshot: OrchestrationThreadDetailSnapshot,
}));
const ServerConfigRecord = lazyValue(() => Schema.Struct({
  schemaVersion: Schema.Literal(1),
  environmentId: Schema.String,
  config: ServerConfig,
}));
const VcsRefsRecord = lazyValue(() => Schema.Struct({
  schemaVersion: Schema.Literal(1),
  environmentId: Schema.String,
  cwd: Schema.String,
  refs: VcsListRefsResult,
}));

type DatabaseVerb = "open" | "read" | "write" | "remove";
const databaseError = (verb: DatabaseVerb, cause: unknown, fallback: string) =>
  new ConnectionTransientError({
    reason: "remote-unavailable",
    detail: `Could not ${verb} the local connection catalog: ${cause instanceof Error && cause.message ? cause.message : fallback}`,
  });

export const openConnectionRuntimeDatabase = async () => {
  if (typeof indexedDB === "undefined") throw databaseError("open", undefined, "IndexedDB is unavailable in this browser context.");
  try {
    return await openDB(CONNECTION_RUNTIME_DATABASE, CONNECTION_RUNTIME_DATABASE_VERSION, {
      // Only missing stores are added: an older database keeps every entry it already holds.
      upgrade(db) {
        for (const store of CACHE_STORES) if (!db.objectStoreNames.contains(store)) db.createObjectStore(store);
      },
    });
  } catch (cause) {
    throw databaseError("open", cause, "Unknown IndexedDB error");
  }
};

/** The environment cache and the branch-list cache of the source-control values, over one database. */
export interface SnapshotCache extends EnvironmentCache, VcsRefsCache {
  readonly loadVcsRefs: (environmentId: string, cwd: string) => Promise<VcsListRefsResult | undefined>;
  readonly saveVcsRefs: (environmentId: string, cwd: string, refs: VcsListRefsResult) => Promise<void>;
  readonly removeVcsRefs: (environmentId: string, cwd: string) => Promise<void>;
  readonly clearVcsRefs: (environmentId: string) => Promise<void>;
  readonly close: () => void;
}

export const createSnapshotCache = (db: IDBPDatabase): SnapshotCache => {
  const guarded = async <A>(operation: ConnectionPersistenceOperation, run: () => Promise<A>): Promise<A> => {
    try {
      return await run();
    } catch (cause) {
      throw persistenceError(operation, cause);
    }
  };
  const read = async (store: CacheStore, key: string): Promise<unknown> => {
    try {
      return await db.get(store, key);
    } catch (cause) {
      throw databaseError("read", cause, "Unknown IndexedDB read error");
    }
  };
  const put = async (store: CacheStore, key: string, value: string) => {
    try {
      const tx = db.transaction(store, "readwrite");
      await Promise.all([tx.store.put(value, key), tx.done]);
    } catch (cause) {
      throw databaseError("write", cause, "Unknown IndexedDB write error");
    }
  };
  const remove = async (store: CacheStore, key: string) => {
    try {
      const tx = db.transaction(store, "readwrite");
      await Promise.all([tx.store.delete(key), tx.done]);
    } catch (cause) {
      throw databaseError("remove", cause, "Unknown IndexedDB remove error");
    }
  };
  // Keys are "<environment>:<rest>": the range ends at ":" + U+FFFF, so environment "a" never reaches "ab:...".
  const removeRange = async (store: CacheStore, environmentId: string) => {
    try {
      const tx = db.transaction(store, "readwrite");
      let cursor = await tx.store.openCursor(IDBKeyRange.bound(`${environmentId}:`, `${environmentId}:\uffff`));
      while (cursor) {
        await cursor.delete();
        cursor = await cursor.continue();
      }
      await tx.done;
    } catch (cause) {
      throw databaseError("remove", cause, "Unknown IndexedDB cursor error");
    }
  };
  const load = async <A, I>(
    store: CacheStore,
    key: string,
    schema: Schema.Schema<A, I>,
    matches: (record: A) => boolean,
  ): Promise<A | undefined> => {
    const value = await read(store, key);
    if (typeof value !== "string") return undefined;
    // The shell is read before the first screen paints: through the compiled reader, not the generic decoder.
    const record = recordReaderOf(schema)(JSON.parse(value));
    return matches(record) ? record : undefined;
  };
  const save = <A, I>(store: CacheStore, key: string, schema: Schema.Schema<A, I>, record: A) =>
    put(store, key, JSON.stringify(Schema.encodeSync(schema)(record)));

  const loadVcsRefs = (environmentId: string, cwd: string) =>
    guarded("load-vcs-refs", async () =>
      (await load("vcs-refs", `${environmentId}:${cwd}`, VcsRefsRecord, (r) => r.environmentId === environmentId && r.cwd === cwd))?.refs,
    );
  const clearVcsRefs = (environmentId: string) => guarded("clear-vcs-refs", () => removeRange("vcs-refs", environmentId));

  return {
    loadShell: (environmentId) =>
      guarded("load-shell", async () =>
        (await load("shell", environmentId, ShellRecord, (r) => r.environmentId === environmentId))?.snapshot,
      ),
    saveShell: (environmentId, snapshot) =>
      guarded("save-shell", () => save("shell", environmentId, ShellRecord, { schemaVersion: 1 as const, environmentId, snapshot })),
    loadThread: (environmentId, threadId) =>
      guarded("load-thread", async () =>
        (
          await load(
            "thread",
            `${environmentId}:${threadId}`,
            ThreadRecord,
            (r) => r.environmentId === environmentId && r.threadId === threadId,
          )
        )?.snapshot,
      ),
    saveThread: (environmentId, snapshot) =>
      guarded("save-thread", () =>
        save("thread", `${environmentId}:${snapshot.thread.id}`, ThreadRecord, {
          schemaVersion: 3 as const,
          environmentId,
          threadId: snapshot.thread.id,
          snapshot,
        }),
      ),
    removeThread: (environmentId, threadId) =>
      guarded("remove-thread", () => remove("thread", `${environmentId}:${threadId}`)),
    loadServerConfig: (environmentId) =>
      guarded("load-server-config", async () =>
        (await load("server-config", environmentId, ServerConfigRecord, (r) => r.environmentId === environmentId))?.config,
      ),
    saveServerConfig: (environmentId, config) =>
      guarded("save-server-config", () =>
        save("server-config", environmentId, ServerConfigRecord, { schemaVersion: 1 as const, environmentId, config }),
      ),
    loadVcsRefs,
    saveVcsRefs: (environmentId, cwd, refs) =>
      guarded("save-vcs-refs", () =>
        save("vcs-refs", `${environmentId}:${cwd}`, VcsRefsRecord, { schemaVersion: 1 as const, environmentId, cwd, refs }),
      ),
    removeVcsRefs: (environmentId, cwd) => guarded("remove-vcs-refs", () => remove("vcs-refs", `${environmentId}:${cwd}`)),
    clearVcsRefs,
    clear: (environmentId) =>
      guarded("clear-environment", async () => {
        await Promise.all([
          remove("shell", environmentId),
          removeRange("thread", environmentId),
          remove("server-config", environmentId),
          removeRange("vcs-refs", environmentId),
        ]);
      }),
    close: () => db.close(),
  };
};
