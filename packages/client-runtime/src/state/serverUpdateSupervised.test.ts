// The self-update against the real registry, supervisor and RPC session: a fake server that restarts on request,
// refusing connections for a while, and the one-second retry pace the update holds against the supervisor's back-off.
import { Registry } from "@effect-atom/atom";
import { Exit } from "effect";
import { describe, expect, it } from "vitest";
import type { BearerConnectionRegistration } from "../connection/model.ts";
import { fakeEnvironment } from "../testing/fakeEnvironment.ts";
import { ticketRoute, type FakeRoute } from "../testing/fakeFetch.ts";
import { success } from "../testing/fakeSocket.ts";
import type { ManualScheduler } from "../testing/manualScheduler.ts";
import { flushMicrotasks } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import { createEnvironmentSessionAtoms } from "./serverConfig.ts";
import { createServerEnvironmentAtoms } from "./serverEnvironment.ts";
import { quietLogger } from "./testSupport.ts";

const settle = async () => {
  for (let round = 0; round < 10; round++) await flushMicrotasks();
};

const registration: BearerConnectionRegistration = {
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Remote", connectionId: "bearer:env-1" },
  profile: {
    _tag: "BearerConnectionProfile",
    connectionId: "bearer:env-1",
    environmentId: "env-1",
    label: "Remote",
    httpBaseUrl: "http://127.0.0.1:4000/",
    wsBaseUrl: "ws://127.0.0.1:4000/",
  },
  credential: { _tag: "BearerConnectionCredential", token: "token-env-1" },
};

describe("server self-update over a supervised connection", () => {
  it("keeps reconnecting once a second while the server restarts, and succeeds once it is back on the target", async () => {
    let restarting = false;
    let clock: ManualScheduler | undefined;
    const attempts: Array<number> = [];
    const ticket = ticketRoute();
    const ticketOrRefuse: FakeRoute = (request) => {
      attempts.push(clock?.now() ?? 0);
      return restarting ? "refuse" : ticket(request);
    };
    const env = await fakeEnvironment({ routes: { "POST /api/auth/websocket-ticket": ticketOrRefuse } });
    clock = env.scheduler;
    await env.registry.register(registration);
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments: env.registry,
      cache: new InMemoryEnvironmentCache(),
      clock: env.scheduler,
      logger: quietLogger(),
      http: env.http,
    };
    const server = createServerEnvironmentAtoms(runtime, {
      initialConfigValueAtom: createEnvironmentSessionAtoms(runtime).initialConfigValueAtom,
      retryNow: (environmentId) => env.registry.retryNow(environmentId),
    });
    const stopConfig = runtime.atoms.subscribe(server.configValueAtom("env-1"), () => undefined, { immediate: true });
    await settle();
    expect(env.sockets).toHaveLength(1);

    const running = server.updateServer.run(runtime.atoms, { environmentId: "env-1", input: { targetVersion: "2.0.0" } });
    await settle();
    const before = env.sockets[0]!;
    const [handoff] = before.requests("server.updateServer");
    expect(handoff?.["payload"]).toEqual({ targetVersion: "2.0.0" });
    // The server accepts, then goes down and refuses connections while it restarts.
    before.deliver(success(handoff!["id"], { targetVersion: "2.0.0", method: "boot-service" }));
    await settle();
    restarting = true;
    const droppedAt = env.scheduler.now();
    before.drop();
    for (let second = 0; second < 4; second++) await env.scheduler.advance(1_000);
    restarting = false;
    await env.scheduler.advance(1_000);
    await settle();

    const retries = attempts.slice(1).map((at) => at - droppedAt);
    expect(retries.slice(0, 5)).toEqual([1_000, 2_000, 3_000, 4_000, 5_000]);
    const after = env.sockets.at(-1)!;
    expect(after).not.toBe(before);
    const [lifecycle] = after.requests("subscribeServerLifecycle");
    expect(lifecycle).toBeDefined();
    const descriptor = { environmentId: "env-1", label: "Remote", platform: { os: "linux", arch: "x64" }, capabilities: {} };
    after.deliver({
      _tag: "Chunk",
      requestId: lifecycle!["id"],
      values: [
        { version: 1, sequence: 1, type: "ready", payload: { at: "2026-01-01T00:00:00.000Z", environment: { ...descriptor, serverVersion: "2.0.0" } } },
      ],
    });
    await settle();
    expect(await running).toEqual(Exit.succeed({ targetVersion: "2.0.0", method: "boot-service" }));
    expect(runtime.atoms.get(server.updateStateAtom("env-1"))).toEqual({ status: "idle" });
    stopConfig();
    await env.registry.close();
  });
});
