import type { WorkerIdleTimers } from "./workerIdleEnd.ts";

/**
 * Idle-end timers run by hand: `elapse` fires every timer still armed, `delays` tells their times, `rest` sets whether
 * the page rests (awake to begin with).
 */
export function manualIdleTimers(): WorkerIdleTimers & {
  readonly armed: () => number;
  readonly delays: () => number[];
  readonly elapse: () => void;
  readonly rest: (resting: boolean) => void;
} {
  const timers = new Map<number, { readonly run: () => void; readonly ms: number }>();
  const watchers = new Set<(resting: boolean) => void>();
  let resting = false;
  let next = 0;
  return {
    set: (run, ms) => {
      timers.set(++next, { run, ms });
      return next;
    },
    clear: (handle) => void timers.delete(handle as number),
    watchRest: (onChange) => {
      watchers.add(onChange);
      onChange(resting);
      return () => void watchers.delete(onChange);
    },
    armed: () => timers.size,
    delays: () => [...timers.values()].map((timer) => timer.ms),
    elapse: () => {
      const due = [...timers.values()];
      timers.clear();
      for (const { run } of due) run();
    },
    rest: (now) => {
      resting = now;
      for (const watcher of [...watchers]) watcher(now);
    },
  };
}
