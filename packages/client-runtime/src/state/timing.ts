// Small time-driven queues on the injectable clock: a debounced newest-only queue and a newest-wins throttle.
import type { Scheduler } from "../connection/scheduler.ts";

/**
 * Holds only the newest offered value and hands it to `run` once `quietMs` pass without a new offer. Runs never
 * overlap: a value offered while one runs waits for it.
 */
export class LatestDebouncer<A> {
  private pending: { value: A } | undefined;
  private cancelTimer: (() => void) | undefined;
  private running: Promise<void> = Promise.resolve();
  private closed = false;

  constructor(
    private readonly clock: Scheduler,
    private readonly quietMs: number,
    private readonly run: (value: A) => Promise<void>,
  ) {}

  offer(value: A): void {
    if (this.closed) return;
    this.pending = { value };
    this.cancelTimer?.();
    this.cancelTimer = this.clock.setTimer(this.quietMs, () => void this.drain());
  }

  /** Drops the waiting value. */
  cancel(): void {
    this.pending = undefined;
    this.cancelTimer?.();
    this.cancelTimer = undefined;
  }

  /** Runs the waiting value now, if any. */
  drain(): Promise<void> {
    this.cancelTimer?.();
    this.cancelTimer = undefined;
    const pending = this.pending;
    this.pending = undefined;
    if (!pending) return this.running;
    this.running = this.running.then(() => this.run(pending.value));
    return this.running;
  }

  close(): void {
    this.cancel();
    this.closed = true;
  }
}

/**
 * Emits the first value at once, then at most one value per interval, always the newest; a superseded value is
 * dropped, the last one never is.
 */
export const throttleLatest = <A>(
  clock: Scheduler,
  intervalMs: number,
  emit: (value: A) => void,
): { readonly push: (value: A) => void; readonly close: () => void } => {
  let lastEmitAt: number | undefined;
  let waiting: { value: A } | undefined;
  let cancel: (() => void) | undefined;
  let closed = false;
  const flush = () => {
    cancel = undefined;
    if (!waiting || closed) return;
    const { value } = waiting;
    waiting = undefined;
    lastEmitAt = clock.now();
    emit(value);
  };
  return {
    push: (value) => {
      if (closed) return;
      const now = clock.now();
      if (lastEmitAt === undefined || (now - lastEmitAt >= intervalMs && !cancel)) {
        lastEmitAt = now;
        emit(value);
        return;
      }
      waiting = { value };
      cancel ??= clock.setTimer(Math.max(0, lastEmitAt + intervalMs - now), flush);
    },
    close: () => {
      closed = true;
      cancel?.();
    },
  };
};

/** A one-permit lock: runs take turns in call order. */
export class ApplyLock {
  private tail: Promise<void> = Promise.resolve();
  run<A>(action: () => A | Promise<A>): Promise<A> {
    const result = this.tail.then(action);
    this.tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }
}
