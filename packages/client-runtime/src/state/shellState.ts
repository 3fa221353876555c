// One environment's shell (all live projects and thread shells): shown from the device cache at once, replaced by the
// HTTP snapshot whenever a new session begins, kept current from the shell stream and saved back to the cache.
import type { EnvironmentRpcSubscriptionObserver } from "../rpc/environmentRpc.ts";
import { Atom } from "@effect-atom/atom";
import type { OrchestrationShellSnapshot, OrchestrationShellStreamItem } from "@kavri/contracts";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import type { Scheduler } from "../connection/scheduler.ts";
import type { ConnectionWakeups } from "../connection/supervisor.ts";
import type { EnvironmentCache } from "./cache.ts";
import {
  httpAccessOf,
  sameHttpAccess,
  sourceAtom,
  subscribeDurable,
  waitForPrepared,
  type EnvironmentConnectionScope,
  type EnvironmentSessionLike,
  type EnvironmentStateRuntime,
  type StateLogger,
  watchConnectionPhase,
} from "./environment.ts";
import type { PreparedHttpAccess } from "../connection/model.ts";
import type { ShellSnapshotLoader, ThreadSnapshotLoader } from "./snapshotLoaders.ts";
import { makeShellSnapshotLoader, makeThreadSnapshotLoader } from "./snapshotLoaders.ts";
import { startThreadWarmer } from "./threadWarmer.ts";
import { LatestDebouncer } from "./timing.ts";

export type EnvironmentSyncStatus = "empty" | "cached" | "synchronizing" | "live";

export interface EnvironmentShellState {
  readonly snapshot: OrchestrationShellSnapshot | undefined;
  readonly status: EnvironmentSyncStatus;
  readonly error: string | undefined;
}

export const EMPTY_ENVIRONMENT_SHELL_STATE: EnvironmentShellState = {
  snapshot: undefined,
  status: "empty",
  error: undefined,
};

export const CACHE_PERSIST_QUIET_MS = 500;
export const EXPECTED_FAILURE_RETRY_MS = 250;
export const UNEXPECTED_FAILURE_RETRY_MS = 1_000;

type ShellStreamEvent = Exclude<OrchestrationShellStreamItem, { kind: "synchronized" } | { kind: "snapshot" }>;

const replaceOrAppend = <A extends { readonly id: string }>(list: ReadonlyArray<A>, item: A): ReadonlyArray<A> => {
  let replaced = false;
  const next = list.map((existing) => {
    if (existing.id !== item.id) return existing;
    replaced = true;
    return item;
  });
  if (!replaced) next.push(item);
  return next;
};

/** The shell reducer: the snapshot itself when nothing changes. */
export const applyShellStreamEvent = (
  snapshot: OrchestrationShellSnapshot,
  event: ShellStreamEvent,
): OrchestrationShellSnapshot => {
  if (event.sequence <= snapshot.snapshotSequence) return snapshot;
  const snapshotSequence = event.sequence;
  switch (event.kind) {
    case "project-upserted":
      return { ...snapshot, snapshotSequence, projects: replaceOrAppend(snapshot.projects, event.project) };
    case "thread-upserted":
      return { ...snapshot, snapshotSequence, threads: replaceOrAppend(snapshot.threads, event.thread) };
    case "project-removed":
      return {
        ...snapshot,
        snapshotSequence,
        projects: snapshot.projects.filter((project) => project.id !== event.projectId),
      };
    case "thread-removed":
      return {
        ...snapshot,
        snapshotSequence,
        threads: snapshot.threads.filter((thread) => thread.id !== event.threadId),
      };
    default:
      return snapshot;
  }
};

export interface ShellStateDeps {
  readonly scope: EnvironmentConnectionScope;
  readonly cache: EnvironmentCache;
  readonly loader: ShellSnapshotLoader;
  readonly threadLoader?: ThreadSnapshotLoader;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
  readonly wakeups?: ConnectionWakeups;
  readonly subscriptionObserver?: EnvironmentRpcSubscriptionObserver;
  readonly onState: (state: EnvironmentShellState) => void;
}

