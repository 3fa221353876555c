// The five built-in themes: 57 colour roles per appearance, generated from a canvas and an accent seed plus an action
// colour, with contrast solved so text stays readable; and the pure rules that pick the appearance and the palette a
// stored preference puts in force. Channels stay real numbers until a colour is written out as hex.
import { modeLrgb, modeOklab, modeOklch, modeRgb, useMode, type Oklch, type Rgb } from "culori/fn";

export type ThemeAppearance = "light" | "dark";
export type ThemePreferenceMode = ThemeAppearance | "system";
/** "system", "light", "dark", a built-in theme id or a legacy id; anything else reads as the standard look. */
export type ThemePreference = string;

export interface ThemeHalves {
  readonly light?: string;
  readonly dark?: string;
}

/** The roles in their fixed order; each is written to `--app-theme-<kebab name>` (one exception below). */
export const THEME_COLOR_ROLES = [
  "canvas",
  "chrome",
  "toolbar",
  "toolbarForeground",
  "toolbarBorder",
  "toolbarControl",
  "toolbarControlForeground",
  "toolbarControlHover",
  "surface",
  "surfaceRaised",
  "surfaceOverlay",
  "text",
  "textMuted",
  "border",
  "input",
  "focus",
  "accent",
  "accentForeground",
  "secondary",
  "secondaryForeground",
  "muted",
  "mutedForeground",
  "placeholder",
  "secondaryLabel",
  "iconMuted",
  "error",
  "errorForeground",
  "errorSurface",
  "warning",
  "warningForeground",
  "warningSurface",
  "update",
  "updateForeground",
  "updateSurface",
  "accentSurface",
  "accentSurfaceForeground",
  "messageSurface",
  "messageForeground",
  "messageAction",
  "messageActionForeground",
  "messageActionHover",
  "codeBackground",
  "codeForeground",
  "sidebar",
  "sidebarForeground",
  "sidebarMutedForeground",
  "sidebarControlSurface",
  "sidebarRowHover",
  "sidebarRowActive",
  "sidebarRowSelected",
  "sidebarBorder",
  "terminalBackground",
  "terminalForeground",
  "terminalCursor",
  "terminalSelection",
  "terminalScrollbar",
  "terminalScrollbarHover",
] as const;

export type ThemeColorRole = (typeof THEME_COLOR_ROLES)[number];
export type ThemeColors = Readonly<Record<ThemeColorRole, string>>;

export const themeColorVariable = (role: ThemeColorRole): string =>
  role === "terminalSelection" ? "--app-theme-terminal-selection-background" : `--app-theme-${role.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

export interface ThemeDefinition {
  readonly id: string;
  readonly label: string;
  readonly appearance: ThemeAppearance;
  readonly colors: ThemeColors;
  readonly variants?: Partial<Record<ThemeAppearance, ThemeColors>>;
}

// -- Colour arithmetic ------------------------------------------------------------------------------------------------

interface Color {
  readonly r: number;
  readonly g: number;
  readonly b: number;
}

const color = (r: number, g: number, b: number): Color => ({ r, g, b });
const WHITE = color(255, 255, 255);
const BLACK = color(0, 0, 0);
const LIGHT_FOREGROUND = color(255, 250, 255);
const DARK_FOREGROUND = color(36, 21, 35);

export const parseHexColor = (text: string, fallback: Color): Color => {
  const match = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text.trim());
  if (!match) return fallback;
  const digits = match[1]!;
  const pair = (index: number) => (digits.length <= 4 ? digits[index]!.repeat(2) : digits.slice(index * 2, index * 2 + 2));
  return color(parseInt(pair(0), 16), parseInt(pair(1), 16), parseInt(pair(2), 16));
};

const channelHex = (value: number): string => Math.min(255, Math.max(0, Math.floor(value + 0.5))).toString(16).padStart(2, "0");
export const toHex = (c: Color): string => `#${channelHex(c.r)}${channelHex(c.g)}${channelHex(c.b)}`;

export const mix = (base: Color, overlay: Color, k: number): Color =>
  color(base.r + (overlay.r - base.r) * k, base.g + (overlay.g - base.g) * k, base.b + (overlay.b - base.b) * k);

