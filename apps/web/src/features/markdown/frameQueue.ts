// Work that waits for something many blocks share (a grammar that has loaded) and then costs each block a little:
// run together, a long message's code blocks would all highlight in the one task after the load and hold the page
// for a long frame. Queued here, they run in order, a few per frame, each frame within a small budget.
import { nextFrame } from "./blockReveal.ts";

/**
 * Script time per frame for queued work. Small: a block's highlighted code costs little to insert and several
 * times that to style and lay out in the same frame.
 */
export const FRAME_QUEUE_BUDGET_MS = 2;

export interface FrameQueue {
  /** Runs `work` in a later frame, after the work queued before it. */
  readonly enqueue: (work: () => void) => void;
}

export function createFrameQueue(
  schedule: (step: () => void) => unknown = nextFrame,
  now: () => number = () => performance.now(),
  budgetMs: number = FRAME_QUEUE_BUDGET_MS,
): FrameQueue {
  const queue: Array<() => void> = [];
  let scheduled = false;
  const step = (): void => {
    scheduled = false;
    const deadline = now() + budgetMs;
    // at least one item a frame, however long it takes
    do {
      const work = queue.shift();
      try {
        work?.();
      } catch (error) {
        // one block's failure must not strand the rest of the queue
        queueMicrotask(() => {
          throw error;
        });
      }
    } while (queue.length > 0 && now() < deadline);
    if (queue.length > 0) {
      scheduled = true;
      schedule(step);
    }
  };
  return {
    enqueue: (work) => {
      queue.push(work);
      if (scheduled) return;
      scheduled = true;
      schedule(step);
    },
  };
}
