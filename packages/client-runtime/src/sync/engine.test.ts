import type { SyncDeviceId, SyncDocumentKey, SyncMutation } from "@kavri/contracts";
import { FastCheck } from "effect";
import { describe, expect, it } from "vitest";
import { InMemorySettingsSyncService, MemorySyncStorage } from "../testing/settingsSyncService.ts";
import { SettingsSyncEngine, initialSyncEngineSnapshot, type SettingsSyncTransport } from "./engine.ts";
import type { SyncJsonObject } from "./registers.ts";

const A = "dev-a" as SyncDeviceId;
const B = "dev-b" as SyncDeviceId;
const CLIENT: SyncDocumentKey = { kind: "client-settings", id: "default" };
const SERVER: SyncDocumentKey = { kind: "server-settings", id: "env-1" };

const device = (
  deviceId: SyncDeviceId,
  service: InMemorySettingsSyncService,
  options: { now?: () => number; storage?: MemorySyncStorage; transport?: SettingsSyncTransport; pushByteLimit?: number; pullLimit?: number } = {},
) => {
  const storage = options.storage ?? new MemorySyncStorage();
  const engine = new SettingsSyncEngine({
    deviceId,
    storage,
    transport: options.transport ?? service.transport(),
    now: options.now ?? (() => 1_000),
    ...(options.pushByteLimit === undefined ? {} : { pushByteLimit: options.pushByteLimit }),
    ...(options.pullLimit === undefined ? {} : { pullLimit: options.pullLimit }),
  });
  return { engine, storage };
};

describe("two devices on one service", () => {
  it("equal clocks are decided by the device id, and both end with the same value", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(A, service).engine;
    const b = device(B, service).engine;
    await a.updateDocument(CLIENT, { theme: "dark" });
    await b.updateDocument(CLIENT, { theme: "light" });
    expect(a.snapshot.outbox[0]!.clock).toEqual({ ...b.snapshot.outbox[0]!.clock, nodeId: A });
    await a.syncOnce();
    await b.syncOnce();
    await a.syncOnce();
    expect(a.readDocument(CLIENT)).toEqual({ theme: "light" });
    expect(b.readDocument(CLIENT)).toEqual({ theme: "light" });
    expect(a.pendingMutationCount()).toBe(0);
  });

  it("equal clocks from the same node are decided by the mutation id", async () => {
    const service = new InMemorySettingsSyncService();
    const ids = ["m-2", "m-1"];
    const makers = ids.map((id) => () => id);
    const engines = makers.map((make) => new SettingsSyncEngine({
      deviceId: A,
      storage: new MemorySyncStorage(),
      transport: service.transport(),
      now: () => 5,
      makeMutationId: make,
    }));
    await engines[0]!.updateDocument(CLIENT, { v: "from m-2" });
    await engines[1]!.updateDocument(CLIENT, { v: "from m-1" });
    for (const engine of [...engines, ...engines]) await engine.syncOnce();
    for (const engine of engines) expect(engine.readDocument(CLIENT)).toEqual({ v: "from m-2" });
  });

  it("converge over any interleaving of edits and syncs", async () => {
    const edit = FastCheck.record({
      device: FastCheck.integer({ min: 0, max: 1 }),
      key: FastCheck.constantFrom("theme", "font", "sidebar"),
      value: FastCheck.oneof(
        FastCheck.constant(null),
        FastCheck.integer({ min: 0, max: 3 }),
        FastCheck.record({ size: FastCheck.integer({ min: 0, max: 2 }) }),
        FastCheck.constant(undefined),
      ),
    });
    const step = FastCheck.oneof(
      edit.map((e) => ({ kind: "edit" as const, ...e })),
      FastCheck.integer({ min: 0, max: 1 }).map((d) => ({ kind: "sync" as const, device: d })),
      FastCheck.integer({ min: 0, max: 3 }).map((t) => ({ kind: "tick" as const, by: t })),
    );
    await FastCheck.assert(
      FastCheck.asyncProperty(FastCheck.array(step, { maxLength: 30 }), async (steps) => {
        const service = new InMemorySettingsSyncService();
        let time = 100;
        const devices = [A, B].map((id) => device(id, service, { now: () => time }).engine);
        for (const s of steps) {
          if (s.kind === "tick") time += s.by;
          else if (s.kind === "sync") await devices[s.device]!.syncOnce();
          else {
            const engine = devices[s.device]!;
            const next: SyncJsonObject = { ...engine.readDocument(CLIENT) };
            if (s.value === undefined) delete next[s.key];
            else next[s.key] = s.value;
            await engine.updateDocument(CLIENT, next);
          }
        }
        for (const engine of [...devices, ...devices]) await engine.syncOnce();
        expect(devices[0]!.readDocument(CLIENT)).toEqual(devices[1]!.readDocument(CLIENT));
        expect(devices[0]!.getDocumentState(CLIENT)).toEqual(devices[1]!.getDocumentState(CLIENT));
        expect(devices.map((d) => d.pendingMutationCount())).toEqual([0, 0]);
      }),
      { numRuns: 150 },
    );
  });

  it("a device reads back the document it last wrote, over any sequence of whole-document edits", async () => {
    const key = FastCheck.constantFrom("a", "b", "c/d", "e~f", "__proto__");
    const leaf = FastCheck.oneof(
      FastCheck.integer({ min: 0, max: 2 }),
      FastCheck.constant(null),
      FastCheck.constant({}),
      FastCheck.array(FastCheck.integer({ min: 0, max: 2 }), { maxLength: 2 }),
    );
    const level2 = FastCheck.dictionary(key, leaf, { maxKeys: 3 });
    const doc = FastCheck.dictionary(key, FastCheck.oneof(leaf, level2, FastCheck.dictionary(key, level2, { maxKeys: 2 })), {
      maxKeys: 4,
    });
    await FastCheck.assert(
      FastCheck.asyncProperty(FastCheck.array(doc, { minLength: 1, maxLength: 8 }), async (docs) => {
        const service = new InMemorySettingsSyncService();
        let time = 1;
        const a = device(A, service, { now: () => time }).engine;
        const b = device(B, service, { now: () => time }).engine;
        for (const next of docs) {
          time += 1;
          await a.updateDocument(CLIENT, next as SyncJsonObject);
          expect(a.readDocument(CLIENT)).toEqual(next);
        }
        await a.syncOnce();
        await b.syncOnce();
        expect(b.readDocument(CLIENT)).toEqual(docs[docs.length - 1]);
      }),
      { numRuns: 150 },
    );
    // 150 runs of two devices syncing: seconds beside the other suites on a loaded two-core machine
  }, 20_000);

  it("a delete with a newer clock on one device beats an older set on the other", async () => {
    const service = new InMemorySettingsSyncService();
    let time = 10;
    const a = device(A, service, { now: () => time }).engine;
    const b = device(B, service, { now: () => time }).engine;
    await a.updateDocument(CLIENT, { theme: "dark" });
    await a.syncOnce();
    await b.syncOnce();
    await b.updateDocument(CLIENT, { theme: "light" }); // clock past a's, at time 10
    time = 20;
    await a.updateDocument(CLIENT, {}); // the delete, newer
    await a.syncOnce();
    await b.syncOnce();
    await a.syncOnce();
    expect(a.readDocument(CLIENT)).toEqual({});
    expect(b.readDocument(CLIENT)).toEqual({});
  });

  it("a service notification makes the other device pull; stop turns it off", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(A, service).engine;
    const b = device(B, service).engine;
    await a.start();
    await b.start();
    expect(service.subscriberCount()).toBe(2);
    const seen = new Promise<void>((resolve) => {
      const unsubscribe = b.subscribe(() => {
        if (b.readDocument(CLIENT)["theme"] === "dark") {
          unsubscribe();
          resolve();
        }
      });
    });
    await a.updateDocument(CLIENT, { theme: "dark" });
    await a.syncOnce();
    await seen;
    await b.stop();
    await a.stop();
    expect(service.subscriberCount()).toBe(0);
  });
});

