// The engine over HTTP: a loopback stand-in of the account service's /v1/sync/push and /v1/sync/pull, and the
// smallest fetch transport that talks to it, with the wire records checked by the contracts' schemas.
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import {
  SyncPullRequest,
  SyncPullResponse,
  SyncPushRequest,
  SyncPushResponse,
  type SyncDeviceId,
  type SyncDocumentKey,
} from "@kavri/contracts";
import { Schema } from "effect";
import { afterEach, describe, expect, it } from "vitest";
import { InMemorySettingsSyncService, MemorySyncStorage } from "../testing/settingsSyncService.ts";
import { SettingsSyncEngine, type SettingsSyncTransport } from "./engine.ts";

const CLIENT: SyncDocumentKey = { kind: "client-settings", id: "default" };

const readBody = async (request: IncomingMessage): Promise<string> => {
  let text = "";
  for await (const chunk of request) text += chunk;
  return text;
};

const servers: Server[] = [];
afterEach(async () => {
  await Promise.all(servers.splice(0).map((s) => new Promise((resolve) => s.close(resolve))));
});

const startStandIn = async (service: InMemorySettingsSyncService) => {
  const seen: Array<{ path: string; authorization: string | undefined; contentType: string | undefined }> = [];
  const server = createServer(async (request, response) => {
    const body = await readBody(request);
    seen.push({
      path: request.url ?? "",
      authorization: request.headers.authorization,
      contentType: request.headers["content-type"],
    });
    const answer = (status: number, value: unknown) => {
      response.writeHead(status, { "content-type": "application/json" });
      response.end(JSON.stringify(value));
    };
    if (request.headers.authorization !== "Bearer sync-token") return answer(401, { error: "unauthorized" });
    try {
      if (request.method === "POST" && request.url === "/v1/sync/push")
        return answer(200, service.push(Schema.decodeUnknownSync(SyncPushRequest)(JSON.parse(body))));
      if (request.method === "POST" && request.url === "/v1/sync/pull")
        return answer(200, service.pull(Schema.decodeUnknownSync(SyncPullRequest)(JSON.parse(body))));
      return answer(404, { error: "not found" });
    } catch (error) {
      return answer(400, { error: String(error) });
    }
  });
  servers.push(server);
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, seen };
};

const fetchTransport = (base: string, token: string): SettingsSyncTransport => {
  const post = async (path: string, body: unknown) => {
    const response = await fetch(`${base}${path}`, {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`settings sync ${path} answered ${response.status}`);
    return response.json();
  };
  return {
    push: async (request) => Schema.decodeUnknownSync(SyncPushResponse)(await post("/v1/sync/push", request)),
    pull: async (request) => Schema.decodeUnknownSync(SyncPullResponse)(await post("/v1/sync/pull", request)),
  };
};

describe("settings sync over HTTP", () => {
  it("two devices converge through the loopback service", async () => {
    const service = new InMemorySettingsSyncService();
    const { base, seen } = await startStandIn(service);
    const make = (deviceId: string, now: number) =>
      new SettingsSyncEngine({
        deviceId: deviceId as SyncDeviceId,
        storage: new MemorySyncStorage(),
        transport: fetchTransport(base, "sync-token"),
        now: () => now,
        pullLimit: 2,
      });
    const a = make("laptop", 1_000);
    const b = make("desktop", 2_000);
    await a.updateDocument(CLIENT, { theme: "dark", editor: { font: "mono", size: 12 }, recent: ["a", "b"] });
    await b.updateDocument(CLIENT, { theme: "light" });
    await a.syncOnce();
    await b.syncOnce();
    await a.syncOnce();
    const expected = { theme: "light", editor: { font: "mono", size: 12 }, recent: ["a", "b"] };
    expect(a.readDocument(CLIENT)).toEqual(expected);
    expect(b.readDocument(CLIENT)).toEqual(expected);
    expect(seen.every((r) => r.contentType === "application/json" && r.authorization === "Bearer sync-token")).toBe(true);
    expect(new Set(seen.map((r) => r.path))).toEqual(new Set(["/v1/sync/push", "/v1/sync/pull"]));
  });

  it("a rejected token fails the sync and keeps the outbox", async () => {
    const service = new InMemorySettingsSyncService();
    const { base } = await startStandIn(service);
    const engine = new SettingsSyncEngine({
      deviceId: "laptop" as SyncDeviceId,
      storage: new MemorySyncStorage(),
      transport: fetchTransport(base, "wrong"),
    });
    await engine.updateDocument(CLIENT, { theme: "dark" });
    await expect(engine.syncOnce()).rejects.toThrow("settings sync /v1/sync/push answered 401");
    expect(engine.pendingMutationCount()).toBe(1);
  });
});
