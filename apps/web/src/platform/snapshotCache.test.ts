import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { Registry, Result } from "@effect-atom/atom";
import type { VcsListRefsResult } from "@kavri/contracts";
import { InMemoryEnvironmentCache } from "@kavri/client-runtime/state/cache";
import type { EnvironmentStateRuntime } from "@kavri/client-runtime/state/environment";
import { createVcsEnvironmentAtoms } from "@kavri/client-runtime/state/sourceControl";
import { FakeEnvironments, FakeSession, quietLogger } from "@kavri/client-runtime/state/testSupport";
import { ManualScheduler } from "@kavri/client-runtime/testing/manualScheduler";
import { openDB } from "idb";
import { beforeEach, describe, expect, test } from "vitest";
import { CONNECTION_RUNTIME_DATABASE, createSnapshotCache, openConnectionRuntimeDatabase } from "./snapshotCache.ts";

const refsList = (name: string): VcsListRefsResult =>
  ({
    refs: [{ name, current: true, isDefault: true, worktreePath: null }],
    isRepo: true,
    hasPrimaryRemote: true,
    nextCursor: null,
    totalCount: 1,
  }) as unknown as VcsListRefsResult;

describe("branch-list cache in the device database", () => {
  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
  });

  test("a database from before the branch-list store keeps its entries when the store is added", async () => {
    const old = await openDB(CONNECTION_RUNTIME_DATABASE, 3, {
      upgrade(db) {
        db.createObjectStore("shell");
        db.createObjectStore("thread");
      },
    });
    await old.put("shell", "kept shell text", "env-1");
    await old.put("thread", "kept thread text", "env-1:t1");
    old.close();

    const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
    await cache.saveVcsRefs("env-1", "/repo", refsList("main"));
    expect(await cache.loadVcsRefs("env-1", "/repo")).toEqual(refsList("main"));
    cache.close();

    const db = await openDB(CONNECTION_RUNTIME_DATABASE);
    expect(db.version).toBe(4);
    expect([...db.objectStoreNames].sort()).toEqual(["server-config", "shell", "thread", "vcs-refs"]);
    expect([await db.get("shell", "env-1"), await db.get("thread", "env-1:t1")]).toEqual(["kept shell text", "kept thread text"]);
    db.close();
  });

  test("a corrupt branch-list entry rejects its load, and clearing reaches only that environment's lists", async () => {
    const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
    await cache.saveVcsRefs("a", "/w", refsList("a-main"));
    await cache.saveVcsRefs("ab", "/w", refsList("ab-main"));
    const db = await openDB(CONNECTION_RUNTIME_DATABASE);
    await db.put("vcs-refs", JSON.stringify({ schemaVersion: 1, environmentId: "a", cwd: "/x", refs: "nonsense" }), "a:/x");
    db.close();
    await expect(cache.loadVcsRefs("a", "/x")).rejects.toThrow("Could not load vcs refs");
    await cache.clearVcsRefs("a");
    expect([await cache.loadVcsRefs("a", "/w"), await cache.loadVcsRefs("a", "/x")]).toEqual([undefined, undefined]);
    expect(await cache.loadVcsRefs("ab", "/w")).toEqual(refsList("ab-main"));
    cache.close();
  });

  test("the branch lists show the stored copy first and store the fresh one", async () => {
    const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
    await cache.saveVcsRefs("env-1", "/repo", refsList("stored"));
    const environments = new FakeEnvironments();
    const session = environments.add().connect(new FakeSession());
    session.answer = async () => refsList("fresh");
    const clock = new ManualScheduler();
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}"), scheduler: clock },
    };
    const vcs = createVcsEnvironmentAtoms(runtime, { cache });
    const shown: Array<string> = [];
    const stop = runtime.atoms.subscribe(
      vcs.listRefs({ environmentId: "env-1", input: { cwd: "/repo", limit: 100 } }),
      (value) => {
        if (Result.isSuccess(value)) shown.push((value.value.refs[0] as unknown as { name: string }).name);
      },
      { immediate: true },
    );
    await expect.poll(() => shown.at(-1)).toBe("fresh");
    expect(shown[0]).toBe("stored");
    await expect.poll(async () => (await cache.loadVcsRefs("env-1", "/repo"))?.refs[0]?.name).toBe("fresh");
    stop();
    cache.close();
  });
});
