import type { RpcSession } from "../rpc/session.ts";
import type { ConnectionDriver, ConnectionStage } from "./driver.ts";
import {
  ConnectionBlockedError,
  ConnectionTransientError,
  isConnectionAttemptError,
  type ConnectionAttemptError,
  type ConnectionCatalogEntry,
  type PreparedConnection,
  type PreparedHttpAccess,
} from "./model.ts";
import { safeErrorLogAttributes } from "./errorLog.ts";
import { pausableLimit, sleep, systemScheduler, type Scheduler } from "./scheduler.ts";

export type NetworkStatus = "unknown" | "offline" | "online";
export type SupervisorPhase = "available" | "offline" | "connecting" | "backoff" | "connected" | "blocked";
/**
 * Why the page woke the connections: it became visible again ("application-active"), or a host checks a connection
 * that stayed visible ("application-active-probe"); both reopen foreground subscriptions on the current session.
 */
export type ConnectionWakeupReason = "application-active" | "application-active-probe";

export interface SupervisorConnectionState {
  readonly desired: boolean;
  readonly network: NetworkStatus;
  readonly phase: SupervisorPhase;
  readonly stage: ConnectionStage | null;
  readonly attempt: number;
  readonly generation: number;
  readonly lastFailure: ConnectionAttemptError | null;
  readonly retryAt: number | null;
}

export const AVAILABLE_CONNECTION_STATE: SupervisorConnectionState = {
  desired: false,
  network: "unknown",
  phase: "available",
  stage: null,
  attempt: 0,
  generation: 0,
  lastFailure: null,
  retryAt: null,
};

export const RETRY_DELAYS_MS: ReadonlyArray<number> = [3_000, 4_000, 8_000, 16_000];
export const ATTEMPT_TIMEOUT_MS = 15_000;
export const HEALTH_CHECK_TIMEOUT_MS = 15_000;
export const STABLE_CONNECTION_MS = 30_000;

export interface Connectivity {
  readonly status: () => NetworkStatus;
  readonly subscribe: (listener: (status: NetworkStatus) => void) => () => void;
}
export interface ConnectionWakeups {
  readonly subscribe: (listener: (reason: ConnectionWakeupReason) => void) => () => void;
}
export const isApplicationActiveWakeup = (reason: ConnectionWakeupReason): boolean => reason === "application-active";
export const shouldResubscribeAfterWakeup = (reason: ConnectionWakeupReason): boolean =>
  reason === "application-active" || reason === "application-active-probe";

export interface ConnectionLogger {
  readonly info: (message: string, attributes?: Record<string, unknown>) => void;
  readonly warn: (message: string, attributes?: Record<string, unknown>) => void;
  readonly error: (message: string, attributes?: Record<string, unknown>) => void;
}
export const consoleLogger: ConnectionLogger = {
  info: (message, attributes) => console.info(message, attributes ?? {}),
  warn: (message, attributes) => console.warn(message, attributes ?? {}),
  error: (message, attributes) => console.error(message, attributes ?? {}),
};

export interface SupervisorDeps {
  readonly driver: ConnectionDriver;
  readonly scheduler?: Scheduler;
  readonly connectivity?: Connectivity;
  readonly wakeups?: ConnectionWakeups;
  readonly logger?: ConnectionLogger;
}

type Signal =
  | { readonly _tag: "connect" }
  | { readonly _tag: "disconnect" }
  | { readonly _tag: "retry" }
  | { readonly _tag: "network"; readonly status: NetworkStatus }
  | { readonly _tag: "wakeup" };

/** Signals that end a running attempt or a live connection. */
const isInterrupting = (signal: Signal): boolean =>
  signal._tag === "disconnect" || signal._tag === "retry" || (signal._tag === "network" && signal.status === "offline");

type AttemptOutcome = {
  readonly established: boolean;
  readonly stable: boolean;
  readonly failure?: ConnectionAttemptError;
  readonly failedHealthCheck?: boolean;
};

const INTERRUPTED = Symbol("interrupted");

