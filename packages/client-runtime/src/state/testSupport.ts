// Records and fakes shared by the client-state tests: plain records cast to the contract types, and a connection
// scope whose sessions and streams a test drives by hand.
import type {
  OrchestrationEvent,
  OrchestrationShellSnapshot,
  OrchestrationThread,
  OrchestrationThreadActivity,
  OrchestrationThreadShell,
  ServerConfig,
} from "@kavri/contracts";
import type { PreparedConnection, PreparedHttpAccess } from "../connection/model.ts";
import { AVAILABLE_CONNECTION_STATE, type SupervisorConnectionState } from "../connection/supervisor.ts";
import { Registry } from "@effect-atom/atom";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import { EnvironmentNotRegisteredError } from "../environments/registry.ts";
import { followStreamOver, runStreamOver, type ScopedStream } from "../environments/streams.ts";
import type { EnvironmentConnectionScope, EnvironmentSessionLike, EnvironmentStateRuntime, StateLogger } from "./environment.ts";

export const T0 = "2026-01-01T00:00:00.000Z";
export const at = (second: number): string => new Date(Date.parse(T0) + second * 1000).toISOString();

export const makeThread = (overrides: Record<string, unknown> = {}): OrchestrationThread =>
  ({
    id: "thread-1",
    projectId: "project-1",
    title: "Thread",
    modelSelection: { instanceId: "claude", model: "sonnet" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: "main",
    worktreePath: "/w",
    latestTurn: null,
    createdAt: T0,
    updatedAt: T0,
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    deletedAt: null,
    messages: [],
    proposedPlans: [],
    activities: [],
    checkpoints: [],
    session: null,
    ...overrides,
  }) as unknown as OrchestrationThread;

export const makeThreadShell = (overrides: Record<string, unknown> = {}): OrchestrationThreadShell =>
  ({
    id: "thread-1",
    projectId: "project-1",
    title: "Thread",
    modelSelection: { instanceId: "claude", model: "sonnet" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: "main",
    worktreePath: "/w",
    latestTurn: null,
    createdAt: T0,
    updatedAt: T0,
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    session: null,
    latestUserMessageAt: null,
    hasPendingApprovals: false,
    hasPendingUserInput: false,
    hasActionableProposedPlan: false,
    ...overrides,
  }) as unknown as OrchestrationThreadShell;

export const makeProjectShell = (id: string, overrides: Record<string, unknown> = {}) =>
  ({
    id,
    title: `Project ${id}`,
    workspaceRoot: `/p/${id}`,
    defaultModelSelection: null,
    scripts: [],
    createdAt: T0,
    updatedAt: T0,
    ...overrides,
  }) as unknown as OrchestrationShellSnapshot["projects"][number];

export const makeShell = (overrides: Record<string, unknown> = {}): OrchestrationShellSnapshot =>
  ({ snapshotSequence: 0, projects: [], threads: [], updatedAt: T0, ...overrides }) as unknown as OrchestrationShellSnapshot;

export const makeActivity = (overrides: Record<string, unknown> = {}): OrchestrationThreadActivity =>
  ({
    id: "activity-1",
    tone: "tool",
    kind: "tool.completed",
    summary: "Tool",
    payload: null,
    turnId: "turn-1",
    createdAt: T0,
    ...overrides,
  }) as unknown as OrchestrationThreadActivity;

export const makeEvent = (
  type: string,
  payload: Record<string, unknown>,
  options: { readonly sequence?: number; readonly occurredAt?: string } = {},
): OrchestrationEvent =>
  ({
    sequence: options.sequence ?? 1,
    eventId: `event-${options.sequence ?? 1}`,
    aggregateKind: "thread",
    aggregateId: "thread-1",
    occurredAt: options.occurredAt ?? at(100),
    commandId: null,
    causationEventId: null,
    correlationId: null,
    metadata: {},
    type,
    payload: { threadId: "thread-1", ...payload },
  }) as unknown as OrchestrationEvent;

export const quietLogger = (): StateLogger & { readonly lines: Array<string> } => {
  const lines: Array<string> = [];
  return {
    lines,
    debug: (message) => void lines.push(`debug ${message}`),
    info: (message) => void lines.push(`info ${message}`),
    warn: (message) => void lines.push(`warn ${message}`),
    error: (message) => void lines.push(`error ${message}`),
  };
};

/** One stream a fake session opened; the test pushes items, fails it or ends it. */
export class FakeStream {
  private readonly queue: Array<unknown> = [];
  private failure: { error: unknown } | undefined;
  private ended = false;
  private wake: (() => void) | undefined;
  closed = false;

  constructor(
    readonly method: string,
    readonly payload: unknown,
  ) {}

  push(...items: Array<unknown>): void {
    this.queue.push(...items);
    this.notify();
  }
  fail(error: unknown): void {
    this.failure = { error };
    this.notify();
  }
  end(): void {
    this.ended = true;
    this.notify();
  }
  private notify(): void {
    this.wake?.();
    this.wake = undefined;
  }

  readonly iterator: AsyncIterableIterator<unknown> = {
    next: async () => {
      for (;;) {
        if (this.closed) return { value: undefined, done: true };
        if (this.queue.length > 0) return { value: this.queue.shift(), done: false };
        if (this.failure) {
          const { error } = this.failure;
          this.failure = undefined;
          throw error;
        }
        if (this.ended) return { value: undefined, done: true };
        await new Promise<void>((resolve) => (this.wake = resolve));
      }
    },
    return: async () => {
      this.closed = true;
      this.notify();
      return { value: undefined, done: true };
    },
    [Symbol.asyncIterator]: () => this.iterator,
  };
}

export class FakeSession implements EnvironmentSessionLike {
  isEnded = false;
  readonly streams: Array<FakeStream> = [];
  readonly requests: Array<{ method: string; payload: unknown }> = [];
  answer: (method: string, payload: unknown) => Promise<unknown> = async () => ({});

  constructor(readonly config: Partial<ServerConfig> = {}) {}

  initialConfig(): Promise<ServerConfig> {
    return Promise.resolve(this.config as ServerConfig);
  }
  request(method: string, payload: unknown): Promise<unknown> {
    this.requests.push({ method, payload });
    return this.answer(method, payload);
  }
  stream(method: string, payload: unknown): AsyncIterableIterator<unknown> {
    const stream = new FakeStream(method, payload);
    this.streams.push(stream);
    return stream.iterator;
  }
  get lastStream(): FakeStream {
    const stream = this.streams[this.streams.length - 1];
    if (!stream) throw new Error("no stream opened");
    return stream;
  }
}

export const PREPARED: PreparedConnection = {
  environmentId: "env-1",
  label: "Workstation",
  httpBaseUrl: "http://127.0.0.1:4000/",
  socketUrl: "ws://127.0.0.1:4000/ws",
  httpAuthorization: { _tag: "PreparedHttpAuthorization", kind: "Bearer", token: "secret" },
  target: {
    _tag: "PrimaryConnectionTarget",
    environmentId: "env-1",
    label: "Workstation",
    httpBaseUrl: "http://127.0.0.1:4000/",
    wsBaseUrl: "ws://127.0.0.1:4000/",
  },
};

/** A connection scope a test connects and drops by hand. */
export class FakeScope implements EnvironmentConnectionScope {
  session: FakeSession | undefined;
  prepared: PreparedConnection | undefined;
  httpAccess: PreparedHttpAccess | undefined;
  private state: SupervisorConnectionState = { ...AVAILABLE_CONNECTION_STATE, desired: true, phase: "connecting" };
  private readonly listeners = new Set<(state: SupervisorConnectionState) => void>();

  constructor(readonly target = { environmentId: "env-1", label: "Workstation" }) {}

  subscribe(listener: (state: SupervisorConnectionState) => void): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => this.listeners.delete(listener);
  }

  private publish(patch: Partial<SupervisorConnectionState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  connect(session: FakeSession = new FakeSession(), prepared: PreparedConnection = PREPARED): FakeSession {
    this.session = session;
    this.prepared = prepared;
    this.publish({ phase: "connected", generation: this.state.generation + 1 });
    return session;
  }

  /** Moves to another phase keeping the session as it is (a failed retry, a refused credential). */
  setPhase(phase: SupervisorConnectionState["phase"], patch: Partial<SupervisorConnectionState> = {}): void {
    this.publish({ phase, ...patch });
  }

  disconnect(): void {
    if (this.session) this.session.isEnded = true;
    this.session = undefined;
    this.prepared = undefined;
    this.httpAccess = undefined;
    this.publish({ phase: "backoff" });
  }
}

export const flush = async (): Promise<void> => {
  for (let index = 0; index < 30; index++) await Promise.resolve();
};

/** The environment registry as the client state sees it, over fake scopes. */
export class FakeEnvironments {
  readonly scopes = new Map<string, FakeScope>();
  private readonly listeners = new Set<() => void>();

  get entries(): ReadonlyMap<string, unknown> {
    return this.scopes;
  }

  add(scope: FakeScope = new FakeScope()): FakeScope {
    this.scopes.set(scope.target.environmentId, scope);
    for (const listener of [...this.listeners]) listener();
    return scope;
  }

  onEntriesChanged(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  follow(environmentId: string, start: (scope: EnvironmentConnectionScope) => () => void): () => void {
    const scope = this.scopes.get(environmentId);
    return scope ? start(scope) : () => undefined;
  }

  runStream<A>(environmentId: string, stream: ScopedStream<EnvironmentConnectionScope, A>, signal?: AbortSignal): AsyncIterableIterator<A> {
    return runStreamOver(async () => {
      const scope = this.scopes.get(environmentId);
      if (!scope) throw new EnvironmentNotRegisteredError({ environmentId });
      return scope;
    }, stream, signal);
  }

  followStream<A>(environmentId: string, stream: ScopedStream<EnvironmentConnectionScope, A>): AsyncIterableIterator<A> {
    return followStreamOver((id, start) => this.follow(id, start), environmentId, stream);
  }

  stateChanges(environmentId: string, listener: (state: SupervisorConnectionState) => void): () => void {
    const scope = this.scopes.get(environmentId);
    if (!scope) {
      listener(AVAILABLE_CONNECTION_STATE);
      return () => undefined;
    }
    return scope.subscribe(listener);
  }
}

/** A state runtime over `environments`: a manual clock, a quiet log, an empty cache and an HTTP stand-in answering "{}". */
export const runtimeWith = (environments: FakeEnvironments, clock: ManualScheduler = new ManualScheduler()): EnvironmentStateRuntime => ({
  atoms: Registry.make(),
  environments,
  cache: new InMemoryEnvironmentCache(),
  clock,
  logger: quietLogger(),
  http: { fetch: async () => new Response("{}"), scheduler: clock },
});
