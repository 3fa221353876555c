import { Registry } from "@effect-atom/atom";
import type { OrchestrationThreadDetailSnapshot, OrchestrationThreadDetailWindow } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import {
  FakeEnvironments,
  FakeScope,
  FakeSession,
  at,
  flush,
  makeEvent,
  makeThread,
  quietLogger,
} from "./testSupport.ts";
import {
  EnvironmentThreadStateMachine,
  createEnvironmentThreadStateAtoms,
  requestOlderThreadTurns,
  type EnvironmentThreadState,
} from "./threadState.ts";
import { throttleLatest } from "./timing.ts";

const detail = (sequence: number, extra: Record<string, unknown> = {}, threadExtra: Record<string, unknown> = {}) =>
  ({ snapshotSequence: sequence, thread: makeThread(threadExtra), ...extra }) as unknown as OrchestrationThreadDetailSnapshot;

const message = (id: string, turnId: string | null = null) => ({
  id,
  role: "user",
  text: id,
  turnId,
  streaming: false,
  createdAt: at(0),
  updatedAt: at(0),
});

const titleEvent = (sequence: number, title = `title ${sequence}`) =>
  ({ kind: "event", event: makeEvent("thread.meta-updated", { title, updatedAt: at(sequence) }, { sequence }) }) as const;

const setup = (
  options: {
    cached?: OrchestrationThreadDetailSnapshot;
    http?: (window: OrchestrationThreadDetailWindow | undefined) => OrchestrationThreadDetailSnapshot | undefined;
  } = {},
) => {
  const clock = new ManualScheduler();
  const cache = new InMemoryEnvironmentCache();
  if (options.cached) cache.threads.set("env-1\u0000thread-1", options.cached);
  const scope = new FakeScope();
  const states: Array<EnvironmentThreadState> = [];
  const loads: Array<OrchestrationThreadDetailWindow | undefined> = [];
  const pending: Array<() => void> = [];
  let holdLoads = false;
  const machine = new EnvironmentThreadStateMachine({
    scope,
    threadId: "thread-1",
    cache,
    clock,
    logger: quietLogger(),
    loader: {
      load: async (_prepared, _threadId, window) => {
        loads.push(window);
        if (holdLoads) await new Promise<void>((resolve) => pending.push(resolve));
        return options.http?.(window);
      },
    },
    onState: (state) => states.push(state),
  });
  return {
    clock,
    cache,
    scope,
    states,
    loads,
    machine,
    last: () => states[states.length - 1]!,
    hold: () => (holdLoads = true),
    release: () => pending.splice(0).forEach((resolve) => resolve()),
  };
};

const paginated = { threadResumeCompletionMarker: false, threadSnapshotPagination: true };

