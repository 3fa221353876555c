// Work the reader cannot see yet (controls that show only on hover, the minimap's ticks, the Markdown of rows
// that flew past during a fling) waits for an idle moment, so opening or flinging through a long thread paints
// its rows first. While the list scrolls fast no idle work runs at all: the rows it would serve are about to
// leave. Rows that leave before their turn cancel their work.
import { createSignal, onCleanup, type Accessor } from "solid-js";

type Job = () => void;

/** Work the reader sees (a row's Markdown) runs before work they may never reach (hover controls). */
const seen = new Set<Job>();
const queue = new Set<Job>();
let scheduled = false;
// The timer a pending drain waits on, and the one the fast-scroll mark was made under: tests swap the clock, and a
// drain scheduled under a clock swapped out since may never come, nor does a mark of that clock mean anything.
let scheduledOn: unknown;

const schedule = () => {
  if (scheduled && scheduledOn === setTimeout) return;
  scheduled = true;
  scheduledOn = setTimeout;
  if (typeof requestIdleCallback === "function") requestIdleCallback(drain, { timeout: 500 });
  else setTimeout(() => drain(), 16);
};

/** A scroll step at least this long (between two scroll events, about a frame apart) is a fast scroll. */
export const FAST_SCROLL_STEP_PX = 48;
/** How long after the last fast step the list still counts as scrolling fast. */
export const FAST_SCROLL_QUIET_MS = 150;
let fastUntil = 0;
let fastOn: unknown;

/** How long until the fast scroll ends; a mark further ahead than a quiet time came from another clock. */
const fastFor = (): number => {
  if (fastOn !== setTimeout) return 0;
  const left = fastUntil - performance.now();
  return left > FAST_SCROLL_QUIET_MS ? 0 : left;
};

/** Whether a list scrolled fast within the last moment. */
export const scrollingFast = (): boolean => fastFor() > 0;

/**
 * Follows one list's scroll position (call on each scroll event); big steps mark the page as scrolling fast.
 * `onFast` hears when this list starts scrolling fast (true) and when it has been quiet long enough (false).
 */
export const createFastScrollTracker = (onFast?: (fast: boolean) => void): ((scrollTop: number) => void) => {
  let last: number | undefined;
  let quiet: ReturnType<typeof setTimeout> | undefined;
  const settle = () => {
    quiet = undefined;
    onFast?.(false);
  };
  return (scrollTop) => {
    if (last !== undefined && Math.abs(scrollTop - last) >= FAST_SCROLL_STEP_PX) {
      fastUntil = performance.now() + FAST_SCROLL_QUIET_MS;
      fastOn = setTimeout;
      if (onFast) {
        if (quiet === undefined) onFast(true);
        else clearTimeout(quiet);
        quiet = setTimeout(settle, FAST_SCROLL_QUIET_MS);
      }
    }
    last = scrollTop;
  };
};

/** At most this much work per turn when no idle time came in time, so a busy page never stalls for it. */
const OVERDUE_SLICE_MS = 6;
const IDLE_RESERVE_MS = 8;

function drain(deadline?: IdleDeadline) {
  scheduled = false;
  const wait = fastFor();
  if (wait > 0) {
    scheduled = true;
    scheduledOn = setTimeout;
    setTimeout(() => {
      scheduled = false;
      schedule();
    }, wait);
    return;
  }
  const started = performance.now();
  drainLoop: for (const jobs of [seen, queue]) {
    for (const job of jobs) {
      jobs.delete(job);
      job();
      // a job can take a few milliseconds: stop while there is still room, so the next frame is not late
      const spent = deadline && !deadline.didTimeout ? deadline.timeRemaining() < IDLE_RESERVE_MS : performance.now() - started > OVERDUE_SLICE_MS;
      if (spent) break drainLoop;
    }
  }
  if (seen.size > 0 || queue.size > 0) schedule();
}

/**
 * Runs `job` in a later idle period, in the order asked, jobs marked `visible` before the others; the answer
 * cancels it.
 */
export const whenIdle = (job: Job, visible = false): (() => void) => {
  const jobs = visible ? seen : queue;
  jobs.add(job);
  schedule();
  return () => jobs.delete(job);
};

export interface IdleFlag {
  readonly ready: Accessor<boolean>;
  /** Turns the flag on at once (focus moved into the row). */
  readonly now: () => void;
  /** The pointer reached the row: turns the flag on, unless the row only slid under a resting pointer in a fling. */
  readonly hover: () => void;
}

/**
 * A flag that turns true in an idle period, or at once when `now` is called (the pointer reached the row, focus
 * moved into it). With `defer` false it starts true; `visible` puts its work ahead of hidden work.
 */
export const createIdleFlag = (defer: boolean, visible = false): IdleFlag => {
  const [ready, setReady] = createSignal(!defer);
  if (!defer) return { ready, now: () => {}, hover: () => {} };
  const cancel = whenIdle(() => setReady(true), visible);
  onCleanup(cancel);
  const now = () => {
    if (ready()) return;
    cancel();
    setReady(true);
  };
  return {
    ready,
    now,
    hover: () => {
      if (!scrollingFast()) now();
    },
  };
};
