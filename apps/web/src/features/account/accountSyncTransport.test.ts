import type { SyncDeviceId, SyncMutation } from "@kavri/contracts";
import { SettingsSyncEngine } from "@kavri/client-runtime";
import { InMemorySettingsSyncService, MemorySyncStorage } from "@kavri/client-runtime/testing/settingsSyncService";
import { describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../lib/storage.ts";
import type { AccountSyncStage } from "./accountSyncHealth.ts";
import {
  ACCOUNT_SYNC_DEVICE_ID_KEY,
  accountSyncEventsUrl,
  accountSyncSnapshotKey,
  accountSyncSnapshotStorage,
  createAccountSyncTransport,
  readAccountSyncDeviceId,
  type HintSocket,
} from "./accountSyncTransport.ts";

const DEVICE = "0123456789abcdef0123456789abcdef" as SyncDeviceId;

describe("device id and snapshot storage", () => {
  it("keeps a stored id, trimmed, and makes a new 32-hex one when there is none", async () => {
    const storage = createMemoryStorage();
    await storage.setItem(ACCOUNT_SYNC_DEVICE_ID_KEY, "  kept-id \n");
    expect(await readAccountSyncDeviceId(storage)).toBe("kept-id");
    await storage.setItem(ACCOUNT_SYNC_DEVICE_ID_KEY, "   ");
    const created = await readAccountSyncDeviceId(storage, (bytes) => bytes.map((_, i) => i * 17));
    expect(created).toBe("00112233445566778899aabbccddeeff");
    expect(await storage.getItem(ACCOUNT_SYNC_DEVICE_ID_KEY)).toBe(created);
    expect(await readAccountSyncDeviceId(createMemoryStorage())).toMatch(/^[0-9a-f]{32}$/);
  });

  it("stores one snapshot per account and refuses one that is not a snapshot", async () => {
    const storage = createMemoryStorage();
    const snapshots = accountSyncSnapshotStorage(storage, "acct/1");
    expect(await snapshots.load()).toBeUndefined();
    const snapshot = { deviceId: DEVICE, clock: { wallTimeMs: 5, logical: 1, nodeId: DEVICE }, documents: {}, outbox: [] };
    await snapshots.save(snapshot);
    expect(await storage.getItem("kavricode:account-sync:snapshot:acct%2F1")).toBe(JSON.stringify(snapshot));
    expect(await snapshots.load()).toEqual(snapshot);
    expect(await accountSyncSnapshotStorage(storage, "other").load()).toBeUndefined();
    for (const text of ["[]", "{}", "not json", '{"deviceId":5}']) {
      await storage.setItem(accountSyncSnapshotKey("acct/1"), text);
      await expect(snapshots.load()).rejects.toThrow("The local account-sync snapshot is invalid.");
    }
  });
});

const serviceFetch = (service: InMemorySettingsSyncService, statuses: number[] = []) => {
  const seen: Array<{ url: string; authorization: string | null }> = [];
  const doFetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    seen.push({ url, authorization: new Headers(init?.headers).get("authorization") });
    const status = statuses.shift() ?? 200;
    if (status !== 200) return new Response("{}", { status });
    const body = JSON.parse(String(init?.body));
    const answer = url.endsWith("/v1/sync/push") ? service.push(body) : service.pull(body);
    return new Response(JSON.stringify(answer), { status: 200, headers: { "content-type": "application/json" } });
  }) as typeof fetch;
  return { doFetch, seen };
};

