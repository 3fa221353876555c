// A page worker that nobody has asked anything for a while is ended: its own script heap, its compiled code and what
// it loaded (the highlighter's grammars, the parser's modules) held about 30 MB of the web process for a thread
// opened once and then only read. The next request starts a new one; the first answer then waits for its start.

/** How long a worker with nothing to do is kept. */
const WORKER_IDLE_END_MS = 30_000;

export interface WorkerIdleEnd {
  /** Tells whether the worker has work in hand: idle arms the end, busy disarms it. */
  readonly settle: (idle: boolean) => void;
}

export interface WorkerIdleTimers {
  readonly set: (run: () => void, ms: number) => unknown;
  readonly clear: (handle: unknown) => void;
}

const pageTimers: WorkerIdleTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Calls `end` once the worker has been idle for `WORKER_IDLE_END_MS`; one timer at most, none while it works. */
export function createWorkerIdleEnd(end: () => void, timers: WorkerIdleTimers = pageTimers): WorkerIdleEnd {
  let timer: unknown;
  return {
    settle: (idle) => {
      if (!idle) {
        if (timer !== undefined) timers.clear(timer);
        timer = undefined;
        return;
      }
      if (timer !== undefined) return;
      timer = timers.set(() => {
        timer = undefined;
        end();
      }, WORKER_IDLE_END_MS);
    },
  };
}
