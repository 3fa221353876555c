import type { ConnectionWakeupReason } from "../connection/supervisor.ts";
import type { OrchestrationShellSnapshot } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import {
  applyShellStreamEvent,
  EnvironmentShellStateMachine,
  summarizeEnvironmentShells,
  type EnvironmentShellState,
} from "./shellState.ts";
import type { ServerConfig } from "@kavri/contracts";
import {
  FakeScope,
  FakeSession,
  flush,
  makeProjectShell,
  makeShell,
  makeThreadShell,
  PREPARED,
  quietLogger,
  T0,
} from "./testSupport.ts";

/** A session whose configuration answers only when the test says so. */
class SlowConfigSession extends FakeSession {
  answerConfig: () => void = () => undefined;
  private readonly config$ = new Promise<ServerConfig>((resolve) => (this.answerConfig = () => resolve(this.config as ServerConfig)));
  override initialConfig(): Promise<ServerConfig> {
    return this.config$;
  }
}

const shell = (sequence: number, extra: Record<string, unknown> = {}) =>
  makeShell({ snapshotSequence: sequence, projects: [makeProjectShell("p1")], ...extra });

const setup = (options: { cached?: OrchestrationShellSnapshot; http?: OrchestrationShellSnapshot | "fail" } = {}) => {
  const clock = new ManualScheduler();
  const cache = new InMemoryEnvironmentCache();
  if (options.cached) cache.shells.set("env-1", options.cached);
  const scope = new FakeScope();
  const states: Array<EnvironmentShellState> = [];
  const loads: Array<string> = [];
  const machine = new EnvironmentShellStateMachine({
    scope,
    cache,
    clock,
    logger: quietLogger(),
    loader: {
      load: async (prepared) => {
        loads.push(prepared.httpBaseUrl);
        return options.http === "fail" ? undefined : options.http;
      },
    },
    onState: (state) => states.push(state),
  });
  return { clock, cache, scope, states, loads, machine, last: () => states[states.length - 1]! };
};

describe("applyShellStreamEvent", () => {
  it.each([
    ["a sequence equal to the snapshot's", 5, "thread-upserted"],
    ["an older sequence", 3, "project-removed"],
  ])("changes nothing for %s", (_name, sequence, kind) => {
    const snapshot = shell(5);
    const event = { kind, sequence, thread: makeThreadShell(), projectId: "p1" } as never;
    expect(applyShellStreamEvent(snapshot, event)).toBe(snapshot);
  });

  it("replaces every row with the id, appends new rows and removes by id", () => {
    const snapshot = shell(1, {
      threads: [makeThreadShell({ id: "a", title: "one" }), makeThreadShell({ id: "b" }), makeThreadShell({ id: "a", title: "two" })],
    });
    const renamed = makeThreadShell({ id: "a", title: "three" });
    const next = applyShellStreamEvent(snapshot, { kind: "thread-upserted", sequence: 2, thread: renamed } as never);
    expect(next.threads.map((thread) => thread.title)).toEqual(["three", "Thread", "three"]);
    expect(next.threads[1]).toBe(snapshot.threads[1]);
    expect(next.snapshotSequence).toBe(2);
    const added = applyShellStreamEvent(next, { kind: "project-upserted", sequence: 3, project: makeProjectShell("p2") } as never);
    expect(added.projects.map((project) => project.id)).toEqual(["p1", "p2"]);
    const removed = applyShellStreamEvent(added, { kind: "thread-removed", sequence: 4, threadId: "a" } as never);
    expect(removed.threads.map((thread) => thread.id)).toEqual(["b"]);
  });
});