describe("pushing", () => {
  it("an oversized first mutation fails the push with the size message and keeps the outbox", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine } = device(A, service, { pushByteLimit: 300.7 });
    await engine.updateDocument(CLIENT, { note: "x".repeat(400), small: 1 });
    await expect(engine.syncOnce()).rejects.toMatchObject({
      _tag: "SettingsSyncError",
      message: "A single settings sync mutation exceeds the 300-byte request limit.",
    });
    expect(engine.pendingMutationCount()).toBe(2);
    expect(service.pushes).toHaveLength(0);
  });

  it("batches stay under the byte limit, counting the separating commas", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine } = device(A, service, { pushByteLimit: 600 });
    const doc: SyncJsonObject = {};
    for (let i = 0; i < 12; i += 1) doc[`k${i}`] = i;
    await engine.updateDocument(CLIENT, doc);
    await engine.syncOnce();
    expect(service.pushes.length).toBeGreaterThan(1);
    for (const push of service.pushes) expect(new TextEncoder().encode(JSON.stringify(push)).length).toBeLessThanOrEqual(600);
    expect(service.pushes.flatMap((p) => p.mutations)).toHaveLength(12);
    expect(engine.pendingMutationCount()).toBe(0);
  });

  it("an answer that accepts none of the batch ends the push without error and the pull still runs", async () => {
    const service = new InMemorySettingsSyncService();
    service.accept = () => false;
    const { engine } = device(A, service);
    await engine.updateDocument(CLIENT, { theme: "dark" });
    await engine.syncOnce();
    expect(service.pushes).toHaveLength(1);
    expect(service.pulls).toHaveLength(1);
    expect(engine.pendingMutationCount()).toBe(1);
  });

  it("a failed push keeps the outbox and the cursor for the next sync", async () => {
    const service = new InMemorySettingsSyncService();
    let failing = true;
    const inner = service.transport();
    const transport: SettingsSyncTransport = {
      push: (request) => (failing ? Promise.reject(new Error("offline")) : inner.push(request)),
      pull: inner.pull,
    };
    const { engine } = device(A, service, { transport });
    await engine.updateDocument(CLIENT, { theme: "dark" });
    await expect(engine.syncOnce()).rejects.toThrow("offline");
    expect(engine.pendingMutationCount()).toBe(1);
    expect(engine.snapshot.cursor).toBeUndefined();
    failing = false;
    await engine.syncOnce();
    expect(engine.pendingMutationCount()).toBe(0);
    expect(service.log).toHaveLength(1);
  });
});

