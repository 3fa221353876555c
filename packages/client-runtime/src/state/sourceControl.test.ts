import { Registry, Result } from "@effect-atom/atom";
import type { VcsListRefsResult } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import { createVcsEnvironmentAtoms, InMemoryVcsRefsCache, invalidateVcsRefs } from "./sourceControl.ts";
import { applyVcsActionProgressEvent, beginVcsActionState, createVcsActionManager, EMPTY_VCS_ACTION_STATE } from "./vcsActions.ts";
import { FakeEnvironments, FakeSession, flush, quietLogger } from "./testSupport.ts";

const refsList = (name: string): VcsListRefsResult =>
  ({ refs: [{ name }], isRepo: true, hasPrimaryRemote: true, nextCursor: null, totalCount: 1 }) as unknown as VcsListRefsResult;

const setup = () => {
  const clock = new ManualScheduler();
  const environments = new FakeEnvironments();
  const scope = environments.add();
  const session = scope.connect(new FakeSession());
  const runtime: EnvironmentStateRuntime = {
    atoms: Registry.make(),
    environments,
    cache: new InMemoryEnvironmentCache(),
    clock,
    logger: quietLogger(),
    http: { fetch: async () => new Response("{}"), scheduler: clock },
  };
  const cache = new InMemoryVcsRefsCache();
  const vcs = createVcsEnvironmentAtoms(runtime, { cache });
  const actions = createVcsActionManager(runtime, { cache, scheduler: vcs.scheduler });
  return { clock, runtime, session, cache, vcs, actions };
};

const watch = <A>(runtime: EnvironmentStateRuntime, atom: Parameters<Registry.Registry["subscribe"]>[0]) => {
  const values: Array<A> = [];
  const cancel = runtime.atoms.subscribe(atom, (value) => values.push(value as A), { immediate: true });
  return { values, cancel };
};

describe("branch lists", () => {
  it("cache only the unfiltered first page, showing the cached copy before the fresh one", async () => {
    const env = setup();
    env.cache.lists.set(JSON.stringify(["env-1", "/repo"]), refsList("cached"));
    env.session.answer = async () => refsList("fresh");
    const first = watch<Result.Result<VcsListRefsResult>>(env.runtime, env.vcs.listRefs({ environmentId: "env-1", input: { cwd: "/repo", limit: 100 } }));
    const paged = watch<Result.Result<VcsListRefsResult>>(env.runtime, env.vcs.listRefs({ environmentId: "env-1", input: { cwd: "/other", limit: 50 } }));
    await flush();
    expect(first.values.filter(Result.isSuccess).map((value) => (value.value.refs[0] as { name: string }).name)).toEqual(["cached", "fresh"]);
    expect(Result.isSuccess(paged.values.at(-1)!)).toBe(true);
    expect(env.cache.writes).toEqual(["save env-1 /repo"]);
  });

  it("never store or show a refresh that finishes after an invalidation; the restarted list fetches again", async () => {
    const env = setup();
    const answers: Array<(value: VcsListRefsResult) => void> = [];
    env.session.answer = () => new Promise((resolve) => answers.push(resolve as (value: VcsListRefsResult) => void));
    const list = watch<Result.Result<VcsListRefsResult>>(env.runtime, env.vcs.listRefs({ environmentId: "env-1", input: { cwd: "/repo", limit: 100 } }));
    await flush();
    expect(answers).toHaveLength(1);
    await invalidateVcsRefs(env.runtime, env.cache, env.runtime.atoms, "env-1");
    await flush();
    expect(answers).toHaveLength(2);
    answers[0]!(refsList("stale"));
    await flush();
    expect(env.cache.writes).toEqual(["clear env-1"]);
    expect(list.values.some(Result.isSuccess)).toBe(false);
    answers[1]!(refsList("new"));
    await flush();
    expect(env.cache.writes).toEqual(["clear env-1", "save env-1 /repo"]);
    expect((list.values.filter(Result.isSuccess).at(-1)!.value.refs[0] as { name: string }).name).toBe("new");
  });

  it("retry a failed refresh after 1 s, doubling", async () => {
    const env = setup();
    let calls = 0;
    env.session.answer = async () => {
      calls++;
      if (calls < 3) throw new Error("git unavailable");
      return refsList("late");
    };
    const list = watch<Result.Result<VcsListRefsResult>>(env.runtime, env.vcs.listRefs({ environmentId: "env-1", input: { cwd: "/repo" } }));
    await flush();
    await env.clock.advance(1_000);
    expect(calls).toBe(2);
    await env.clock.advance(1_999);
    expect(calls).toBe(2);
    await env.clock.advance(1);
    expect(calls).toBe(3);
    expect(Result.isSuccess(list.values.at(-1)!)).toBe(true);
  });

  it("are invalidated by a pull that fails", async () => {
    const env = setup();
    env.session.answer = async () => {
      throw new Error("merge conflict");
    };
    const result = await env.vcs.pull.run(env.runtime.atoms, { environmentId: "env-1", input: { cwd: "/repo" } });
    await flush();
    expect(Exit.isFailure(result)).toBe(true);
    expect(env.cache.writes).toEqual(["clear env-1"]);
  });
});

