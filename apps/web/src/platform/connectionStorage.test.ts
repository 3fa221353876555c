import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { OrchestrationShellSnapshot, OrchestrationThreadDetailSnapshot } from "@kavri/contracts";
import {
  ConnectionPersistenceError,
  EMPTY_CONNECTION_CATALOG_DOCUMENT,
  type BearerConnectionRegistration,
  type ConnectionLogger,
} from "@kavri/client-runtime";
import { makeProjectShell, makeShell, makeThread } from "@kavri/client-runtime/state/testSupport";
import { Schema } from "effect";
import { openDB } from "idb";
import { beforeEach, describe, expect, test } from "vitest";
import { createConnectionCatalogStore } from "./connectionCatalogStore.ts";
import {
  CONNECTION_RUNTIME_DATABASE,
  createSnapshotCache,
  openConnectionRuntimeDatabase,
  type SnapshotCache,
} from "./snapshotCache.ts";

const recordingLogger = () => {
  const lines: Array<string> = [];
  const logger: ConnectionLogger = {
    info: (message) => lines.push(`info ${message}`),
    warn: (message) => lines.push(`warn ${message}`),
    error: (message) => lines.push(`error ${message}`),
  };
  return { logger, lines };
};

const fakeShell = (stored: string | null = null, accept = true) => {
  const writes: Array<string> = [];
  let text = stored;
  return {
    writes,
    current: () => text,
    host: {
      getConnectionCatalog: async () => text,
      setConnectionCatalog: async (next: string) => {
        writes.push(next);
        if (accept) text = next;
        return accept;
      },
    },
  };
};

const bearer = (environmentId: string, connectionId: string, token = "tok"): BearerConnectionRegistration => ({
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId, label: "Box", connectionId },
  profile: {
    _tag: "BearerConnectionProfile",
    connectionId,
    environmentId,
    label: "Box",
    httpBaseUrl: "https://box.test/",
    wsBaseUrl: "wss://box.test/",
  },
  credential: { _tag: "BearerConnectionCredential", token },
});

describe("connection catalog", () => {
  test.each([["{}"], ["not json"], ['{"schemaVersion":2,"targets":[],"profiles":[],"credentials":[]}']])(
    "a corrupt catalog %j is logged, replaced by the empty document and written back",
    async (stored) => {
      const shell = fakeShell(stored);
      const { logger, lines } = recordingLogger();
      const store = createConnectionCatalogStore(shell.host, logger);
      expect(await store.load()).toEqual(EMPTY_CONNECTION_CATALOG_DOCUMENT);
      expect(lines).toEqual(["warn Discarding a corrupt connection catalog."]);
      expect(shell.writes.map((text) => JSON.parse(text))).toEqual([EMPTY_CONNECTION_CATALOG_DOCUMENT]);
    },
  );

  test("absent or blank text is the empty document and writes nothing", async () => {
    for (const stored of [null, "  "]) {
      const shell = fakeShell(stored);
      expect(await createConnectionCatalogStore(shell.host, recordingLogger().logger).targets.list()).toEqual([]);
      expect(shell.writes).toEqual([]);
    }
  });

  test("registering one bearer connection twice leaves one target, profile and credential", async () => {
    const shell = fakeShell();
    const store = createConnectionCatalogStore(shell.host, recordingLogger().logger);
    await Promise.all([store.registrations.register(bearer("env", "c1")), store.registrations.register(bearer("env", "c1"))]);
    const saved = JSON.parse(shell.current()!);
    expect([saved.targets.length, saved.profiles.length, saved.credentials.length]).toEqual([1, 1, 1]);
    expect(await store.credentials.get("c1")).toEqual({ _tag: "BearerConnectionCredential", token: "tok" });
  });

  test("a shell without secure storage fails the registration with its message and keeps nothing", async () => {
    const shell = fakeShell(null, false);
    const store = createConnectionCatalogStore(shell.host, recordingLogger().logger);
    const failure = await store.registrations.register(bearer("env", "c1")).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ConnectionPersistenceError);
    expect((failure as ConnectionPersistenceError).operation).toBe("register-connection");
    expect((failure as Error).message).toBe(
      "Could not register connection: Could not save the local connection catalog: Desktop secure storage is unavailable in this system context.",
    );
    expect(await store.targets.list()).toEqual([]);
  });

  test("removing a connection drops its target, profile and credential", async () => {
    const shell = fakeShell();
    const store = createConnectionCatalogStore(shell.host, recordingLogger().logger);
    await store.registrations.register(bearer("env", "c1"));
    await store.registrations.register(bearer("other", "c2"));
    await store.registrations.remove(bearer("env", "c1").target);
    const saved = JSON.parse(shell.current()!);
    expect(saved.targets.map((t: { environmentId: string }) => t.environmentId)).toEqual(["other"]);
    expect(saved.profiles.map((p: { connectionId: string }) => p.connectionId)).toEqual(["c2"]);
    expect(saved.credentials.map((c: { connectionId: string }) => c.connectionId)).toEqual(["c2"]);
  });
});

