// An open thread: shown from the device cache at once, loaded over HTTP when there is nothing, followed on the thread
// stream from the last sequence held, folded with the thread reducer, paged back on request and saved once settled.
import type { EnvironmentRpcSubscriptionObserver } from "../rpc/environmentRpc.ts";
import { Atom } from "@effect-atom/atom";
import type {
  OrchestrationThread,
  OrchestrationThreadDetailSnapshot,
  OrchestrationThreadStreamItem,
} from "@kavri/contracts";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import type { Scheduler } from "../connection/scheduler.ts";
import type { ConnectionWakeups } from "../connection/supervisor.ts";
import type { EnvironmentCache } from "./cache.ts";
import {
  sourceAtom,
  subscribeDurable,
  waitForPrepared,
  type EnvironmentConnectionScope,
  type EnvironmentSessionLike,
  type EnvironmentStateRuntime,
  type StateLogger,
  watchConnectionPhase,
} from "./environment.ts";
import { parseThreadKey, threadKey } from "./keys.ts";
import { CACHE_PERSIST_QUIET_MS, EXPECTED_FAILURE_RETRY_MS, UNEXPECTED_FAILURE_RETRY_MS } from "./shellState.ts";
import { makeThreadSnapshotLoader, type ThreadSnapshotLoader } from "./snapshotLoaders.ts";
import { applyThreadDetailEvent } from "./threadReducer.ts";
import { ApplyLock, LatestDebouncer, throttleLatest } from "./timing.ts";

export type EnvironmentThreadStatus = "empty" | "cached" | "synchronizing" | "live" | "deleted";

export interface EnvironmentThreadPageState {
  readonly beforeCursor: string | null;
  readonly hasMore: boolean;
  readonly loadingOlder: boolean;
}

export interface EnvironmentThreadState {
  readonly data: OrchestrationThread | undefined;
  readonly status: EnvironmentThreadStatus;
  readonly error: string | undefined;
  readonly page: EnvironmentThreadPageState | undefined;
}

export const EMPTY_ENVIRONMENT_THREAD_STATE: EnvironmentThreadState = {
  data: undefined,
  status: "empty",
  error: undefined,
  page: undefined,
};

export const INITIAL_THREAD_USER_TURN_LIMIT = 10;
export const OLDER_THREAD_TURN_LIMIT = 20;
export const THREAD_STATE_IDLE_TTL_MS = 300_000;
export const THREAD_STATE_EMIT_INTERVAL_MS = 32;

export const threadHasOlderTurns = (state: EnvironmentThreadState): boolean => state.page?.hasMore ?? false;

const isRunning = (thread: OrchestrationThread): boolean =>
  thread.session?.status === "starting" || thread.session?.status === "running";

// Machines take older-page requests through this table, keyed by thread key.
const olderTurnHandlers = new Map<string, () => void>();

/** Asks the live machine of the thread to load its next older page; false when no machine is live. */
export const requestOlderThreadTurns = (environmentId: string, threadId: string): boolean => {
  const handler = olderTurnHandlers.get(threadKey({ environmentId, threadId }));
  if (!handler) return false;
  handler();
  return true;
};

export interface ThreadStateDeps {
  readonly scope: EnvironmentConnectionScope;
  readonly threadId: string;
  readonly cache: EnvironmentCache;
  readonly loader: ThreadSnapshotLoader;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
  readonly wakeups?: ConnectionWakeups;
  readonly subscriptionObserver?: EnvironmentRpcSubscriptionObserver;
  readonly onState: (state: EnvironmentThreadState) => void;
}

interface ParkedPage {
  readonly response: OrchestrationThreadDetailSnapshot;
  readonly epoch: number;
}

const olderFirst = <A>(older: ReadonlyArray<A>, loaded: ReadonlyArray<A>, key: (item: A) => string): ReadonlyArray<A> => {
  const have = new Set(loaded.map(key));
  const missing = older.filter((item) => !have.has(key(item)));
  return missing.length === 0 ? loaded : [...missing, ...loaded];
};

/** The state machine of one open thread; lives until `close`. */
export class EnvironmentThreadStateMachine {
  private current: EnvironmentThreadState = EMPTY_ENVIRONMENT_THREAD_STATE;
  private lastSequence = 0;
  private awaitingCompletion = false;
  private epoch = 0;
  private paginationSupported = false;
  private parked: ParkedPage | undefined;
  private olderRequested = false;
  private olderRunning = false;
  private readonly lock = new ApplyLock();
  private readonly persistence: LatestDebouncer<OrchestrationThreadDetailSnapshot>;
  private readonly stops: Array<() => void> = [];
  private readonly abort = new AbortController();
  private readonly environmentId: string;
  private readonly key: string;
  private readonly requestOlder = () => this.queueOlder();

