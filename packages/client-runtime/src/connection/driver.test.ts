import { describe, expect, it } from "vitest";
import { RequestIdCounter, type WebSocketFactory } from "../rpc/session.ts";
import { descriptorJson, fakeFetch, json, ticketRoute } from "../testing/fakeFetch.ts";
import { FakeSocket, configServer } from "../testing/fakeSocket.ts";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { RemoteEnvironmentAuthorization, type SshEnvironmentGateway } from "./authorization.ts";
import { makeConnectionDriver, type ConnectionProgress } from "./driver.ts";
import type { ConnectionCatalogEntry } from "./model.ts";

const entry: ConnectionCatalogEntry = {
  target: {
    _tag: "PrimaryConnectionTarget",
    environmentId: "env-1",
    label: "This machine",
    httpBaseUrl: "http://127.0.0.1:4000/",
    wsBaseUrl: "ws://127.0.0.1:4000/",
  },
};

const openingSocket: WebSocketFactory = (url) => {
  const socket = new FakeSocket(url, configServer());
  queueMicrotask(() => socket.open());
  return socket;
};

const driverWith = (webSocket: WebSocketFactory, ssh?: SshEnvironmentGateway) => {
  const scheduler = new ManualScheduler();
  const server = fakeFetch({
    "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
    "POST /api/auth/websocket-ticket": ticketRoute(),
  });
  return makeConnectionDriver({
    resolver: {
      authorization: new RemoteEnvironmentAuthorization({ fetch: server.fetch, scheduler }),
      credentials: { get: async () => undefined, put: async () => undefined, remove: async () => undefined },
      profiles: { get: async () => undefined, put: async () => undefined, remove: async () => undefined },
      primaryAuth: { bearerToken: async () => "owner" },
      ...(ssh ? { ssh } : {}),
    },
    session: { scheduler, requestIds: new RequestIdCounter(), webSocket },
  });
};

describe("ConnectionDriver", () => {
  it("reports its stages and returns a ready session", async () => {
    const progress: Array<string> = [];
    const driver = driverWith((url) => {
      const socket = new FakeSocket(url, configServer());
      queueMicrotask(() => socket.open());
      return socket;
    });
    const lease = await driver.connect(
      entry,
      (report: ConnectionProgress) => progress.push(`${report.stage}${report.httpAccess ? "~" : ""}${report.prepared ? "+" : ""}`),
      new AbortController().signal,
    );
    // "~": the HTTP access, told once the environment is confirmed and before the socket's ticket is asked for
    expect(progress).toEqual(["preparing", "preparing~", "opening+", "synchronizing+"]);
    expect(lease.prepared).toMatchObject({ environmentId: "env-1", label: "Server env-1", target: entry.target });
    expect(lease.session.isEnded).toBe(false);
  });

  it("treats a socket that cannot be created as an open failure", async () => {
    const driver = driverWith(() => {
      throw new SyntaxError("bad url");
    });
    await expect(driver.connect(entry, () => undefined, new AbortController().signal)).rejects.toMatchObject({
      _tag: "ConnectionTransientError",
      reason: "transport",
      detail: "Server env-1 could not establish a WebSocket connection.",
    });
  });

  it("reports the time an SSH password prompt waits on the user as its own stage", async () => {
    const target = { alias: "box", hostname: "box", username: null, port: null };
    const ssh: SshEnvironmentGateway = {
      provision: () => Promise.reject(new Error("unused")),
      disconnect: async () => undefined,
      prepare: async ({ onPasswordPrompt }) => {
        onPasswordPrompt?.(true);
        onPasswordPrompt?.(false);
        return {
          bearerToken: "ssh-token",
          bootstrap: { target, httpBaseUrl: "http://127.0.0.1:4000/", wsBaseUrl: "ws://127.0.0.1:4000/", pairingToken: "p" },
        };
      },
    };
    const sshEntry: ConnectionCatalogEntry = {
      target: { _tag: "SshConnectionTarget", environmentId: "env-1", label: "Box", connectionId: "ssh:env-1" },
      profile: { _tag: "SshConnectionProfile", connectionId: "ssh:env-1", environmentId: "env-1", label: "Box", target },
    };
    const progress: Array<string> = [];
    await driverWith(openingSocket, ssh).connect(sshEntry, (report) => progress.push(report.stage), new AbortController().signal);
    expect(progress).toEqual(["preparing", "awaiting-password", "preparing", "preparing", "opening", "synchronizing"]);
  });
});
