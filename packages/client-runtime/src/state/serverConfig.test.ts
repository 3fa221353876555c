import { Registry } from "@effect-atom/atom";
import type { ServerConfig, ServerConfigStreamEvent } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import {
  applyServerConfigProjection,
  resolveServerConfigValue,
  ServerConfigStateMachine,
  type ServerConfigProjection,
} from "./serverConfig.ts";
import {
  createAuthEnvironmentAtoms,
  createEnvironmentCatalogAtoms,
  createEnvironmentPresentationAtoms,
  createServerEnvironmentAtoms,
} from "./serverEnvironment.ts";
import { createEnvironmentSessionAtoms } from "./serverConfig.ts";
import { FakeEnvironments, FakeScope, FakeSession, flush, quietLogger } from "./testSupport.ts";

const config = (serverVersion: string, extra: Record<string, unknown> = {}): ServerConfig =>
  ({
    environment: { environmentId: "env-1", label: "Box", platform: { os: "linux", arch: "x64" }, serverVersion, capabilities: {} },
    keybindings: [],
    issues: [],
    providers: [],
    settings: { marker: serverVersion },
    ...extra,
  }) as unknown as ServerConfig;

const event = (value: Record<string, unknown>) => ({ version: 1, ...value }) as unknown as ServerConfigStreamEvent;

describe("configuration projection", () => {
  it("ignores partial events before any configuration and folds them after one", () => {
    expect(applyServerConfigProjection(null, event({ type: "settingsUpdated", payload: { settings: { a: 1 } } }))).toBeNull();
    const snapshot = applyServerConfigProjection(null, event({ type: "snapshot", config: config("1.0.0") }))!;
    expect(snapshot.source).toBe("live");
    const providers = event({ type: "providerStatuses", payload: { providers: [{ id: "claude" }] } });
    const next = applyServerConfigProjection(snapshot, providers)!;
    expect(next.config.providers).toEqual([{ id: "claude" }]);
    expect(next.config.settings).toBe(snapshot.config.settings);
    expect(next.latestEvent).toBe(providers);
  });

  it("prefers a new session's configuration over a live stream of another server version", () => {
    const live: ServerConfigProjection = { config: config("1.0.0"), latestEvent: event({ type: "snapshot" }), source: "live" };
    const cached: ServerConfigProjection = { ...live, source: "cache" };
    const fresh = config("2.0.0");
    expect(resolveServerConfigValue(live, fresh)).toBe(fresh);
    expect(resolveServerConfigValue(live, config("1.0.0"))).toBe(live.config);
    expect(resolveServerConfigValue(live, null)).toBe(live.config);
    expect(resolveServerConfigValue(cached, fresh)).toBe(fresh);
    expect(resolveServerConfigValue(cached, null)).toBe(cached.config);
    expect(resolveServerConfigValue(null, null)).toBeNull();
  });
});