describe("requests", () => {
  it("a failing status is recorded at the transport stage and the outbox is retried without loss", async () => {
    const service = new InMemorySettingsSyncService();
    const { doFetch, seen } = serviceFetch(service, [500]);
    const failures: Array<[AccountSyncStage, string]> = [];
    const transport = createAccountSyncTransport({
      baseUrl: "https://account.example/",
      deviceId: DEVICE,
      getToken: async () => "session-token",
      recordFailure: (stage, error) => failures.push([stage, (error as Error).message]),
      fetch: doFetch,
    });
    const engine = new SettingsSyncEngine({ deviceId: DEVICE, storage: new MemorySyncStorage(), transport });
    await engine.updateDocument({ kind: "client-settings", id: "global" }, { theme: "dark" });
    await expect(engine.syncOnce()).rejects.toThrow("KavriCode sync request failed (500).");
    expect(failures).toEqual([["transport", "KavriCode sync request failed (500)."]]);
    expect(engine.pendingMutationCount()).toBe(1);
    await engine.syncOnce();
    expect(engine.pendingMutationCount()).toBe(0);
    expect(service.log.map((m: SyncMutation) => m.value)).toEqual(["dark"]);
    expect(seen[0]).toEqual({ url: "https://account.example/v1/sync/push", authorization: "Bearer session-token" });
    expect(seen.at(-1)!.url).toBe("https://account.example/v1/sync/pull");
  });

  it("without a session token no request is sent", async () => {
    const service = new InMemorySettingsSyncService();
    const { doFetch, seen } = serviceFetch(service);
    const transport = createAccountSyncTransport({
      baseUrl: "https://account.example",
      deviceId: DEVICE,
      getToken: () => null,
      recordFailure: () => undefined,
      fetch: doFetch,
    });
    await expect(Promise.resolve(transport.pull({ deviceId: DEVICE, limit: 5 } as never))).rejects.toThrow(
      "The KavriCode account session is unavailable.",
    );
    expect(seen).toHaveLength(0);
  });
});

class FakeSocket implements HintSocket {
  onopen: (() => void) | null = null;
  onmessage: ((event: { readonly data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  sent: string[] = [];
  closed = false;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.onclose?.();
  }
}

describe("change hints", () => {
  it("authenticates, turns each opening, 'sync' messages and the online event into hints, and reconnects after 2 s until stopped", async () => {
    const sockets: FakeSocket[] = [];
    const timers: Array<{ run: () => void; ms: number; cleared: boolean }> = [];
    const target = new EventTarget();
    let hints = 0;
    const transport = createAccountSyncTransport({
      baseUrl: "https://account.example/base",
      deviceId: DEVICE,
      getToken: async () => "tok",
      recordFailure: () => undefined,
      openSocket: (url) => {
        const socket = new FakeSocket(url);
        sockets.push(socket);
        return socket;
      },
      setTimer: (run, ms) => {
        const timer = { run, ms, cleared: false };
        timers.push(timer);
        return timer;
      },
      clearTimer: (handle) => ((handle as { cleared: boolean }).cleared = true),
      events: target as unknown as Window,
    });
    const stop = await transport.subscribe!(() => (hints += 1));
    await Promise.resolve();
    expect(sockets.map((s) => s.url)).toEqual(["wss://account.example/v1/sync/events"]);
    expect(hints).toBe(0);
    sockets[0]!.onopen?.();
    expect(JSON.parse(sockets[0]!.sent[0]!)).toEqual({ type: "authenticate", token: "tok", deviceId: DEVICE });
    // whatever was pushed before this socket listened is pulled once it is open
    expect(hints).toBe(1);
    sockets[0]!.onmessage?.({ data: '{"type":"sync"}' });
    sockets[0]!.onmessage?.({ data: '{"type":"hello"}' });
    sockets[0]!.onmessage?.({ data: "garbage" });
    target.dispatchEvent(new Event("online"));
    expect(hints).toBe(3);

    sockets[0]!.onerror?.();
    expect(timers.map((t) => t.ms)).toEqual([2_000]);
    timers[0]!.run();
    await Promise.resolve();
    await Promise.resolve();
    expect(sockets).toHaveLength(2);
    // a reconnect catches up on what was pushed while no socket listened
    sockets[1]!.onopen?.();
    expect(hints).toBe(4);

    stop();
    expect(sockets[1]!.closed).toBe(true);
    expect(timers).toHaveLength(1);
    target.dispatchEvent(new Event("online"));
    expect(hints).toBe(4);
  });

  it.each([
    ["https://account.example", "wss://account.example/v1/sync/events"],
    ["http://127.0.0.1:4100/", "ws://127.0.0.1:4100/v1/sync/events"],
  ])("%s", (base, url) => {
    expect(accountSyncEventsUrl(base)).toBe(url);
  });
});
