/**
 * Output waiting for the terminal core. A busy program can deliver megabytes faster than the core parses them; fed
 * all at once, the page would freeze until the core caught up. The queue hands the core slices of a few kilobytes
 * and stops once a time budget is spent, so each task stays short and the page keeps drawing and taking input in
 * between; nothing is dropped, and everything reaches the core in the order it was written.
 */

/** Largest slice handed to the core in one call: a few milliseconds of parsing on a slow machine. Each call has a
 * fixed cost of reading the core's history and screen, so slices are not made smaller than they need to be. */
export const VT_WRITE_SLICE = 16_384;

export interface VtQueuedWrite {
  readonly data: string | Uint8Array;
  /** Replayed history: the core must not answer the queries in it to the live program. */
  readonly replay: boolean;
}

// How far back from a cut an escape sequence is looked for: longer ones (rare) may be cut through.
const SEQUENCE_LOOKBACK = 256;

/**
 * Where the next slice of `text` from `start` ends: after the last line feed within `max` code units when there is
 * one (a line break never falls inside an escape sequence); else before the last escape sequence that starts close
 * to the limit, or just after one that ends there, since the page reads link and cursor sequences per slice; else at
 * `max`, moved so a surrogate pair is never split (a slice of one unit then takes the pair).
 */
export const vtWriteSliceEnd = (text: string, start: number, max = VT_WRITE_SLICE): number => {
  const limit = start + max;
  if (limit >= text.length) return text.length;
  const newline = text.lastIndexOf("\n", limit - 1);
  if (newline >= start) return newline + 1;
  const floor = Math.max(start + 1, limit - SEQUENCE_LOOKBACK);
  let escape = text.lastIndexOf("\x1b", limit - 1);
  if (escape >= floor) {
    const terminator = text.charCodeAt(escape + 1) === 0x5c;
    if (terminator && escape + 2 <= limit) return escape + 2;
    // A string terminator cut in two: back to where its sequence starts.
    if (terminator) escape = text.lastIndexOf("\x1b", escape - 1);
    if (escape >= floor) return escape;
  }
  const code = text.charCodeAt(limit - 1);
  if (code < 0xd800 || code > 0xdbff) return limit;
  return limit - 1 > start ? limit - 1 : limit + 1;
};

/** What a scan of a text item for plain lines found: where the plain text ends, and the line ends before that. */
interface PlainRun {
  readonly end: number;
  readonly lineEnds: number;
}

interface QueuedItem extends VtQueuedWrite {
  /** The item's plain run from its start, once read (an item's text never changes). */
  plain?: PlainRun;
}

/**
 * The plain lines of `text` from `from` on (the unit before is taken to be a CR): where the first unit that is not
 * plain text stands (a control other than a tab, CR or LF; a CR not followed by LF; an LF not after a CR), and how
 * many line ends come before it. A CR as the last unit counts as plain; the next item tells.
 */
const scanPlain = (text: string, from: number): PlainRun => {
  let lineEnds = 0;
  let previous = 0x0d;
  for (let at = from; at < text.length; at += 1) {
    const code = text.charCodeAt(at);
    if (code === 0x0a) {
      if (previous !== 0x0d) return { end: at, lineEnds };
      lineEnds += 1;
    } else if (code === 0x0d) {
      // Only as the first half of CR LF: a lone CR rewrites its line, which needs the line's earlier text.
      if (at + 1 < text.length && text.charCodeAt(at + 1) !== 0x0a) return { end: at, lineEnds };
    } else if (code === 0x7f || (code < 0x20 && code !== 0x09) || (code >= 0x80 && code <= 0x9f)) return { end: at, lineEnds };
    previous = code;
  }
  return { end: text.length, lineEnds };
};

/** Just after the first CR LF of `text` from `from` on (`previous` is the unit before it), or -1. */
const lineEndAfter = (text: string, from: number, previous: number): number => {
  for (let at = text.indexOf("\n", from); at >= 0; at = text.indexOf("\n", at + 1)) {
    if ((at > from ? text.charCodeAt(at - 1) : previous) === 0x0d) return at + 1;
  }
  return -1;
};

export class VtWriteQueue {
  #items: QueuedItem[] = [];
  /** The first item not fully written, and how far it has been. */
  #head = 0;
  #offset = 0;
  #size = 0;
  readonly #slice: number;
  /** The arguments of the last look for unseen lines, while nothing was pushed since. */
  #unseenChecked: string | null = null;