/** Keeps one environment's connection alive: attempts, back-off, health checks and the published state. */
export class EnvironmentSupervisor {
  private current: SupervisorConnectionState;
  private liveSession: RpcSession | undefined;
  private livePrepared: PreparedConnection | undefined;
  private liveHttpAccess: PreparedHttpAccess | undefined;
  private readonly listeners = new Set<(state: SupervisorConnectionState) => void>();
  private readonly signals: Array<Signal> = [];
  private readonly waiters = new Set<(signal: Signal) => void>();
  private resetLadder = false;
  private stopped = false;
  private readonly stop = new AbortController();
  private readonly scheduler: Scheduler;
  private readonly logger: ConnectionLogger;
  private readonly unsubscribes: Array<() => void> = [];
  readonly done: Promise<void>;

  constructor(
    readonly entry: ConnectionCatalogEntry,
    private readonly deps: SupervisorDeps,
    options: { readonly desired?: boolean } = {},
  ) {
    this.scheduler = deps.scheduler ?? systemScheduler;
    this.logger = deps.logger ?? consoleLogger;
    this.current = {
      ...AVAILABLE_CONNECTION_STATE,
      desired: options.desired ?? false,
      network: deps.connectivity?.status() ?? "unknown",
    };
    if (deps.connectivity) {
      this.unsubscribes.push(
        deps.connectivity.subscribe((status) => {
          if (status === this.current.network) return;
          this.publish({ network: status });
          this.enqueue({ _tag: "network", status });
        }),
      );
    }
    if (deps.wakeups) this.unsubscribes.push(deps.wakeups.subscribe(() => this.enqueue({ _tag: "wakeup" })));
    this.done = this.run();
  }

  get target() {
    return this.entry.target;
  }
  get state(): SupervisorConnectionState {
    return this.current;
  }
  get session(): RpcSession | undefined {
    return this.liveSession;
  }
  get prepared(): PreparedConnection | undefined {
    return this.livePrepared;
  }
  /** The current attempt's HTTP access, from the moment its environment is confirmed (before its socket). */
  get httpAccess(): PreparedHttpAccess | undefined {
    return this.liveHttpAccess ?? this.livePrepared;
  }

  /** Calls the listener with the current state and every later one. */
  subscribe(listener: (state: SupervisorConnectionState) => void): () => void {
    this.listeners.add(listener);
    listener(this.current);
    return () => this.listeners.delete(listener);
  }

  connect(): void {
    this.publish({ desired: true });
    this.enqueue({ _tag: "connect" });
  }
  disconnect(): void {
    this.publish({ desired: false });
    this.enqueue({ _tag: "disconnect" });
  }
  retryNow(): void {
    this.resetLadder = true;
    this.enqueue({ _tag: "retry" });
  }

  /** Ends the supervisor and any session; nothing is published afterwards. */
  async close(): Promise<void> {
    if (this.stopped) return;
    this.stopped = true;
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    this.stop.abort();
    this.liveSession?.close();
    await this.done;
  }

  private publish(patch: Partial<SupervisorConnectionState>): void {
    if (this.stopped) return;
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }

  private enqueue(signal: Signal): void {
    if (this.stopped) return;
    const waiter = this.waiters.values().next().value;
    if (waiter) {
      this.waiters.delete(waiter);
      waiter(signal);
    } else {
      this.signals.push(signal);
    }
  }

  /** The next signal in arrival order, or INTERRUPTED when `abort` fires first. */
  private nextSignal(abort: AbortSignal): Promise<Signal | typeof INTERRUPTED> {
    const queued = this.signals.shift();
    if (queued) return Promise.resolve(queued);
    return new Promise((resolve) => {
      if (abort.aborted) return resolve(INTERRUPTED);
      const waiter = (signal: Signal) => {
        abort.removeEventListener("abort", onAbort);
        resolve(signal);
      };
      const onAbort = () => {
        this.waiters.delete(waiter);
        resolve(INTERRUPTED);
      };
      this.waiters.add(waiter);
      abort.addEventListener("abort", onAbort, { once: true });
    });
  }

  /** Takes signals until one ends the current phase; the others are dropped. */
  private async nextInterruptingSignal(abort: AbortSignal, onOther?: (signal: Signal) => boolean): Promise<Signal | typeof INTERRUPTED> {
    for (;;) {
      const signal = await this.nextSignal(abort);
      if (signal === INTERRUPTED || isInterrupting(signal)) return signal;
      if (onOther?.(signal)) return signal;
    }
  }

