// How many visual lines a code line takes when the rows wrap it. The rows wrap by character (`white-space:
// break-spaces` with `line-break: anywhere`: a line may break before any character, and spaces take their width
// like any other character rather than hanging past the edge), so the count is a greedy fill of the line's
// characters into the code column, each as wide as the browser draws it: printable ASCII one monospace cell, tabs to
// the next tab stop, and any other character (wide East Asian ones, emoji, a character with combining marks) the
// width measured for it once, as fallback fonts draw them at widths of their own.

/** The spaces between tab stops, in the rows as in the code view. */
export const DIFF_TAB_SIZE = 2;

export interface CodeWrapMetrics {
  /** Width of one printable ASCII character: the monospace cell. */
  readonly cell: number;
  /** Width of the code column the text wraps in. */
  readonly width: number;
  /** The drawn width of a grapheme (a character with its combining marks) other than printable ASCII. */
  readonly glyph: (grapheme: string) => number;
}

const PLAIN = /^[\x20-\x7e]*$/;
// Layout compares in 1/64 px units; widths this close count as equal.
const EPSILON = 1 / 128;

// graphemes, as the browser keeps them together when it wraps
let graphemes: Intl.Segmenter | null = null;

/** Whether a line holds only printable ASCII, every character one cell. */
export const isPlainLine = (text: string): boolean => PLAIN.test(text);

/** The visual lines `text` (one line, without its line break) takes: at least one, for an empty line too. */
export const visualLineCount = (text: string, metrics: CodeWrapMetrics): number => {
  if (isPlainLine(text)) return Math.max(1, Math.ceil(text.length / Math.max(1, Math.floor((metrics.width + EPSILON) / metrics.cell))));
  const tabStop = DIFF_TAB_SIZE * metrics.cell;
  const limit = metrics.width + EPSILON;
  let lines = 1;
  let x = 0;
  graphemes ??= new Intl.Segmenter(undefined, { granularity: "grapheme" });
  for (const { segment: grapheme } of graphemes.segment(text)) {
    let width: number;
    if (grapheme === "\t") {
      // to the next stop, and to the one after when the next is under half a space away
      width = tabStop - (x % tabStop);
      if (width < metrics.cell / 2) width += tabStop;
    } else if (grapheme.length === 1 && isPlainLine(grapheme)) width = metrics.cell;
    else width = metrics.glyph(grapheme);
    if (x > 0 && x + width > limit) {
      lines += 1;
      x = 0;
      if (grapheme === "\t") width = tabStop;
    }
    x += width;
  }
  return lines;
};