  constructor(slice = VT_WRITE_SLICE) {
    this.#slice = slice;
  }

  /** Code units (or bytes) still waiting. */
  get size(): number {
    return this.#size;
  }

  get isEmpty(): boolean {
    return this.#head === this.#items.length;
  }

  push(data: string | Uint8Array, replay = false): void {
    if (data.length === 0) return;
    this.#items.push({ data, replay });
    this.#size += data.length;
    this.#unseenChecked = null;
  }

  clear(): void {
    this.#unseenChecked = null;
    this.#items = [];
    this.#head = 0;
    this.#offset = 0;
    this.#size = 0;
  }

  /**
   * Writes slices of at most `slice` units in order until the queue is empty or `now()` has passed `deadline` (at
   * least one slice is always written, so a slow core still advances). `slice` may be given per slice, from the time
   * left, so the last one before the deadline does not run far past it. Returns whether anything is left.
   */
  drain(
    write: (data: string | Uint8Array, replay: boolean) => void,
    now: () => number,
    deadline: number,
    slice: number | ((msLeft: number) => number) = this.#slice,
  ): boolean {
    let first = true;
    for (let at = now(); !this.isEmpty && (first || at < deadline); at = now()) {
      first = false;
      const size = typeof slice === "number" ? slice : slice(deadline - at);
      const item = this.#items[this.#head]!;
      const { data } = item;
      let end = data.length;
      if (typeof data === "string") end = vtWriteSliceEnd(data, this.#offset, size);
      else end = Math.min(data.length, this.#offset + size);
      let piece = this.#offset === 0 && end === data.length ? data : data.slice(this.#offset, end);
      this.#size -= end - this.#offset;
      if (end === data.length) {
        this.#head += 1;
        this.#offset = 0;
        // Output arrives in pieces of a few kilobytes (one per read of the program's output); whole pieces that fit
        // go in with it, so each call's fixed cost is paid once per slice, not once per piece.
        if (typeof piece === "string") piece = this.#takeWholeAfter(piece, item.replay, size);
      } else this.#offset = end;
      write(piece, item.replay);
    }
    // Written items are dropped in bulk, not one by one from the front.
    if (this.#head > 256 && this.#head * 2 > this.#items.length) {
      this.#items = this.#items.slice(this.#head);
      this.#head = 0;
    }
    return !this.isEmpty;
  }

  /**
   * Drops live output that could never be seen: whole lines of plain text (printable characters and tabs, each line
   * ended by CR LF) followed in the queue by at least `keepLines` more such lines. Those lines push every row the
   * dropped ones would have made out of the history the terminal keeps, and plain text changes nothing else (no
   * mode, colour, link, title or query), so the screen and its history come out as if the dropped lines had been
   * written. `atLineStart`: the output written so far ends with CR LF; otherwise dropping starts after the queue's
   * first CR LF. Scanning stops at the first unit that is not plain text, at a replayed or binary item, or at the end.
   * Returns the code units dropped.
   *
   * Called before every write while a flood waits, so its cost is what was queued since the last call: each whole
   * item is read once and what it holds is kept with it (the lines kept for the history stay queued call after call),
   * and a call with nothing pushed since the last one (and the same arguments) reads nothing.
   */
  dropUnseen(keepLines: number, atLineStart: boolean): number {
    // A look that read the whole queue finds nothing more until output is pushed or the start changes: writing takes
    // lines from the front only. One that stopped short looks again, since writing may pass where it stopped.
    const checked = `${keepLines} ${atLineStart}`;
    if (this.#unseenChecked === checked) return 0;
    this.#unseenChecked = checked;
    const items = this.#items;
    // The plain run's pieces as (item, from, line ends in it) triples, from where dropping starts.
    const spans: number[] = [];
    let ends = 0;
    let startItem = -1;
    let startOffset = 0;
    let previous = atLineStart ? 0x0a : -1;
    for (let index = this.#head; index < items.length; index += 1) {
      const item = items[index]!;
      const { data } = item;
      if (item.replay || typeof data !== "string") {
        this.#unseenChecked = null;
        break;
      }
      let from = index === this.#head ? this.#offset : 0;
      if (startItem < 0 && !atLineStart) {
        // The line under way is written as it is; dropping starts after its CR LF.
        const after = lineEndAfter(data, from, previous);
        previous = data.charCodeAt(data.length - 1);
        if (after < 0) continue;
        from = after;
        previous = 0x0a;
      }
      if (startItem < 0) {
        startItem = index;
        startOffset = from;
      }
      const first = data.charCodeAt(from);
      // A lone CR at the end of the piece before, or a bare LF at the start of this one, ends the run.
      if ((previous === 0x0d && first !== 0x0a) || (first === 0x0a && previous !== 0x0d)) {
        this.#unseenChecked = null;
        break;
      }
      const plain = from === 0 ? (item.plain ??= scanPlain(data, 0)) : scanPlain(data, from);
      spans.push(index, from, plain.lineEnds);
      ends += plain.lineEnds;
      if (plain.end < data.length) {
        this.#unseenChecked = null;
        break;
      }
      previous = data.charCodeAt(data.length - 1);
    }
    const dropped = ends - keepLines;
    if (startItem < 0 || dropped <= 0) return 0;
    // The item and offset just after the `dropped`th line end.
    let endItem = startItem;
    let endOffset = startOffset;
    for (let at = 0, before = 0; at < spans.length; at += 3) {
      const lineEnds = spans[at + 2]!;
      if (before + lineEnds < dropped) {
        before += lineEnds;
        continue;
      }
      endItem = spans[at]!;
      const data = items[endItem]!.data as string;
      endOffset = spans[at + 1]!;
      for (let left = dropped - before; left > 0; left -= 1) endOffset = data.indexOf("\n", endOffset) + 1;
      break;
    }
    let units = 0;
    const kept: QueuedItem[] = [];
    for (let index = startItem; index <= endItem; index += 1) {
      const data = items[index]!.data as string;
      const keptFrom = index === this.#head ? this.#offset : 0;
      const from = index === startItem ? startOffset : keptFrom;
      const to = index === endItem ? endOffset : data.length;
      units += to - from;
      // What is left of the first and last items stays, in order.
      if (index === startItem && from > keptFrom) kept.push({ data: data.slice(keptFrom, from), replay: false });
      if (index === endItem && to < data.length) kept.push({ data: data.slice(to), replay: false });
    }
    items.splice(startItem, endItem - startItem + 1, ...kept);
    if (startItem === this.#head) this.#offset = 0;
    this.#size -= units;
    return units;
  }

  /** `first` followed by the whole text items after it of the same kind that fit in one slice with it. */
  #takeWholeAfter(first: string, replay: boolean, slice: number): string {
    let length = first.length;
    let next = this.#items[this.#head];
    if (next === undefined || typeof next.data !== "string" || next.replay !== replay || length + next.data.length > slice) return first;
    const parts = [first];
    while (next !== undefined && typeof next.data === "string" && next.replay === replay && length + next.data.length <= slice) {
      parts.push(next.data);
      length += next.data.length;
      this.#size -= next.data.length;
      this.#head += 1;
      next = this.#items[this.#head];
    }
    return parts.join("");
  }
}

/** How long one slice should take the core: a deadline is overrun by about this much at most. */
export const VT_SLICE_MS = 1.5;
/** The smallest slice: below it the fixed cost of a write (reading the screen's wrap flags) would dominate. */
export const VT_MIN_WRITE_SLICE = 1024;

/**
 * The core's recent speed, to size slices by time. It varies several-fold: while a new terminal's history grows
 * (its first megabyte or two of output) the core takes new pages and goes at half the speed of later output or less,
 * with slices of ten or twenty times the usual time; colour-heavy output is slower than plain lines; another program
 * may hold the processor. A slice sized for the fast case would hold a frame for ten or twenty milliseconds then.
 */
export class VtWriteRate {
  /** Code units per millisecond; a new terminal starts with small slices until its speed is known. */
  #rate = (4 * VT_MIN_WRITE_SLICE) / VT_SLICE_MS;

  /** A slice that should take `VT_SLICE_MS`, or `ms` when less time is left, within the slice bounds. */
  sliceFor(ms = VT_SLICE_MS): number {
    return Math.max(VT_MIN_WRITE_SLICE, Math.min(VT_WRITE_SLICE, Math.floor(this.#rate * Math.min(ms, VT_SLICE_MS))));
  }

  /** `units` went in in `ms`: the estimate moves a third of the way toward it (a single slow slice counts, but not all). */
  record(units: number, ms: number): void {
    if (units <= 0) return;
    // Timers are coarse (a tenth of a millisecond in some browsers): a quicker slice counts as taking that long.
    this.#rate += (units / Math.max(ms, 0.1) - this.#rate) / 3;
  }
}

/** Time a drain may spend in one task: a key press or a socket message waiting behind it is held at most this long. */
export const VT_WRITE_TASK_MS = 5;
/**
 * Writing stops this long before the next frame is due: room for a socket message or a key press that comes in
 * meanwhile, so the frame's work starts on time.
 */
export const VT_FRAME_MARGIN_MS = 3;
/**
 * Time the core gets before the next frame when no refresh is to go by: before the first frame, after one drawn out
 * of turn, or when output comes after a rest (a key's echo is written at once, not a frame later).
 */
export const VT_MIN_FRAME_WRITE_MS = 6;
const DEFAULT_FRAME_INTERVAL_MS = 1000 / 60;
// Intervals outside these bounds are no refresh rate: a frame skipped, or the first frame after a rest.
const MIN_FRAME_INTERVAL_MS = 4;
const MAX_FRAME_INTERVAL_MS = 50;
const KEPT_FRAMES = 8;

/**
 * When queued output may be written, as a time on the page's clock. Output waiting for the core is written between
 * frames: from the end of a frame's own work until shortly before the next frame's work is due, whatever that frame
 * cost and whatever else ran between (socket messages, a collection, another program on the same processor), so a
 * frame never waits for the core. Not a byte count: the core's speed varies several-fold (a cold core, a history
 * still growing, colour-heavy output).
 *
 * Once a frame is due nothing is written until it has come, however late it is. The browser starts a frame that
 * missed its refresh as soon as the page is free, with that refresh's time, so a write then only holds it back
 * further, and the frames after it too; when frames run late, writing less is what brings them back on time.
 */
export class VtFrameClock {
  /** The last animation frame's timestamp (when its refresh began). */
  #frameTime = Number.NEGATIVE_INFINITY;
  readonly #intervals: number[] = [];
  /** How long after a refresh begins its frame reaches the page: the shortest of the last few. */
  readonly #lags: number[] = [];
  /** Time spent writing since the last frame, while no refresh is to go by. */
  #spentSinceFrame = 0;
  #timed = false;

  /** The refresh interval: the shortest of the last few, the display's rate once a few frames came in a row. */
  get interval(): number {
    return this.#intervals.length === 0 ? DEFAULT_FRAME_INTERVAL_MS : Math.min(...this.#intervals);
  }

  /**
   * A frame was drawn: `time` is its animation frame's timestamp and `now` when its callbacks ran; neither for a
   * frame drawn out of turn (a size change).
   */
  framed(time?: number, now?: number): void {
    this.#spentSinceFrame = 0;
    this.#timed = time !== undefined;
    if (time === undefined) return;
    const interval = time - this.#frameTime;
    if (interval >= MIN_FRAME_INTERVAL_MS && interval <= MAX_FRAME_INTERVAL_MS) keep(this.#intervals, interval);
    if (now !== undefined && now >= time) keep(this.#lags, now - time);
    this.#frameTime = time;
  }

  /** Until when a drain starting at `now` may write; null when it must wait for the next frame. */
  deadline(now: number): number | null {
    if (this.#timed) {
      const lag = this.#lags.length === 0 ? 0 : Math.min(...this.#lags);
      const due = this.#frameTime + this.interval + lag - VT_FRAME_MARGIN_MS;
      if (now < due) return Math.min(due, now + VT_WRITE_TASK_MS);
      // The next frame is due: nothing until it has come, however late it is.
      if (now <= due + VT_FRAME_MARGIN_MS + MAX_FRAME_INTERVAL_MS) return null;
      // None came for longer than any refresh takes: none was asked for (the output had rested).
      this.#timed = false;
      this.#spentSinceFrame = 0;
    }
    // No refresh to go by: the least time, then the next frame.
    const left = VT_MIN_FRAME_WRITE_MS - this.#spentSinceFrame;
    return left > 0 ? now + Math.min(left, VT_WRITE_TASK_MS) : null;
  }

  /** A drain spent `ms` writing. */
  wrote(ms: number): void {
    this.#spentSinceFrame += ms;
  }
}

const keep = (values: number[], value: number): void => {
  values.push(value);
  if (values.length > KEPT_FRAMES) values.shift();
};
