import { Registry, Result } from "@effect-atom/atom";
import { InMemoryEnvironmentCache } from "@kavri/client-runtime/state/cache";
import { createEnvironmentRpcQueryAtomFamily, type EnvironmentStateRuntime } from "@kavri/client-runtime/state/environment";
import { FakeEnvironments, FakeSession, flush, quietLogger } from "@kavri/client-runtime/state/testSupport";
import { ManualScheduler } from "@kavri/client-runtime/testing/manualScheduler";
import { expect, test } from "vitest";
import { createSlowRpcTracker } from "./slowRpcRequests.ts";

test("a value's request to an environment is timed: slow after 15 s, gone from the slow list once answered", async () => {
  const clock = new ManualScheduler();
  const tracker = createSlowRpcTracker(clock);
  const environments = new FakeEnvironments();
  const session = environments.add().connect(new FakeSession());
  let answer: (value: string) => void = () => undefined;
  session.answer = () => new Promise((resolve) => (answer = resolve as (value: string) => void));
  const runtime: EnvironmentStateRuntime = {
    atoms: Registry.make(),
    environments,
    cache: new InMemoryEnvironmentCache(),
    clock,
    logger: quietLogger(),
    http: { fetch: async () => new Response("{}"), scheduler: clock },
    requestObserver: tracker.requestObserver,
  };
  const search = createEnvironmentRpcQueryAtomFamily<{ readonly q: string }, string>(runtime, {
    label: "search",
    tag: "orchestration.searchThreads",
  });
  const values: Array<Result.Result<string, unknown>> = [];
  runtime.atoms.subscribe(search({ environmentId: "env-1", input: { q: "x" } }), (value) => values.push(value), {
    immediate: true,
  });
  await flush();
  expect(session.requests).toHaveLength(1);
  await clock.advance(14_999);
  expect(tracker.getSlowRpcAckRequests()).toEqual([]);
  await clock.advance(1);
  expect(tracker.getSlowRpcAckRequests().map((request) => [request.requestId, request.tag])).toEqual([
    ["env-1:1", "orchestration.searchThreads \u00b7 env-1"],
  ]);
  answer("found");
  await flush();
  expect(values.at(-1)).toMatchObject({ _tag: "Success", value: "found" });
  expect(tracker.getSlowRpcAckRequests()).toEqual([]);
});