/** The state machine of one environment's shell; lives until `close`. */
export class EnvironmentShellStateMachine {
  private current: EnvironmentShellState = EMPTY_ENVIRONMENT_SHELL_STATE;
  private awaitingCompletion = false;
  private authoritativeSession: EnvironmentSessionLike | undefined;
  private runningSession: EnvironmentSessionLike | undefined;
  private readonly persistence: LatestDebouncer<OrchestrationShellSnapshot>;
  private lastOffered: OrchestrationShellSnapshot | undefined;
  private readonly stops: Array<() => void> = [];
  private readonly abort = new AbortController();
  private readonly warmer: ReturnType<typeof startThreadWarmer> | undefined;
  private readonly environmentId: string;
  // The HTTP snapshot asked for as soon as the attempt's environment is confirmed: it needs neither the socket nor its
  // ticket, so it is on its way while they are got and the session reads its configuration. Taken by the first
  // session of that attempt.
  private early: { readonly access: PreparedHttpAccess; readonly snapshot: Promise<OrchestrationShellSnapshot | undefined> } | undefined;
  private takenAccess: PreparedHttpAccess | undefined;

  constructor(private readonly deps: ShellStateDeps) {
    this.environmentId = deps.scope.target.environmentId;
    this.persistence = new LatestDebouncer(deps.clock, CACHE_PERSIST_QUIET_MS, (snapshot) =>
      deps.cache.saveShell(this.environmentId, snapshot).catch((error: unknown) =>
        deps.logger.warn("Could not persist environment shell cache.", {
          environmentId: this.environmentId,
          ...safeErrorLogAttributes(error),
        }),
      ),
    );
    this.warmer = deps.threadLoader
      ? startThreadWarmer({
          environmentId: this.environmentId,
          prepared: () => deps.scope.prepared,
          cache: deps.cache,
          loader: deps.threadLoader,
          clock: deps.clock,
          logger: deps.logger,
        })
      : undefined;
    this.stops.push(this.requestEarly());
    void this.start();
  }

  get state(): EnvironmentShellState {
    return this.current;
  }

  close(): void {
    this.abort.abort();
    for (const stop of this.stops.splice(0)) stop();
    this.warmer?.stop();
    void this.persistence.drain();
    this.persistence.close();
  }

  private set(next: EnvironmentShellState): void {
    if (this.abort.signal.aborted) return;
    const previous = this.current;
    if (previous.snapshot === next.snapshot && previous.status === next.status && previous.error === next.error) return;
    this.current = next;
    this.deps.onState(next);
    if (next.status === "live" && next.snapshot) this.warmer?.offer(next.snapshot);
  }

  private patch(patch: Partial<EnvironmentShellState>): void {
    this.set({ ...this.current, ...patch });
  }

  private restingStatus(): EnvironmentSyncStatus {
    return this.current.snapshot ? "cached" : "empty";
  }

