import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { descriptorJson, fakeFetch, json, ticketRoute, type FakeRoute } from "../testing/fakeFetch.ts";
import { RemoteEnvironmentAuthorization, prepareConnection, RETIRED_RELAY_DETAIL, type OnHttpAccess } from "./authorization.ts";
import { bootstrapRemoteBearerSession, fetchRemoteEnvironmentDescriptor, mapRemoteEnvironmentError } from "./environmentHttp.ts";
import type { ConnectionCatalogEntry } from "./model.ts";

const base = "http://127.0.0.1:4000/";

const authorize = (routes: Record<string, FakeRoute>) => {
  const scheduler = new ManualScheduler();
  const server = fakeFetch(routes);
  const authorization = new RemoteEnvironmentAuthorization({ fetch: server.fetch, scheduler });
  const run = (overrides: { wsBaseUrl?: string; environmentId?: string } = {}, onHttpAccess?: OnHttpAccess) =>
    authorization.authorizeBearer(
      {
        environmentId: overrides.environmentId ?? "env-1",
        httpBaseUrl: base,
        wsBaseUrl: overrides.wsBaseUrl ?? "ws://127.0.0.1:4000/",
        bearerToken: "owner-token",
      },
      onHttpAccess,
    );
  return { scheduler, server, run, authorization };
};

describe("authorizeBearer", () => {
  it("reuses the descriptor for 10 seconds but fetches a new ticket for every attempt", async () => {
    const { scheduler, server, run } = authorize({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
      "POST /api/auth/websocket-ticket": ticketRoute(),
    });
    const first = await run();
    await scheduler.advance(9_999);
    const second = await run();
    await scheduler.advance(1);
    await run();
    expect(first).toMatchObject({
      environmentId: "env-1",
      label: "Server env-1",
      socketUrl: "ws://127.0.0.1:4000/ws?wsTicket=ticket-1",
      httpAuthorization: { kind: "Bearer", token: "owner-token" },
    });
    expect(second.socketUrl).toBe("ws://127.0.0.1:4000/ws?wsTicket=ticket-2");
    expect(server.paths()).toEqual([
      "GET /.well-known/kavricode/environment",
      "POST /api/auth/websocket-ticket",
      "POST /api/auth/websocket-ticket",
      "GET /.well-known/kavricode/environment",
      "POST /api/auth/websocket-ticket",
    ]);
    expect(server.requests[1]!.headers["authorization"]).toBe("Bearer owner-token");
  });

  it("tells the HTTP access once the environment is confirmed, before the ticket is asked for, and never for another environment", async () => {
    const { server, run } = authorize({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
      "POST /api/auth/websocket-ticket": ticketRoute(),
    });
    const told: Array<{ readonly access: unknown; readonly requestsBefore: ReadonlyArray<string> }> = [];
    const onHttpAccess: OnHttpAccess = (access) => told.push({ access, requestsBefore: server.paths() });
    const authorized = await run({}, onHttpAccess);
    expect(told).toEqual([
      {
        access: { environmentId: "env-1", httpBaseUrl: base, httpAuthorization: authorized.httpAuthorization },
        requestsBefore: ["GET /.well-known/kavricode/environment"],
      },
    ]);
    await expect(run({ environmentId: "env-2" }, onHttpAccess)).rejects.toMatchObject({ _tag: "ConnectionBlockedError" });
    expect(told).toHaveLength(1);
  });

  it("takes a descriptor fetched elsewhere from the same address as checked, for the same 10 seconds", async () => {
    const { scheduler, server, run, authorization } = authorize({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
      "POST /api/auth/websocket-ticket": ticketRoute(),
    });
    const discovered = await fetchRemoteEnvironmentDescriptor({ fetch: server.fetch, scheduler }, base);
    authorization.remember(base, discovered);
    await run();
    // A note past its window is asked again.
    await scheduler.advance(10_000);
    await run();
    // A note of another address is not this address's check.
    authorization.remember("http://127.0.0.1:4001/", discovered);
    await run();
    expect(server.paths()).toEqual([
      "GET /.well-known/kavricode/environment",
      "POST /api/auth/websocket-ticket",
      "GET /.well-known/kavricode/environment",
      "POST /api/auth/websocket-ticket",
      "GET /.well-known/kavricode/environment",
      "POST /api/auth/websocket-ticket",
    ]);
  });

  it("keeps a path of the socket address and replaces an earlier ticket", async () => {
    const { run } = authorize({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
      "POST /api/auth/websocket-ticket": ticketRoute(),
    });
    const prepared = await run({ wsBaseUrl: "wss://proxy.example/env/socket?wsTicket=old&x=1" });
    expect(prepared.socketUrl).toBe("wss://proxy.example/env/socket?wsTicket=ticket-1&x=1");
  });

  it("refuses an address that now serves another environment, and does not cache it", async () => {
    const { server, run } = authorize({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-2")),
      "POST /api/auth/websocket-ticket": ticketRoute(),
    });
    const expected = {
      _tag: "ConnectionBlockedError",
      reason: "configuration",
      replacedBy: "env-2",
      detail:
        "This address now serves a different environment (env-2). The machine was reset or re-enrolled; remove this one and pair it again.",
    };
    await expect(run()).rejects.toMatchObject(expected);
    await expect(run()).rejects.toMatchObject(expected);
    expect(server.paths()).toEqual(["GET /.well-known/kavricode/environment", "GET /.well-known/kavricode/environment"]);
  });
});

