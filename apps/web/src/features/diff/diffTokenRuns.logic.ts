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

/**
 * Runs made from a line's tokens in order, each token a range of the text the line is read from (its tokens follow
 * each other in it): equal styles merge, blanks join a colour-only run beside them. A run is cut out of that text once,
 * when the line is finished, instead of a string for every token and another for every join. The ranges are kept in
 * arrays shared by every line read (one line is read at a time, start to finish), so reading a line makes its runs
 * and nothing else for the collector.
 */
const runStyles: string[] = [];
const runStarts: number[] = [];
const runEnds: number[] = [];
// a blank before any run waits for the next run, which it joins when that run's style allows
let blankStyle = "";
let blankStart = -1;
let blankEnd = -1;

const startRuns = () => {
  runStyles.length = 0;
  runStarts.length = 0;
  runEnds.length = 0;
  blankStart = -1;
};

const pushRun = (style: string, start: number, end: number) => {
  runStyles.push(style);
  runStarts.push(start);
  runEnds.push(end);
};

/** Whether `source` holds only spaces and tabs from `start` to `end`. */
const isBlank = (source: string, start: number, end: number): boolean => {
  for (let at = start; at < end; at += 1) {
    const code = source.charCodeAt(at);
    if (code !== 0x20 && code !== 0x09) return false;
  }
  return true;
};

const addRun = (source: string, style: string, start: number, end: number) => {
  if (start === end) return;
  const last = runStyles.length - 1;
  if (colourOnlyStyle(style) && isBlank(source, start, end)) {
    if (last >= 0 && colourOnlyStyle(runStyles[last]!)) {
      runEnds[last] = end;
      return;
    }
    if (last < 0) {
      if (blankStart >= 0) blankEnd = end;
      else {
        blankStyle = style;
        blankStart = start;
        blankEnd = end;
      }
      return;
    }
  }
  if (blankStart >= 0) {
    if (colourOnlyStyle(style)) start = blankStart;
    else pushRun(blankStyle, blankStart, blankEnd);
    blankStart = -1;
  }
  const previous = runStyles.length - 1;
  if (previous >= 0 && runStyles[previous] === style) runEnds[previous] = end;
  else pushRun(style, start, end);
};

const finishRuns = (source: string): TokenRun[] => {
  if (blankStart >= 0) pushRun(blankStyle, blankStart, blankEnd);
  const runs: TokenRun[] = new Array(runStyles.length);
  for (let index = 0; index < runStyles.length; index += 1) runs[index] = { style: runStyles[index]!, text: source.slice(runStarts[index], runEnds[index]) };
  return runs;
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
  // the tree's texts in order, each with the style it is drawn in
  const styles: string[] = [];
  const texts: string[] = [];
  const walk = (children: ReadonlyArray<HastNode> | undefined, inherited: string) => {
    if (!children) return;
    for (const node of children) {
      if (node.type === "text") {
        styles.push(inherited);
        texts.push(node.value ?? "");
      } else if (node.type === "element") walk(node.children, nestedStyle(inherited, node.properties?.style, plainStyle));
    }
  };
  walk(nodes, "");
  const source = texts.join("");
  startRuns();
  let offset = 0;
  texts.forEach((text, index) => {
    addRun(source, styles[index]!, offset, offset + text.length);
    offset += text.length;
  });
  return finishRuns(source);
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
  if (index < 0 || index >= packedLineCount(lines) || lines.ops[lines.offsets[index * 2]!] !== ELEMENT) return undefined;
  packed = lines;
  at = lines.offsets[index * 2]!;
  textAt = lines.offsets[index * 2 + 1]!;
  plain = plainStyle;
  startRuns();
  at += 2; // the line element's kind and tag name
  readProperties();
  walkPacked("");
  const runs = finishRuns(lines.text);
  packed = null;
  return runs;
};

// The packed line being read (one at a time, start to finish): where in its `ops` and its text.
let packed: PackedLines | null = null;
let at = 0;
let textAt = 0;
let plain: string | null = null;

/** An element's properties, past which its children start; answers its style. */
const readProperties = (): unknown => {
  const { ops, strings, extras } = packed!;
  let style: unknown;
  for (let count = ops[at++]!; count > 0; count -= 1) {
    const key = strings[ops[at++]!];
    const type = ops[at++]!;
    let value: unknown = null;
    if (type === STRING) value = strings[ops[at++]!];
    else if (type === INTEGER) at += 1;
    else if (type === EXTRA) value = extras[ops[at++]!];
    if (key === "style") style = value;
  }
  return style;
};

const walkPacked = (inherited: string) => {
  const { ops, text } = packed!;
  for (let children = ops[at++]!; children > 0; children -= 1) {
    const kind = ops[at++]!;
    if (kind === TEXT) {
      const end = textAt + ops[at++]!;
      addRun(text, inherited, textAt, end);
      textAt = end;
    } else if (kind === ELEMENT) {
      at += 1; // tag name
      walkPacked(nestedStyle(inherited, readProperties(), plain));
    } else if (kind !== HOLE) at += 1; // anything else stands for an extra value, which holds no text
  }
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