const linear = (channel: number): number => {
  const c = channel / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
export const luminance = (c: Color): number => 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
export const contrast = (a: Color, b: Color): number => {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
};
const isDark = (c: Color): boolean => luminance(c) < 0.179;

export const readableForeground = (background: Color): Color => {
  const light = contrast(background, LIGHT_FOREGROUND);
  const dark = contrast(background, DARK_FOREGROUND);
  if (Math.max(light, dark) >= 4.5) return light >= dark ? LIGHT_FOREGROUND : DARK_FOREGROUND;
  return contrast(background, WHITE) >= contrast(background, BLACK) ? WHITE : BLACK;
};

/** The foreground softened toward the background by k, or by less when that would drop below the minimum contrast. */
export const readableText = (background: Color, foreground: Color, k: number, minimum: number): Color => {
  const softened = mix(foreground, background, k);
  if (contrast(softened, background) >= minimum) return softened;
  let low = 0;
  let high = k;
  let passing: Color | undefined;
  for (let step = 0; step < 12; step++) {
    const middle = (low + high) / 2;
    const candidate = mix(foreground, background, middle);
    if (contrast(candidate, background) >= minimum) {
      low = middle;
      passing = candidate;
    } else {
      high = middle;
    }
  }
  return passing ?? foreground;
};

const mutedText = (background: Color, foreground: Color): Color => readableText(background, foreground, 1, isDark(background) ? 5.082 : 4.705);

const rgbToOklch = useMode(modeOklch);
const oklchToRgb = useMode(modeRgb);
useMode(modeOklab);
useMode(modeLrgb);

const toOklch = (c: Color): Oklch => rgbToOklch({ mode: "rgb", r: c.r / 255, g: c.g / 255, b: c.b / 255 } satisfies Rgb);

const inGamut = (rgb: Rgb): boolean => [rgb.r, rgb.g, rgb.b].every((channel) => channel >= -0.0001 && channel <= 1.0001);

/** Back to sRGB, giving up chroma (18% at a time, at most 12 times, then all of it) until the colour fits. */
const oklch = (l: number, c: number, h: number | undefined): Oklch => (h === undefined ? { mode: "oklch", l, c } : { mode: "oklch", l, c, h });

const fromOklch = (l: number, chroma: number, hue: number | undefined): Color => {
  let c = chroma;
  let rgb: Rgb = oklchToRgb(oklch(l, c, hue));
  for (let attempt = 0; attempt < 12 && !inGamut(rgb); attempt++) {
    c *= 0.82;
    rgb = oklchToRgb(oklch(l, c, hue));
  }
  if (!inGamut(rgb)) rgb = oklchToRgb(oklch(l, 0, hue));
  const channel = (value: number) => Math.floor(Math.min(1, Math.max(0, value)) * 255 + 0.5);
  return color(channel(rgb.r), channel(rgb.g), channel(rgb.b));
};

/** Moves only the OKLCH lightness (bisecting 18 times) until the colour reaches the target contrast. */
export const solveLightness = (c: Color, background: Color, target: number, direction: "lighten" | "darken"): Color => {
  if (contrast(c, background) >= target) return c;
  const { l, c: chroma, h } = toOklch(c);
  let low = direction === "lighten" ? l : 0;
  let high = direction === "lighten" ? 1 : l;
  for (let step = 0; step < 18; step++) {
    const middle = (low + high) / 2;
    const passes = contrast(fromOklch(middle, chroma, h), background) >= target;
    if (direction === "lighten") {
      if (passes) high = middle;
      else low = middle;
    } else if (passes) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return fromOklch(direction === "lighten" ? high : low, chroma, h);
};

// -- Palette generation -----------------------------------------------------------------------------------------------

const STATUS_PAIRS = {
  light: { error: "#fb2c36", errorForeground: "#c10007", warning: "#fe9a00", warningForeground: "#bb4d00" },
  dark: { error: "#fb414a", errorForeground: "#ff6467", warning: "#fe9a00", warningForeground: "#ffb900" },
} as const;

const statusColors = (canvas: Color) => {
  const dark = isDark(canvas);
  const pair = STATUS_PAIRS[dark ? "dark" : "light"];
  const direction = dark ? "lighten" : "darken";
  const error = parseHexColor(pair.error, BLACK);
  const warning = parseHexColor(pair.warning, BLACK);
  const errorSurface = mix(canvas, error, dark ? 0.16 : 0.08);
  const warningSurface = mix(canvas, warning, dark ? 0.16 : 0.08);
  return {
    error,
    errorSurface,
    errorForeground: solveLightness(parseHexColor(pair.errorForeground, BLACK), errorSurface, 4.6, direction),
    warning,
    warningSurface,
    warningForeground: solveLightness(parseHexColor(pair.warningForeground, BLACK), warningSurface, 4.6, direction),
  };
};

const hoverToward = (action: Color, foreground: Color): Color =>
  mix(action, foreground === LIGHT_FOREGROUND || foreground === WHITE ? BLACK : WHITE, 0.12);

/** The 57 roles for one appearance slot from a canvas and an accent seed. */
export const createManagedThemeColors = (slot: ThemeAppearance, canvasSeed: string, accentSeed: string): ThemeColors => {
  const dark = slot === "dark";
  const pick = (darkValue: number, lightValue: number) => (dark ? darkValue : lightValue);
  const C = parseHexColor(canvasSeed, dark ? color(24, 15, 27) : color(250, 245, 250));
  const A = parseHexColor(accentSeed, color(168, 67, 112));
  const T = readableForeground(C);
  const M = mutedText(C, T);
  const secondary = mix(C, A, pick(0.2, 0.08));
  const accentSurface = mix(C, A, pick(0.3, 0.14));
  const messageSurface = mix(C, A, pick(0.36, 0.18));
  const codeBackground = mix(C, T, pick(0.06, 0.025));
  const sidebar = mix(C, A, 0.08);
  const accentForeground = readableForeground(A);
  const status = statusColors(C);
  const roles: Record<ThemeColorRole, Color> = {
    canvas: C,
    chrome: C,
    toolbar: C,
    toolbarForeground: T,
    toolbarBorder: mix(C, A, pick(0.35, 0.14)),
    toolbarControl: secondary,
    toolbarControlForeground: T,
    toolbarControlHover: accentSurface,
    surface: C,
    surfaceRaised: mix(C, T, pick(0.12, 0.035)),
    surfaceOverlay: mix(C, T, pick(0.18, 0.06)),
    text: T,
    textMuted: M,
    border: mix(mix(C, A, pick(0.22, 0.1)), T, 0.1),
    input: mix(mix(C, A, pick(0.3, 0.14)), T, pick(0.14, 0.13)),
    focus: A,
    accent: A,
    accentForeground,
    secondary,
    secondaryForeground: readableForeground(secondary),
    muted: mix(C, A, pick(0.13, 0.06)),
    mutedForeground: M,
    placeholder: M,
    secondaryLabel: M,
    iconMuted: M,
    ...status,
    update: A,
    updateForeground: mix(A, dark ? WHITE : BLACK, 0.35),
    updateSurface: mix(C, A, pick(0.32, 0.16)),
    accentSurface,
    accentSurfaceForeground: readableForeground(accentSurface),
    messageSurface,
    messageForeground: readableForeground(messageSurface),
    messageAction: A,
    messageActionForeground: accentForeground,
    messageActionHover: hoverToward(A, accentForeground),
    codeBackground,
    codeForeground: readableForeground(codeBackground),
    sidebar,
    sidebarForeground: readableForeground(sidebar),
    sidebarMutedForeground: mutedText(sidebar, T),
    sidebarControlSurface: mix(sidebar, T, pick(0.16, 0.08)),
    sidebarRowHover: mix(sidebar, A, 0.12),
    sidebarRowActive: mix(sidebar, A, 0.2),
    sidebarRowSelected: mix(sidebar, A, 0.24),
    sidebarBorder: mix(sidebar, T, pick(0.35, 0.12)),
    terminalBackground: C,
    terminalForeground: T,
    terminalCursor: A,
    terminalSelection: mix(C, A, pick(0.35, 0.18)),
    terminalScrollbar: mix(C, T, pick(0.42, 0.22)),
    terminalScrollbarHover: mix(C, T, pick(0.55, 0.32)),
  };
  return Object.fromEntries(THEME_COLOR_ROLES.map((role) => [role, toHex(roles[role])])) as unknown as ThemeColors;
};

/** The action colour as given, its readable foreground, and its hover (12% toward black or white). */
export const themeActionColors = (action: string): Pick<ThemeColors, "messageAction" | "messageActionForeground" | "messageActionHover"> => {
  const parsed = parseHexColor(action, DARK_FOREGROUND);
  const foreground = readableForeground(parsed);
  return { messageAction: action, messageActionForeground: toHex(foreground), messageActionHover: toHex(hoverToward(parsed, foreground)) };
};

// -- The library ------------------------------------------------------------------------------------------------------

interface ThemeSeeds {
  readonly canvas: string;
  readonly accent: string;
  readonly action: string;
}

/** Canvas, accent and action seeds of each built-in theme, in gallery order (the boot page repeats the first two). */
export const THEME_SEEDS: ReadonlyArray<{ readonly id: string; readonly label: string; readonly light: ThemeSeeds; readonly dark: ThemeSeeds }> = [
  {
    id: "kavricode",
    label: "Obsidian",
    light: { canvas: "#f4f5f7", accent: "#c17000", action: "#c17000" },
    dark: { canvas: "#000000", accent: "#fdb500", action: "#fdb500" },
  },
  {
    id: "grove",
    label: "Forest",
    light: { canvas: "#eef5ef", accent: "#1f6b3f", action: "#8a6a14" },
    dark: { canvas: "#06110b", accent: "#5fd39b", action: "#e0c36a" },
  },
  {
    id: "ocean",
    label: "Abyss",
    light: { canvas: "#eef3f9", accent: "#1d5fa8", action: "#0b7285" },
    dark: { canvas: "#04091a", accent: "#5b9dff", action: "#6ee7f2" },
  },
  {
    id: "ember",
    label: "Furnace",
    light: { canvas: "#fbf3ee", accent: "#b8451e", action: "#b42318" },
    dark: { canvas: "#120604", accent: "#ff7a3d", action: "#ffb454" },
  },
  {
    id: "iris",
    label: "Nebula",
    light: { canvas: "#f5f1fb", accent: "#6a3fc4", action: "#b0287f" },
    dark: { canvas: "#0a0416", accent: "#b48cff", action: "#ff8ad8" },
  },
];

const LEGACY_THEME_IDS: Readonly<Record<string, string>> = {
  "kavricode-dark": "kavricode",
  "kavricode-grove": "grove",
  "kavricode-ocean": "ocean",
  "kavricode-ember": "ember",
  "kavricode-iris": "iris",
};

const themePalette = (slot: ThemeAppearance, seeds: ThemeSeeds): ThemeColors => ({
  ...createManagedThemeColors(slot, seeds.canvas, seeds.accent),
  ...themeActionColors(seeds.action),
});

let library: ReadonlyArray<ThemeDefinition> | undefined;

/** The built-in themes, generated on first use. */
export const getThemeLibrary = (): ReadonlyArray<ThemeDefinition> =>
  (library ??= THEME_SEEDS.map((seed) => ({
    id: seed.id,
    label: seed.label,
    appearance: "light" as const,
    colors: themePalette("light", seed.light),
    variants: { dark: themePalette("dark", seed.dark) },
  })));

const own = (record: object, key: string): boolean => Object.prototype.hasOwnProperty.call(record, key);

export const getThemeDefinition = (preference: ThemePreference | null | undefined): ThemeDefinition | undefined => {
  if (typeof preference !== "string") return undefined;
  const id = own(LEGACY_THEME_IDS, preference) ? LEGACY_THEME_IDS[preference]! : preference;
  return getThemeLibrary().find((theme) => theme.id === id);
};

export const getThemeColorsForMode = (definition: ThemeDefinition, mode: ThemeAppearance): ThemeColors | undefined =>
  mode === definition.appearance ? definition.colors : definition.variants?.[mode];

export const getThemeModes = (definition: ThemeDefinition): ReadonlyArray<ThemeAppearance> =>
  (["light", "dark"] as const).filter((mode) => getThemeColorsForMode(definition, mode) !== undefined);

const canRender = (definition: ThemeDefinition, mode: ThemeAppearance): boolean => getThemeColorsForMode(definition, mode) !== undefined;

export const getThemePreferenceMode = (preference: ThemePreference): ThemeAppearance | undefined => {
  if (preference === "light" || preference === "dark") return preference;
  if (preference === "kavricode-dark") return "dark";
  return getThemeDefinition(preference)?.appearance;
};

/** Legacy ids become the new ids, except "kavricode-dark", which keeps its dark hint. */
export const canonicalThemePreference = (preference: ThemePreference): ThemePreference =>
  preference !== "kavricode-dark" && own(LEGACY_THEME_IDS, preference) ? LEGACY_THEME_IDS[preference]! : preference;

export const isKnownThemePreference = (preference: ThemePreference): boolean =>
  preference === "light" || preference === "dark" || preference === "system" || getThemeDefinition(preference) !== undefined;

const effectiveMode = (preference: ThemePreference, followSystem?: boolean, mode?: ThemePreferenceMode): ThemePreferenceMode | undefined => {
  if (mode !== undefined) return mode;
  const follows = followSystem !== undefined ? followSystem : preference === "system";
  return follows ? "system" : undefined;
};

/** The appearance in force for a preference, the system's darkness, the mode and a mix of halves. */
export const resolveThemeAppearance = (
  preference: ThemePreference,
  systemDark: boolean,
  followSystem?: boolean,
  mode?: ThemePreferenceMode,
  halves?: ThemeHalves | null,
): ThemeAppearance => {
  const resolvedMode = effectiveMode(preference, followSystem, mode);
  const theme = getThemeDefinition(preference);
  if (resolvedMode === undefined) return getThemePreferenceMode(preference) ?? "light";
  const wanted: ThemeAppearance = resolvedMode === "system" ? (systemDark ? "dark" : "light") : resolvedMode;
  if (halves?.[wanted] !== undefined) return wanted;
  if (theme && !canRender(theme, wanted)) return theme.appearance;
  return wanted;
};

/** What the desktop shell draws its chrome in: "light", "dark" or "system". */
export const resolveDesktopTheme = (
  preference: ThemePreference,
  followSystem?: boolean,
  mode?: ThemePreferenceMode,
  halves?: ThemeHalves | null,
): ThemePreferenceMode => {
  const resolvedMode = effectiveMode(preference, followSystem, mode);
  const theme = getThemeDefinition(preference);
  if (resolvedMode === undefined) return getThemePreferenceMode(preference) ?? "system";
  if (resolvedMode === "system") {
    if (!theme) return "system";
    const renders = (appearance: ThemeAppearance) => halves?.[appearance] !== undefined || canRender(theme, appearance);
    return renders("light") && renders("dark") ? "system" : theme.appearance;
  }
  if (halves?.[resolvedMode] !== undefined) return resolvedMode;
  if (theme && !canRender(theme, resolvedMode)) return theme.appearance;
  return resolvedMode;
};

/** The stored mix: each member kept only when it names a built-in theme that renders that appearance. */
export const parseThemeHalves = (text: string | null | undefined): ThemeHalves | null => {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const halves: { light?: string; dark?: string } = {};
  for (const appearance of ["light", "dark"] as const) {
    const member = (value as Record<string, unknown>)[appearance];
    const theme = typeof member === "string" ? getThemeDefinition(member) : undefined;
    if (theme && canRender(theme, appearance)) halves[appearance] = theme.id;
  }
  return halves.light === undefined && halves.dark === undefined ? null : halves;
};

export const themeHalvesText = (halves: ThemeHalves | null | undefined): string => `${halves?.light ?? ""}|${halves?.dark ?? ""}`;

/** The theme that wears an appearance: the mix's half when set, else the preference. */
export const resolveThemeHalf = (preference: ThemePreference, halves: ThemeHalves | null | undefined, appearance: ThemeAppearance): ThemePreference =>
  halves?.[appearance] ?? preference;

/** The colours a preference paints in an appearance (the legacy dark hint, then the base, when none is given). */
export const themePaletteFor = (preference: ThemePreference, appearance?: ThemeAppearance): { id: string; colors: ThemeColors } | undefined => {
  const theme = getThemeDefinition(preference);
  if (!theme) return undefined;
  const mode = appearance ?? (preference === "kavricode-dark" ? "dark" : theme.appearance);
  return { id: theme.id, colors: getThemeColorsForMode(theme, mode) ?? theme.colors };
};
