import type { Scheduler } from "../connection/scheduler.ts";

const flushMicrotasks = async (): Promise<void> => {
  for (let index = 0; index < 20; index++) await Promise.resolve();
};

/** A scheduler whose time moves only when a test advances it. */
export class ManualScheduler implements Scheduler {
  private time = 0;
  private nextId = 0;
  private readonly timers = new Map<number, { at: number; run: () => void }>();

  readonly now = (): number => this.time;

  readonly setTimer = (delayMs: number, run: () => void): (() => void) => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + Math.max(0, delayMs), run });
    return () => this.timers.delete(id);
  };

  get pendingTimers(): number {
    return this.timers.size;
  }

  /** Runs every timer due within the next `ms`, in time order, letting promise chains settle in between. */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    await flushMicrotasks();
    for (;;) {
      let next: [number, { at: number; run: () => void }] | undefined;
      for (const entry of this.timers) if (entry[1].at <= end && (!next || entry[1].at < next[1].at)) next = entry;
      if (!next) break;
      this.timers.delete(next[0]);
      this.time = next[1].at;
      next[1].run();
      await flushMicrotasks();
    }
    this.time = end;
    await flushMicrotasks();
  }

  /** Time until the earliest pending timer. */
  nextDelay(): number | undefined {
    let earliest: number | undefined;
    for (const timer of this.timers.values()) earliest = earliest === undefined ? timer.at : Math.min(earliest, timer.at);
    return earliest === undefined ? undefined : earliest - this.time;
  }
}

export { flushMicrotasks };