describe("ServerConfigStateMachine", () => {
  const setup = async (cached?: ServerConfig) => {
    const clock = new ManualScheduler();
    const cache = new InMemoryEnvironmentCache();
    if (cached) cache.configs.set("env-1", cached);
    const scope = new FakeScope();
    const projections: Array<ServerConfigProjection | null> = [];
    const machine = new ServerConfigStateMachine({
      scope,
      cache,
      clock,
      logger: quietLogger(),
      onProjection: (projection) => projections.push(projection),
    });
    await flush();
    const session = scope.connect();
    await flush();
    return { clock, cache, scope, projections, machine, stream: session.lastStream };
  };

  it("starts from the cache and writes two quick events once, with the newer configuration", async () => {
    const env = await setup(config("0.9.0"));
    expect(env.projections[0]).toMatchObject({ source: "cache", config: { environment: { serverVersion: "0.9.0" } } });
    expect(env.stream.method).toBe("subscribeServerConfig");
    env.stream.push(event({ type: "snapshot", config: config("1.0.0") }));
    await env.clock.advance(200);
    env.stream.push(event({ type: "settingsUpdated", payload: { settings: { theme: "dark" } } }));
    await env.clock.advance(499);
    expect(env.cache.writes).toEqual([]);
    await env.clock.advance(1);
    expect(env.cache.writes).toEqual(["save-server-config env-1"]);
    expect(env.cache.configs.get("env-1")?.settings).toEqual({ theme: "dark" });
    expect(env.machine.pendingWrite).toBeUndefined();
  });

  it("writes the pending configuration at once when its scope closes within the quiet time", async () => {
    const env = await setup();
    env.stream.push(event({ type: "snapshot", config: config("1.0.0") }));
    env.stream.push(event({ type: "snapshot", config: config("1.0.1") }));
    await env.clock.advance(100);
    await env.machine.close();
    expect(env.cache.writes).toEqual(["save-server-config env-1"]);
    expect(env.cache.configs.get("env-1")?.environment.serverVersion).toBe("1.0.1");
    await env.clock.advance(1_000);
    expect(env.cache.writes).toHaveLength(1);
  });

  it("logs a cache failure and keeps going", async () => {
    const clock = new ManualScheduler();
    const cache = new InMemoryEnvironmentCache();
    cache.failing.add("load-server-config");
    const logger = quietLogger();
    const projections: Array<unknown> = [];
    new ServerConfigStateMachine({ scope: new FakeScope(), cache, clock, logger, onProjection: (p) => projections.push(p) });
    await flush();
    expect(logger.lines).toContain("warn Could not load cached server configuration.");
    expect(projections).toEqual([]);
  });
});

describe("environment values", () => {
  const runtimeWith = (environments: FakeEnvironments): EnvironmentStateRuntime => {
    const clock = new ManualScheduler();
    return {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}"), scheduler: clock },
    };
  };

  it("present catalog environments, and an environment removed from the catalog reads null", async () => {
    const environments = new FakeEnvironments();
    environments.add();
    environments.add(new FakeScope({ environmentId: "env-2", label: "Other" })).connect(new FakeSession(config("3.0.0")));
    const runtime = runtimeWith(environments);
    const catalog = createEnvironmentCatalogAtoms(runtime, {
      register: async () => undefined,
      remove: async (id) => {
        environments.scopes.delete(id);
        environments.add(environments.scopes.get("env-1")!);
      },
      removeRelayEnvironments: async () => undefined,
      retryNow: async () => undefined,
    });
    const session = createEnvironmentSessionAtoms(runtime);
    const server = createServerEnvironmentAtoms(runtime, { initialConfigValueAtom: session.initialConfigValueAtom, retryNow: () => undefined });
    const { presentationAtom, presentationsAtom } = createEnvironmentPresentationAtoms({
      catalogValueAtom: catalog.catalogValueAtom,
      connectionStateAtom: catalog.stateAtom,
      configValueAtom: server.configValueAtom,
    });
    runtime.atoms.subscribe(presentationsAtom, () => undefined, { immediate: true });
    runtime.atoms.subscribe(presentationAtom("env-2"), () => undefined, { immediate: true });
    await flush();
    const before = runtime.atoms.get(presentationsAtom);
    expect([...before.keys()]).toEqual(["env-1", "env-2"]);
    expect(before.get("env-2")).toMatchObject({ connection: { phase: "connected" }, serverConfig: { environment: { serverVersion: "3.0.0" } } });
    expect(before.get("env-1")!.serverConfig).toBeNull();

    const result = await catalog.remove.run(runtime.atoms, "env-2");
    expect(result._tag).toBe("Success");
    await flush();
    expect([...runtime.atoms.get(presentationsAtom).keys()]).toEqual(["env-1"]);
    expect(runtime.atoms.get(presentationAtom("env-2"))).toBeNull();
  });
});

