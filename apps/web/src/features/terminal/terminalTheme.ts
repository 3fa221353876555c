// The terminal's colours read from the page: the drawer's surface colours, overridden by the --terminal-* variables,
// converted to RGB by painting one pixel (so any CSS colour form works).
import type { VtColor, VtTheme } from "./vt/vtTypes.ts";

const FALLBACK = {
  dark: {
    background: { r: 14, g: 18, b: 24 },
    foreground: { r: 237, g: 241, b: 247 },
    cursor: { r: 180, g: 203, b: 255 },
    selection: "rgba(180, 203, 255, 0.25)",
  },
  light: {
    background: { r: 255, g: 255, b: 255 },
    foreground: { r: 28, g: 33, b: 41 },
    cursor: { r: 38, g: 56, b: 78 },
    selection: "rgba(37, 63, 99, 0.2)",
  },
} as const;

const MISSING = new Set(["", "transparent", "rgba(0, 0, 0, 0)", "rgba(0 0 0 / 0)"]);
const present = (value: string | null | undefined): string | null => {
  const text = value?.trim() ?? "";
  return MISSING.has(text.toLowerCase()) ? null : text;
};

let probe: CanvasRenderingContext2D | null | undefined;

/** The colour as RGB, painted on a 1 × 1 canvas; null when it paints nothing or no canvas is available. */
const toRgb = (css: string | null): VtColor | null => {
  if (css === null || typeof document === "undefined") return null;
  if (probe === undefined) {
    const canvas = document.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    try {
      probe = canvas.getContext("2d", { willReadFrequently: true });
    } catch {
      probe = null;
    }
  }
  if (!probe) return null;
  probe.clearRect(0, 0, 1, 1);
  probe.fillStyle = "#000";
  probe.fillStyle = css;
  probe.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = probe.getImageData(0, 0, 1, 1).data;
  return a === 0 ? null : { r: r!, g: g!, b: b! };
};

// The page's 16 terminal colours, in palette order; the timeline's coloured output uses the same variables.
const PALETTE_VARIABLES = [
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "bright-black", "bright-red", "bright-green", "bright-yellow", "bright-blue", "bright-magenta", "bright-cyan", "bright-white",
].map((name) => `--ansi-${name}`);

/**
 * The palette programs choose colours from, as the current theme gives it; undefined when the page lacks any of the
 * colours (the core then keeps its own). The one place that knows where the theme keeps them.
 */
export function terminalPaletteFromApp(rootStyle: CSSStyleDeclaration = getComputedStyle(document.documentElement)): VtColor[] | undefined {
  const palette: VtColor[] = [];
  for (const name of PALETTE_VARIABLES) {
    const color = toRgb(present(rootStyle.getPropertyValue(name)));
    if (!color) return undefined;
    palette.push(color);
  }
  return palette;
}

export function terminalThemeFromApp(container?: Element | null): VtTheme {
  const root = document.documentElement;
  const fallback = root.classList.contains("dark") ? FALLBACK.dark : FALLBACK.light;
  const surface = container?.closest(".thread-terminal-drawer") ?? document.querySelector(".thread-terminal-drawer") ?? document.body;
  const surfaceStyle = getComputedStyle(surface);
  const bodyStyle = getComputedStyle(document.body);
  const baseBackground = present(surfaceStyle.backgroundColor) ?? present(bodyStyle.backgroundColor);
  const baseForeground = present(surfaceStyle.color) ?? present(bodyStyle.color);
  const rootStyle = getComputedStyle(root);
  const variable = (name: string) => present(rootStyle.getPropertyValue(name));
  const palette = terminalPaletteFromApp(rootStyle);
  return {
    ...(palette ? { palette } : {}),
    background: toRgb(variable("--terminal-background") ?? baseBackground) ?? fallback.background,
    foreground: toRgb(variable("--terminal-foreground") ?? baseForeground) ?? fallback.foreground,
    cursor: toRgb(variable("--terminal-cursor") ?? baseForeground) ?? fallback.cursor,
    selectionBackground: variable("--terminal-selection-background") ?? fallback.selection,
  };
}
