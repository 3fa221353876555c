// A long settled message (history) would parse and draw every block in one task: hundreds of blocks hold the
// page for seconds. It shows about a screenful of blocks at once and the rest a frame at a time, in order, within
// the frame budget it shares with highlighted code landing, so the page keeps painting and answering input.
import { createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { frameScheduler, type FrameScheduler } from "./frameQueue.ts";

/**
 * The top of the first screen: the first frame shows whole blocks until this many characters (about a quarter of a
 * screen of a chat reply's mix of headings, lists, code and tables); the next frames fill the rest, within the
 * shared frame budget. The first frame also holds the message's own setup, whatever else the view mounts with it
 * and the first style and layout of all of it, which cost more than the blocks' script.
 */
export const FIRST_SCREEN_CHARACTERS = 300;
/** Short blocks cost a parse each: the first frame shows no more than this many. */
export const FIRST_SCREEN_BLOCKS = 4;
/** How many blocks the first frame shows: whole blocks until about a screenful (at least one). */
export function firstScreenBlockCount(lengths: readonly number[]): number {
  let characters = 0;
  for (let index = 0; index < lengths.length; index += 1) {
    characters += lengths[index]!;
    if (characters >= FIRST_SCREEN_CHARACTERS || index + 1 >= FIRST_SCREEN_BLOCKS) return index + 1;
  }
  return lengths.length;
}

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
export function createBlockReveal(
  total: Accessor<number>,
  onPendingChange?: (pending: boolean) => void,
  scheduler: FrameScheduler = frameScheduler,
): BlockReveal {
  const [shown, setShown] = createSignal(Number.POSITIVE_INFINITY);
  let cancel: (() => void) | undefined;
  const showAll = (): void => {
    cancel?.();
    cancel = undefined;
    setShown(Number.POSITIVE_INFINITY);
    onPendingChange?.(false);
  };
  // One block a unit: each draws synchronously, so the scheduler's clock sees what it cost.
  const revealOne = (): boolean => {
    const next = untrack(shown) + 1;
    if (next < untrack(total)) {
      setShown(next);
      return true;
    }
    cancel = undefined;
    showAll();
    return false;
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
      cancel = scheduler.add(revealOne);
    },
    showAll() {
      if (untrack(shown) !== Number.POSITIVE_INFINITY || cancel) showAll();
    },
  };
}
