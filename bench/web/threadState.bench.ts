// Client thread state hot paths: folding streamed events into a large open thread, building the thread state from
// a cached snapshot, and switching to a thread whose state is alive or cached. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts
// The allocation figures (bytes allocated per event, measured between forced collections) print before the table.
import { Registry } from "@effect-atom/atom";
import type {
  OrchestrationEvent,
  OrchestrationThread,
  OrchestrationThreadDetailSnapshot,
} from "@kavri/contracts";
import {
  EnvironmentThreadStateMachine,
  InMemoryEnvironmentCache,
  applyThreadDetailEvent,
  createEnvironmentThreadStateAtoms,
  systemScheduler,
  type EnvironmentConnectionScope,
  type EnvironmentScopes,
  type EnvironmentThreadState,
  AVAILABLE_CONNECTION_STATE,
} from "@kavri/client-runtime";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { bench, describe } from "vitest";

const MESSAGES = 10_000;
const TOOL_ACTIVITIES = 1_000;
const iso = (ms: number) => new Date(Date.UTC(2026, 0, 1) + ms).toISOString();

const bigThread = (threadId: string): OrchestrationThread => {
  const messages = Array.from({ length: MESSAGES }, (_, index) => ({
    id: `m${index}`,
    role: index % 2 === 0 ? "user" : "assistant",
    text: `message ${index} `.repeat(20),
    turnId: `turn-${index >> 1}`,
    streaming: false,
    createdAt: iso(index * 1000),
    updatedAt: iso(index * 1000),
  }));
  const activities = Array.from({ length: TOOL_ACTIVITIES }, (_, index) => ({
    id: `a${index}`,
    tone: "tool",
    kind: "tool.completed",
    summary: `Tool call ${index}`,
    payload: { toolName: "Read", path: `/src/file${index}.ts` },
    turnId: `turn-${index * 5}`,
    sequence: index + 1,
    createdAt: iso(index * 5000),
  }));
  return {
    id: threadId,
    projectId: "project-1",
    title: "Large thread",
    modelSelection: { instanceId: "claude", model: "sonnet" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: "main",
    worktreePath: null,
    latestTurn: null,
    createdAt: iso(0),
    updatedAt: iso(0),
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    deletedAt: null,
    messages,
    proposedPlans: [],
    activities,
    checkpoints: [],
    session: {
      threadId,
      status: "running",
      providerName: "claude",
      runtimeMode: "full-access",
      activeTurnId: "turn-live",
      lastError: null,
      updatedAt: iso(0),
    },
  } as unknown as OrchestrationThread;
};

let sequence = 10_000;
const delta = (): OrchestrationEvent =>
  ({
    sequence: ++sequence,
    eventId: `e${sequence}`,
    aggregateKind: "thread",
    aggregateId: "thread-1",
    occurredAt: iso(sequence),
    commandId: null,
    causationEventId: null,
    correlationId: null,
    metadata: {},
    type: "thread.message-sent",
    payload: {
      threadId: "thread-1",
      messageId: "m-live",
      role: "assistant",
      text: "token ",
      turnId: "turn-live",
      streaming: true,
      createdAt: iso(sequence),
      updatedAt: iso(sequence),
    },
  }) as unknown as OrchestrationEvent;

let activitySequence = TOOL_ACTIVITIES;
const toolCall = (): OrchestrationEvent =>
  ({
    sequence: ++sequence,
    eventId: `e${sequence}`,
    aggregateKind: "thread",
    aggregateId: "thread-1",
    occurredAt: iso(sequence),
    commandId: null,
    causationEventId: null,
    correlationId: null,
    metadata: {},
    type: "thread.activity-appended",
    payload: {
      threadId: "thread-1",
      activity: {
        id: `live-${++activitySequence}`,
        tone: "tool",
        kind: "tool.started",
        summary: "Tool call",
        payload: { toolName: "Edit" },
        turnId: "turn-live",
        sequence: activitySequence,
        createdAt: iso(sequence),
      },
    },
  }) as unknown as OrchestrationEvent;

const fold = (thread: OrchestrationThread, event: OrchestrationEvent): OrchestrationThread => {
  const result = applyThreadDetailEvent(thread, event);
  return result.kind === "updated" ? result.thread : thread;
};

// Allocation figures: bytes of heap taken per event between forced collections (a batch is small enough that no
// collection runs inside it). The median of the batches is printed.
setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc") as () => void;
const bytesPerCall = (label: string, start: () => unknown, step: (state: unknown) => unknown, batch = 20) => {
  const samples: Array<number> = [];
  let state = start();
  for (let round = 0; round < 30; round++) {
    gc();
    const before = process.memoryUsage().heapUsed;
    for (let index = 0; index < batch; index++) state = step(state);
    const after = process.memoryUsage().heapUsed;
    if (after > before) samples.push((after - before) / batch);
  }
  samples.sort((a, b) => a - b);
  const median = samples[samples.length >> 1] ?? 0;
  console.log(`${label}: ${(median / 1024).toFixed(1)} KiB allocated per event (median of ${samples.length} batches)`);
};

bytesPerCall(
  "streamed delta into 10,000 messages / 1,000 activities",
  () => fold(bigThread("thread-1"), delta()),
  (thread) => fold(thread as OrchestrationThread, delta()),
);
bytesPerCall(
  "tool-call activity into 10,000 messages / 1,000 activities",
  () => fold(bigThread("thread-1"), toolCall()),
  (thread) => fold(thread as OrchestrationThread, toolCall()),
);

// A connection that never connects: the thread state runs from the cache alone.
const offlineScope: EnvironmentConnectionScope = {
  target: { environmentId: "env-1", label: "Bench" },
  session: undefined,
  prepared: undefined,
  subscribe: (listener) => {
    listener({ ...AVAILABLE_CONNECTION_STATE, phase: "backoff" });
    return () => undefined;
  },
};
const environments: EnvironmentScopes = {
  entries: new Map([["env-1", {}]]),
  onEntriesChanged: () => () => undefined,
  follow: (_id, start) => start(offlineScope),
  stateChanges: (_id, listener) => offlineScope.subscribe(listener),
};
const quiet = { info: () => undefined, warn: () => undefined, error: () => undefined };

const THREADS = 20;
const cache = new InMemoryEnvironmentCache();
for (let index = 0; index < THREADS; index++) {
  const thread = bigThread(`thread-${index}`);
  cache.threads.set(`env-1\u0000thread-${index}`, {
    snapshotSequence: 10_000,
    thread: { ...thread, session: { ...thread.session!, status: "ready", activeTurnId: null } },
  } as unknown as OrchestrationThreadDetailSnapshot);
}

const stateFromCache = (threadId: string): Promise<EnvironmentThreadState> =>
  new Promise((resolve) => {
    const machine: EnvironmentThreadStateMachine = new EnvironmentThreadStateMachine({
      scope: offlineScope,
      threadId,
      cache,
      loader: { load: async () => undefined },
      clock: systemScheduler,
      logger: quiet,
      onState: (state) => {
        if (!state.data) return;
        queueMicrotask(() => machine.close());
        resolve(state);
      },
    });
  });

const atoms = Registry.make();
const threadStates = createEnvironmentThreadStateAtoms({
  atoms,
  environments,
  cache,
  clock: systemScheduler,
  logger: quiet,
  http: { fetch: async () => new Response("{}", { status: 404 }), scheduler: systemScheduler },
});
const readyState = (threadId: string): Promise<EnvironmentThreadState> =>
  new Promise((resolve) => {
    const atom = threadStates.stateAtom("env-1", threadId);
    let done = false;
    const finish = (state: EnvironmentThreadState) => {
      if (done || !state.data) return;
      done = true;
      queueMicrotask(() => cancel());
      resolve(state);
    };
    const cancel = atoms.subscribe(atom, finish, { immediate: true });
  });

describe("thread reducer, 10,000 messages and 1,000 tool-call activities", () => {
  let thread = fold(bigThread("thread-1"), delta());
  bench("fold one streamed delta", () => {
    thread = fold(thread, delta());
  });
  let withTools = fold(bigThread("thread-1"), toolCall());
  bench("fold one tool-call activity", () => {
    withTools = fold(withTools, toolCall());
  });
});

describe("thread state", () => {
  let next = 0;
  bench("build the thread state from a cached snapshot (thread open)", async () => {
    await stateFromCache(`thread-${next++ % THREADS}`);
  });
  let alive = 0;
  bench("switch to a thread whose state is alive (within its idle lifetime)", async () => {
    await readyState(`thread-${alive++ % 2}`);
  });
  let cold = 0;
  bench("switch to a cached thread with no live state", async () => {
    // A fresh registry each time, so the state machine starts from the cache.
    const fresh = Registry.make();
    const states = createEnvironmentThreadStateAtoms({
      atoms: fresh,
      environments,
      cache,
      clock: systemScheduler,
      logger: quiet,
      http: { fetch: async () => new Response("{}", { status: 404 }), scheduler: systemScheduler },
    });
    const atom = states.stateAtom("env-1", `thread-${cold++ % THREADS}`);
    await new Promise<void>((resolve) => {
      const cancel = fresh.subscribe(
        atom,
        (state) => {
          if (!state.data) return;
          queueMicrotask(() => cancel());
          resolve();
        },
        { immediate: true },
      );
    });
    fresh.dispose();
  });
});
