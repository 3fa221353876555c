import type { VtColor, VtTheme } from "./vtTypes.ts";

/** The 16 palette slots: black, red, green, yellow, blue, magenta, cyan, white, then their bright forms. */
export const VT_PALETTE_SIZE = 16;

export const packVtColor = (color: VtColor): number => ((color.r & 255) << 16) | ((color.g & 255) << 8) | (color.b & 255);

const unpack = (packed: number): VtColor => ({ r: (packed >> 16) & 255, g: (packed >> 8) & 255, b: packed & 255 });

/** The theme's colours in the order the core's slots take them: foreground, background, then the palette, if any. */
const themeSlots = (theme: VtTheme): VtColor[] => [
  theme.foreground,
  theme.background,
  ...(theme.palette?.length === VT_PALETTE_SIZE ? theme.palette : []),
];

/**
 * The colours a terminal of the core is created with. The core reports cells as plain RGB, so each default and palette
 * slot gets a colour of its own (a theme may give two slots one colour, and 0 means "the core's default"): the nearest
 * unused value, one step of blue away, invisible on screen. A cell's colour then names its slot, and the slot gives the
 * theme's colour, also after the theme changed.
 */
export interface VtCoreColors {
  readonly foreground: VtColor;
  readonly background: VtColor;
  readonly cursor: VtColor;
  /** Empty when the theme gives no palette: the core keeps its own. */
  readonly palette: readonly VtColor[];
}

export const vtCoreColors = (theme: VtTheme): VtCoreColors => {
  const used = new Set<number>([0]);
  const distinct = (color: VtColor): VtColor => {
    for (let step = 0; step < 512; step += 1) {
      const b = color.b + (step % 2 === 0 ? step / 2 : -(step + 1) / 2);
      const candidate = { r: color.r, g: color.g, b };
      if (b >= 0 && b <= 255 && !used.has(packVtColor(candidate))) {
        used.add(packVtColor(candidate));
        return candidate;
      }
    }
    return color;
  };
  const [foreground, background, ...palette] = themeSlots(theme).map(distinct);
  const cursor = packVtColor(theme.cursor) === 0 ? { r: 0, g: 0, b: 1 } : theme.cursor;
  return { foreground: foreground!, background: background!, cursor, palette };
};

/** A key for terminals made with the same colours: a kept terminal is only reused for a core with these. */
export const vtCoreColorsKey = (colors: VtCoreColors): string =>
  [colors.foreground, colors.background, colors.cursor, ...colors.palette].map(packVtColor).join(",");

/** Maps the core's colour of each slot to the current theme's colour of that slot; other colours stay as they are. */
export const vtSlotColorMap = (core: VtCoreColors, theme: VtTheme): ReadonlyMap<number, VtColor> => {
  const map = new Map<number, VtColor>();
  const coreSlots = [core.foreground, core.background, ...core.palette];
  const target = themeSlots(theme);
  coreSlots.forEach((color, index) => {
    const to = target[index];
    if (to) map.set(packVtColor(color), to);
  });
  return map;
};
