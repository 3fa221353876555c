import { Registry, Result } from "@effect-atom/atom";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import { Cause, Exit } from "effect";
import { RpcDefectError } from "../rpc/session.ts";
import {
  announceServerConfigChange,
  buildEnvironmentAuthHeaders,
  createEnvironmentRpcCommand,
  createEnvironmentRpcQueryAtomFamily,
  subscribeDurable,
  type EnvironmentStateRuntime,
} from "./environment.ts";
import { FakeEnvironments, FakeScope, FakeSession, flush, quietLogger, runtimeWith } from "./testSupport.ts";

describe("environment queries", () => {
  it("send nothing while disconnected, run once connected and rerun on a reconnect", async () => {
    const environments = new FakeEnvironments();
    const scope = environments.add();
    const runtime = runtimeWith(environments);
    const query = createEnvironmentRpcQueryAtomFamily<{ readonly q: string }, string>(runtime, {
      label: "search",
      tag: "orchestration.searchThreads",
    });
    const atom = query({ environmentId: "env-1", input: { q: "x" } });
    const values: Array<Result.Result<string, unknown>> = [];
    runtime.atoms.subscribe(atom, (value) => values.push(value), { immediate: true });
    await flush();
    expect(values.at(-1)?._tag).toBe("Initial");

    const first = new FakeSession();
    first.answer = async () => "first";
    scope.connect(first);
    await flush();
    expect(first.requests).toEqual([{ method: "orchestration.searchThreads", payload: { q: "x" } }]);
    expect(values.at(-1)).toMatchObject({ _tag: "Success", value: "first" });

    scope.disconnect();
    await flush();
    const second = new FakeSession();
    second.answer = async () => "second";
    scope.connect(second);
    await flush();
    expect(second.requests).toHaveLength(1);
    expect(values.at(-1)).toMatchObject({ _tag: "Success", value: "second" });
  });
});

describe("buildEnvironmentAuthHeaders", () => {
  it.each([
    ["a bearer credential", { _tag: "PreparedHttpAuthorization", kind: "Bearer", token: "t" }, undefined, { authorization: "Bearer t" }],
    [
      "a DPoP token with a signer",
      { _tag: "PreparedHttpAuthorization", kind: "Dpop", accessToken: "a" },
      { createProof: async (input: { method: string; url: string }) => `proof ${input.method} ${input.url}` },
      { authorization: "DPoP a", dpop: "proof GET http://h/x" },
    ],
  ] as const)("authorizes %s", async (_name, authorization, signer, expected) => {
    expect(await buildEnvironmentAuthHeaders(authorization, "GET", "http://h/x", signer)).toEqual(expected);
  });

  it.each([
    ["without a signer", undefined, "No DPoP signer is available to authorize the environment request."],
    [
      "when the signer fails",
      { createProof: async () => Promise.reject(new Error("key gone")) },
      "Could not create the environment request authorization proof.",
    ],
  ])("refuses a DPoP token %s", async (_name, signer, message) => {
    const failure = await buildEnvironmentAuthHeaders(
      { _tag: "PreparedHttpAuthorization", kind: "Dpop", accessToken: "a" },
      "GET",
      "http://h/x",
      signer,
    ).catch((error: unknown) => error);
    expect((failure as { _tag: string })._tag).toBe("RemoteEnvironmentAuthFetchError");
    expect(((failure as { cause: Error }).cause).message).toBe(message);
  });
});

describe("query freshness", () => {
  /** A query with a 30 s stale time on a connected session that answers 1, 2, 3… */
  const countingQuery = () => {
    const environments = new FakeEnvironments();
    const scope = environments.add();
    const runtime = runtimeWith(environments);
    const query = createEnvironmentRpcQueryAtomFamily<{ readonly q: string }, number>(runtime, {
      label: "search",
      tag: "orchestration.searchThreads",
      staleTimeMs: 30_000,
    });
    const session = new FakeSession();
    let answers = 0;
    session.answer = async () => ++answers;
    scope.connect(session);
    return { runtime, session, clock: runtime.clock as ManualScheduler, atom: query({ environmentId: "env-1", input: { q: "x" } }) };
  };

  it("revalidates a value mounted again after its stale time, and not before", async () => {
    const { runtime, session, clock, atom } = countingQuery();
    const mount = async () => {
      const cancel = runtime.atoms.subscribe(atom, () => undefined, { immediate: true });
      await flush();
      const value = runtime.atoms.get(atom);
      cancel();
      await flush();
      return value;
    };
    expect(await mount()).toMatchObject({ _tag: "Success", value: 1 });
    await clock.advance(29_000);
    expect(await mount()).toMatchObject({ _tag: "Success", value: 1 });
    await clock.advance(1_000);
    expect(await mount()).toMatchObject({ _tag: "Success", value: 2 });
    expect(session.requests).toHaveLength(2);
  });

  it("asks again on a refresh however fresh the value is", async () => {
    const { runtime, session, atom } = countingQuery();
    const cancel = runtime.atoms.subscribe(atom, () => undefined, { immediate: true });
    await flush();
    expect(runtime.atoms.get(atom)).toMatchObject({ _tag: "Success", value: 1 });
    runtime.atoms.refresh(atom);
    await flush();
    expect(runtime.atoms.get(atom)).toMatchObject({ _tag: "Success", value: 2 });
    expect(session.requests).toHaveLength(2);
    cancel();
  });
});