  private phase(): AbortController {
    const controller = new AbortController();
    const onStop = () => controller.abort();
    this.stop.signal.addEventListener("abort", onStop, { once: true });
    // Long-lived supervisors run many phases; each one detaches from the stop signal when it ends.
    controller.signal.addEventListener("abort", () => this.stop.signal.removeEventListener("abort", onStop), {
      once: true,
    });
    return controller;
  }

  private async run(): Promise<void> {
    let failures = 0;
    let generation = 0;
    let latestFailure: ConnectionAttemptError | null = null;
    const clearLive = () => {
      this.liveSession = undefined;
      this.livePrepared = undefined;
    this.liveHttpAccess = undefined;
    };
    const waitAny = async (): Promise<Signal | typeof INTERRUPTED> => this.nextSignal(this.stop.signal);
    while (!this.stopped) {
      if (this.resetLadder) {
        this.resetLadder = false;
        failures = 0;
        latestFailure = null;
      }
      if (!this.current.desired) {
        failures = 0;
        latestFailure = null;
        clearLive();
        this.publish({ phase: "available", stage: null, attempt: 0, generation, lastFailure: null, retryAt: null });
        await waitAny();
        continue;
      }
      if (this.current.network === "offline") {
        clearLive();
        this.publish({
          phase: "offline",
          stage: null,
          attempt: failures + 1,
          generation,
          lastFailure: latestFailure,
          retryAt: null,
        });
        const signal = await waitAny();
        if (signal !== INTERRUPTED && signal._tag === "wakeup") failures = 0;
        continue;
      }
      const attempt = failures + 1;
      const outcome = await this.attempt(attempt, generation + 1, latestFailure);
      if (this.stopped) break;
      if (outcome.established) {
        generation += 1;
        if (outcome.stable) {
          failures = 0;
          latestFailure = null;
        }
      }
      if (!outcome.failure) continue;
      latestFailure = outcome.failure;
      if (outcome.failure instanceof ConnectionBlockedError) {
        this.publish({ phase: "blocked", stage: null, attempt, generation, lastFailure: outcome.failure, retryAt: null });
        const signal = await waitAny();
        if (signal !== INTERRUPTED && signal._tag === "wakeup") failures = 0;
        continue;
      }
      if (outcome.failedHealthCheck) {
        failures = 0;
        this.publish({ phase: "connecting", stage: null, attempt: 1, generation, lastFailure: outcome.failure, retryAt: null });
        continue;
      }
      failures += 1;
      const delay = RETRY_DELAYS_MS[Math.min(failures - 1, RETRY_DELAYS_MS.length - 1)]!;
      this.publish({
        phase: "backoff",
        stage: null,
        attempt,
        generation,
        lastFailure: outcome.failure,
        retryAt: this.scheduler.now() + delay,
      });
      const phase = this.phase();
      const signal = await Promise.race([
        sleep(this.scheduler, delay, phase.signal).then((): typeof INTERRUPTED => INTERRUPTED),
        this.nextSignal(phase.signal),
      ]);
      phase.abort();
      if (signal !== INTERRUPTED && signal._tag === "wakeup") failures = 0;
    }
    this.liveSession?.close();
    clearLive();
  }

