export const TERMINAL_GLYPH_FALLBACKS = [
  '"Symbols Nerd Font Mono"',
  '"Symbols Nerd Font"',
  '"JetBrainsMono Nerd Font"',
  '"JetBrainsMono NF"',
  '"FiraCode Nerd Font"',
  '"Hack Nerd Font"',
  '"MesloLGS NF"',
  '"CaskaydiaCove Nerd Font"',
  "PowerlineSymbols",
  "monospace",
].join(", ");

// Concrete faces only: a keyword such as ui-monospace makes the canvas reject the whole font string.
export const DEFAULT_TERMINAL_FONT_FAMILY = `"SF Mono", "SFMono-Regular", Menlo, Consolas, "Liberation Mono", ${TERMINAL_GLYPH_FALLBACKS}`;

const FONT_PROBE_TEXT = "iMW0@# .";
const FONT_PROBE_STYLES = ["normal 400", "normal 700", "italic 400", "italic 700"] as const;

const quoteFamilyName = (name: string): string => {
  if (/^(["']).*\1$/.test(name)) return name;
  if (/^[A-Za-z][A-Za-z0-9-]*$/.test(name)) return name;
  return `"${name.replaceAll('"', "")}"`;
};

/** A requested family list in canvas form: names quoted where they must be, then the glyph fallbacks; the default
 * when nothing usable is left, or when the family is not monospace (the grid places one advance per cell). */
export const terminalFontFamily = (
  requested: string | null | undefined,
  isMonospace: (family: string) => boolean = () => true,
): string => {
  const names = (requested ?? "")
    .split(",")
    .map((name) => name.trim())
    .filter((name) => name !== "")
    .map(quoteFamilyName);
  if (names.length === 0) return DEFAULT_TERMINAL_FONT_FAMILY;
  const family = names.join(", ");
  if (!isMonospace(family)) return DEFAULT_TERMINAL_FONT_FAMILY;
  return `${family}, ${TERMINAL_GLYPH_FALLBACKS}`;
};

/** Whether a family draws narrow and wide letters with one advance, measured on a canvas. */
export const measuresMonospace = (family: string): boolean => {
  if (typeof document === "undefined") return true;
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return true;
  context.font = `16px ${family}, serif`;
  return Math.abs(context.measureText("iiii").width - context.measureText("MMMM").width) < 0.5;
};

/** Loads every style the renderer may ask for of the candidate family, then returns the family to use. */
export const loadTerminalFontFamily = async (requested: string | null | undefined, size: number): Promise<string> => {
  const candidate = terminalFontFamily(requested);
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (fonts) {
    await Promise.all(
      FONT_PROBE_STYLES.map((style) => fonts.load(`${style} ${size}px ${candidate}`, FONT_PROBE_TEXT).catch(() => undefined)),
    );
  }
  return terminalFontFamily(requested, measuresMonospace);
};
