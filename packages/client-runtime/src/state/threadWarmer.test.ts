import type { OrchestrationThreadDetailSnapshot } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import { PREPARED, at, flush, makeShell, makeThread, makeThreadShell, quietLogger } from "./testSupport.ts";
import { runThreadWarmingPass, startThreadWarmer } from "./threadWarmer.ts";

const idle = (index: number, extra: Record<string, unknown> = {}) =>
  makeThreadShell({ id: `t${index}`, updatedAt: at(index), ...extra });

const setup = (answer: (threadId: string) => "ok" | "missing" = () => "ok") => {
  const clock = new ManualScheduler();
  const cache = new InMemoryEnvironmentCache();
  const fetched: Array<string> = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const shells = new Map<string, ReturnType<typeof idle>>();
  const warmer = startThreadWarmer({
    environmentId: "env-1",
    prepared: () => PREPARED,
    cache,
    clock,
    logger: quietLogger(),
    loader: {
      load: async (_prepared, threadId) => {
        fetched.push(threadId);
        inFlight++;
        maxInFlight = Math.max(maxInFlight, inFlight);
        await flush();
        inFlight--;
        if (answer(threadId) === "missing") return undefined;
        const shell = shells.get(threadId)!;
        return { snapshotSequence: 1, thread: makeThread({ id: threadId, updatedAt: shell.updatedAt }) } as unknown as OrchestrationThreadDetailSnapshot;
      },
    },
  });
  const offer = (threads: ReadonlyArray<ReturnType<typeof idle>>) => {
    for (const thread of threads) shells.set(thread.id, thread);
    warmer.offer(makeShell({ threads }));
  };
  return { clock, cache, fetched, offer, warmer, maxInFlight: () => maxInFlight };
};

describe("thread cache warming", () => {
  it("warms 100 idle uncached threads in passes of 64 and 36, newest first, two at a time", async () => {
    const env = setup();
    env.offer(Array.from({ length: 100 }, (_, index) => idle(index)));
    await env.clock.advance(1_500);
    for (let index = 0; index < 500 && env.fetched.length < 100; index++) await flush();
    await flush();
    expect(env.fetched).toHaveLength(100);
    expect(env.fetched.slice(0, 3)).toEqual(["t99", "t98", "t97"]);
    expect(env.fetched[63]).toBe("t36");
    expect(env.maxInFlight()).toBe(2);
    expect(env.cache.threads.size).toBe(100);
  });

  it("plans at most 64 threads a pass and nothing once every thread is known", async () => {
    const cache = new InMemoryEnvironmentCache();
    const deps = {
      environmentId: "env-1",
      prepared: () => PREPARED,
      cache,
      clock: new ManualScheduler(),
      logger: quietLogger(),
      loader: {
        load: async (_prepared: unknown, threadId: string) =>
          ({ snapshotSequence: 1, thread: makeThread({ id: threadId, updatedAt: at(Number(threadId.slice(1))) }) }) as unknown as OrchestrationThreadDetailSnapshot,
      },
    };
    const snapshot = makeShell({ threads: Array.from({ length: 100 }, (_, index) => idle(index)) });
    const known = new Map<string, string>();
    const passes = [];
    for (let pass = 0; pass < 3; pass++) passes.push(await runThreadWarmingPass(deps, snapshot, known));
    expect(passes).toEqual([64, 36, 0]);
    expect(await runThreadWarmingPass({ ...deps, prepared: () => undefined }, snapshot, new Map())).toBe(0);
  });

  it("never fetches a running thread, and skips one whose cache is current", async () => {
    const env = setup();
    await env.cache.saveThread("env-1", {
      snapshotSequence: 1,
      thread: makeThread({ id: "t2", updatedAt: at(2) }),
    } as unknown as OrchestrationThreadDetailSnapshot);
    const running = { threadId: "t1", status: "running", providerName: null, runtimeMode: "full-access", activeTurnId: "x", lastError: null, updatedAt: at(1) };
    env.offer([idle(1, { session: running }), idle(2), idle(3)]);
    await env.clock.advance(1_500);
    expect(env.fetched).toEqual(["t3"]);
  });

  it("asks for a thread the server cannot return only again once its shell changes", async () => {
    const env = setup(() => "missing");
    env.offer([idle(1)]);
    await env.clock.advance(1_500);
    env.offer([idle(1)]);
    await env.clock.advance(1_500);
    expect(env.fetched).toEqual(["t1"]);
    env.offer([idle(1, { updatedAt: at(50) })]);
    await env.clock.advance(1_500);
    expect(env.fetched).toEqual(["t1", "t1"]);
  });

  it("postpones the pass while the shell changes every second, until 1,500 ms of quiet", async () => {
    const env = setup();
    for (let second = 0; second < 5; second++) {
      env.offer([idle(1, { updatedAt: at(second) })]);
      await env.clock.advance(1_000);
      expect(env.fetched).toEqual([]);
    }
    await env.clock.advance(500);
    expect(env.fetched).toEqual(["t1"]);
  });
});
