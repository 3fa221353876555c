import { Registry } from "@effect-atom/atom";
import { OrchestrationDispatchCommandError } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import {
  createOrchestrationEnvironmentAtoms,
  createPreviewEnvironmentAtoms,
  createThreadEnvironmentAtoms,
  createThreadSearchResultsAtomFamily,
  makeThreadSearchKey,
  parseAssetCollectionKey,
  resolveAssetUrl,
} from "./environmentSets.ts";
import { FakeEnvironments, FakeScope, FakeSession, flush, quietLogger, runtimeWith } from "./testSupport.ts";
import type { BearerConnectionRegistration } from "../connection/model.ts";
import { fakeEnvironment } from "../testing/fakeEnvironment.ts";
import { flushMicrotasks } from "../testing/manualScheduler.ts";

/** A session whose answers a test releases one by one. */
const gatedSession = () => {
  const session = new FakeSession();
  const gates: Array<{ payload: unknown; release: (value: unknown) => void; fail: (error: unknown) => void }> = [];
  session.answer = (_method, payload) =>
    new Promise((release, fail) => {
      gates.push({ payload, release, fail });
    });
  return { session, gates };
};

describe("thread commands", () => {
  it("wait for the previous command of the same thread while other threads run side by side", async () => {
    const environments = new FakeEnvironments();
    const { session, gates } = gatedSession();
    environments.add().connect(session);
    const runtime = runtimeWith(environments);
    const threads = createThreadEnvironmentAtoms(runtime);
    const target = (input: Record<string, unknown>) => ({ environmentId: "env-1", input: input as never });
    const rename = threads.updateMetadata.run(runtime.atoms, target({ threadId: "t1", title: "Renamed" }));
    const turn = threads.startTurn.run(
      runtime.atoms,
      target({
        threadId: "t1",
        message: { messageId: "m1", role: "user", text: "go", attachments: [] },
        runtimeMode: "full-access",
        interactionMode: "default",
      }),
    );
    const other = threads.settle.run(runtime.atoms, target({ threadId: "t2" }));
    await flush();
    expect(gates.map((gate) => (gate.payload as { type: string; threadId: string }).type)).toEqual(["thread.meta.update", "thread.settle"]);
    gates[1]!.release({ sequence: 2 });
    expect(await other).toEqual(Exit.succeed({ sequence: 2 }));
    gates[0]!.release({ sequence: 1 });
    await flush();
    expect(gates).toHaveLength(3);
    const started = gates[2]!.payload as { type: string; commandId: string; createdAt: string };
    expect(started).toMatchObject({ type: "thread.turn.start", createdAt: new Date(0).toISOString() });
    expect(started.commandId).toMatch(/^[0-9a-f-]{36}$/);
    gates[2]!.release({ sequence: 3 });
    expect(await rename).toEqual(Exit.succeed({ sequence: 1 }));
    expect(await turn).toEqual(Exit.succeed({ sequence: 3 }));
  });

  it("pass a refused settle on with the server's sentence unchanged", async () => {
    const environments = new FakeEnvironments();
    const session = environments.add().connect(new FakeSession());
    const sentence = "thread t1 has a queued turn start and cannot be settled";
    session.answer = async () => {
      throw new OrchestrationDispatchCommandError({ message: sentence });
    };
    const runtime = runtimeWith(environments);
    const result = await createThreadEnvironmentAtoms(runtime).settle.run(runtime.atoms, { environmentId: "env-1", input: { threadId: "t1" } as never });
    expect(Exit.isFailure(result) && (Cause.squash(result.cause) as Error).message).toBe(sentence);
  });
});