describe("stacked actions", () => {
  const target = { environmentId: "env-1", cwd: "/repo" };
  const transportId = `${JSON.stringify(["env-1", "/repo"]).length}:${JSON.stringify(["env-1", "/repo"])}a1`;
  const base = { actionId: transportId, cwd: "/repo", action: "commit_push" as const };

  it("apply only their own directory's events and fail without a terminal event", async () => {
    const env = setup();
    const progress: Array<string> = [];
    const running = env.actions
      .runStackedAction(target)
      .run(env.runtime.atoms, { actionId: "a1", action: "commit_push", commitMessage: "", onProgress: (event) => progress.push(event.kind) });
    await flush();
    const stream = env.session.lastStream;
    expect(stream.method).toBe("git.runStackedAction");
    expect(stream.payload).toEqual({ actionId: transportId, cwd: "/repo", action: "commit_push" });
    stream.push(
      { ...base, kind: "phase_started", phase: "commit", label: "Committing" },
      { ...base, cwd: "/elsewhere", kind: "phase_started", phase: "push", label: "Pushing" },
    );
    await flush();
    expect(env.runtime.atoms.get(env.actions.stateAtom(target))).toMatchObject({ isRunning: true, currentLabel: "Committing", actionId: "a1" });
    stream.end();
    const result = await running;
    expect(progress).toEqual(["phase_started"]);
    expect(Exit.isFailure(result) && (Cause.squash(result.cause) as Error).message).toBe(
      "Source control action 'commit_push' ended without a terminal result.",
    );
    expect(env.runtime.atoms.get(env.actions.stateAtom(target))).toEqual({
      ...EMPTY_VCS_ACTION_STATE,
      operation: "run_change_request",
      actionId: "a1",
      error: "Source control action 'commit_push' ended without a terminal result.",
    });
    expect(env.cache.writes).toEqual(["clear env-1"]);
  });

  it("run one after the other on one directory, and report the remote failure's phase", async () => {
    const env = setup();
    const command = env.actions.runStackedAction(target);
    const first = command.run(env.runtime.atoms, { actionId: "a1", action: "commit_push" });
    const second = command.run(env.runtime.atoms, { actionId: "a2", action: "push" });
    await flush();
    expect(env.session.streams).toHaveLength(1);
    env.session.lastStream.push({ ...base, kind: "action_failed", phase: "push", message: "rejected: secret in hook output" });
    env.session.lastStream.end();
    const failed = await first;
    expect(Exit.isFailure(failed) && (Cause.squash(failed.cause) as Error).message).toBe("Source control action 'commit_push' failed during push.");
    await flush();
    expect(env.session.streams).toHaveLength(2);
    env.session.lastStream.end();
    await second;
  });

  it("share the directory's lane with its commands", async () => {
    const env = setup();
    const action = env.actions.runStackedAction(target).run(env.runtime.atoms, { actionId: "a1", action: "commit" });
    await flush();
    const pull = env.vcs.pull.run(env.runtime.atoms, { environmentId: "env-1", input: { cwd: "/repo" } });
    const otherDirectory = env.vcs.pull.run(env.runtime.atoms, { environmentId: "env-1", input: { cwd: "/other" } });
    await otherDirectory;
    expect(env.session.requests.map((request) => request.payload)).toEqual([{ cwd: "/other" }]);
    env.session.lastStream.end();
    await action;
    await pull;
    expect(env.session.requests.map((request) => request.payload)).toEqual([{ cwd: "/other" }, { cwd: "/repo" }]);
  });

  it("fail at once without a target", async () => {
    const env = setup();
    const result = await env.actions.runStackedAction({ environmentId: null, cwd: "/repo" }).run(env.runtime.atoms, { actionId: "a", action: "commit" });
    expect(Exit.isFailure(result) && (Cause.squash(result.cause) as Error).message).toBe(
      "Source control operation 'run change request' is unavailable.",
    );
  });

  it("track other operations and reset their errors", async () => {
    const env = setup();
    const failed = await env.actions.track(env.runtime.atoms, target, { operation: "pull", label: "Pulling" }, async () => Exit.fail(new Error("offline")));
    expect(Exit.isFailure(failed)).toBe(true);
    expect(env.runtime.atoms.get(env.actions.stateAtom(target))).toMatchObject({ operation: "pull", error: "offline", actionId: "local-vcs-action:1" });
    env.actions.resetError(env.runtime.atoms, target, "pull");
    expect(env.runtime.atoms.get(env.actions.stateAtom(target))).toEqual(EMPTY_VCS_ACTION_STATE);
  });
});