describe("EnvironmentThreadStateMachine", () => {
  it("resumes a cached thread from its sequence and drops replayed events", async () => {
    const env = setup({ cached: detail(120) });
    await flush();
    expect(env.last()).toMatchObject({ status: "synchronizing", data: { title: "Thread" } });
    const session = env.scope.connect();
    await flush();
    expect(env.loads).toEqual([]);
    expect(session.lastStream.payload).toEqual({ threadId: "thread-1", afterSequence: 120 });
    expect(env.last().status).toBe("live");
    session.lastStream.push(titleEvent(118), titleEvent(119), titleEvent(120), titleEvent(121));
    await flush();
    expect(env.last().data?.title).toBe("title 121");
    expect(env.states.filter((state) => state.data?.title.startsWith("title"))).toHaveLength(1);
    env.machine.close();
  });

  it("marks a deleted thread without data as deleted and removes its cache entry", async () => {
    const env = setup();
    await flush();
    const session = env.scope.connect();
    await flush();
    expect(session.lastStream.payload).toEqual({ threadId: "thread-1" });
    session.lastStream.push({ kind: "event", event: makeEvent("thread.deleted", { deletedAt: at(1) }, { sequence: 5 }) });
    await flush();
    expect(env.last()).toEqual({ data: undefined, status: "deleted", error: undefined, page: undefined });
    expect(env.cache.writes).toEqual(["remove-thread env-1 thread-1"]);
    env.scope.disconnect();
    await flush();
    expect(env.last().status).toBe("deleted");
  });

  it("drops a windowed cache on a server without pagination and reloads the thread in full", async () => {
    const windowed = detail(50, { page: { beforeCursor: "c1", hasMore: true, snapshotSequence: 50 } });
    const env = setup({ cached: windowed, http: () => detail(60) });
    await flush();
    const session = env.scope.connect(new FakeSession({}));
    await flush();
    expect(env.loads).toEqual([undefined]);
    expect(env.states.some((state) => state.status === "empty" && state.data === undefined)).toBe(true);
    expect(session.lastStream.payload).toEqual({ threadId: "thread-1", afterSequence: 60 });
    expect(env.last().page).toBeUndefined();
  });

  it("loads the first window of 10 turns and older pages of 20 with the page cursor", async () => {
    const env = setup({
      http: (window) =>
        window?.beforeCursor === undefined
          ? detail(200, { page: { beforeCursor: "c1", hasMore: true, snapshotSequence: 200 } }, { messages: [message("new")] })
          : detail(200, { page: { beforeCursor: null, hasMore: false, snapshotSequence: 200 } }, { messages: [message("old")] }),
    });
    await flush();
    const session = env.scope.connect(new FakeSession(paginated));
    await flush();
    expect(session.lastStream.payload).toEqual({ threadId: "thread-1", afterSequence: 200, turnLimit: 10 });
    expect(requestOlderThreadTurns("env-1", "thread-1")).toBe(true);
    await flush();
    expect(env.loads).toEqual([{ turnLimit: 10 }, { turnLimit: 20, beforeCursor: "c1" }]);
    expect(env.last().data?.messages.map((item) => item.id)).toEqual(["old", "new"]);
    expect(env.last().page).toEqual({ beforeCursor: null, hasMore: false, loadingOlder: false });
    env.machine.close();
  });

  it.each([
    ["merges a page read ahead only once the live state reaches it", false, ["old", "new"]],
    ["discards a page read ahead when a revert lands first", true, ["new"]],
  ])("%s", async (_name, revert, expected) => {
    const env = setup({
      cached: detail(200, { page: { beforeCursor: "c1", hasMore: true, snapshotSequence: 200 } }, { messages: [message("new")] }),
      http: () =>
        detail(205, { page: { beforeCursor: null, hasMore: false, snapshotSequence: 205, threadSequence: 205 } }, {
          messages: [message("old")],
        }),
    });
    await flush();
    const session = env.scope.connect(new FakeSession(paginated));
    await flush();
    requestOlderThreadTurns("env-1", "thread-1");
    await flush();
    expect(env.last().page?.loadingOlder).toBe(true);
    expect(env.last().data?.messages.map((item) => item.id)).toEqual(["new"]);
    session.lastStream.push(titleEvent(201));
    if (revert) session.lastStream.push({ kind: "event", event: makeEvent("thread.reverted", { turnCount: 5 }, { sequence: 202 }) });
    session.lastStream.push(titleEvent(203), titleEvent(204));
    await flush();
    expect(env.last().data?.messages.map((item) => item.id)).toEqual(["new"]);
    session.lastStream.push(titleEvent(205));
    await flush();
    expect(env.last().data?.messages.map((item) => item.id)).toEqual(expected);
    expect(env.last().page?.loadingOlder).toBe(false);
    env.machine.close();
  });

  it("does not cache a running thread until its session settles", async () => {
    const session = (status: string) => ({
      threadId: "thread-1",
      status,
      providerName: "claude",
      runtimeMode: "full-access",
      activeTurnId: status === "running" ? "turn-1" : null,
      lastError: null,
      updatedAt: at(1),
    });
    const env = setup({ cached: detail(10) });
    await flush();
    const rpc = env.scope.connect();
    await flush();
    rpc.lastStream.push(
      { kind: "event", event: makeEvent("thread.session-set", { session: session("running") }, { sequence: 11 }) },
      titleEvent(12),
    );
    await env.clock.advance(1_000);
    expect(env.cache.writes).toEqual([]);
    rpc.lastStream.push({ kind: "event", event: makeEvent("thread.session-set", { session: session("ready") }, { sequence: 13 }) });
    await env.clock.advance(500);
    expect(env.cache.writes).toEqual(["save-thread env-1 thread-1"]);
    expect(env.cache.threads.get("env-1\u0000thread-1")?.snapshotSequence).toBe(13);
  });

  it("writes a settled thread to the cache at once when its scope ends", async () => {
    const env = setup({ cached: detail(10) });
    await flush();
    const rpc = env.scope.connect();
    await flush();
    rpc.lastStream.push(titleEvent(11));
    await flush();
    env.machine.close();
    await flush();
    expect(env.cache.writes).toEqual(["save-thread env-1 thread-1"]);
    expect(env.cache.threads.get("env-1\u0000thread-1")?.thread.title).toBe("title 11");
  });

  it("returns false for older turns of a thread no view has open", () => {
    expect(requestOlderThreadTurns("env-1", "nobody-opened-this")).toBe(false);
  });
});

describe("throttleLatest", () => {
  it("hands ten values made within 32 ms on as the first and the last", async () => {
    const clock = new ManualScheduler();
    const seen: Array<number> = [];
    const throttle = throttleLatest(clock, 32, (value: number) => seen.push(value));
    for (let value = 1; value <= 10; value++) {
      throttle.push(value);
      await clock.advance(3);
    }
    await clock.advance(32);
    expect(seen).toEqual([1, 10]);
  });
});

describe("thread state values", () => {
  it("follow the machine through the throttle and stop it after the idle lifetime", async () => {
    vi.useFakeTimers();
    const clock = new ManualScheduler();
    const environments = new FakeEnvironments();
    const scope = environments.add(new FakeScope());
    const cache = new InMemoryEnvironmentCache();
    cache.threads.set("env-1\u0000thread-1", detail(3));
    const atoms = Registry.make();
    const { stateAtom } = createEnvironmentThreadStateAtoms({
      atoms,
      environments,
      cache,
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}", { status: 500 }), scheduler: clock },
    });
    const atom = stateAtom("env-1", "thread-1");
    const cancel = atoms.subscribe(atom, () => undefined, { immediate: true });
    await flush();
    await clock.advance(40);
    expect(atoms.get(atom)).toMatchObject({ status: "synchronizing", data: { title: "Thread" } });
    expect(requestOlderThreadTurns("env-1", "thread-1")).toBe(true);
    scope.connect();
    await clock.advance(40);
    expect(atoms.get(atom).status).toBe("live");
    cancel();
    await flush();
    vi.advanceTimersByTime(299_000);
    expect(requestOlderThreadTurns("env-1", "thread-1")).toBe(true);
    vi.advanceTimersByTime(3_000);
    expect(requestOlderThreadTurns("env-1", "thread-1")).toBe(false);
    vi.useRealTimers();
  });
});
