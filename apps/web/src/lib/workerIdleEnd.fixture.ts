import type { WorkerIdleTimers } from "./workerIdleEnd.ts";

/**
 * Idle-end timers run by hand: `elapse` fires every timer still armed, `rest` sets whether the page rests (awake to
 * begin with).
 */
export function manualIdleTimers(): WorkerIdleTimers & { readonly armed: () => number; readonly elapse: () => void; readonly rest: (resting: boolean) => void } {
  const timers = new Map<number, () => void>();
  const watchers = new Set<(resting: boolean) => void>();
  let resting = false;
  let next = 0;
  return {
    set: (run) => {
      timers.set(++next, run);
      return next;
    },
    clear: (handle) => void timers.delete(handle as number),
    watchRest: (onChange) => {
      watchers.add(onChange);
      onChange(resting);
      return () => void watchers.delete(onChange);
    },
    armed: () => timers.size,
    elapse: () => {
      const due = [...timers.values()];
      timers.clear();
      for (const run of due) run();
    },
    rest: (now) => {
      resting = now;
      for (const watcher of [...watchers]) watcher(now);
    },
  };
}
