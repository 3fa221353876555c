import { describe, expect, it } from "vitest";
import type { BearerConnectionRegistration } from "../connection/model.ts";
import { fakeEnvironment } from "../testing/fakeEnvironment.ts";
import { failure, serverConfigJson } from "../testing/fakeSocket.ts";
import { flushMicrotasks } from "../testing/manualScheduler.ts";
import { request, subscribeDynamic } from "./environmentRpc.ts";

const settle = async () => {
  for (let round = 0; round < 10; round++) await flushMicrotasks();
};

const registration: BearerConnectionRegistration = {
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Laptop", connectionId: "bearer:env-1" },
  profile: {
    _tag: "BearerConnectionProfile",
    connectionId: "bearer:env-1",
    environmentId: "env-1",
    label: "Laptop",
    httpBaseUrl: "http://127.0.0.1:4000/",
    wsBaseUrl: "ws://127.0.0.1:4000/",
  },
  credential: { _tag: "BearerConnectionCredential", token: "tok" },
};

const welcome = (sequence: number) => ({
  version: 1,
  sequence,
  type: "welcome",
  payload: { environment: serverConfigJson().environment, cwd: "/srv", projectName: "srv" },
});

describe("environment calls", () => {
  it("fails a call without a session as not connected, and observes calls once each", async () => {
    const env = await fakeEnvironment({ routes: { "GET /.well-known/kavricode/environment": () => "refuse" } });
    await env.registry.register(registration);
    await settle();
    await expect(env.registry.run("env-1", (supervisor) => request(supervisor, "server.getSettings", {}))).rejects.toMatchObject({
      _tag: "EnvironmentRpcUnavailableError",
      message: "Laptop is not connected.",
    });
    await env.registry.close();
  });

  it("follows sessions: a lost transport waits quietly and resumes with a fresh input on the next session", async () => {
    const env = await fakeEnvironment();
    await env.registry.register(registration);
    await settle();
    const items: Array<unknown> = [];
    const inputs: Array<number> = [];
    const supervisor = await env.registry.run("env-1", async (supervisor) => supervisor);
    const subscription = subscribeDynamic(
      supervisor,
      "subscribeServerLifecycle",
      () => (inputs.push(inputs.length), {}),
      (item) => items.push((item as { sequence: number }).sequence),
      { logger: { info: () => undefined, warn: (message) => env.log.push(message), error: () => undefined } },
    );
    await settle();
    const first = env.sockets[0]!;
    const id = first.requests("subscribeServerLifecycle")[0]!["id"];
    first.deliver({ _tag: "Chunk", requestId: id, values: [welcome(1)] });
    await settle();
    first.drop();
    await settle();
    expect(env.log.filter((line) => line.startsWith("Durable RPC subscription lost its transport"))).toHaveLength(1);
    await env.scheduler.advance(3_000);
    await settle();
    const second = env.sockets[1]!;
    const resumed = second.requests("subscribeServerLifecycle")[0]!["id"];
    second.deliver({ _tag: "Chunk", requestId: resumed, values: [welcome(2)] });
    await settle();
    expect(items).toEqual([1, 2]);
    expect(inputs).toEqual([0, 1]);
    subscription.unsubscribe();
    expect(second.framesOf("Interrupt")).toEqual([{ _tag: "Interrupt", requestId: resumed }]);
    await env.registry.close();
  });

  it.each([
    { options: {}, ends: "with the error" },
    { options: { onExpectedFailure: true }, ends: "quietly after the action" },
  ])("a declared failure of the stream ends $ends", async ({ options }) => {
    const env = await fakeEnvironment();
    await env.registry.register(registration);
    await settle();
    const supervisor = await env.registry.run("env-1", async (supervisor) => supervisor);
    const seen: Array<string> = [];
    subscribeDynamic(supervisor, "subscribeServerLifecycle", () => ({}), () => undefined, {
      ...(options.onExpectedFailure ? { onExpectedFailure: () => seen.push("expected") } : {}),
      onFailure: (error) => seen.push(`failed: ${(error as { _tag: string })._tag}`),
    });
    await settle();
    const socket = env.sockets[0]!;
    const id = socket.requests("subscribeServerLifecycle")[0]!["id"];
    socket.deliver(
      failure(id, { _tag: "EnvironmentAuthorizationError", message: "The authenticated token is missing required scope: x" }),
    );
    await settle();
    expect(seen).toEqual([options.onExpectedFailure ? "expected" : "failed: EnvironmentAuthorizationError"]);
    await env.registry.close();
  });

  it.each([
    {
      name: "a stream the server does not serve",
      method: "subscribeServerLifecycle",
      cause: { _tag: "Die", defect: "subscribeServerLifecycle is not available on this server yet" },
      line: "info Durable RPC subscription is not served by this server; asking again on the next session.",
    },
    {
      name: "a stream refused to the session's credential",
      method: "subscribeTerminalMetadata",
      cause: {
        _tag: "Fail",
        error: {
          _tag: "EnvironmentAuthorizationError",
          message: "The authenticated token is missing required scope: terminal:operate",
          requiredScope: "terminal:operate",
        },
      },
      line: "info Durable RPC subscription is refused to this session's credential; asking again on the next session.",
    },
  ])("$name ends quietly: no failure, no retry on the same session", async ({ method, cause, line }) => {
    const env = await fakeEnvironment();
    await env.registry.register(registration);
    await settle();
    const supervisor = await env.registry.run("env-1", async (supervisor) => supervisor);
    const seen: Array<string> = [];
    subscribeDynamic(supervisor, method, () => ({}), () => undefined, {
      recoverUnexpectedFailuresAfterMs: 1_000,
      scheduler: env.scheduler,
      onFailure: () => seen.push("failed"),
      logger: { info: (message) => seen.push(`info ${message}`), warn: (message) => seen.push(`warn ${message}`), error: (message) => seen.push(`error ${message}`) },
    });
    await settle();
    const socket = env.sockets[0]!;
    const id = socket.requests(method)[0]!["id"];
    socket.deliver({ _tag: "Exit", requestId: id, exit: { _tag: "Failure", cause: [cause] } });
    await settle();
    await env.scheduler.advance(10_000);
    await settle();
    expect(seen).toEqual([line]);
    expect(socket.requests(method)).toHaveLength(1);
    await env.registry.close();
  });
});
