/** Explicit hyperlinks (OSC 8) in terminal output: the core draws their cells but keeps no address we can read. */

// ESC ] 8 ; params ; URI, ended by BEL or ESC \
const OSC8 = /\x1b\]8;[^;\x07\x1b]*;([^\x07\x1b]*)(?:\x07|\x1b\\)/g;

export interface Osc8Mark {
  /** Offset just past the sequence, where the cursor stands once the core has read it. */
  readonly end: number;
  /** The address a link opens with, or null for the sequence that closes a link. */
  readonly uri: string | null;
}

/** The OSC 8 sequences of a chunk in order. Offsets are in the chunk's own units (code units or bytes read as Latin-1). */
export const findOsc8Marks = (text: string): Osc8Mark[] => {
  if (!text.includes("\x1b]8;")) return [];
  const marks: Osc8Mark[] = [];
  for (const match of text.matchAll(OSC8)) {
    const uri = match[1]!;
    marks.push({ end: match.index + match[0].length, uri: uri === "" ? null : uri });
  }
  return marks;
};

export interface VtPointRef {
  readonly x: number;
  readonly y: number;
}

export interface VtHyperlinkSpan {
  readonly uri: string;
  readonly start: VtPointRef;
  /** Inclusive; null while the link is still open. */
  end: VtPointRef | null;
}

const MAX_SPANS = 2_000;

/** Link spans in screen coordinates, newest last; a cell belongs to the newest span that covers it. */
export class VtHyperlinkSpans {
  #spans: VtHyperlinkSpan[] = [];
  #open: VtHyperlinkSpan | null = null;

  open(uri: string, at: VtPointRef): void {
    this.#open = { uri, start: at, end: null };
    this.#spans.push(this.#open);
    if (this.#spans.length > MAX_SPANS) this.#spans.splice(0, this.#spans.length - MAX_SPANS);
  }

  /** Closes the open link at the cell before `cursor`; a link that covered no cell is dropped. */
  close(cursor: VtPointRef, cols: number): void {
    const span = this.#open;
    this.#open = null;
    if (!span) return;
    const end = cursor.x > 0 ? { x: cursor.x - 1, y: cursor.y } : { x: cols - 1, y: cursor.y - 1 };
    if (end.y < span.start.y || (end.y === span.start.y && end.x < span.start.x)) {
      this.#spans.pop();
      return;
    }
    span.end = end;
  }

  get isOpen(): boolean {
    return this.#open !== null;
  }

  uriAt(point: VtPointRef, cursor: VtPointRef): string | null {
    for (let i = this.#spans.length - 1; i >= 0; i -= 1) {
      const span = this.#spans[i]!;
      const end = span.end ?? cursor;
      const afterStart = point.y > span.start.y || (point.y === span.start.y && point.x >= span.start.x);
      const beforeEnd = point.y < end.y || (point.y === end.y && point.x <= end.x);
      if (afterStart && beforeEnd) return span.uri;
    }
    return null;
  }

  clear(): void {
    this.#spans = [];
    this.#open = null;
  }
}