describe("session permissions", () => {
  it("load over HTTP with the connection's credential, and again for a new prepared connection", async () => {
    const clock = new ManualScheduler();
    const environments = new FakeEnvironments();
    const scope = environments.add();
    const requests: Array<{ url: string; authorization: string | null }> = [];
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: {
        scheduler: clock,
        fetch: async (url, init) => {
          requests.push({ url, authorization: new Headers(init.headers).get("authorization") });
          const body = { authenticated: true, auth: { policy: "desktop-managed-local", bootstrapMethods: [], sessionMethods: [] } };
          return new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });
        },
      },
    };
    const { sessionStateValueAtom } = createEnvironmentSessionAtoms(runtime);
    const values: Array<unknown> = [];
    runtime.atoms.subscribe(sessionStateValueAtom("env-1"), (value) => values.push(value), { immediate: true });
    await flush();
    expect(requests).toEqual([]);
    const session = scope.connect();
    await flush();
    expect(requests).toEqual([{ url: "http://127.0.0.1:4000/api/auth/session", authorization: "Bearer secret" }]);
    expect(values.at(-1)).toMatchObject({ authenticated: true });
    scope.connect(session, {
      ...scope.prepared!,
      httpAuthorization: { _tag: "PreparedHttpAuthorization", kind: "Bearer", token: "paired" },
    });
    await flush();
    expect(requests.map((request) => request.authorization)).toEqual(["Bearer secret", "Bearer paired"]);
  });
});

describe("server streams", () => {
  const runtimeFor = (environments: FakeEnvironments): EnvironmentStateRuntime => {
    const clock = new ManualScheduler();
    return {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}"), scheduler: clock },
    };
  };

  it("emit the whole access snapshot after every event, with the event's revision", async () => {
    const environments = new FakeEnvironments();
    const session = environments.add().connect();
    const runtime = runtimeFor(environments);
    const atom = createAuthEnvironmentAtoms(runtime).accessChanges({ environmentId: "env-1", input: {} });
    const values: Array<unknown> = [];
    runtime.atoms.subscribe(atom, (value) => values.push(value), { immediate: true });
    await flush();
    const link = (id: string, label: string) => ({ id, label });
    session.lastStream.push(
      { version: 1, revision: 1, type: "snapshot", payload: { pairingLinks: [link("a", "A"), link("b", "B")], clientSessions: [] } },
      { version: 1, revision: 2, type: "pairingLinkUpserted", payload: link("a", "A2") },
      { version: 1, revision: 3, type: "pairingLinkRemoved", payload: { id: "b" } },
    );
    await flush();
    expect(values.at(-1)).toMatchObject({
      _tag: "Success",
      value: { version: 1, revision: 3, type: "snapshot", payload: { pairingLinks: [link("a", "A2")], clientSessions: [] } },
    });
  });

  it("pass on welcome payloads only", async () => {
    const environments = new FakeEnvironments();
    const session = environments.add().connect();
    const runtime = runtimeFor(environments);
    const server = createServerEnvironmentAtoms(runtime, {
      initialConfigValueAtom: createEnvironmentSessionAtoms(runtime).initialConfigValueAtom,
      retryNow: () => undefined,
    });
    const atom = server.welcome({ environmentId: "env-1", input: {} });
    const values: Array<unknown> = [];
    runtime.atoms.subscribe(atom, (value) => values.push(value), { immediate: true });
    await flush();
    const lifecycle = session.streams.find((stream) => stream.method === "subscribeServerLifecycle")!;
    lifecycle.push(
      { version: 1, sequence: 1, type: "welcome", payload: { cwd: "/srv", projectName: "srv" } },
      { version: 1, sequence: 2, type: "ready", payload: { at: "x" } },
    );
    await flush();
    expect(values.filter((value) => (value as { _tag: string })._tag === "Success")).toEqual([
      expect.objectContaining({ value: { cwd: "/srv", projectName: "srv" } }),
    ]);
  });
});