describe("progress events", () => {
  it("label hooks and return to the phase afterwards", () => {
    const begun = beginVcsActionState("run_change_request", "Running source control action", "a", 0);
    const event = { actionId: "a", cwd: "/r", action: "commit" as const };
    const steps = [
      { ...event, kind: "phase_started" as const, phase: "commit" as const, label: "Committing" },
      { ...event, kind: "hook_started" as const, hookName: "pre-commit" },
      { ...event, kind: "hook_output" as const, hookName: "pre-commit", stream: "stdout" as const, text: "lint ok" },
    ];
    const afterHook = steps.reduce((state, step, index) => applyVcsActionProgressEvent(state, step, 10 * (index + 1)), begun);
    expect(afterHook).toMatchObject({ currentLabel: "Running pre-commit...", hookStartedAtMs: 20, lastOutputLine: "lint ok", phaseStartedAtMs: 10 });
    const finished = applyVcsActionProgressEvent(afterHook, { ...event, kind: "hook_finished", hookName: "pre-commit", exitCode: 0, durationMs: 5 }, 40);
    expect(finished).toMatchObject({ currentLabel: "Committing", hookName: null, lastOutputLine: null });
    expect(applyVcsActionProgressEvent(finished, { ...event, actionId: "other", kind: "action_started", phases: [] }, 50)).toBe(finished);
  });
});

describe("live status", () => {
  it("folds the status stream with the shared reducer and emits every folded status", async () => {
    const env = setup();
    const values: Array<Result.Result<Record<string, unknown>>> = [];
    env.runtime.atoms.subscribe(env.vcs.status({ environmentId: "env-1", input: { cwd: "/repo" } }), (value) => values.push(value as never), {
      immediate: true,
    });
    await flush();
    const stream = env.session.lastStream;
    expect([stream.method, stream.payload]).toEqual(["subscribeVcsStatus", { cwd: "/repo" }]);
    stream.push(
      { _tag: "snapshot", local: { branch: "main", isRepo: true }, remote: { aheadCount: 1 } },
      { _tag: "localUpdated", local: { branch: "feature", isRepo: true } },
    );
    await flush();
    const statuses = values.filter(Result.isSuccess).map((value) => value.value);
    expect(statuses).toHaveLength(2);
    expect(statuses[1]).toMatchObject({ branch: "feature", aheadCount: 1 });
  });

  it("tells the runtime's subscription observer of each stream it opens, and releases it when the stream ends", async () => {
    const clock = new ManualScheduler();
    const environments = new FakeEnvironments();
    const session = environments.add().connect(new FakeSession());
    const observed: Array<string> = [];
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}"), scheduler: clock },
      subscriptionObserver: {
        observe: (environmentId, method, input) => {
          observed.push(`open ${environmentId} ${method} ${JSON.stringify(input)}`);
          return () => observed.push(`release ${method}`);
        },
      },
    };
    const vcs = createVcsEnvironmentAtoms(runtime, { cache: new InMemoryVcsRefsCache() });
    runtime.atoms.subscribe(vcs.status({ environmentId: "env-1", input: { cwd: "/repo" } }), () => undefined, { immediate: true });
    await flush();
    expect(observed).toEqual(['open env-1 subscribeVcsStatus {"cwd":"/repo"}']);
    session.lastStream.end();
    await flush();
    expect(observed).toEqual(['open env-1 subscribeVcsStatus {"cwd":"/repo"}', "release subscribeVcsStatus"]);
  });
});
