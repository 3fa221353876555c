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

/**
 * A line's runs from the highlighter's tree: a nested token's style follows its parent's (as the cascade would have
 * it), a token in `plainStyle` is plain text.
 */
export const lineTokenRuns = (nodes: ReadonlyArray<HastNode> | undefined, plainStyle: string | null = null): TokenRun[] => {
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
  const walk = (children: ReadonlyArray<HastNode> | undefined, inherited: string) => {
    if (!children) return;
    for (const node of children) {
      if (node.type === "text") add(inherited, node.value ?? "");
      else if (node.type === "element") {
        const own = node.properties?.style;
        const style = typeof own === "string" && own !== "" ? (inherited === "" ? own : `${inherited};${own}`) : inherited;
        walk(node.children, plainStyle !== null && normalise(style) === plainStyle ? "" : style);
      }
    }
  };
  walk(nodes, "");
  if (pendingBlank) runs.push(pendingBlank);
  return runs;
};