describe("environment HTTP requests", () => {
  it.each<{ name: string; route: FakeRoute; paths: Array<string>; expected: object }>([
    {
      name: "404 without a declared body falls back to the older path",
      route: () => new Response("nope", { status: 404 }),
      paths: ["GET /.well-known/kavricode/environment", "GET /.well-known/zq/environment"],
      expected: { _tag: "ConnectionTransientError", reason: "remote-unavailable" },
    },
    {
      name: "a time-out is not retried at the older path",
      route: () => "hang",
      paths: ["GET /.well-known/kavricode/environment"],
      expected: {
        reason: "timeout",
        detail: "Remote environment endpoint http://127.0.0.1:4000/.well-known/kavricode/environment timed out after 10000ms.",
      },
    },
    {
      name: "a refused connection is a network failure",
      route: () => "refuse",
      paths: ["GET /.well-known/kavricode/environment"],
      expected: { reason: "network" },
    },
    {
      name: "a declared error body passes its trace id on",
      route: () => json(500, { _tag: "EnvironmentInternalError", code: "internal_error", reason: "internal_error", traceId: "tr-1" }),
      paths: ["GET /.well-known/kavricode/environment"],
      expected: { reason: "remote-unavailable", detail: "The environment could not authorize the connection.", traceId: "tr-1" },
    },
  ])("$name", async ({ route, paths, expected }) => {
    const scheduler = new ManualScheduler();
    const server = fakeFetch({ "GET /.well-known/kavricode/environment": route });
    const pending = fetchRemoteEnvironmentDescriptor({ fetch: server.fetch, scheduler }, base).catch(mapRemoteEnvironmentError);
    await scheduler.advance(10_000);
    expect(await pending).toMatchObject(expected);
    expect(server.paths()).toEqual(paths);
  });

  it("finds an older server at its earlier descriptor path", async () => {
    const server = fakeFetch({ "GET /.well-known/zq/environment": () => json(200, descriptorJson("old")) });
    const descriptor = await fetchRemoteEnvironmentDescriptor({ fetch: server.fetch, scheduler: new ManualScheduler() }, base);
    expect(descriptor.environmentId).toBe("old");
  });

  it.each([
    { scopes: undefined, metadata: undefined, extra: {} },
    {
      scopes: ["orchestration:read", "orchestration:operate"],
      metadata: { label: "KavriCode Desktop", deviceType: "desktop" as const },
      extra: { scope: "orchestration:read orchestration:operate", client_label: "KavriCode Desktop", client_device_type: "desktop" },
    },
  ])("exchanges a pairing credential as a form (scopes: $scopes)", async ({ scopes, metadata, extra }) => {
    const server = fakeFetch({
      "POST /oauth/token": () =>
        json(200, {
          access_token: "bearer-1",
          issued_token_type: "urn:ietf:params:oauth:token-type:access_token",
          token_type: "Bearer",
          expires_in: 3600,
          scope: "orchestration:read",
        }),
    });
    const result = await bootstrapRemoteBearerSession(
      { fetch: server.fetch, scheduler: new ManualScheduler() },
      { httpBaseUrl: `${base}some/path`, credential: "pair-code", scopes, clientMetadata: metadata },
    );
    expect(result.access_token).toBe("bearer-1");
    const request = server.requests[0]!;
    expect(request.url).toBe("http://127.0.0.1:4000/oauth/token");
    expect(request.headers["content-type"]).toBe("application/x-www-form-urlencoded");
    expect(request.headers["authorization"]).toBeUndefined();
    expect(Object.fromEntries(new URLSearchParams(request.body))).toEqual({
      grant_type: "urn:ietf:params:oauth:grant-type:token-exchange",
      subject_token: "pair-code",
      subject_token_type: "urn:zq:params:oauth:token-type:environment-bootstrap",
      requested_token_type: "urn:ietf:params:oauth:token-type:access_token",
      ...extra,
    });
  });

  it.each([
    ["EnvironmentAuthInvalidError", { code: "auth_invalid", reason: "invalid_credential" }, "authentication", "The environment credential is invalid."],
    ["EnvironmentScopeRequiredError", { code: "insufficient_scope", requiredScope: "orchestration:read" }, "permission", "The environment credential does not grant the required access."],
    ["EnvironmentRequestInvalidError", { code: "invalid_request", reason: "invalid_scope" }, "configuration", "The environment rejected the authentication request."],
    ["EnvironmentResourceNotFoundError", { code: "not_found", reason: "thread_not_found" }, "configuration", "The environment endpoint could not be found."],
  ])("maps %s to a blocked %s error", (tag, fields, reason, detail) => {
    expect(mapRemoteEnvironmentError({ _tag: tag, traceId: "t", ...fields })).toMatchObject({
      _tag: "ConnectionBlockedError",
      reason,
      detail,
      traceId: "t",
    });
  });
});

