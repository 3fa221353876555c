// A long settled message (history) would parse and draw every block in one task: hundreds of blocks hold the
// page for seconds. It shows about a screenful of blocks at once and the rest a frame at a time, in order,
// each frame within a small budget, so the page keeps painting and answering input meanwhile.
import { createSignal, onCleanup, untrack, type Accessor } from "solid-js";

/**
 * The top of the first screen: the first frame shows whole blocks until this many characters (about half a screen
 * of a chat reply's mix of headings, lists, code and tables); the next few frames fill the rest. The first frame
 * also draws whatever else the view mounts with the message, and each block's layout and paint cost about twice
 * its script.
 */
export const FIRST_SCREEN_CHARACTERS = 600;
/** Short blocks cost a parse each: the first frame shows no more than this many. */
export const FIRST_SCREEN_BLOCKS = 8;
/**
 * Script time per later frame: the style, layout and paint of the blocks it draws take about twice as long again,
 * and the frame must hold all of it.
 */
const FRAME_BUDGET_MS = 3;

/** How many blocks the first frame shows: whole blocks until about a screenful (at least one). */
export function firstScreenBlockCount(lengths: readonly number[]): number {
  let characters = 0;
  for (let index = 0; index < lengths.length; index += 1) {
    characters += lengths[index]!;
    if (characters >= FIRST_SCREEN_CHARACTERS || index + 1 >= FIRST_SCREEN_BLOCKS) return index + 1;
  }
  return lengths.length;
}

// The next frame's work runs right after that frame paints (a message posted from its animation callback), so the
// frame before it shows what was already drawn and each later frame shows one budget more.
export const nextFrame = (step: () => void): (() => void) => {
  let cancelled = false;
  const run = (): void => {
    if (!cancelled) step();
  };
  if (typeof requestAnimationFrame === "function" && typeof MessageChannel === "function") {
    const handle = requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        run();
      };
      channel.port2.postMessage(null);
    });
    return () => {
      cancelled = true;
      cancelAnimationFrame(handle);
    };
  }
  const handle = setTimeout(run, 16);
  return () => {
    cancelled = true;
    clearTimeout(handle);
  };
};

export interface BlockReveal {
  /** How many of the message's blocks are drawn (Infinity: all). */
  shown: Accessor<number>;
  /** Whether blocks are still to come (not a signal: read it where the reveal starts or ends). */
  readonly pending: boolean;
  /** Starts revealing from the first screen: call once, with the blocks' lengths, when the message mounts settled. */
  start(lengths: readonly number[]): void;
  /** Shows every block now (the message went live). */
  showAll(): void;
}

/**
 * `total` is the message's current block count; blocks added later arrive with the rest. `onPendingChange` hears
 * when a reveal starts and ends (a message that never reveals costs nothing per row).
 */
export function createBlockReveal(total: Accessor<number>, onPendingChange?: (pending: boolean) => void): BlockReveal {
  const [shown, setShown] = createSignal(Number.POSITIVE_INFINITY);
  let cancel: (() => void) | undefined;
  const showAll = (): void => {
    cancel?.();
    cancel = undefined;
    setShown(Number.POSITIVE_INFINITY);
    onPendingChange?.(false);
  };
  const step = (): void => {
    cancel = undefined;
    const deadline = performance.now() + FRAME_BUDGET_MS;
    let next = untrack(shown);
    const count = untrack(total);
    // One block per setting: each draws synchronously, so the clock sees what it cost.
    while (next < count) {
      next += 1;
      setShown(next);
      if (performance.now() >= deadline) break;
    }
    if (next >= untrack(total)) showAll();
    else cancel = nextFrame(step);
  };
  onCleanup(() => cancel?.());
  return {
    shown,
    get pending() {
      return untrack(shown) !== Number.POSITIVE_INFINITY;
    },
    start(lengths) {
      const first = firstScreenBlockCount(lengths);
      if (first >= lengths.length) return;
      setShown(first);
      onPendingChange?.(true);
      cancel = nextFrame(step);
    },
    showAll() {
      if (untrack(shown) !== Number.POSITIVE_INFINITY || cancel) showAll();
    },
  };
}
