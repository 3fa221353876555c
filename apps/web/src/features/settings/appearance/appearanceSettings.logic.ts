// The Appearance page's rules: preview colours of tiles and cards, card tilt, slider fill, font size choices,
// which rows exist only in the Advanced typography view, and the terminal preview's echo loop.
import {
  getThemeColorsForMode,
  getThemeDefinition,
  getThemeLibrary,
  type ThemeAppearance,
  type ThemeDefinition,
  type ThemeHalves,
  type ThemePreference,
  type ThemePreferenceMode,
} from "../../../state/theme/themePalette.logic.ts";

export const PREVIEW_ROLES = ["sidebar", "canvas", "surface", "accentSurface", "accent", "messageSurface", "messageAction"] as const;
export type PreviewRole = (typeof PREVIEW_ROLES)[number];
export type PreviewColors = Readonly<Record<PreviewRole, string>>;

/** The standard look's own card, used where no theme owns a tile. */
export const STANDARD_PREVIEW: { readonly id: "default"; readonly label: string; readonly light: PreviewColors; readonly dark: PreviewColors } = {
  id: "default",
  label: "KavriCode",
  light: {
    sidebar: "#fafafa",
    canvas: "#fcfcfc",
    surface: "#ffffff",
    accentSurface: "#f4f4f5",
    accent: "#f4f4f5",
    messageSurface: "#e4e4e7",
    messageAction: "#c17000",
  },
  dark: {
    sidebar: "#040404",
    canvas: "#000000",
    surface: "#0d0c0a",
    accentSurface: "#1e1b18",
    accent: "#fdb500",
    messageSurface: "#191510",
    messageAction: "#fdb500",
  },
};

const previewOf = (theme: ThemeDefinition, appearance: ThemeAppearance): PreviewColors => {
  const colors = getThemeColorsForMode(theme, appearance) ?? theme.colors;
  return Object.fromEntries(PREVIEW_ROLES.map((role) => [role, colors[role]])) as PreviewColors;
};

export const galleryCardColors = (theme: ThemeDefinition, appearance: ThemeAppearance): PreviewColors => previewOf(theme, appearance);

/** The gallery card a preference selects; none for the plain modes. */
export const selectedThemeCardId = (preference: ThemePreference): string | null => getThemeDefinition(preference)?.id ?? null;

export const colorSchemeTileColors = (preference: ThemePreference, halves: ThemeHalves | null, appearance: ThemeAppearance): PreviewColors => {
  const ownerId = halves?.[appearance] ?? selectedThemeCardId(preference);
  const owner = ownerId === null ? undefined : getThemeDefinition(ownerId);
  return owner ? previewOf(owner, appearance) : STANDARD_PREVIEW[appearance];
};

export const galleryThemes = (): ReadonlyArray<ThemeDefinition> => getThemeLibrary();

export const APPEARANCE_MODES: ReadonlyArray<ThemePreferenceMode> = ["system", "light", "dark"];

export const appearanceModeLabel = (mode: ThemePreferenceMode): string => (mode === "system" ? "System" : mode === "light" ? "Light" : "Dark");

export const appearanceModeAriaLabel = (mode: ThemePreferenceMode): string => (mode === "system" ? "Follow the system appearance" : `Use ${mode} mode`);

/** Tilt toward the pointer (at most 5 degrees) and the glare's position; x and y run from 0 to 1 across the card. */
export const cardTiltVariables = (x: number, y: number): Readonly<Record<string, string>> => ({
  "--tilt-x": `${((0.5 - y) * 10).toFixed(2)}deg`,
  "--tilt-y": `${((x - 0.5) * 10).toFixed(2)}deg`,
  "--glare-x": `${(x * 100).toFixed(1)}%`,
  "--glare-y": `${(y * 100).toFixed(1)}%`,
  "--glare-o": "1",
});

