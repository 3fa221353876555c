// A highlighted line as few runs of styled text as look the same: every element a row holds is styled, laid out,
// shaped and painted again each time the row is drawn, so adjacent tokens of one style are one run, blanks between
// tokens join the run beside them when neither's style draws anything on a blank (colours only), and tokens in the
// theme's own foreground are plain text.

export type HastNode = { type: string; value?: string; tagName?: string; properties?: Record<string, unknown>; children?: HastNode[] };

/** Text in one style; "" is plain text, drawn in the code's own colour. */
export interface TokenRun {
  readonly style: string;
  readonly text: string;
}

const BLANK = /^[ \t]+$/;

// A page's tokens use a few dozen styles, read for every token of every line: each is read once.
const colourOnly = new Map<string, boolean>();
const normalised = new Map<string, string>();

/** Whether a style only sets colours (or custom properties), so blanks look the same in it and out of it. */
export const colourOnlyStyle = (style: string): boolean => {
  let known = colourOnly.get(style);
  if (known !== undefined) return known;
  known = true;
  for (const declaration of style.split(";")) {
    const name = declaration.slice(0, declaration.indexOf(":")).trim().toLowerCase();
    if (declaration.trim() !== "" && name !== "color" && !name.startsWith("--")) known = false;
  }
  colourOnly.set(style, known);
  return known;
};

const normalise = (style: string): string => {
  let known = normalised.get(style);
  if (known === undefined) {
    known = style.replace(/\s+/g, "").replace(/;+$/, "").toLowerCase();
    normalised.set(style, known);
  }
  return known;
};

/** The style of a token drawn in the theme's foreground (`color:<fg>`), read from the highlighter's theme styles. */
export const foregroundTokenStyle = (themeStyles: string): string | null => {
  const match = /(?:^|;)\s*color\s*:\s*([^;]+)/i.exec(themeStyles);
  return match ? normalise(`color:${match[1]}`) : null;
};

/** The theme's foreground colour from its styles, for the code's own colour. */
export const themeForeground = (themeStyles: string): string | null => /(?:^|;)\s*color\s*:\s*([^;]+)/i.exec(themeStyles)?.[1]?.trim() ?? null;

/** Runs made from a line's tokens in order: equal styles merge, blanks join a colour-only run beside them. */
const runBuilder = () => {
  const runs: Array<{ style: string; text: string }> = [];
  // a blank before any run waits for the next run, which it joins when that run's style allows
  let pendingBlank: { style: string; text: string } | null = null;
  const add = (style: string, text: string) => {
    if (text === "") return;
    const last = runs.at(-1);
    if (BLANK.test(text) && colourOnlyStyle(style)) {
      if (last && colourOnlyStyle(last.style)) {
        last.text += text;
        return;
      }
      if (!last) {
        if (pendingBlank) pendingBlank.text += text;
        else pendingBlank = { style, text };
        return;
      }
    }
    if (pendingBlank) {
      const blank = pendingBlank;
      pendingBlank = null;
      if (colourOnlyStyle(style)) text = blank.text + text;
      else runs.push(blank);
    }
    const previous = runs.at(-1);
    if (previous && previous.style === style) previous.text += text;
    else runs.push({ style, text });
  };
  const finish = (): TokenRun[] => {
    if (pendingBlank) runs.push(pendingBlank);
    return runs;
  };
  return { add, finish };
};

/** The style a token's own style gives inside its parent's: the cascade's, or plain text in `plainStyle`. */
const nestedStyle = (inherited: string, own: unknown, plainStyle: string | null): string => {
  const style = typeof own === "string" && own !== "" ? (inherited === "" ? own : `${inherited};${own}`) : inherited;
  return plainStyle !== null && normalise(style) === plainStyle ? "" : style;
};

/**
 * A line's runs from the highlighter's tree: a nested token's style follows its parent's (as the cascade would have
 * it), a token in `plainStyle` is plain text.
 */
export const lineTokenRuns = (nodes: ReadonlyArray<HastNode> | undefined, plainStyle: string | null = null): TokenRun[] => {
  const { add, finish } = runBuilder();
  const walk = (children: ReadonlyArray<HastNode> | undefined, inherited: string) => {
    if (!children) return;
    for (const node of children) {
      if (node.type === "text") add(inherited, node.value ?? "");
      else if (node.type === "element") walk(node.children, nestedStyle(inherited, node.properties?.style, plainStyle));
    }
  };
  walk(nodes, "");
  return finish();
};