describe("snapshot cache", () => {
  let cache: SnapshotCache;
  beforeEach(async () => {
    globalThis.indexedDB = new IDBFactory();
    cache = createSnapshotCache(await openConnectionRuntimeDatabase());
  });

  const shell = () =>
    Schema.decodeUnknownSync(OrchestrationShellSnapshot)(makeShell({ projects: [makeProjectShell("project-1")] }));
  const thread = (id: string) =>
    Schema.decodeUnknownSync(OrchestrationThreadDetailSnapshot)({ snapshotSequence: 4, thread: makeThread({ id }) });

  test("the database has the four stores at version 4", async () => {
    const db = await openDB(CONNECTION_RUNTIME_DATABASE);
    expect(db.version).toBe(4);
    expect([...db.objectStoreNames].sort()).toEqual(["server-config", "shell", "thread", "vcs-refs"]);
    db.close();
  });

  test("shell and thread snapshots round-trip; a missing entry loads as nothing", async () => {
    await cache.saveShell("a", shell());
    await cache.saveThread("a", thread("t1"));
    expect(await cache.loadShell("a")).toEqual(shell());
    expect(await cache.loadThread("a", "t1")).toEqual(thread("t1"));
    expect(await cache.loadShell("b")).toBeUndefined();
    expect(await cache.loadThread("a", "t2")).toBeUndefined();
  });

  test("a thread record of schema version 2 fails its load as a persistence error (a cold cache for the caller)", async () => {
    const db = await openDB(CONNECTION_RUNTIME_DATABASE);
    const encoded = Schema.encodeSync(OrchestrationThreadDetailSnapshot)(thread("t1"));
    await db.put("thread", JSON.stringify({ schemaVersion: 2, environmentId: "a", threadId: "t1", snapshot: encoded }), "a:t1");
    db.close();
    const failure = await cache.loadThread("a", "t1").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ConnectionPersistenceError);
    expect((failure as ConnectionPersistenceError).operation).toBe("load-thread");
  });

  test("a record stored under another environment's key counts as missing", async () => {
    await cache.saveShell("a", shell());
    const db = await openDB(CONNECTION_RUNTIME_DATABASE);
    await db.put("shell", await db.get("shell", "a"), "b");
    db.close();
    expect(await cache.loadShell("b")).toBeUndefined();
  });

  test("clearing environment a leaves environment ab's entries", async () => {
    const refs = { refs: [], isRepo: true, hasPrimaryRemote: false, nextCursor: null, totalCount: 0 };
    for (const env of ["a", "ab"]) {
      await cache.saveShell(env, shell());
      await cache.saveThread(env, thread("t1"));
      await cache.saveVcsRefs(env, "/w", refs);
    }
    await cache.clear("a");
    expect(await cache.loadShell("a")).toBeUndefined();
    expect(await cache.loadThread("a", "t1")).toBeUndefined();
    expect(await cache.loadShell("ab")).toEqual(shell());
    expect(await cache.loadThread("ab", "t1")).toEqual(thread("t1"));
    expect(await cache.loadVcsRefs("a", "/w")).toBeUndefined();
    expect(await cache.loadVcsRefs("ab", "/w")).toEqual(refs);
  });
});
