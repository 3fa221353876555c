/**
 * The cursor shape programs ask for (DECSCUSR, ESC [ n SP q) and whether they took charge of blinking (that or DEC
 * private mode 12). The core follows mode 12 but keeps no shape we can read, so the output is scanned for it here.
 */

/** The renderer's shape numbers: 0 bar, 2 underline, anything else a block. */
export const VT_CURSOR_STYLE = { bar: 0, block: 1, underline: 2 } as const;

// RIS, DECSCUSR, or a DEC private mode set/reset; a sequence cut at a chunk's end is kept for the next one.
const SEQUENCE = /\x1b(?:c|\[(\d*) q|\[\?([\d;]*)[hl])/g;
const PARTIAL_TAIL = /\x1b(?:\[[\d;?]*(?: )?)?$/;
const MAX_TAIL = 32;

export class VtCursorShape {
  style: number = VT_CURSOR_STYLE.block;
  /** False until a program set the blink itself: until then the cursor blinks, as a terminal's default. */
  blinkSetByProgram = false;
  #tail = "";

  /** Reads one chunk of output (text, or bytes read as Latin-1). */
  feed(chunk: string): void {
    const text = this.#tail === "" ? chunk : this.#tail + chunk;
    this.#tail = "";
    if (!text.includes("\x1b")) return;
    for (const match of text.matchAll(SEQUENCE)) {
      const [whole, shape, modes] = match;
      if (whole === "\x1bc") this.reset();
      else if (shape !== undefined) this.#setShape(shape === "" ? 0 : Number(shape));
      else if (modes?.split(";").includes("12")) this.blinkSetByProgram = true;
    }
    const last = text.lastIndexOf("\x1b");
    if (last >= text.length - MAX_TAIL && PARTIAL_TAIL.test(text.slice(last))) this.#tail = text.slice(last);
  }

  #setShape(n: number): void {
    if (n === 0) {
      this.reset();
      return;
    }
    if (n > 6) return;
    this.style = n <= 2 ? VT_CURSOR_STYLE.block : n <= 4 ? VT_CURSOR_STYLE.underline : VT_CURSOR_STYLE.bar;
    this.blinkSetByProgram = true;
  }

  reset(): void {
    this.style = VT_CURSOR_STYLE.block;
    this.blinkSetByProgram = false;
    this.#tail = "";
  }
}