describe("thread commands over the environment registry", () => {
  it("dispatch a stamped command on the environment's socket and return its sequence", async () => {
    const env = await fakeEnvironment();
    const registration: BearerConnectionRegistration = {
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
    await env.registry.register(registration);
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments: env.registry,
      cache: new InMemoryEnvironmentCache(),
      clock: env.scheduler,
      logger: quietLogger(),
      http: env.http,
    };
    const phases: Array<string> = [];
    const stop = env.registry.stateChanges("env-1", (state) => phases.push(state.phase));
    for (let round = 0; round < 10; round++) await flushMicrotasks();
    expect(phases.at(-1)).toBe("connected");
    const running = createThreadEnvironmentAtoms(runtime).snooze.run(runtime.atoms, {
      environmentId: "env-1",
      input: { threadId: "t1", snoozedUntil: "2026-03-10T18:00:00.000Z" } as never,
    });
    for (let round = 0; round < 10; round++) await flushMicrotasks();
    expect(await running).toEqual(Exit.succeed({ sequence: 1 }));
    expect(env.dispatched).toEqual([
      expect.objectContaining({ type: "thread.snooze", threadId: "t1", snoozedUntil: "2026-03-10T18:00:00.000Z" }),
    ]);
    stop();
    await env.registry.close();
  });
});

describe("preview status reports", () => {
  it("coalesce three quick reports of one tab into at most two requests, the second with the newest status", async () => {
    const environments = new FakeEnvironments();
    const { session, gates } = gatedSession();
    environments.add().connect(session);
    const runtime = runtimeWith(environments);
    const previews = createPreviewEnvironmentAtoms(runtime);
    const report = (navStatus: string) =>
      previews.reportStatus.run(runtime.atoms, {
        environmentId: "env-1",
        input: { threadId: "t1", tabId: "tab", navStatus, canGoBack: false, canGoForward: false } as never,
      });
    const all = [report("loading"), report("interactive"), report("complete")];
    await flush();
    gates[0]!.release(undefined);
    await flush();
    gates[1]!.release(undefined);
    await Promise.all(all);
    expect(session.requests.map((request) => (request.payload as { navStatus: string }).navStatus)).toEqual(["loading", "complete"]);
  });
});

describe("thread search over environments", () => {
  it("shows the connected environment's matches and stays loading while the other waits", async () => {
    const environments = new FakeEnvironments();
    const online = new FakeSession();
    online.answer = async () => ({ matches: [{ threadId: "t9", projectId: "p", source: "title", snippet: "fix", messageCreatedAt: null }] });
    environments.add(new FakeScope({ environmentId: "b-env", label: "B" })).connect(online);
    environments.add(new FakeScope({ environmentId: "a-env", label: "A" }));
    const runtime = runtimeWith(environments);
    const orchestration = createOrchestrationEnvironmentAtoms(runtime);
    const results = createThreadSearchResultsAtomFamily({ search: orchestration.threadSearch });
    const key = makeThreadSearchKey(["b-env", "a-env"], "fix");
    expect(key).toBe(JSON.stringify([["a-env", "b-env"], "fix"]));
    runtime.atoms.subscribe(results(key), () => undefined, { immediate: true });
    await flush();
    expect(runtime.atoms.get(results(key))).toEqual({
      matches: [{ threadId: "t9", projectId: "p", source: "title", snippet: "fix", messageCreatedAt: null, environmentId: "b-env" }],
      isLoading: true,
    });
    expect(runtime.atoms.get(results("not json"))).toEqual({ matches: [], isLoading: false });
  });
});

describe("asset keys", () => {
  it("resolve relative URLs and refuse malformed collection keys", () => {
    expect(resolveAssetUrl("http://127.0.0.1:4000/", "/api/assets/x?sig=1")).toBe("http://127.0.0.1:4000/api/assets/x?sig=1");
    expect(resolveAssetUrl("not a base", "x")).toBeNull();
    expect(parseAssetCollectionKey('["env",[]]')).toEqual({ environmentId: "env", resources: [] });
    expect(() => parseAssetCollectionKey('["env"]')).toThrow('Invalid asset collection atom key: "[\\"env\\"]".');
  });
});