describe("pulling", () => {
  it("pages until the service has no more, with the cursor as `after`", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(A, service).engine;
    const doc: SyncJsonObject = {};
    for (let i = 0; i < 7; i += 1) doc[`k${i}`] = i;
    await a.updateDocument(SERVER, doc);
    await a.syncOnce();
    const { engine: b } = device(B, service, { pullLimit: 3 });
    await b.syncOnce();
    expect(service.pulls.slice(-3).map((p) => [p.after, p.limit])).toEqual([[undefined, 3], ["c3", 3], ["c6", 3]]);
    expect(b.readDocument(SERVER)).toEqual(doc);
    expect(b.snapshot.clock.wallTimeMs).toBe(1_000);
  });

  it("an empty pull at the stored cursor changes nothing and calls no listener", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine, storage } = device(A, service);
    await engine.syncOnce();
    const saves = storage.saves;
    const before = engine.snapshot;
    let calls = 0;
    engine.subscribe(() => (calls += 1));
    await engine.syncOnce();
    expect(calls).toBe(0);
    expect(storage.saves).toBe(saves);
    expect(engine.snapshot).toBe(before);
  });

  it("unchanged documents keep their register map across commits", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine } = device(A, service);
    await engine.updateDocument(CLIENT, { theme: "dark" });
    const client = engine.getDocumentState(CLIENT);
    await engine.updateDocument(SERVER, { port: 1 });
    await engine.syncOnce();
    expect(engine.getDocumentState(CLIENT)).toBe(client);
  });
});

describe("start, storage and initial documents", () => {
  it("a stored snapshot of another device makes start fail", async () => {
    const service = new InMemorySettingsSyncService();
    const storage = new MemorySyncStorage(initialSyncEngineSnapshot(B));
    const { engine } = device(A, service, { storage });
    await expect(engine.start()).rejects.toMatchObject({ message: "The sync snapshot belongs to a different device." });
    expect(service.subscriberCount()).toBe(0);
  });

  it("a start that failed on storage can run again; a started engine ignores later starts", async () => {
    const service = new InMemorySettingsSyncService();
    const stored = new MemorySyncStorage();
    const first = device(A, service, { storage: stored }).engine;
    await first.updateDocument(CLIENT, { theme: "dark" });
    const storage = new MemorySyncStorage(stored.stored);
    storage.failLoads = 1;
    const { engine } = device(A, service, { storage });
    const published: number[] = [];
    engine.subscribe((s) => published.push(s.outbox.length));
    await expect(engine.start()).rejects.toThrow("storage is not available");
    await engine.start();
    await engine.start();
    expect(storage.loads).toBe(2);
    expect(published).toEqual([1]);
    expect(engine.readDocument(CLIENT)).toEqual({ theme: "dark" });
    expect(service.subscriberCount()).toBe(1);
  });

  it("a failed save leaves the snapshot as it was and publishes nothing", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine, storage } = device(A, service);
    let calls = 0;
    engine.subscribe(() => (calls += 1));
    storage.failSaves = 1;
    await expect(engine.updateDocument(CLIENT, { theme: "dark" })).rejects.toThrow("disk full");
    expect(engine.hasDocument(CLIENT)).toBe(false);
    expect(engine.pendingMutationCount()).toBe(0);
    expect(calls).toBe(0);
    await engine.updateDocument(CLIENT, { theme: "dark" });
    expect(calls).toBe(1);
  });

  it("a new device takes the account's document instead of its defaults, after pushing its own outbox", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(A, service).engine;
    await a.updateDocument(CLIENT, { theme: "dark" });
    await a.syncOnce();
    const b = device(B, service).engine;
    await b.updateDocument(SERVER, { offline: true });
    expect(await b.initializeDocument(CLIENT, { theme: "light", font: 12 })).toEqual({ theme: "dark" });
    expect(service.log.some((m: SyncMutation) => m.document.kind === "server-settings")).toBe(true);
    // A document the account lacks starts from the fallback and is pushed.
    expect(await b.initializeDocument({ kind: "environments", id: "all" }, { list: [] })).toEqual({ list: [] });
    expect(b.pendingMutationCount()).toBe(0);
  });

  it("operations run one after another in call order, a failure reaching only its caller", async () => {
    const service = new InMemorySettingsSyncService();
    const { engine, storage } = device(A, service);
    storage.failSaves = 1;
    const results = await Promise.allSettled([
      engine.updateDocument(CLIENT, { a: 1 }),
      engine.updateDocument(CLIENT, { a: 2 }),
      engine.syncOnce(),
    ]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "fulfilled", "fulfilled"]);
    expect(service.log.map((m) => m.value)).toEqual([2]);
  });
});
