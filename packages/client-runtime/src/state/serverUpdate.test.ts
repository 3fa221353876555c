import { Registry } from "@effect-atom/atom";
import type { ServerConfig } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { describe, expect, it } from "vitest";
import { RpcClientError } from "../rpc/session.ts";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import { createEnvironmentSessionAtoms } from "./serverConfig.ts";
import { createServerEnvironmentAtoms } from "./serverEnvironment.ts";
import { isLegacyUpdateHandoffLoss, type ServerUpdateState } from "./serverUpdate.ts";
import { FakeEnvironments, FakeSession, FakeStream, flush, quietLogger } from "./testSupport.ts";

const config = (serverVersion: string, capabilities: Record<string, unknown>): ServerConfig =>
  ({
    environment: { environmentId: "env-1", label: "Box", platform: { os: "linux", arch: "x64" }, serverVersion, capabilities },
    keybindings: [],
    issues: [],
    providers: [],
    settings: {},
  }) as unknown as ServerConfig;

/** A session that hands every stream it opens to the fake server. */
class ServerSession extends FakeSession {
  constructor(
    config: ServerConfig,
    private readonly onStream: (stream: FakeStream) => void,
  ) {
    super(config);
  }
  override stream(method: string, payload: unknown): AsyncIterableIterator<unknown> {
    const iterator = super.stream(method, payload);
    this.onStream(this.lastStream);
    return iterator;
  }
}

const ready = (serverVersion: string, updateOutcome?: Record<string, unknown>) => ({
  version: 1,
  sequence: 2,
  type: "ready",
  payload: {
    at: "2026-01-01T00:00:00.000Z",
    environment: { environmentId: "env-1", label: "Box", platform: { os: "linux", arch: "x64" }, serverVersion, capabilities: {} },
    ...(updateOutcome ? { updateOutcome } : {}),
  },
});

/**
 * A server on version 1.0.0 that restarts when asked to update: its socket drops, it refuses `refusals` reconnects,
 * then comes back on `comesBackOn` and announces itself on the lifecycle stream.
 */
const restartingServer = (options: {
  readonly capabilities: Record<string, unknown>;
  readonly refusals: number;
  readonly comesBackOn?: string;
  readonly outcome?: Record<string, unknown>;
  readonly progress?: ReadonlyArray<unknown>;
}) => {
  const clock = new ManualScheduler();
  const environments = new FakeEnvironments();
  const scope = environments.add();
  const retries: Array<number> = [];
  const restart = (stream?: FakeStream, failure?: unknown) => {
    queueMicrotask(() => {
      stream?.fail(failure);
      scope.disconnect();
    });
  };
  const announce = (version: string) => (stream: FakeStream) => {
    if (stream.method === "subscribeServerLifecycle") stream.push(ready(version, options.outcome));
  };
  const first = new ServerSession(config("1.0.0", options.capabilities), (stream) => {
    if (stream.method === "server.updateServerWithProgress") {
      stream.push(...(options.progress ?? []));
      restart(stream, new RpcClientError({ reason: "SocketReadError: connection reset" }));
    } else announce("1.0.0")(stream);
  });
  first.answer = async (method) => {
    if (method !== "server.updateServer") return {};
    restart();
    throw new RpcClientError({ reason: "SocketCloseError: closed with code 1006" });
  };
  scope.connect(first);
  const runtime: EnvironmentStateRuntime = {
    atoms: Registry.make(),
    environments,
    cache: new InMemoryEnvironmentCache(),
    clock,
    logger: quietLogger(),
    http: { fetch: async () => new Response("{}"), scheduler: clock },
  };
  const retryNow = (environmentId: string) => {
    expect(environmentId).toBe("env-1");
    retries.push(clock.now());
    scope.setPhase("connecting");
    if (retries.length <= options.refusals || options.comesBackOn === undefined) return scope.setPhase("backoff");
    scope.connect(new ServerSession(config(options.comesBackOn, options.capabilities), announce(options.comesBackOn)));
  };
  const session = createEnvironmentSessionAtoms(runtime);
  const server = createServerEnvironmentAtoms(runtime, { initialConfigValueAtom: session.initialConfigValueAtom, retryNow });
  const states: Array<ServerUpdateState> = [];
  runtime.atoms.subscribe(server.updateStateAtom("env-1"), (state) => states.push(state), { immediate: true });
  runtime.atoms.subscribe(server.configValueAtom("env-1"), () => undefined, { immediate: true });
  const update = (targetVersion: string) =>
    server.updateServer.run(runtime.atoms, { environmentId: "env-1", input: { targetVersion } });
  return { clock, retries, states, update, runtime, server, first };
};

const failureOf = (result: Exit.Exit<unknown, unknown>) =>
  Exit.isFailure(result) ? (Cause.squash(result.cause) as Error) : undefined;