  constructor(private readonly deps: ThreadStateDeps) {
    this.environmentId = deps.scope.target.environmentId;
    this.key = threadKey({ environmentId: this.environmentId, threadId: deps.threadId });
    this.persistence = new LatestDebouncer(deps.clock, CACHE_PERSIST_QUIET_MS, (snapshot) => this.save(snapshot));
    olderTurnHandlers.set(this.key, this.requestOlder);
    void this.start();
  }

  get state(): EnvironmentThreadState {
    return this.current;
  }

  /** Ends the machine; a settled thread is written to the cache at once, with its page. */
  close(): void {
    if (this.abort.signal.aborted) return;
    this.abort.abort();
    if (olderTurnHandlers.get(this.key) === this.requestOlder) olderTurnHandlers.delete(this.key);
    for (const stop of this.stops.splice(0)) stop();
    this.persistence.close();
    const data = this.current.data;
    if (data && this.current.status !== "deleted" && !isRunning(data)) void this.save(this.cacheSnapshot(data));
  }

  private save(snapshot: OrchestrationThreadDetailSnapshot): Promise<void> {
    return this.deps.cache.saveThread(this.environmentId, snapshot).catch((error: unknown) =>
      this.deps.logger.warn("Could not persist the thread cache.", {
        environmentId: this.environmentId,
        threadId: this.deps.threadId,
        ...safeErrorLogAttributes(error),
      }),
    );
  }

  private emit(next: EnvironmentThreadState): void {
    if (this.abort.signal.aborted || next === this.current) return;
    this.current = next;
    this.deps.onState(next);
  }

  private patch(patch: Partial<EnvironmentThreadState>): void {
    this.emit({ ...this.current, ...patch });
  }

  private restingStatus(): EnvironmentThreadStatus {
    if (this.current.status === "deleted") return "deleted";
    return this.current.data ? "cached" : "empty";
  }

  private cacheSnapshot(thread: OrchestrationThread): OrchestrationThreadDetailSnapshot {
    const page = this.current.page;
    return {
      snapshotSequence: this.lastSequence,
      thread,
      ...(page
        ? { page: { beforeCursor: page.beforeCursor, hasMore: page.hasMore, snapshotSequence: this.lastSequence } }
        : {}),
    };
  }

  /** Sets the thread, keeping the page unless one is given; a settled thread is offered to the cache. */
  private setThread(thread: OrchestrationThread, page: { readonly page: EnvironmentThreadPageState | undefined } | undefined): void {
    this.emit({
      data: thread,
      status: this.awaitingCompletion ? "synchronizing" : "live",
      error: undefined,
      page: page ? page.page : this.current.page,
    });
    if (!isRunning(thread)) this.persistence.offer(this.cacheSnapshot(thread));
  }

  private async start(): Promise<void> {
    let cached: OrchestrationThreadDetailSnapshot | undefined;
    try {
      cached = await this.deps.cache.loadThread(this.environmentId, this.deps.threadId);
    } catch (error) {
      this.deps.logger.warn("Could not load cached thread.", {
        environmentId: this.environmentId,
        threadId: this.deps.threadId,
        ...safeErrorLogAttributes(error),
      });
    }
    if (this.abort.signal.aborted) return;
    this.lastSequence = cached?.snapshotSequence ?? 0;
    this.emit({
      data: cached?.thread,
      status: cached ? "cached" : "empty",
      error: undefined,
      page: cached?.page
        ? { beforeCursor: cached.page.beforeCursor, hasMore: cached.page.hasMore, loadingOlder: false }
        : undefined,
    });
    this.patch({ status: "synchronizing" });
    const subscription = subscribeDurable(this.deps.scope, {
      method: "orchestration.subscribeThread",
      makeInput: (session, signal) => this.subscriptionInput(session, signal),
      onItem: (item) => this.lock.run(() => this.applyItem(item as OrchestrationThreadStreamItem)),
      onExpectedFailure: (failure) => this.onExpectedFailure(failure),
      retryExpectedFailureAfterMs: EXPECTED_FAILURE_RETRY_MS,
      recoverUnexpectedFailuresAfterMs: UNEXPECTED_FAILURE_RETRY_MS,
      clock: this.deps.clock,
      logger: this.deps.logger,
      ...(this.deps.wakeups ? { wakeups: this.deps.wakeups } : {}),
      ...(this.deps.subscriptionObserver ? { observer: this.deps.subscriptionObserver } : {}),
    });
    this.stops.push(subscription.stop);
    this.stops.push(watchConnectionPhase(this.deps.scope, (phase) => this.onPhase(phase)));
  }