/**
 * Highlighted lines as the highlighting workers send them: every line's tree flattened into one array of numbers
 * (`ops`, where `offsets` says where each line starts in it and in `text`), names and style strings by their index in
 * `strings`, all text in one string. Kept as they came, a file's lines are a few arrays instead of objects for every
 * token of every line; a line's runs are read straight out of them when it is first drawn.
 */
export interface PackedLines {
  readonly ops: Int32Array;
  readonly offsets: Uint32Array;
  readonly strings: ReadonlyArray<string>;
  readonly text: string;
  readonly extras: ReadonlyArray<unknown>;
}

// the node and value kinds of `ops`
const HOLE = 0;
const TEXT = 1;
const ELEMENT = 2;
const STRING = 4;
const INTEGER = 5;
const EXTRA = 6;

/** How many lines the packed lines hold. */
export const packedLineCount = (lines: PackedLines): number => lines.offsets.length / 2;

/**
 * A packed line's runs (the same as `lineTokenRuns` of its tree's children), or undefined when the line has no tree
 * or is not one element (nothing was highlighted for it).
 */
export const packedLineTokenRuns = (lines: PackedLines, index: number, plainStyle: string | null = null): TokenRun[] | undefined => {
  if (index < 0 || index >= packedLineCount(lines)) return undefined;
  const { ops, strings, text } = lines;
  let at = lines.offsets[index * 2]!;
  let textAt = lines.offsets[index * 2 + 1]!;
  if (ops[at] !== ELEMENT) return undefined;
  const { add, finish } = runBuilder();
  /** An element's properties, past which its children start; answers its style. */
  const readProperties = (): unknown => {
    let style: unknown;
    for (let count = ops[at++]!; count > 0; count -= 1) {
      const key = strings[ops[at++]!];
      const type = ops[at++]!;
      let value: unknown = null;
      if (type === STRING) value = strings[ops[at++]!];
      else if (type === INTEGER) at += 1;
      else if (type === EXTRA) value = lines.extras[ops[at++]!];
      if (key === "style") style = value;
    }
    return style;
  };
  const walk = (inherited: string) => {
    for (let children = ops[at++]!; children > 0; children -= 1) {
      const kind = ops[at++]!;
      if (kind === TEXT) {
        const end = textAt + ops[at++]!;
        add(inherited, text.slice(textAt, end));
        textAt = end;
      } else if (kind === ELEMENT) {
        at += 1; // tag name
        walk(nestedStyle(inherited, readProperties(), plainStyle));
      } else if (kind !== HOLE) at += 1; // anything else stands for an extra value, which holds no text
    }
  };
  at += 2; // the line element's kind and tag name
  readProperties();
  walk("");
  return finish();
};

// Characters a monospace line draws a cell wide at least, so a run starting after `n` of them starts `n` cells in.
const NARROW_FREE = /^[\t\x20-\x7e]*$/;

/**
 * The style of a line's text past what the view can show (see `runsWithinColumns`): no highlighter style, which
 * always holds a colon.
 */
export const OUT_OF_SIGHT = "out-of-sight";

/**
 * A line's runs as drawn when only its first `columns` cells can be in sight: the text past them becomes one run
 * `OUT_OF_SIGHT`, which the view keeps in the document but does not lay out until it comes near the view. Laying
 * out and shaping text no one can see was most of what a long line's row cost. Lines with characters that may draw
 * narrower than a cell (combining marks, fallback fonts) before the cut keep all their runs, as do lines that fit.
 */
export const runsWithinColumns = (runs: ReadonlyArray<TokenRun>, columns: number): ReadonlyArray<TokenRun> => {
  let column = 0;
  for (let index = 0; index < runs.length; index += 1) {
    const text = runs[index]!.text;
    if (column < columns && !NARROW_FREE.test(text)) return runs;
    if (column + text.length <= columns) {
      column += text.length;
      continue;
    }
    // the run crossing the edge keeps its style up to it
    const cut = runs.slice(0, index);
    const inSight = Math.max(0, columns - column);
    if (inSight > 0) cut.push({ style: runs[index]!.style, text: text.slice(0, inSight) });
    let tail = text.slice(inSight);
    for (let rest = index + 1; rest < runs.length; rest += 1) tail += runs[rest]!.text;
    cut.push({ style: OUT_OF_SIGHT, text: tail });
    return cut;
  }
  return runs;
};