export const settingsSliderFill = (value: number, min: number, max: number): Readonly<Record<string, string>> => {
  const ratio = (value - min) / (max - min);
  return {
    "--settings-slider-progress": `${ratio * 100}%`,
    "--settings-slider-fill-offset": `${0.5 - ratio}rem`,
  };
};

/** The search targets that exist only in the Advanced typography view (font smoothing only on a Mac). */
export const advancedTypographyTargetIds = (isMac: boolean): ReadonlyArray<string> =>
  isMac ? ["prompt-font", "terminal-font", "font-smoothing"] : ["prompt-font", "terminal-font"];

export const fontSizeOptions = (min: number, max: number): ReadonlyArray<number> => Array.from({ length: max - min + 1 }, (_, index) => min + index);

/** A whole number within the range, or null (anything else is ignored). */
const parseWholeInRange = (text: string, min: number, max: number): number | null => {
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= min && value <= max ? value : null;
};

export const parseFontSize = parseWholeInRange;
export const parseSliderValue = parseWholeInRange;

/** The terminal preview's font: the trimmed family with the size, or the size alone for the terminal's own face. */
export const previewTerminalFont = (family: string, size: number): { readonly family: string | null; readonly size: number } => {
  const trimmed = family.trim();
  return { family: trimmed === "" ? null : trimmed, size };
};

/**
 * Whether the Advanced view must open for a search target, remembering the last target handled this way so
 * that the user can close the view again while the same target is still set.
 */
export const createAdvancedTargetLatch = (isMac: boolean) => {
  let lastHandled: string | null = null;
  return (targetId: string | null): boolean => {
    if (targetId === null || targetId === lastHandled || !advancedTypographyTargetIds(isMac).includes(targetId)) return false;
    lastHandled = targetId;
    return true;
  };
};

export const TERMINAL_PREVIEW_PROMPT = "\u001b[32m\u279c\u001b[0m  \u001b[36mkavricode\u001b[0m \u001b[34mgit:(\u001b[31mmain\u001b[34m)\u001b[0m \u001b[33m\u2717\u001b[0m ";

export const TERMINAL_PREVIEW_TRANSCRIPT = [
  `${TERMINAL_PREVIEW_PROMPT}npm run dev`,
  "",
  "  \u001b[1m\u001b[32mVITE\u001b[0m v6.2.0  \u001b[2mready in\u001b[0m \u001b[1m412\u001b[0m ms",
  "",
  "  \u001b[32m\u279c\u001b[0m  \u001b[1mLocal\u001b[0m:   \u001b[4m\u001b[36mhttp://localhost:5173/\u001b[0m",
  "  \u001b[32m\u279c\u001b[0m  \u001b[1mNetwork\u001b[0m: \u001b[4m\u001b[36mhttp://192.168.1.24:5173/\u001b[0m",
  "",
  " \u001b[1mTests\u001b[0m  \u001b[32m128 passed\u001b[0m \u001b[2m|\u001b[0m \u001b[33m2 warnings\u001b[0m \u001b[2m|\u001b[0m \u001b[31m1 failed\u001b[0m \u001b[35m(3.2s)\u001b[0m",
  " \u001b[42m\u001b[30m\u001b[1m READY \u001b[0m 0O 1lI {}[]() => != ===",
  "",
  TERMINAL_PREVIEW_PROMPT,
].join("\r\n");

/**
 * The terminal preview's stand-in for a shell: Enter starts a fresh prompt, Backspace never erases the prompt,
 * escape sequences (arrow keys and reports) print nothing, other input is written as printable text.
 */
export const createTerminalPreviewEcho = (write: (data: string) => void) => {
  let column = 0;
  return (input: string): void => {
    if (input.startsWith("\u001b")) return;
    for (const char of input) {
      if (char === "\r") {
        write(`\r\n${TERMINAL_PREVIEW_PROMPT}`);
        column = 0;
      } else if (char === "\u007f" || char === "\b") {
        if (column > 0) {
          write("\b \b");
          column -= 1;
        }
      } else if (char >= " " && char !== "\u007f") {
        write(char);
        column += 1;
      }
    }
  };
};