  private onPhase(phase: "synchronizing" | "ready" | "disconnected"): void {
    const deleted = this.current.status === "deleted";
    switch (phase) {
      case "synchronizing":
        if (!deleted) this.patch({ status: "synchronizing", error: undefined });
        return;
      case "disconnected":
        this.awaitingCompletion = false;
        this.paginationSupported = false;
        if (!deleted) this.patch({ status: this.restingStatus() });
        return;
      case "ready":
        if (!deleted && this.current.status !== "live") this.patch({ status: "synchronizing", error: undefined });
    }
  }

  private async subscriptionInput(session: EnvironmentSessionLike, signal: AbortSignal): Promise<unknown> {
    const config = await session.initialConfig().catch(() => undefined);
    const markers = config?.threadResumeCompletionMarker === true;
    const pagination = config?.threadSnapshotPagination === true;
    this.paginationSupported = pagination;
    this.awaitingCompletion = markers;
    const deleted = () => this.current.status === "deleted";
    if (!deleted()) this.patch({ status: "synchronizing" });
    if (!pagination && this.current.page) {
      // A windowed cache must never be resumed on a server that cannot load older pages.
      this.epoch += 1;
      this.parked = undefined;
      this.lastSequence = 0;
      this.emit({ data: undefined, status: deleted() ? "deleted" : "empty", error: this.current.error, page: undefined });
    }
    if (!this.current.data && !deleted()) {
      const prepared = await waitForPrepared(this.deps.scope, signal);
      const loaded = prepared
        ? await this.deps.loader.load(
            prepared,
            this.deps.threadId,
            pagination ? { turnLimit: INITIAL_THREAD_USER_TURN_LIMIT } : undefined,
          )
        : undefined;
      if (signal.aborted) return { threadId: this.deps.threadId };
      if (loaded) await this.lock.run(() => this.applyItem({ kind: "snapshot", snapshot: loaded }));
    }
    const resumable = this.current.data !== undefined;
    if (resumable && !markers && !deleted()) this.patch({ status: "live", error: undefined });
    return {
      threadId: this.deps.threadId,
      ...(resumable ? { afterSequence: this.lastSequence } : {}),
      ...(markers ? { requestCompletionMarker: true } : {}),
      ...(pagination ? { turnLimit: INITIAL_THREAD_USER_TURN_LIMIT } : {}),
    };
  }

  private applyItem(item: OrchestrationThreadStreamItem): void {
    try {
      switch (item.kind) {
        case "synchronized":
          this.awaitingCompletion = false;
          if (this.current.data && this.current.status !== "deleted") this.patch({ status: "live", error: undefined });
          return;
        case "snapshot": {
          if (this.current.status === "deleted") return;
          this.epoch += 1;
          const snapshot = item.snapshot;
          this.lastSequence = snapshot.snapshotSequence;
          this.setThread(snapshot.thread, {
            page: snapshot.page
              ? { beforeCursor: snapshot.page.beforeCursor, hasMore: snapshot.page.hasMore, loadingOlder: false }
              : undefined,
          });
          this.tryParked();
          return;
        }
        case "event": {
          const event = item.event;
          if (event.sequence <= this.lastSequence) return;
          this.lastSequence = event.sequence;
          const data = this.current.data;
          if (!data) {
            if (event.type === "thread.deleted") this.delete();
            return;
          }
          if (event.type === "thread.reverted") this.epoch += 1;
          const result = applyThreadDetailEvent(data, event);
          if (result.kind === "updated") this.setThread(result.thread, undefined);
          else if (result.kind === "deleted") return this.delete();
          this.tryParked();
          return;
        }
      }
    } catch (cause) {
      this.deps.logger.error("EnvironmentThreadState could not apply a stream item; skipping it.", {
        environmentId: this.environmentId,
        threadId: this.deps.threadId,
        ...safeErrorLogAttributes(cause),
      });
    }
  }

  private delete(): void {
    this.awaitingCompletion = false;
    this.epoch += 1;
    this.parked = undefined;
    // A save still waiting would bring the removed entry back.
    this.persistence.cancel();
    this.emit({ data: undefined, status: "deleted", error: undefined, page: undefined });
    void this.deps.cache.removeThread(this.environmentId, this.deps.threadId).catch((error: unknown) =>
      this.deps.logger.warn("Could not remove the cached thread.", {
        environmentId: this.environmentId,
        threadId: this.deps.threadId,
        ...safeErrorLogAttributes(error),
      }),
    );
  }

  private onExpectedFailure(failure: unknown): void {
    this.awaitingCompletion = false;
    const message = (failure as { message?: unknown } | null)?.message;
    this.patch({
      status: this.restingStatus(),
      error: typeof message === "string" && message.trim() !== "" ? message : "Could not synchronize the thread.",
    });
  }

