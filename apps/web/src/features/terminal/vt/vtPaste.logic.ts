const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/**
 * A paste as the program must receive it. Line ends become carriage returns, as typed Enter keys would. With bracketed
 * paste on, the text is framed by the start and end markers; an end marker inside the text is removed so the pasted
 * text cannot end the frame early and have the rest run as typed input.
 */
export const encodeVtPaste = (text: string, bracketed: boolean): string => {
  if (text === "") return "";
  const lines = text.replace(/\r\n?|\n/g, "\r");
  if (!bracketed) return lines;
  return `${PASTE_START}${lines.split(PASTE_END).join("")}${PASTE_END}`;
};

/**
 * One paste for one paste key. The key starts a clipboard read, and the browser may paste on the same key by itself:
 * both bring the text, in either order (a read the engine answers at once comes before its own paste event), and
 * whichever comes first is sent, the other dropped. A paste event of no paste key (a menu's Paste) is sent as it
 * comes; a read that a newer key or paste overtook is dropped.
 */
export class VtPasteArbiter {
  #token = 0;
  #readSent = false;

  /** A paste key: the token of the read it starts. */
  keyPressed(): number {
    this.#readSent = false;
    return ++this.#token;
  }

  /** Any other key: a paste event after it is not the last paste key's. */
  otherKey(): void {
    this.#readSent = false;
  }

  /** The read of `token` answered: whether its text is sent. */
  readAnswered(token: number): boolean {
    if (token !== this.#token) return false;
    this.#token += 1;
    this.#readSent = true;
    return true;
  }

  /** The browser's own paste: whether its text is sent. */
  pasted(): boolean {
    if (this.#readSent) {
      this.#readSent = false;
      return false;
    }
    this.#token += 1;
    return true;
  }
}
