// A long settled message (history) would parse and draw every block in one task: hundreds of blocks hold the
// page for seconds. It shows about a screenful of blocks at once and the rest a frame at a time, in order, within
// the frame budget it shares with highlighted code landing, so the page keeps painting and answering input.
import { createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { frameScheduler, type FrameScheduler } from "./frameQueue.ts";

/** A message this short (in characters and in blocks) draws whole at once, as it always has. */
export const WHOLE_MESSAGE_CHARACTERS = 600;
export const WHOLE_MESSAGE_BLOCKS = 8;
/**
 * A longer message's first frame shows whole blocks until this many characters (a heading and its first
 * paragraph); the next frames fill the screen and the rest within the shared frame budget. The first frame also
 * holds the message's own setup, whatever else the view mounts with it and the style and layout of all of it,
 * which for text the page has not laid out before cost more than the blocks' script.
 */
export const FIRST_SCREEN_CHARACTERS = 200;
/** Short blocks cost a parse each: the first frame shows no more than this many. */
export const FIRST_SCREEN_BLOCKS = 2;

/** How many blocks the first frame shows: all of a short message, else whole blocks until the first lines (at least one). */
export function firstScreenBlockCount(lengths: readonly number[]): number {
  let total = 0;
  for (const length of lengths) total += length;
  if (lengths.length <= WHOLE_MESSAGE_BLOCKS && total <= WHOLE_MESSAGE_CHARACTERS) return lengths.length;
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
  /** Goes on with a reveal that stopped at a block not `ready` (call when blocks became ready). */
  resume(): void;
}

/**
 * `total` is the message's current block count; blocks added later arrive with the rest. `onPendingChange` hears
 * when a reveal starts and ends (a message that never reveals costs nothing per row). `ready` tells whether the
 * block at an index can be drawn now (its tree parsed elsewhere has come back): the reveal waits at the first that
 * cannot, until `resume`.
 */
export function createBlockReveal(
  total: Accessor<number>,
  onPendingChange?: (pending: boolean) => void,
  scheduler: FrameScheduler = frameScheduler,
  ready: (index: number) => boolean = () => true,
): BlockReveal {
  const [shown, setShown] = createSignal(Number.POSITIVE_INFINITY);
  let cancel: (() => void) | undefined;
  let waiting = false;
  const showAll = (): void => {
    cancel?.();
    cancel = undefined;
    waiting = false;
    setShown(Number.POSITIVE_INFINITY);
    onPendingChange?.(false);
  };
  // One block a unit: each draws synchronously, so the scheduler's clock sees what it cost.
  const revealOne = (): boolean => {
    const index = untrack(shown);
    if (index < untrack(total) && !ready(index)) {
      cancel = undefined;
      waiting = true;
      return false;
    }
    const next = index + 1;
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
    resume() {
      if (!waiting) return;
      waiting = false;
      cancel = scheduler.add(revealOne);
    },
  };
}
