// Parts of the thread view nobody sees in the frame that shows another thread (its notices) follow a switch once
// that frame is painted, so their work is not in it.
import { createEffect, createSignal, on, onCleanup, untrack, type Accessor } from "solid-js";

export interface PaintScheduler {
  /** Calls back once the frame being prepared now has been painted; the answer cancels. */
  readonly afterPaint: (callback: () => void) => () => void;
}

/** After the next animation frame's paint: a task queued from that frame's callback runs once it is drawn. */
export const browserPaintScheduler: PaintScheduler = {
  afterPaint: (callback) => {
    if (typeof requestAnimationFrame !== "function") {
      const timer = setTimeout(callback, 0);
      return () => clearTimeout(timer);
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(callback, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  },
};

/**
 * Whether the followers of `key` are with it: true at first and whenever the key has not changed since the last
 * paint; false from a change until the frame that shows it is painted. Must run inside a reactive owner.
 */
export const createFollowAfterPaint = (key: Accessor<string | null>, scheduler: PaintScheduler = browserPaintScheduler): Accessor<boolean> => {
  const [followed, setFollowed] = createSignal(untrack(key));
  createEffect(
    on(
      key,
      (current) => {
        if (current === untrack(followed)) return;
        onCleanup(scheduler.afterPaint(() => setFollowed(() => current)));
      },
      { defer: true },
    ),
  );
  return () => followed() === key();
};