describe("prepareConnection", () => {
  const deps = (routes: Record<string, FakeRoute>, credential?: string) => {
    const server = fakeFetch(routes);
    const puts: Array<unknown> = [];
    return {
      server,
      puts,
      deps: {
        authorization: new RemoteEnvironmentAuthorization({ fetch: server.fetch, scheduler: new ManualScheduler() }),
        credentials: {
          get: async () => (credential ? { _tag: "BearerConnectionCredential" as const, token: credential } : undefined),
          put: async () => undefined,
          remove: async () => undefined,
        },
        profiles: { get: async () => undefined, put: async (profile: unknown) => void puts.push(profile), remove: async () => undefined },
        ssh: {
          provision: () => Promise.reject(new Error("unused")),
          disconnect: async () => undefined,
          prepare: async () => ({
            bearerToken: "ssh-token",
            bootstrap: {
              target: { alias: "box", hostname: "10.0.0.9", username: "me", port: 2222 },
              httpBaseUrl: base,
              wsBaseUrl: "ws://127.0.0.1:4000/",
              pairingToken: "p",
            },
          }),
        },
      },
    };
  };
  const routes = {
    "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-1")),
    "POST /api/auth/websocket-ticket": ticketRoute(),
  };
  const bearerTarget = { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Saved", connectionId: "bearer:env-1" } as const;
  const bearerProfile = {
    _tag: "BearerConnectionProfile",
    connectionId: "bearer:env-1",
    environmentId: "env-1",
    label: "Saved",
    httpBaseUrl: base,
    wsBaseUrl: "ws://127.0.0.1:4000/",
  } as const;

  it.each<{ name: string; entry: ConnectionCatalogEntry; credential?: string; detail: string }>([
    { name: "relay", entry: { target: { _tag: "RelayConnectionTarget", environmentId: "env-1", label: "Old" } }, detail: RETIRED_RELAY_DETAIL },
    { name: "no profile", entry: { target: bearerTarget }, detail: "Connection profile bearer:env-1 is unavailable." },
    {
      name: "profile of another environment",
      entry: { target: bearerTarget, profile: { ...bearerProfile, environmentId: "env-9" } },
      credential: "t",
      detail: "Connected environment env-9 does not match env-1.",
    },
    { name: "no credential", entry: { target: bearerTarget, profile: bearerProfile }, detail: "Connection credential bearer:env-1 is unavailable." },
  ])("blocks a $name entry without touching the network", async ({ entry, credential, detail }) => {
    const { deps: resolver, server } = deps(routes, credential);
    await expect(prepareConnection(resolver, entry)).rejects.toMatchObject({ _tag: "ConnectionBlockedError", detail });
    expect(server.requests).toEqual([]);
  });

  it("prepares a saved bearer entry with its stored token", async () => {
    const { deps: resolver, server } = deps(routes, "saved-token");
    const prepared = await prepareConnection(resolver, { target: bearerTarget, profile: bearerProfile });
    expect(prepared).toMatchObject({ environmentId: "env-1", target: bearerTarget, httpAuthorization: { token: "saved-token" } });
    expect(server.requests[1]!.headers["authorization"]).toBe("Bearer saved-token");
  });

  it("stores the SSH target returned by the gateway before authorizing", async () => {
    const { deps: resolver, puts } = deps(routes);
    const target = { _tag: "SshConnectionTarget", environmentId: "env-1", label: "Box", connectionId: "ssh:env-1" } as const;
    const profile = {
      _tag: "SshConnectionProfile",
      connectionId: "ssh:env-1",
      environmentId: "env-1",
      label: "Box",
      target: { alias: "box", hostname: "box", username: null, port: null },
    } as const;
    const prepared = await prepareConnection(resolver, { target, profile });
    expect(puts).toEqual([{ ...profile, target: { alias: "box", hostname: "10.0.0.9", username: "me", port: 2222 } }]);
    expect(prepared.httpAuthorization.token).toBe("ssh-token");
  });
});
