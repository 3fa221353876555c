// Work the reader cannot see yet (controls that show only on hover, the minimap's ticks) waits for an idle
// moment, so opening or flinging through a long thread paints its rows first. Rows that leave before their turn
// cancel their work.
import { createSignal, onCleanup, type Accessor } from "solid-js";

type Job = () => void;

const queue = new Set<Job>();
let scheduled = false;

const schedule = () => {
  if (scheduled) return;
  scheduled = true;
  if (typeof requestIdleCallback === "function") requestIdleCallback(drain, { timeout: 500 });
  else setTimeout(() => drain(), 16);
};

/** At most this much work per turn when no idle time came in time, so a busy page never stalls for it. */
const OVERDUE_SLICE_MS = 6;
const IDLE_RESERVE_MS = 8;

function drain(deadline?: IdleDeadline) {
  scheduled = false;
  const started = performance.now();
  for (const job of queue) {
    queue.delete(job);
    job();
    // a job can take a few milliseconds: stop while there is still room, so the next frame is not late
    const spent = deadline && !deadline.didTimeout ? deadline.timeRemaining() < IDLE_RESERVE_MS : performance.now() - started > OVERDUE_SLICE_MS;
    if (spent) break;
  }
  if (queue.size > 0) schedule();
}

/** Runs `job` in a later idle period, in the order asked; the answer cancels it. */
export const whenIdle = (job: Job): (() => void) => {
  queue.add(job);
  schedule();
  return () => queue.delete(job);
};

/**
 * A flag that turns true in an idle period, or at once when `now` is called (the pointer reached the row, focus
 * moved into it). With `defer` false it starts true.
 */
export const createIdleFlag = (defer: boolean): { readonly ready: Accessor<boolean>; readonly now: () => void } => {
  const [ready, setReady] = createSignal(!defer);
  if (!defer) return { ready, now: () => {} };
  const cancel = whenIdle(() => setReady(true));
  onCleanup(cancel);
  return {
    ready,
    now: () => {
      cancel();
      setReady(true);
    },
  };
};
