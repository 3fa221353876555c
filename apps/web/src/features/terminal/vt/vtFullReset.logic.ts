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
    const from = held ? -1 : 0;
    const at = (index: number) => (index < 0 ? ESC : data[index]!);
    let resets = 0;
    for (let index = from; index + 1 < cut; index += 1) if (at(index) === ESC && at(index + 1) === LOWER_C) resets += 1;
    if (!held && resets === 0) return cut === data.length ? data : data.subarray(0, cut);
    const out = new Uint8Array(cut - from + resets * EMPTY_SCREENS_BYTES.length);
    let length = 0;
    for (let index = from; index < cut; index += 1) {
      if (at(index) === ESC && index + 1 < cut && at(index + 1) === LOWER_C) {
        out.set(EMPTY_SCREENS_BYTES, length);
        length += EMPTY_SCREENS_BYTES.length;
      }
      out[length++] = at(index);
    }
    return out;
  }

  /** Forgets a held ESC: the output it began is dropped. */
  clear(): void {
    this.#heldEscape = false;
  }
}
