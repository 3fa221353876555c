// Terminal output as styled spans: SGR sequences (ESC "[" … "m") set the style of the text after them, every
// other recognised escape sequence is dropped.

export type AnsiNamedColor =
  | "black"
  | "red"
  | "green"
  | "yellow"
  | "blue"
  | "magenta"
  | "cyan"
  | "white"
  | `bright-${"black" | "red" | "green" | "yellow" | "blue" | "magenta" | "cyan" | "white"}`;

/** A palette name, or a CSS colour "rgb(r g b)". */
export type AnsiColor = AnsiNamedColor | `rgb(${string})`;

export interface AnsiSpan {
  readonly text: string;
  readonly fg?: AnsiColor;
  readonly bg?: AnsiColor;
  readonly bold?: boolean;
  readonly dim?: boolean;
  readonly italic?: boolean;
  readonly underline?: boolean;
}

const PALETTE = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;
const CUBE_LEVELS = [0, 95, 135, 175, 215, 255] as const;

// CSI (private-mode markers such as ESC [?25l included, so cursor and mode switches never show as text),
// OSC ended by BEL or ESC "\", charset selection, and the four single-character escapes.
// eslint-disable-next-line no-control-regex
const SEQUENCE = /\u001b(?:\[([0-9;<=>?]*)([A-Za-z])|\][^\u0007\u001b]*(?:\u0007|\u001b\\)|[()][A-Za-z0-9]|[=>78])/g;
const SGR_PARAMS = /^[0-9;]*$/;

export const hasAnsi = (text: string): boolean => text.includes("\u001b");

export const stripAnsi = (text: string): string => text.replace(SEQUENCE, "");

export const isNamedAnsiColor = (color: string): color is AnsiNamedColor => !color.startsWith("rgb(");

const rgb = (r: number, g: number, b: number): AnsiColor => `rgb(${r} ${g} ${b})`;

/** The colour of a 256-colour index, or undefined outside 0 to 255. */
export const ansi256Color = (index: number): AnsiColor | undefined => {
  if (!Number.isInteger(index) || index < 0 || index > 255) return undefined;
  if (index < 8) return PALETTE[index]!;
  if (index < 16) return `bright-${PALETTE[index - 8]!}`;
  if (index < 232) {
    const c = index - 16;
    return rgb(CUBE_LEVELS[Math.floor(c / 36)]!, CUBE_LEVELS[Math.floor((c % 36) / 6)]!, CUBE_LEVELS[c % 6]!);
  }
  const grey = 8 + (index - 232) * 10;
  return rgb(grey, grey, grey);
};

interface Style {
  fg?: AnsiColor;
  bg?: AnsiColor;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
}

const sameStyle = (a: Style, b: Style): boolean =>
  a.fg === b.fg && a.bg === b.bg && !a.bold === !b.bold && !a.dim === !b.dim && !a.italic === !b.italic && !a.underline === !b.underline;

const applySgr = (style: Style, rawParams: string): Style => {
  const params = rawParams.split(";").map((param) => (param === "" ? 0 : Number(param)));
  let next: Style = { ...style };
  for (let i = 0; i < params.length; i++) {
    const p = params[i]!;
    if (p === 0) next = {};
    else if (p === 1) next.bold = true;
    else if (p === 2) next.dim = true;
    else if (p === 3) next.italic = true;
    else if (p === 4) next.underline = true;
    else if (p === 22) {
      delete next.bold;
      delete next.dim;
    } else if (p === 23) delete next.italic;
    else if (p === 24) delete next.underline;
    else if (p >= 30 && p <= 37) next.fg = PALETTE[p - 30]!;
    else if (p >= 90 && p <= 97) next.fg = `bright-${PALETTE[p - 90]!}`;
    else if (p === 39) delete next.fg;
    else if (p >= 40 && p <= 47) next.bg = PALETTE[p - 40]!;
    else if (p >= 100 && p <= 107) next.bg = `bright-${PALETTE[p - 100]!}`;
    else if (p === 49) delete next.bg;
    else if (p === 38 || p === 48) {
      let color: AnsiColor | undefined;
      if (params[i + 1] === 5 && i + 2 < params.length) {
        color = ansi256Color(params[i + 2]!);
        i += 2;
      } else if (params[i + 1] === 2 && i + 4 < params.length) {
        color = rgb(params[i + 2]!, params[i + 3]!, params[i + 4]!);
        i += 4;
      } else {
        break;
      }
      if (color !== undefined) {
        if (p === 38) next.fg = color;
        else next.bg = color;
      }
    }
  }
  return next;
};

const spanOf = (text: string, style: Style): AnsiSpan => ({
  text,
  ...(style.fg ? { fg: style.fg } : {}),
  ...(style.bg ? { bg: style.bg } : {}),
  ...(style.bold ? { bold: true } : {}),
  ...(style.dim ? { dim: true } : {}),
  ...(style.italic ? { italic: true } : {}),
  ...(style.underline ? { underline: true } : {}),
});

export const parseAnsi = (text: string): Array<AnsiSpan> => {
  const spans: Array<AnsiSpan> = [];
  let pieces: Array<string> = [];
  let piecesStyle: Style = {};
  let style: Style = {};
  const flush = () => {
    if (pieces.length > 0) spans.push(spanOf(pieces.join(""), piecesStyle));
    pieces = [];
  };
  const add = (piece: string) => {
    if (piece === "") return;
    if (pieces.length > 0 && !sameStyle(piecesStyle, style)) flush();
    if (pieces.length === 0) piecesStyle = style;
    pieces.push(piece);
  };
  let at = 0;
  for (const match of text.matchAll(SEQUENCE)) {
    add(text.slice(at, match.index));
    at = match.index + match[0].length;
    if (match[2] === "m" && SGR_PARAMS.test(match[1]!)) style = applySgr(style, match[1]!);
  }
  add(text.slice(at));
  flush();
  return spans;
};