  // Older pages -------------------------------------------------------------------------------------------------

  private queueOlder(): void {
    this.olderRequested = true;
    if (this.olderRunning) return;
    this.olderRunning = true;
    void (async () => {
      while (this.olderRequested && !this.abort.signal.aborted) {
        this.olderRequested = false;
        await this.loadOlderTurns();
      }
      this.olderRunning = false;
    })();
  }

  private async loadOlderTurns(): Promise<void> {
    const page = this.current.page;
    const prepared = this.deps.scope.prepared;
    if (!this.paginationSupported || !page || !page.hasMore || page.beforeCursor === null || page.loadingOlder) return;
    if (!prepared) return;
    const startedAt = this.epoch;
    this.patch({ page: { ...page, loadingOlder: true } });
    const response = await this.deps.loader.load(prepared, this.deps.threadId, {
      turnLimit: OLDER_THREAD_TURN_LIMIT,
      beforeCursor: page.beforeCursor,
    });
    await this.lock.run(() => {
      if (this.abort.signal.aborted) return;
      const stale = this.epoch !== startedAt || (response !== undefined && response.snapshotSequence < this.lastSequence);
      if (!response || stale) return this.clearLoadingOlder();
      const threadSequence = response.page?.threadSequence;
      if (threadSequence !== undefined && threadSequence > this.lastSequence) {
        // Read ahead of the live state: merge once the live events have caught up.
        this.parked = { response, epoch: this.epoch };
        return;
      }
      this.merge(response);
    });
  }

  private clearLoadingOlder(): void {
    const page = this.current.page;
    if (page?.loadingOlder) this.patch({ page: { ...page, loadingOlder: false } });
  }

  private tryParked(): void {
    const parked = this.parked;
    if (!parked) return;
    if (parked.epoch !== this.epoch) {
      this.parked = undefined;
      return this.clearLoadingOlder();
    }
    if ((parked.response.page?.threadSequence ?? 0) > this.lastSequence) return;
    this.parked = undefined;
    this.merge(parked.response);
  }

  private merge(response: OrchestrationThreadDetailSnapshot): void {
    const loaded = this.current.data;
    if (!loaded) return this.clearLoadingOlder();
    const older = response.thread;
    const thread: OrchestrationThread = {
      ...loaded,
      messages: olderFirst(older.messages, loaded.messages, (message) => message.id),
      activities: olderFirst(older.activities, loaded.activities, (activity) => activity.id),
      proposedPlans: olderFirst(older.proposedPlans, loaded.proposedPlans, (plan) => plan.id),
      checkpoints: olderFirst(older.checkpoints, loaded.checkpoints, (checkpoint) => checkpoint.turnId),
    };
    this.setThread(thread, {
      page: response.page
        ? { beforeCursor: response.page.beforeCursor, hasMore: response.page.hasMore, loadingOlder: false }
        : undefined,
    });
  }
}

/**
 * Per thread key, the open thread's state, handed to views at most once per 32 ms (always the newest); it starts as
 * the empty state and is dropped five minutes after its last reader.
 */
export const createEnvironmentThreadStateAtoms = (runtime: EnvironmentStateRuntime) => {
  const loader = makeThreadSnapshotLoader({
    http: runtime.http,
    logger: runtime.logger,
    ...(runtime.dpopSigner ? { dpopSigner: runtime.dpopSigner } : {}),
  });
  const family = Atom.family((key: string) => {
    const ref = parseThreadKey(key);
    return sourceAtom<EnvironmentThreadState>(EMPTY_ENVIRONMENT_THREAD_STATE, (set) => {
      const throttle = throttleLatest(runtime.clock, THREAD_STATE_EMIT_INTERVAL_MS, set);
      const stop = runtime.environments.follow(ref.environmentId, (scope) => {
        const machine = new EnvironmentThreadStateMachine({
          scope,
          threadId: ref.threadId,
          cache: runtime.cache,
          loader,
          clock: runtime.clock,
          logger: runtime.logger,
          ...(runtime.wakeups ? { wakeups: runtime.wakeups } : {}),
          ...(runtime.subscriptionObserver ? { subscriptionObserver: runtime.subscriptionObserver } : {}),
          onState: throttle.push,
        });
        return () => machine.close();
      });
      return () => {
        stop();
        throttle.close();
      };
    }).pipe(Atom.setIdleTTL(THREAD_STATE_IDLE_TTL_MS), Atom.withLabel(`environment-thread:${key}`));
  });
  return {
    stateAtom: (environmentId: string, threadId: string) => family(threadKey({ environmentId, threadId })),
  };
};
