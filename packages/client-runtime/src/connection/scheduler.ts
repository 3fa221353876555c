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

export interface PausableLimit {
  /** Resolves true when the limit runs out, false when the signal aborts first. */
  readonly expired: Promise<boolean>;
  /** Stops the count; `resume` starts it again from the full delay. */
  readonly pause: () => void;
  readonly resume: () => void;
}

/** A limit that can be held while the user is the one being waited for, then given its whole delay again. */
export const pausableLimit = (scheduler: Scheduler, delayMs: number, signal: AbortSignal): PausableLimit => {
  let cancel: (() => void) | undefined;
  let settled = false;
  let settle: (elapsed: boolean) => void = () => undefined;
  const expired = new Promise<boolean>((resolve) => {
    settle = (elapsed) => {
      if (settled) return;
      settled = true;
      cancel?.();
      cancel = undefined;
      resolve(elapsed);
    };
  });
  const resume = () => {
    if (settled || cancel) return;
    cancel = scheduler.setTimer(delayMs, () => settle(true));
  };
  const pause = () => {
    cancel?.();
    cancel = undefined;
  };
  if (signal.aborted) settle(false);
  else signal.addEventListener("abort", () => settle(false), { once: true });
  resume();
  return { expired, pause, resume };
};