describe("EnvironmentShellStateMachine", () => {
  it("loads over HTTP on a new session and resumes from that snapshot's sequence", async () => {
    const env = setup({ cached: shell(3), http: shell(7) });
    await flush();
    expect(env.last()).toMatchObject({ status: "synchronizing", snapshot: { snapshotSequence: 3 } });
    const session = env.scope.connect();
    await flush();
    expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
    expect(session.lastStream.payload).toEqual({ afterSequence: 7 });
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 7 } });
  });

  it.each([
    ["nothing cached: shown", undefined, 7],
    ["an older cached shell: replaced", shell(3), 7],
    ["a cached shell as new: kept until the session's", shell(9), 9],
  ])("shows the early HTTP snapshot before any session exists, over %s", async (_name, cached, shown) => {
    const env = setup({ ...(cached ? { cached } : {}), http: shell(7) });
    await flush();
    env.scope.prepared = PREPARED;
    env.scope.setPhase("connecting");
    await flush();
    expect(env.last()).toMatchObject({ status: "synchronizing", snapshot: { snapshotSequence: shown } });
    // the session takes the same answer, its own
    const session = env.scope.connect(new FakeSession(), PREPARED);
    await flush();
    expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 7 } });
    expect(session.lastStream.payload).toEqual({ afterSequence: 7 });
  });

  it("leaves a live shell to its stream when a new early snapshot comes in", async () => {
    const answers: { http: OrchestrationShellSnapshot } = { http: shell(7) };
    const env = setup(answers);
    await flush();
    const session = env.scope.connect(new FakeSession(), PREPARED);
    await flush();
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 7 } });
    // a renewed credential: a new early request, answered with a newer shell the stream will bring too
    answers.http = shell(9);
    env.scope.httpAccess = { ...PREPARED, httpAuthorization: { ...PREPARED.httpAuthorization, token: "renewed" } };
    env.scope.setPhase("connected");
    await flush();
    expect(env.loads).toHaveLength(2);
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 7 } });
    expect(session.streams).toHaveLength(1);
  });

  it("asks for the HTTP snapshot once the connection is prepared, before the socket's session answers its configuration", async () => {
    const env = setup({ cached: shell(3), http: shell(7) });
    await flush();
    env.scope.prepared = PREPARED;
    env.scope.setPhase("connecting");
    expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
    const session = new SlowConfigSession();
    env.scope.connect(session, PREPARED);
    await flush();
    expect(session.streams).toHaveLength(0);
    session.answerConfig();
    await flush();
    // The early answer is the session's snapshot: not asked for twice.
    expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
    expect(session.lastStream.payload).toEqual({ afterSequence: 7 });
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 7 } });

    env.scope.disconnect();
    await flush();
    const other = { ...PREPARED, httpBaseUrl: "http://127.0.0.1:4001/" };
    const next = env.scope.connect(new FakeSession(), other);
    await flush();
    expect(env.loads).toEqual(["http://127.0.0.1:4000/", "http://127.0.0.1:4001/"]);
    expect(next.lastStream.payload).toEqual({ afterSequence: 7 });
  });

  it.each([
    ["the same credential: the early answer is the session's", "secret", ["http://127.0.0.1:4000/"]],
    ["another credential: asked again with the session's", "older", ["http://127.0.0.1:4000/", "http://127.0.0.1:4000/"]],
  ])("asks for the HTTP snapshot once the environment is confirmed, before the socket's ticket; %s", async (_name, token, loads) => {
    const env = setup({ cached: shell(3), http: shell(7) });
    await flush();
    env.scope.httpAccess = {
      environmentId: PREPARED.environmentId,
      httpBaseUrl: PREPARED.httpBaseUrl,
      httpAuthorization: { ...PREPARED.httpAuthorization, token },
    };
    env.scope.setPhase("connecting");
    expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
    const session = env.scope.connect(new FakeSession(), PREPARED);
    await flush();
    expect(env.loads).toEqual(loads);
    expect(session.lastStream.payload).toEqual({ afterSequence: 7 });
  });

  it.each([
    ["a stream that marks the end of its catch-up", true, { afterSequence: 7, requestCompletionMarker: true }, "synchronizing"],
    ["a stream without the marker", false, { afterSequence: 7 }, "live"],
  ] as const)(
    "asks for and shows the HTTP snapshot of a new session without waiting for its configuration: %s",
    async (_name, marker, payload, settled) => {
      const env = setup({ http: shell(7) });
      await flush();
      const session = new SlowConfigSession({ shellResumeCompletionMarker: marker });
      env.scope.connect(session);
      await flush();
      expect(env.loads).toEqual(["http://127.0.0.1:4000/"]);
      // shown while the configuration is still on its way, but not live before the stream has caught up
      expect(env.last()).toMatchObject({ status: "synchronizing", snapshot: { snapshotSequence: 7 } });
      expect(env.states.some((state) => state.status === "live")).toBe(false);
      expect(session.streams).toHaveLength(0);
      session.answerConfig();
      await flush();
      expect(session.lastStream.payload).toEqual(payload);
      expect(env.last()).toMatchObject({ status: settled, snapshot: { snapshotSequence: 7 } });
    },
  );

  it("asks for a full snapshot when the HTTP load fails, even with a cached one", async () => {
    const env = setup({ cached: shell(3), http: "fail" });
    await flush();
    const session = env.scope.connect(new FakeSession({ shellResumeCompletionMarker: true }));
    await flush();
    expect(session.lastStream.payload).toEqual({ requestCompletionMarker: true });
    expect(env.last()).toMatchObject({ status: "synchronizing", snapshot: { snapshotSequence: 3 } });
  });

  it("stays synchronizing through the replay until the completion marker", async () => {
    const env = setup({ http: shell(7) });
    await flush();
    const session = env.scope.connect(new FakeSession({ shellResumeCompletionMarker: true }));
    await flush();
    expect(session.lastStream.payload).toEqual({ afterSequence: 7, requestCompletionMarker: true });
    session.lastStream.push({ kind: "project-upserted", sequence: 8, project: makeProjectShell("p2") });
    await flush();
    expect(env.last()).toMatchObject({ status: "synchronizing", snapshot: { snapshotSequence: 8 } });
    session.lastStream.push({ kind: "synchronized" });
    await flush();
    expect(env.last().status).toBe("live");
  });

  it("drops events while there is no snapshot and keeps the snapshot as cached on a disconnect", async () => {
    const env = setup({ http: "fail" });
    await flush();
    const session = env.scope.connect();
    await flush();
    session.lastStream.push({ kind: "project-upserted", sequence: 1, project: makeProjectShell("p2") });
    await flush();
    expect(env.last().snapshot).toBeUndefined();
    session.lastStream.push({ kind: "snapshot", snapshot: shell(4) });
    await flush();
    expect(env.last()).toMatchObject({ status: "live", snapshot: { snapshotSequence: 4 } });
    env.scope.disconnect();
    await flush();
    expect(env.last()).toMatchObject({ status: "cached", snapshot: { snapshotSequence: 4 } });
  });

  it("resumes a foreground resubscription on the same session from memory, without a reload", async () => {
    const env = setup({ http: shell(7) });
    const wakeups = new Set<(reason: ConnectionWakeupReason) => void>();
    env.machine.close();
    const states: Array<EnvironmentShellState> = [];
    new EnvironmentShellStateMachine({
      scope: env.scope,
      cache: env.cache,
      clock: env.clock,
      logger: quietLogger(),
      loader: { load: async () => (env.loads.push("load"), shell(7)) },
      wakeups: { subscribe: (listener) => (wakeups.add(listener), () => wakeups.delete(listener)) },
      onState: (state) => states.push(state),
    });
    await flush();
    const session = env.scope.connect();
    await flush();
    session.lastStream.push({ kind: "thread-upserted", sequence: 9, thread: makeThreadShell() });
    await flush();
    for (const wake of wakeups) wake("application-active");
    await flush();
    expect(env.loads).toEqual(["load"]);
    expect(session.streams).toHaveLength(2);
    expect(session.lastStream.payload).toEqual({ afterSequence: 9 });
    // A host's probe of a page that stayed visible reopens it the same way.
    session.lastStream.push({ kind: "thread-upserted", sequence: 11, thread: makeThreadShell() });
    await flush();
    for (const wake of wakeups) wake("application-active-probe");
    await flush();
    expect(env.loads).toEqual(["load"]);
    expect(session.streams).toHaveLength(3);
    expect(session.lastStream.payload).toEqual({ afterSequence: 11 });
  });

  it("writes two snapshots 100 ms apart to the cache once, the newer, after 500 ms of quiet", async () => {
    const env = setup({ http: "fail" });
    await flush();
    const session = env.scope.connect();
    await flush();
    session.lastStream.push({ kind: "snapshot", snapshot: shell(4) });
    await env.clock.advance(100);
    session.lastStream.push({ kind: "snapshot", snapshot: shell(5) });
    await env.clock.advance(499);
    expect(env.cache.writes).toEqual([]);
    await env.clock.advance(1);
    expect(env.cache.writes).toEqual(["save-shell env-1"]);
    expect(env.cache.shells.get("env-1")?.snapshotSequence).toBe(5);
  });

  it("shows a typed stream failure as cached with an error and retries after 250 ms", async () => {
    const env = setup({ http: shell(2) });
    await flush();
    const session = env.scope.connect();
    await flush();
    session.lastStream.fail({ _tag: "OrchestrationGetSnapshotError", message: "read model busy" });
    await flush();
    expect(env.last()).toMatchObject({ status: "cached", error: "Could not synchronize environment data." });
    expect(session.streams).toHaveLength(1);
    await env.clock.advance(250);
    expect(session.streams).toHaveLength(2);
  });
});

describe("summarizeEnvironmentShells", () => {
  it("reports statuses, the first error and the newest snapshot time", () => {
    const summary = summarizeEnvironmentShells([
      { snapshot: makeShell({ updatedAt: "2026-02-01T00:00:00.000Z" }), status: "cached", error: "first" },
      { snapshot: makeShell({ updatedAt: T0 }), status: "live", error: "second" },
      { snapshot: undefined, status: "empty", error: undefined },
    ]);
    expect(summary).toEqual({
      hasSynchronizingShell: false,
      hasCachedShell: true,
      hasLiveShell: true,
      firstError: "first",
      hasSnapshot: true,
      latestSnapshotUpdatedAt: "2026-02-01T00:00:00.000Z",
    });
  });
});
