/** Time as the connection layer sees it; tests supply a manual one so back-off runs in milliseconds. */
export interface Scheduler {
  readonly now: () => number;
  readonly setTimer: (delayMs: number, run: () => void) => () => void;
}

export const systemScheduler: Scheduler = {
  now: () => Date.now(),
  setTimer: (delayMs, run) => {
    const handle = setTimeout(run, delayMs);
    return () => clearTimeout(handle);
  },
};

/** Resolves after the delay, or at once (with false) when the signal aborts first. */
export const sleep = (scheduler: Scheduler, delayMs: number, signal?: AbortSignal): Promise<boolean> =>
  new Promise((resolve) => {
    if (signal?.aborted) return resolve(false);
    const onAbort = () => {
      cancel();
      resolve(false);
    };
    const cancel = scheduler.setTimer(delayMs, () => {
      signal?.removeEventListener("abort", onAbort);
      resolve(true);
    });
    signal?.addEventListener("abort", onAbort, { once: true });
  });
