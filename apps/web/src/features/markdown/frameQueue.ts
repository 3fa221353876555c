// The work a long settled message spreads over frames (its blocks revealed, its highlighted code landing) shares
// one budget per frame. Each frame must hold the script and the style, layout and paint that script causes; two
// queues each with their own slice would add up past a frame. The budget follows what the frames before cost to
// draw, so a machine or a message that draws slowly gets smaller steps.

/**
 * A step's script and the rendering it causes aim at this much of the frame's 16.7 ms: the rest is for garbage
 * collection, the compositor and input.
 */
export const FRAME_TARGET_MS = 7;
/** The script budget of a step before any frame has been measured. */
export const FIRST_BUDGET_MS = 3;
/**
 * What one unit is taken to cost to draw in a step before any frame has been measured. Its script is no measure of
 * it there: blocks whose trees were kept take a fraction of the script of blocks parsed now and draw as much, and a
 * first step of eight of them was drawn in twice the target.
 */
export const FIRST_UNIT_DRAWING_MS = 1;
const MIN_BUDGET_MS = 0.75;
const MAX_BUDGET_MS = 8;

/**
 * One unit of work for a later frame; returns true while the work has more units to run (it is run again, after
 * the units of the other work waiting).
 */
export type FrameWork = () => boolean | void;

/**
 * Runs `step` in the next frame once that frame has painted: the step is posted from the frame's animation
 * callback, so it runs right after the frame's style, layout and paint, and is given how long those took (the
 * time from the callback to the step: what the previous step's changes cost to draw).
 */
export const nextFrame = (step: (renderMs: number) => void): (() => void) => {
  let cancelled = false;
  if (typeof requestAnimationFrame === "function" && typeof MessageChannel === "function") {
    const handle = requestAnimationFrame(() => {
      const drawStart = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        if (!cancelled) step(performance.now() - drawStart);
      };
      channel.port2.postMessage(null);
    });
    return () => {
      cancelled = true;
      cancelAnimationFrame(handle);
    };
  }
  const handle = setTimeout(() => step(0), 16);
  return () => {
    cancelled = true;
    clearTimeout(handle);
  };
};

export interface FrameScheduler {
  /**
   * Runs `work` a unit at a time in later frames; the returned function withdraws what has not run yet. `first`:
   * one unit at the start of the next step, ahead of all other work, for a unit that reads the layout the frame just
   * drew before others change it.
   */
  readonly add: (work: FrameWork, options?: { first?: boolean }) => () => void;
  /** The script budget of the next step. */
  readonly budgetMs: () => number;
}

const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));

export function createFrameScheduler(
  schedule: (step: (renderMs: number) => void) => unknown = nextFrame,
  now: () => number = () => performance.now(),
): FrameScheduler {
  const waiting: FrameWork[] = [];
  // units that read the layout: run before anything else of a step (once each; added during a step, the next)
  const first: FrameWork[] = [];
  let scheduled = false;
  let budget = FIRST_BUDGET_MS;
  // script time of the step before, paired with the rendering the next step measures (0: no step before it)
  let lastScriptMs = 0;
  // `scheduled` stays set while a step runs: work its units add (a revealed code block asking for its colours)
  // waits for the frame that step schedules, not for a second chain of frames of its own.
  const step = (renderMs: number): void => {
    if (lastScriptMs > 0) {
      // The last step's script and its drawing together took lastScriptMs + renderMs: scale the script so the
      // two fit the target, at most halving or doubling a frame, so one odd frame does not swing it.
      const fitted = (lastScriptMs * FRAME_TARGET_MS) / (lastScriptMs + Math.max(0, renderMs));
      budget = clamp(fitted, Math.max(MIN_BUDGET_MS, budget / 2), Math.min(MAX_BUDGET_MS, budget * 2));
    }
    const measured = lastScriptMs > 0;
    const start = now();
    let units = 0;
    const run = (work: FrameWork): boolean => {
      try {
        return work() === true;
      } catch (error) {
        // one block's failure must not strand the rest
        queueMicrotask(() => {
          throw error;
        });
        return false;
      }
    };
    for (const work of first.splice(0)) run(work);
    // at least one unit a frame, however long it takes; then another only while one more of the same average
    // cost still fits
    while (waiting.length > 0) {
      const work = waiting.shift()!;
      if (run(work)) waiting.push(work);
      units += 1;
      const spent = now() - start;
      if (spent + spent / units > budget) break;
      if (!measured && spent + spent / units + (units + 1) * FIRST_UNIT_DRAWING_MS > FRAME_TARGET_MS) break;
    }
    lastScriptMs = now() - start;
    if (waiting.length > 0 || first.length > 0) schedule(step);
    else {
      scheduled = false;
      lastScriptMs = 0;
    }
  };
  return {
    add: (work, options) => {
      const queue = options?.first ? first : waiting;
      queue.push(work);
      if (!scheduled) {
        scheduled = true;
        schedule(step);
      }
      return () => {
        const index = queue.indexOf(work);
        if (index >= 0) queue.splice(index, 1);
      };
    },
    budgetMs: () => budget,
  };
}

/** The page's one scheduler: every message's reveal and every code block's highlight share its frames. */
export const frameScheduler: FrameScheduler = createFrameScheduler();
