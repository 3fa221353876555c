// A page worker that nobody has asked anything for a while is ended: its own script heap, its compiled code and what
// it loaded (the highlighter's grammars, the parser's modules) held about 30 MB of the web process for a thread
// opened once and then only read. The next request starts a new one; the first answer then waits for its start.
// Once nobody is at the page (the page comes to rest: no input for a while, its window unfocused or hidden), an idle
// worker is ended at once: ten threads opened in turn and left kept both workers, some 15 MB, until their own idle
// time ran out. A worker started while the page rests (a reply streamed in meanwhile) keeps the idle time, so a
// stream of code blocks does not start one per block.
import { watchPageRest } from "./pageInUse.ts";

/** How long a worker with nothing to do is kept. */
const WORKER_IDLE_END_MS = 30_000;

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
 * Calls `end` once the worker has been idle for `WORKER_IDLE_END_MS`, or at once when the page comes to rest while
 * it is idle; one timer at most, none while it works.
 */
export function createWorkerIdleEnd(end: () => void, timers: WorkerIdleTimers = pageTimers): WorkerIdleEnd {
  // Armed exactly while the worker is idle.
  let timer: unknown;
  const disarm = () => {
    if (timer !== undefined) timers.clear(timer);
    timer = undefined;
  };
  let resting: boolean | undefined;
  // Page-lifetime, as the workers' owners are: the watch is never taken down.
  timers.watchRest?.((now) => {
    const cameToRest = now && resting === false;
    resting = now;
    if (!cameToRest || timer === undefined) return;
    disarm();
    end();
  });
  return {
    settle: (idle) => {
      if (!idle) {
        disarm();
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