describe("server self-update", () => {
  it("rides out an old server that drops the socket before answering, retrying about once a second until it is back", async () => {
    const server = restartingServer({ capabilities: { serverSelfUpdate: "respawn" }, refusals: 2, comesBackOn: "2.0.0" });
    await flush();
    const running = server.update("2.0.0");
    await server.clock.advance(5_000);
    const result = await running;
    expect(result).toEqual(Exit.succeed({ targetVersion: "2.0.0", method: "respawn" }));
    expect(server.retries).toEqual([1_000, 2_000, 3_000]);
    expect(server.states.map((state) => (state.status === "running" ? state.stage : state.status))).toEqual([
      "idle",
      "downloading",
      "resuming",
      "idle",
    ]);
  });

  it.each([
    ["committed", "2.0.0", undefined, undefined],
    ["rolled-back", "1.0.0", "Health check failed.", "Health check failed."],
  ])(
    "follows the progress stream past a lost socket; a %s outcome decides the result",
    async (status, comesBackOn, reason, message) => {
      const outcome = { id: "u1", fromVersion: "1.0.0", targetVersion: "2.0.0", status, ...(reason ? { reason } : {}) };
      const server = restartingServer({
        capabilities: { serverSelfUpdate: "boot-service", serverSelfUpdateProgress: true },
        refusals: 0,
        comesBackOn,
        outcome,
        progress: [
          { type: "progress", stage: "downloading" },
          { type: "progress", stage: "installing" },
          { type: "complete", result: { targetVersion: "2.0.0", method: "boot-service", updateId: "u1" } },
        ],
      });
      await flush();
      const running = server.update("2.0.0");
      await server.clock.advance(2_000);
      const result = await running;
      expect(server.states.some((state) => state.status === "running" && state.stage === "installing")).toBe(true);
      if (message === undefined) {
        expect(result).toEqual(Exit.succeed({ targetVersion: "2.0.0", method: "boot-service", updateId: "u1" }));
        expect(server.states.at(-1)).toEqual({ status: "idle" });
      } else {
        expect(failureOf(result)?.message).toBe(message);
        expect(server.states.at(-1)).toEqual({
          status: "failed",
          stage: "resuming",
          fromVersion: "1.0.0",
          targetVersion: "2.0.0",
          message,
        });
      }
    },
  );

  it("fails after four minutes without a matching ready event", async () => {
    const server = restartingServer({ capabilities: { serverSelfUpdate: "respawn" }, refusals: Infinity });
    await flush();
    const running = server.update("2.0.0");
    await server.clock.advance(239_000);
    expect(server.states.at(-1)).toMatchObject({ status: "running", stage: "resuming" });
    await server.clock.advance(1_000);
    const result = await running;
    expect(failureOf(result)?.message).toBe("The server did not resume on kavricode@2.0.0.");
    expect(server.states.at(-1)).toMatchObject({ status: "failed", stage: "resuming", fromVersion: "1.0.0" });
    expect(server.retries.length).toBeGreaterThan(200);
    const retriesAtTimeout = server.retries.length;
    await server.clock.advance(10_000);
    expect(server.retries).toHaveLength(retriesAtTimeout);
  });

  it("fails an update whose progress stream ends without a result, and refuses other failures of the handoff", async () => {
    const server = restartingServer({
      capabilities: { serverSelfUpdate: "boot-service", serverSelfUpdateProgress: true },
      refusals: 0,
      comesBackOn: "2.0.0",
      progress: [{ type: "progress", stage: "downloading" }],
    });
    await flush();
    const result = await server.update("2.0.0");
    expect(failureOf(result)?.message).toBe("The kavricode@2.0.0 update ended before the server accepted the restart.");
    expect(server.states.at(-1)).toMatchObject({ status: "failed", stage: "downloading" });
  });

  it("hands over only after a configuration edit of the same environment has finished", async () => {
    const server = restartingServer({ capabilities: { serverSelfUpdate: "respawn" }, refusals: 0, comesBackOn: "2.0.0" });
    const original = server.first.answer;
    let release!: () => void;
    server.first.answer = (method, payload) =>
      method === "server.updateSettings" ? new Promise((resolve) => (release = () => resolve({}))) : original(method, payload);
    await flush();
    const edit = server.server.updateSettings.run(server.runtime.atoms, { environmentId: "env-1", input: { patch: {} } });
    await flush();
    const running = server.update("2.0.0");
    await flush();
    expect(server.first.requests.map((request) => request.method)).toEqual(["server.updateSettings"]);
    expect(server.states.at(-1)).toMatchObject({ status: "running", stage: "downloading" });
    release();
    await flush();
    expect(server.first.requests.map((request) => request.method)).toEqual(["server.updateSettings", "server.updateServer"]);
    await server.clock.advance(2_000);
    expect(Exit.isSuccess(await edit)).toBe(true);
    expect(Exit.isSuccess(await running)).toBe(true);
  });

  it("tells a lost handoff from other failures", () => {
    expect(isLegacyUpdateHandoffLoss(new RpcClientError({ reason: "SocketWriteError: x" }))).toBe(true);
    expect(isLegacyUpdateHandoffLoss(new RpcClientError({ reason: "ping timeout" }))).toBe(false);
    expect(isLegacyUpdateHandoffLoss(new Error("SocketCloseError"))).toBe(false);
    expect(isLegacyUpdateHandoffLoss([])).toBe(false);
  });
});