  private async start(): Promise<void> {
    let cached: OrchestrationShellSnapshot | undefined;
    try {
      cached = await this.deps.cache.loadShell(this.environmentId);
    } catch (error) {
      this.deps.logger.warn("Could not load cached environment shell.", {
        environmentId: this.environmentId,
        ...safeErrorLogAttributes(error),
      });
    }
    if (this.abort.signal.aborted) return;
    // the early snapshot may have come first: it is newer than any cached one
    if (this.current.snapshot === undefined) {
      this.lastOffered = cached;
      this.set({ snapshot: cached, status: cached ? "cached" : "empty", error: undefined });
    }
    this.patch({ status: "synchronizing" });
    const subscription = subscribeDurable(this.deps.scope, {
      method: "orchestration.subscribeShell",
      makeInput: (session, signal) => this.subscriptionInput(session, signal),
      onItem: (item) => this.applyItem(item as OrchestrationShellStreamItem),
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
    switch (phase) {
      case "synchronizing":
        return this.patch({ status: "synchronizing", error: undefined });
      case "disconnected":
        this.awaitingCompletion = false;
        return this.patch({ status: this.restingStatus() });
      case "ready":
        if (this.current.status !== "live") this.patch({ status: "synchronizing", error: undefined });
    }
  }

  private requestEarly(): () => void {
    const look = () => {
      const access = httpAccessOf(this.deps.scope);
      if (!access || access === this.early?.access || access === this.takenAccess || this.abort.signal.aborted) return;
      const snapshot = this.deps.loader.load(access);
      this.early = { access, snapshot };
      snapshot.then(
        (loaded) => this.showEarly(loaded),
        () => undefined,
      );
    };
    look();
    return this.deps.scope.subscribe(look);
  }

  /**
   * The early snapshot, shown as soon as it is here while nothing live is (a start's first screen need not wait for
   * the socket and its session); still synchronizing until the session takes the same answer and the stream follows.
   */
  private showEarly(loaded: OrchestrationShellSnapshot | undefined): void {
    if (!loaded || this.current.status === "live") return;
    const shown = this.current.snapshot;
    if (shown && shown.snapshotSequence >= loaded.snapshotSequence) return;
    this.set({ snapshot: loaded, status: "synchronizing", error: undefined });
  }

  /** The HTTP snapshot for this session's connection: the one asked for early when it is for the same connection. */
  private async loadSnapshot(signal: AbortSignal): Promise<OrchestrationShellSnapshot | undefined> {
    const prepared = await waitForPrepared(this.deps.scope, signal);
    if (!prepared) return undefined;
    const early = this.early;
    const access = httpAccessOf(this.deps.scope) ?? prepared;
    this.early = undefined;
    this.takenAccess = access;
    return early?.access === access && sameHttpAccess(access, prepared) ? early.snapshot : this.deps.loader.load(prepared);
  }

  private async subscriptionInput(session: EnvironmentSessionLike, signal: AbortSignal): Promise<unknown> {
    this.runningSession = session;
    let canResume = session === this.authoritativeSession && this.current.snapshot !== undefined;
    // The snapshot does not depend on the configuration: both are asked for at once, and the snapshot is shown as
    // soon as it is here (still synchronizing: whether the stream ends its catch-up with a marker is in the
    // configuration).
    this.awaitingCompletion = true;
    const applied = canResume
      ? undefined
      : this.loadSnapshot(signal).then((loaded) => {
          if (signal.aborted || !loaded) return false;
          this.applyItem({ kind: "snapshot", snapshot: loaded });
          return true;
        });
    // awaited below; a failure meanwhile is not left unhandled
    applied?.catch(() => undefined);
    const config = await session.initialConfig().catch(() => undefined);
    const markers = config?.shellResumeCompletionMarker === true;
    this.awaitingCompletion = markers;
    this.patch({ status: "synchronizing" });
    if (applied) {
      const shown = await applied;
      if (signal.aborted) return {};
      if (shown) canResume = true;
    }
    const snapshot = this.current.snapshot;
    const marker = markers ? { requestCompletionMarker: true } : {};
    if (!canResume || !snapshot) return marker;
    if (!markers) this.patch({ status: "live", error: undefined });
    return { afterSequence: snapshot.snapshotSequence, ...marker };
  }

  private applyItem(item: OrchestrationShellStreamItem): void {
    try {
      const current = this.current.snapshot;
      if (item.kind === "synchronized") {
        this.awaitingCompletion = false;
        if (current) this.patch({ status: "live", error: undefined });
        return;
      }
      let next: OrchestrationShellSnapshot;
      if (item.kind === "snapshot") {
        next = item.snapshot;
        this.authoritativeSession = this.runningSession;
      } else {
        if (!current) return;
        next = item.sequence > current.snapshotSequence ? applyShellStreamEvent(current, item) : current;
      }
      this.set({ snapshot: next, status: this.awaitingCompletion ? "synchronizing" : "live", error: undefined });
      if (next !== this.lastOffered) {
        this.lastOffered = next;
        this.persistence.offer(next);
      }
    } catch (cause) {
      this.deps.logger.error("EnvironmentShellState could not apply a stream item; skipping it.", {
        environmentId: this.environmentId,
        ...safeErrorLogAttributes(cause),
      });
    }
  }

  private onExpectedFailure(failure: unknown): void {
    this.awaitingCompletion = false;
    this.deps.logger.warn("Could not synchronize the environment shell.", {
      environmentId: this.environmentId,
      ...safeErrorLogAttributes(failure),
    });
    this.patch({ status: this.restingStatus(), error: "Could not synchronize environment data." });
  }
}

/** Per environment, its shell state (the empty state until the machine has one) and the plain current value. */
export const createEnvironmentShellAtoms = (runtime: EnvironmentStateRuntime) => {
  const shellLoader = makeShellSnapshotLoader({
    http: runtime.http,
    logger: runtime.logger,
    ...(runtime.dpopSigner ? { dpopSigner: runtime.dpopSigner } : {}),
  });
  const threadLoader = makeThreadSnapshotLoader({
    http: runtime.http,
    logger: runtime.logger,
    ...(runtime.dpopSigner ? { dpopSigner: runtime.dpopSigner } : {}),
  });
  const stateAtom = Atom.family((environmentId: string) =>
    sourceAtom<EnvironmentShellState>(EMPTY_ENVIRONMENT_SHELL_STATE, (set) =>
      runtime.environments.follow(environmentId, (scope) => {
        const machine = new EnvironmentShellStateMachine({
          scope,
          cache: runtime.cache,
          loader: shellLoader,
          threadLoader,
          clock: runtime.clock,
          logger: runtime.logger,
          ...(runtime.wakeups ? { wakeups: runtime.wakeups } : {}),
          ...(runtime.subscriptionObserver ? { subscriptionObserver: runtime.subscriptionObserver } : {}),
          onState: set,
        });
        return () => machine.close();
      }),
    ).pipe(Atom.withLabel(`environment-shell:${environmentId}`)),
  );
  const stateValueAtom = Atom.family((environmentId: string) =>
    Atom.readable((get) => get(stateAtom(environmentId)) ?? EMPTY_ENVIRONMENT_SHELL_STATE),
  );
  return { stateAtom, stateValueAtom };
};

export type EnvironmentShellAtoms = ReturnType<typeof createEnvironmentShellAtoms>;
const shellAtomsByRuntime = new WeakMap<EnvironmentStateRuntime, EnvironmentShellAtoms>();

/**
 * The runtime's one set of shell atoms. Each set runs a state machine per environment it is read for (an HTTP
 * snapshot, a stream, a thread warmer), so every view of a runtime reads this one.
 */
export const environmentShellAtomsOf = (runtime: EnvironmentStateRuntime): EnvironmentShellAtoms => {
  let atoms = shellAtomsByRuntime.get(runtime);
  if (!atoms) shellAtomsByRuntime.set(runtime, (atoms = createEnvironmentShellAtoms(runtime)));
  return atoms;
};

/** Per environment, the shell snapshot or null. */
export const createEnvironmentSnapshotAtom = (
  stateValueAtom: (environmentId: string) => Atom.Atom<EnvironmentShellState>,
) => Atom.family((environmentId: string) => Atom.readable((get) => get(stateValueAtom(environmentId)).snapshot ?? null));

export interface EnvironmentShellSummary {
  readonly hasSynchronizingShell: boolean;
  readonly hasCachedShell: boolean;
  readonly hasLiveShell: boolean;
  readonly firstError: string | null;
  readonly hasSnapshot: boolean;
  readonly latestSnapshotUpdatedAt: string | null;
}

const summariesEqual = (a: EnvironmentShellSummary, b: EnvironmentShellSummary): boolean =>
  a.hasSynchronizingShell === b.hasSynchronizingShell &&
  a.hasCachedShell === b.hasCachedShell &&
  a.hasLiveShell === b.hasLiveShell &&
  a.firstError === b.firstError &&
  a.hasSnapshot === b.hasSnapshot &&
  a.latestSnapshotUpdatedAt === b.latestSnapshotUpdatedAt;

export const summarizeEnvironmentShells = (states: ReadonlyArray<EnvironmentShellState>): EnvironmentShellSummary => {
  let latest: string | null = null;
  for (const state of states) {
    const updatedAt = state.snapshot?.updatedAt;
    if (updatedAt !== undefined && (latest === null || updatedAt > latest)) latest = updatedAt;
  }
  return {
    hasSynchronizingShell: states.some((state) => state.status === "synchronizing"),
    hasCachedShell: states.some((state) => state.status === "cached"),
    hasLiveShell: states.some((state) => state.status === "live"),
    firstError: states.find((state) => state.error !== undefined)?.error ?? null,
    hasSnapshot: states.some((state) => state.snapshot !== undefined),
    latestSnapshotUpdatedAt: latest,
  };
};

/** One summary over every environment of the catalog; the previous object while its members are equal. */
export const createEnvironmentShellSummaryAtom = (
  catalogAtom: Atom.Atom<ReadonlyArray<string>>,
  stateValueAtom: (environmentId: string) => Atom.Atom<EnvironmentShellState>,
) => {
  let previous: EnvironmentShellSummary | undefined;
  return Atom.readable((get) => {
    const next = summarizeEnvironmentShells(get(catalogAtom).map((id) => get(stateValueAtom(id))));
    if (previous && summariesEqual(previous, next)) return previous;
    previous = next;
    return next;
  });
};
