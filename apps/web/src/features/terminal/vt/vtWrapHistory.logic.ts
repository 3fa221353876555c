/**
 * Soft-wrap flags of the rows in the scrollback. The core tells whether a row of the active screen continues the
 * row above, but forgets it once the row scrolls into the history; the flags are therefore read while the rows are
 * still on screen and kept here, newest last, as output pushes rows up.
 */
export class VtWrapHistory {
  /** Continuation flags of the history rows, oldest first: the last entry is the newest history row. */
  #flags: boolean[] = [];
  /** Continuation flags of the active screen's rows, as read after the last write. */
  #screen: readonly boolean[] = [];
  readonly #limit: number;

  constructor(limit: number) {
    this.#limit = limit;
  }

  setScreen(flags: readonly boolean[]): void {
    this.#screen = flags;
  }

  /** The top `count` rows of the screen went into the history (rows pushed past the screen read as not wrapped). */
  scrolled(count: number): void {
    for (let row = 0; row < count; row += 1) this.#flags.push(this.#screen[row] ?? false);
    if (this.#flags.length > this.#limit * 2) this.#flags.splice(0, this.#flags.length - this.#limit);
  }

  /** The newest `count` history rows went back onto the screen. */
  restored(count: number): void {
    this.#flags.splice(Math.max(0, this.#flags.length - count));
  }

  /** Whether the history row `distance` rows above the newest one (0) continues the row above it. */
  isContinuation(distance: number): boolean {
    return this.#flags[this.#flags.length - 1 - distance] ?? false;
  }

  clear(): void {
    this.#flags = [];
    this.#screen = [];
  }
}

export interface VtWriteSlice {
  readonly end: number;
  /** Line feeds in the slice: how far it moves the screen when the core's history count cannot say. */
  readonly lineFeeds: number;
}

const LF = 0x0a;
const VT = 0x0b;
const FF = 0x0c;
const ESC = 0x1b;

/**
 * The end of the next slice of output from `start` that can push at most `rows` rows off the screen: every line feed
 * (and VT, FF, IND, NEL) moves one row, and a line moves one more row for each full width it has in bytes (bytes are
 * at least as many as cells, so this never undercounts). Each row that leaves the screen in a slice was then above the
 * cursor when the slice began, so its wrap flag was final when it was read.
 */
export const vtNextWriteSlice = (bytes: Uint8Array, start: number, cols: number, rows: number): VtWriteSlice => {
  const width = Math.max(1, cols);
  let moved = 0;
  let line = 0;
  let lineFeeds = 0;
  for (let i = start; i < bytes.length; i += 1) {
    const byte = bytes[i]!;
    const feed = byte === LF || byte === VT || byte === FF || (byte === ESC && (bytes[i + 1] === 0x44 || bytes[i + 1] === 0x45));
    if (feed) {
      moved += 1 + Math.floor(line / width);
      line = 0;
      lineFeeds += 1;
      if (moved >= rows) return { end: i + 1, lineFeeds };
    } else {
      line += 1;
      if (moved + Math.floor(line / width) >= rows) return { end: i + 1, lineFeeds };
    }
  }
  return { end: bytes.length, lineFeeds };
};

const CR = 0x0d;

/**
 * The end of a run of whole short lines from `start`, which must follow a CR LF: lines of text and colour sequences
 * only, each ended by CR LF and shorter in bytes than the width, so none wraps and every row they push into the
 * history is unwrapped. Such a run needs no wrap flags read on the way and goes to the core in one write, however
 * many rows it moves (a log streaming by is mostly such lines). `end` is `start` when no line qualifies.
 */
export const vtPlainLinesEnd = (bytes: Uint8Array, start: number, cols: number): VtWriteSlice => {
  let end = start;
  let lineFeeds = 0;
  if (start < 2 || bytes[start - 1] !== LF || bytes[start - 2] !== CR) return { end, lineFeeds };
  let line = 0;
  for (let i = start; i < bytes.length; i += 1) {
    const byte = bytes[i]!;
    if (byte === LF) {
      if (bytes[i - 1] !== CR) break;
      end = i + 1;
      lineFeeds += 1;
      line = 0;
      continue;
    }
    if (byte === CR) continue;
    if (byte === ESC) {
      // Only a colour sequence (CSI … m), counted in bytes like text.
      if (bytes[i + 1] !== 0x5b) break;
      let j = i + 2;
      while (j < bytes.length && ((bytes[j]! >= 0x30 && bytes[j]! <= 0x3b) || bytes[j] === 0x3a)) j += 1;
      if (bytes[j] !== 0x6d) break;
      line += j + 1 - i;
      i = j;
    } else if (byte < 0x20 || byte === 0x7f || (byte === 0xc2 && bytes[i + 1]! >= 0x80 && bytes[i + 1]! <= 0x9f)) break;
    else line += 1;
    if (line >= cols) break;
  }
  return { end, lineFeeds };
};