  private async attempt(
    attempt: number,
    tentativeGeneration: number,
    previousFailure: ConnectionAttemptError | null,
  ): Promise<AttemptOutcome> {
    const label = this.entry.target.label;
    this.livePrepared = undefined;
    this.liveHttpAccess = undefined;
    const phase = this.phase();
    const driverAbort = new AbortController();
    phase.signal.addEventListener("abort", () => driverAbort.abort(), { once: true });
    this.publish({
      phase: "connecting",
      stage: null,
      attempt,
      generation: tentativeGeneration,
      lastFailure: previousFailure,
      retryAt: null,
    });
    // The user typing a password is not the environment failing to answer: the limit waits for them.
    const limit = pausableLimit(this.scheduler, ATTEMPT_TIMEOUT_MS, phase.signal);
    const connecting = this.deps.driver
      .connect(
        this.entry,
        (progress) => {
          if (phase.signal.aborted) return;
          if (progress.httpAccess) this.liveHttpAccess = progress.httpAccess;
          if (progress.prepared) this.livePrepared = progress.prepared;
          if (progress.stage === "awaiting-password") limit.pause();
          else limit.resume();
          this.publish({ phase: "connecting", stage: progress.stage });
        },
        driverAbort.signal,
      )
      .then(
        (lease) => ({ _tag: "connected" as const, lease }),
        (error: unknown) => ({ _tag: "failed" as const, error }),
      );
    const raced = await Promise.race([
      connecting,
      this.nextInterruptingSignal(phase.signal).then(() => ({ _tag: "interrupted" as const })),
      limit.expired.then((elapsed) => (elapsed ? { _tag: "timeout" as const } : { _tag: "interrupted" as const })),
    ]);
    phase.abort();
    if (raced._tag !== "connected") {
      // A session that arrives after the attempt was given up is closed at once.
      void connecting.then((late) => late._tag === "connected" && late.lease.session.close());
    }
    switch (raced._tag) {
      case "interrupted":
        return { established: false, stable: false };
      case "timeout":
        return {
          established: false,
          stable: false,
          failure: new ConnectionTransientError({
            reason: "timeout",
            detail: `${label} did not respond during connection setup.`,
          }),
        };
      case "failed": {
        if (isConnectionAttemptError(raced.error)) return { established: false, stable: false, failure: raced.error };
        this.logger.error("Connection attempt failed with an unexpected defect.", {
          environmentId: this.entry.target.environmentId,
          environmentLabel: label,
          reasons: 1,
          ...safeErrorLogAttributes(raced.error),
        });
        return {
          established: false,
          stable: false,
          failure: new ConnectionTransientError({ reason: "transport", detail: `${label} connection failed unexpectedly.` }),
        };
      }
      case "connected":
        return this.connected(raced.lease.session, raced.lease.prepared, attempt, tentativeGeneration);
    }
  }

  private async connected(
    session: RpcSession,
    prepared: PreparedConnection,
    attempt: number,
    generation: number,
  ): Promise<AttemptOutcome> {
    if (this.stopped || !this.current.desired || this.current.network === "offline") {
      session.close();
      return { established: false, stable: false };
    }
    this.livePrepared = prepared;
    this.liveSession = session;
    this.publish({ phase: "connected", stage: null, attempt, generation, lastFailure: null, retryAt: null });
    const connectedAt = this.scheduler.now();
    const phase = this.phase();
    type Ended = { readonly failure?: ConnectionAttemptError; readonly failedHealthCheck?: boolean };
    const closed = session.closed.then(
      (): Ended => ({}),
      (error: ConnectionAttemptError): Ended => ({ failure: error }),
    );
    const monitor = async (): Promise<Ended> => {
      for (;;) {
        const signal = await this.nextInterruptingSignal(phase.signal, (other) => other._tag === "wakeup");
        if (signal === INTERRUPTED || signal._tag !== "wakeup") return {};
        const check = this.phase();
        phase.signal.addEventListener("abort", () => check.abort(), { once: true });
        const result = await Promise.race([
          session.probe().then(
            () => ({ _tag: "ok" as const }),
            (error: unknown) => ({ _tag: "failed" as const, error }),
          ),
          sleep(this.scheduler, HEALTH_CHECK_TIMEOUT_MS, check.signal).then((elapsed) =>
            elapsed ? { _tag: "timeout" as const } : { _tag: "cancelled" as const },
          ),
          this.nextInterruptingSignal(check.signal).then(() => ({ _tag: "cancelled" as const })),
        ]);
        check.abort();
        switch (result._tag) {
          case "ok":
            continue;
          case "cancelled":
            return {};
          case "timeout":
            return {
              failedHealthCheck: true,
              failure: new ConnectionTransientError({
                reason: "timeout",
                detail: `${this.entry.target.label} did not respond to a connection health check.`,
              }),
            };
          case "failed":
            return {
              failedHealthCheck: true,
              failure: isConnectionAttemptError(result.error)
                ? result.error
                : new ConnectionTransientError({ reason: "transport", detail: String(result.error) }),
            };
        }
      }
    };
    const ended = await Promise.race([closed, monitor()]);
    phase.abort();
    const stable = this.scheduler.now() - connectedAt >= STABLE_CONNECTION_MS;
    session.close();
    this.liveSession = undefined;
    this.livePrepared = undefined;
    this.liveHttpAccess = undefined;
    return {
      established: true,
      stable,
      ...(ended.failure ? { failure: ended.failure } : {}),
      ...(ended.failedHealthCheck ? { failedHealthCheck: true } : {}),
    };
  }
}
