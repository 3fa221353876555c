import type { WorkerIdleTimers } from "./workerIdleEnd.ts";

/** Idle-end timers run by hand: `elapse` fires every timer still armed. */
export function manualIdleTimers(): WorkerIdleTimers & { readonly armed: () => number; readonly elapse: () => void } {
  const timers = new Map<number, () => void>();
  let next = 0;
  return {
    set: (run) => {
      timers.set(++next, run);
      return next;
    },
    clear: (handle) => void timers.delete(handle as number),
    armed: () => timers.size,
    elapse: () => {
      const due = [...timers.values()];
      timers.clear();
      for (const run of due) run();
    },
  };
}
