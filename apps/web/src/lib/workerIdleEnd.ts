// A page worker that nobody has asked anything for a while is ended: its own script heap, its compiled code and what
// it loaded (the highlighter's grammars, the parser's modules) held about 30 MB of the web process for a thread
// opened once and then only read. The next request starts a new one; the first answer then waits for its start.
// Once nobody is at the page (the page comes to rest: no input for a while, its window unfocused or hidden), an idle
// worker is ended at once: ten threads opened in turn and left kept both workers, some 15 MB, until their own idle
// time ran out. A worker that goes idle while the page rests (a thread opened in a window that has no focus) is
// ended after a short linger: the parser of one thread's messages held some 65 MB, most of it garbage of its own
// heap, for the whole idle time. Only the first such end of a rest lingers short: a worker started again in the same
// rest (a reply streaming in) keeps the idle time, so a stream of code blocks does not start one per block.
import { watchPageRest } from "./pageInUse.ts";

/** How long a worker with nothing to do is kept. */
export const WORKER_IDLE_END_MS = 30_000;
/** How long a worker that goes idle while the page rests is kept, the first time in that rest. */
export const WORKER_REST_LINGER_MS = 2_000;

export interface WorkerIdleEnd {
  /** Tells whether the worker has work in hand: idle arms the end, busy disarms it. */
  readonly settle: (idle: boolean) => void;
}

export interface WorkerIdleTimers {
  readonly set: (run: () => void, ms: number) => unknown;
  readonly clear: (handle: unknown) => void;
  /** Follows whether the page rests (`watchPageRest`); returns the unsubscriber. */
  readonly watchRest?: (onChange: (resting: boolean) => void) => () => void;
}

const pageTimers: WorkerIdleTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  watchRest: (onChange) => watchPageRest(onChange),
};

/**
 * Calls `end` once the worker has been idle for `WORKER_IDLE_END_MS`, at once when the page comes to rest while it is
 * idle, or after `WORKER_REST_LINGER_MS` when it goes idle while the page rests and no worker has been ended yet in
 * that rest; one timer at most, none while it works.
 */
export function createWorkerIdleEnd(end: () => void, timers: WorkerIdleTimers = pageTimers): WorkerIdleEnd {
  // Armed exactly while the worker is idle; `lingering` while for the short time of a rest.
  let timer: unknown;
  let lingering = false;
  const disarm = () => {
    if (timer !== undefined) timers.clear(timer);
    timer = undefined;
  };
  let resting: boolean | undefined;
  // A worker was ended in the current rest: one started again since is wanted, and keeps the whole idle time.
  let endedInRest = false;
  const endNow = () => {
    if (resting) endedInRest = true;
    end();
  };
  const arm = (ms: number) => {
    lingering = ms === WORKER_REST_LINGER_MS;
    timer = timers.set(() => {
      timer = undefined;
      endNow();
    }, ms);
  };
  // Page-lifetime, as the workers' owners are: the watch is never taken down.
  timers.watchRest?.((now) => {
    const cameToRest = now && resting === false;
    resting = now;
    if (!now) {
      endedInRest = false;
      // someone is back: a worker lingering for the rest is kept the whole idle time again
      if (timer !== undefined && lingering) {
        disarm();
        arm(WORKER_IDLE_END_MS);
      }
      return;
    }
    if (!cameToRest || timer === undefined) return;
    disarm();
    endNow();
  });
  return {
    settle: (idle) => {
      if (!idle) {
        disarm();
        return;
      }
      if (timer === undefined) arm(resting && !endedInRest ? WORKER_REST_LINGER_MS : WORKER_IDLE_END_MS);
    },
  };
}