describe("environment commands", () => {
  it.each([
    ["an environment that is not registered", false, "EnvironmentNotRegisteredError"],
    ["a registered environment without a session", true, "EnvironmentRpcUnavailableError"],
  ])("fail at once for %s", async (_name, registered, tag) => {
    const environments = new FakeEnvironments();
    if (registered) environments.add();
    const runtime = runtimeWith(environments);
    const command = createEnvironmentRpcCommand<{ readonly threadId: string }, unknown>(runtime, {
      label: "stop",
      tag: "orchestration.dispatchCommand",
    });
    const result = await command.run(runtime.atoms, { environmentId: "env-1", input: { threadId: "t" } });
    expect(Exit.isFailure(result) && (Cause.squash(result.cause) as { _tag: string })._tag).toBe(tag);
  });

  it("runs a request on the environment's session and then its success hook", async () => {
    const environments = new FakeEnvironments();
    const session = environments.add().connect();
    session.answer = async () => ({ sequence: 3 });
    const runtime = runtimeWith(environments);
    const succeeded: Array<string> = [];
    const command = createEnvironmentRpcCommand<{ readonly threadId: string }, { sequence: number }>(runtime, {
      label: "stop",
      tag: "orchestration.dispatchCommand",
      onSuccess: (target) => succeeded.push(target.input.threadId),
    });
    const result = await command.run(runtime.atoms, { environmentId: "env-1", input: { threadId: "t" } });
    expect(result).toEqual(Exit.succeed({ sequence: 3 }));
    expect(session.requests).toEqual([{ method: "orchestration.dispatchCommand", payload: { threadId: "t" } }]);
    expect(succeeded).toEqual(["t"]);
  });
});

describe("durable subscriptions", () => {
  const open = () => {
    const scope = new FakeScope({ environmentId: "env-served", label: "Workstation" });
    const clock = new ManualScheduler();
    const logger = quietLogger();
    const items: Array<unknown> = [];
    const subscription = subscribeDurable(scope, {
      method: "subscribeTerminalMetadata",
      makeInput: async () => ({}),
      onItem: (item) => void items.push(item),
      recoverUnexpectedFailuresAfterMs: 1_000,
      clock,
      logger,
    });
    return { scope, clock, logger, items, subscription };
  };

  it.each([
    ["a defect", new RpcDefectError({ defect: "subscribeTerminalMetadata is not available on this server yet" })],
    ["an unknown method", new RpcDefectError({ defect: "unknown method subscribeTerminalMetadata" })],
    ["a tagged error", { _tag: "RpcError", message: "subscribeTerminalMetadata is not available on this server yet" }],
  ])("a stream the server does not serve (%s) ends quietly until the next session or configuration change", async (_name, answer) => {
    const { scope, clock, logger, items, subscription } = open();
    const first = scope.connect();
    await flush();
    first.lastStream.fail(answer);
    await flush();
    await clock.advance(60_000);
    await flush();
    expect(first.streams).toHaveLength(1);
    expect(logger.lines.filter((line) => line.startsWith("error") || line.startsWith("warn"))).toEqual([]);

    // The server's configuration changed: asked once more on the same session, which now serves it.
    announceServerConfigChange("env-other");
    await flush();
    expect(first.streams).toHaveLength(1);
    announceServerConfigChange("env-served");
    await flush();
    expect(first.streams).toHaveLength(2);
    first.lastStream.push({ type: "snapshot", terminals: [] });
    await flush();
    expect(items).toEqual([{ type: "snapshot", terminals: [] }]);

    // Refused again after a reconnection: the next session asks once, and a later change asks again.
    scope.disconnect();
    const second = scope.connect();
    await flush();
    second.lastStream.fail(answer);
    await flush();
    await clock.advance(60_000);
    expect(second.streams).toHaveLength(1);
    subscription.stop();
    announceServerConfigChange("env-served");
    await flush();
    expect(second.streams).toHaveLength(1);
  });

  it.each([
    ["a read-only pairing", { _tag: "EnvironmentAuthorizationError", message: "The authenticated token is missing required scope: terminal:operate", requiredScope: "terminal:operate" }],
    ["a role only the owner holds", { _tag: "EnvironmentAuthorizationError", message: "Only the desktop application's own window can host browser previews." }],
  ])("a stream refused to the session's credential (%s) is asked again only on the next session", async (_name, refusal) => {
    const { scope, clock, logger } = open();
    const first = scope.connect();
    await flush();
    first.lastStream.fail(refusal);
    await flush();
    await clock.advance(60_000);
    await flush();
    expect(first.streams).toHaveLength(1);
    expect(logger.lines.filter((line) => line.startsWith("error") || line.startsWith("warn"))).toEqual([]);
    scope.disconnect();
    const second = scope.connect();
    await flush();
    expect(second.streams).toHaveLength(1);
  });

  it("a defect of a stream the server serves is still retried after its pause and logged", async () => {
    const { scope, clock, logger } = open();
    const session = scope.connect();
    await flush();
    session.lastStream.fail(new RpcDefectError({ defect: "database is locked" }));
    await flush();
    expect(logger.lines).toContain("error Durable RPC subscription failed unexpectedly; resubscribing.");
    await clock.advance(1_000);
    await flush();
    expect(session.streams).toHaveLength(2);
  });
});
