/**
 * Full resets of the core. A full reset (ESC c) keeps the memory of the main screen's rows and history for the rows
 * to come with the old cells still in it, and a later width change rewraps rows onto that memory: output from before
 * the reset comes back, staircased across the columns, once the terminal narrows. Emptied first (back on the main
 * screen, its rows erased, its history erased), the terminal leaves the reset no old cells to keep.
 */

const EMPTY_SCREENS = "\x1b[?1049l\x1b[2J\x1b[3J";

/** A full reset that leaves nothing of the old output behind; the history is erased after it too. */
export const VT_FULL_RESET = `${EMPTY_SCREENS}\x1bc\x1b[3J`;

const ESC = 0x1b;
const LOWER_C = 0x63;
const EMPTY_SCREENS_BYTES = new TextEncoder().encode(EMPTY_SCREENS);

/**
 * Empties the screens before every full reset in a program's output, as the reset itself would. An ESC that ends a
 * chunk is held back and goes before the next one, which may make it a reset: until then the core would only have
 * waited for the byte after it.
 */
export class VtFullResetGuard {
  #heldEscape = false;

  /** What the core is to read of `data`, the next chunk of output. */
  next(data: string | Uint8Array): string | Uint8Array {
    if (data.length === 0) return data;
    const held = this.#heldEscape;
    this.#heldEscape = (typeof data === "string" ? data.charCodeAt(data.length - 1) : data[data.length - 1]) === ESC;
    const cut = this.#heldEscape ? data.length - 1 : data.length;
    if (typeof data === "string") {
      const text = (held ? "\x1b" : "") + data.slice(0, cut);
      return text.includes("\x1bc") ? text.replaceAll("\x1bc", `${EMPTY_SCREENS}\x1bc`) : text;
    }
    // a held ESC and this chunk's first byte may make a reset; the others are where their ESC stands
    const heldReset = held && cut > 0 && data[0] === LOWER_C;
    const resets: number[] = [];
    for (let at = data.indexOf(ESC); at !== -1 && at + 1 < cut; at = data.indexOf(ESC, at + 1)) if (data[at + 1] === LOWER_C) resets.push(at);
    if (!held && resets.length === 0) return cut === data.length ? data : data.subarray(0, cut);
    const out = new Uint8Array((held ? 1 : 0) + cut + (resets.length + (heldReset ? 1 : 0)) * EMPTY_SCREENS_BYTES.length);
    let length = 0;
    if (heldReset) {
      out.set(EMPTY_SCREENS_BYTES, 0);
      length = EMPTY_SCREENS_BYTES.length;
    }
    if (held) out[length++] = ESC;
    let from = 0;
    for (const at of resets) {
      out.set(data.subarray(from, at), length);
      length += at - from;
      out.set(EMPTY_SCREENS_BYTES, length);
      length += EMPTY_SCREENS_BYTES.length;
      from = at;
    }
    out.set(data.subarray(from, cut), length);
    return out;
  }

  /** Forgets a held ESC: the output it began is dropped. */
  clear(): void {
    this.#heldEscape = false;
  }
}
