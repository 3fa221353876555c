// The client state over the real environment registry, supervisor and RPC session, against in-process fakes of the
// server's HTTP routes and socket.
import { Registry } from "@effect-atom/atom";
import { describe, expect, it } from "vitest";
import type { BearerConnectionRegistration } from "../connection/model.ts";
import { json } from "../testing/fakeFetch.ts";
import { fakeEnvironment } from "../testing/fakeEnvironment.ts";
import { flushMicrotasks } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import { createEnvironmentShellAtoms } from "./shellState.ts";
import { quietLogger, T0 } from "./testSupport.ts";

const settle = async () => {
  for (let round = 0; round < 10; round++) await flushMicrotasks();
};

const bearer: BearerConnectionRegistration = {
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Saved", connectionId: "bearer:env-1" },
  profile: {
    _tag: "BearerConnectionProfile",
    connectionId: "bearer:env-1",
    environmentId: "env-1",
    label: "Saved",
    httpBaseUrl: "http://127.0.0.1:4000/",
    wsBaseUrl: "ws://127.0.0.1:4000/",
  },
  credential: { _tag: "BearerConnectionCredential", token: "token-env-1" },
};

const project = (id: string) => ({
  id,
  title: `Project ${id}`,
  workspaceRoot: `/srv/${id}`,
  defaultModelSelection: null,
  scripts: [],
  createdAt: T0,
  updatedAt: T0,
});

describe("shell state over the environment registry", () => {
  it("loads the shell over HTTP with the bearer credential and follows the shell stream", async () => {
    const env = await fakeEnvironment({
      routes: {
        "GET /api/orchestration/shell": () =>
          json(200, { snapshotSequence: 4, projects: [project("p1")], threads: [], updatedAt: T0 }),
      },
    });
    await env.registry.register(bearer);
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments: env.registry,
      cache: new InMemoryEnvironmentCache(),
      clock: env.scheduler,
      logger: quietLogger(),
      http: env.http,
    };
    const { stateAtom } = createEnvironmentShellAtoms(runtime);
    const cancel = runtime.atoms.subscribe(stateAtom("env-1"), () => undefined, { immediate: true });
    await settle();

    const shellRequest = env.server.requests.find((request) => request.url.endsWith("/api/orchestration/shell"));
    expect(shellRequest?.headers["authorization"]).toBe("Bearer token-env-1");
    const socket = env.sockets[0]!;
    const [subscribe] = socket.requests("orchestration.subscribeShell");
    expect(subscribe?.["payload"]).toEqual({ afterSequence: 4 });
    expect(runtime.atoms.get(stateAtom("env-1"))).toMatchObject({ status: "live", snapshot: { snapshotSequence: 4 } });

    socket.deliver({
      _tag: "Chunk",
      requestId: subscribe!["id"],
      values: [{ kind: "project-upserted", sequence: 5, project: project("p2") }],
    });
    await settle();
    const state = runtime.atoms.get(stateAtom("env-1"));
    expect(state.snapshot?.projects.map((item) => item.id)).toEqual(["p1", "p2"]);
    expect(state.snapshot?.snapshotSequence).toBe(5);

    cancel();
    await settle();
    await env.registry.close();
  });
});
