import { describe, expect, it } from "vitest";
import {
  canonicalThemePreference,
  contrast,
  createManagedThemeColors,
  getThemeDefinition,
  getThemeLibrary,
  getThemeModes,
  getThemePreferenceMode,
  isKnownThemePreference,
  parseHexColor,
  parseThemeHalves,
  resolveDesktopTheme,
  resolveThemeAppearance,
  resolveThemeHalf,
  solveLightness,
  themeActionColors,
  themeColorVariable,
  themePaletteFor,
  THEME_COLOR_ROLES,
} from "./themePalette.logic.ts";

const rgb = (hex: string) => parseHexColor(hex, { r: -1, g: -1, b: -1 });

describe("the built-in palettes", () => {
  const palettes = getThemeLibrary().flatMap((theme) => getThemeModes(theme).map((mode) => ({ id: theme.id, mode, colors: theme.variants?.[mode] ?? theme.colors })));

  it("fill all 57 roles with lower-case six-digit hex colours, in both appearances of five themes", () => {
    expect(palettes.map((p) => `${p.id}/${p.mode}`)).toEqual([
      "kavricode/light",
      "kavricode/dark",
      "grove/light",
      "grove/dark",
      "ocean/light",
      "ocean/dark",
      "ember/light",
      "ember/dark",
      "iris/light",
      "iris/dark",
    ]);
    for (const { colors } of palettes) {
      expect(Object.keys(colors)).toEqual([...THEME_COLOR_ROLES]);
      expect(THEME_COLOR_ROLES).toHaveLength(57);
      for (const value of Object.values(colors)) expect(value).toMatch(/^#[0-9a-f]{6}$/);
    }
  });

  it("writes dark-on-light and light-on-dark text, and solves status text to 4.6 on its surface", () => {
    for (const { mode, colors } of palettes) {
      expect(colors.text).toBe(mode === "light" ? "#241523" : "#fffaff");
      expect(contrast(rgb(colors.errorForeground), rgb(colors.errorSurface))).toBeGreaterThanOrEqual(4.6);
      expect(contrast(rgb(colors.warningForeground), rgb(colors.warningSurface))).toBeGreaterThanOrEqual(4.6);
      // Muted text is solved to 4.705 (light) or 5.082 (dark) before rounding to hex; it always stays above 4.5.
      expect(contrast(rgb(colors.textMuted), rgb(colors.canvas))).toBeGreaterThan(mode === "light" ? 4.5 : 5);
    }
  });

  it("derives the action trio from the action seed", () => {
    const light = getThemeDefinition("kavricode")!.colors;
    expect([light.messageAction, light.messageActionForeground, light.messageActionHover]).toEqual(["#c17000", "#241523", "#c8811f"]);
    expect(getThemeDefinition("grove")!.colors.messageAction).toBe("#8a6a14");
    // A dark action takes the light foreground and darkens 12% on hover; an unreadable one reads as the dark foreground.
    expect(themeActionColors("#1d5fa8")).toEqual({ messageAction: "#1d5fa8", messageActionForeground: "#fffaff", messageActionHover: "#1a5494" });
    expect(themeActionColors("blue").messageActionForeground).toBe("#fffaff");
  });

  it("labels the library in gallery order", () => {
    expect(getThemeLibrary().map((theme) => [theme.id, theme.label])).toEqual([
      ["kavricode", "Obsidian"],
      ["grove", "Forest"],
      ["ocean", "Abyss"],
      ["ember", "Furnace"],
      ["iris", "Nebula"],
    ]);
  });
});

describe("colour parsing and generation", () => {
  it.each([
    ["#abc", "#aabbcc"],
    ["  #AABBCC ", "#aabbcc"],
    ["#aabbccdd", "#aabbcc"],
    ["#abcd", "#aabbcc"],
  ])("seed %j generates the palette of %s", (seed, same) => {
    expect(createManagedThemeColors("light", seed, "#1f6b3f")).toEqual(createManagedThemeColors("light", same, "#1f6b3f"));
  });

  it("falls back to the slot's own canvas for an unreadable seed", () => {
    expect(createManagedThemeColors("dark", "red", "#5fd39b").canvas).toBe("#180f1b");
    expect(createManagedThemeColors("light", "#12345", "#5fd39b").canvas).toBe("#faf5fa");
    expect(createManagedThemeColors("light", "#eeeeee", "nope").accent).toBe("#a84370");
  });

  it("keeps a status colour that already reads, and moves only the lightness of one that does not", () => {
    const white = rgb("#ffffff");
    expect(solveLightness(rgb("#000000"), white, 4.6, "darken")).toEqual(rgb("#000000"));
    const solved = solveLightness(rgb("#ff6467"), white, 4.6, "darken");
    expect(contrast(solved, white)).toBeGreaterThanOrEqual(4.6);
    expect(contrast(solved, white)).toBeLessThan(4.8);
    expect(solved.r).toBeGreaterThan(solved.g);
  });

  it("names the CSS variable of each role", () => {
    expect(themeColorVariable("canvas")).toBe("--app-theme-canvas");
    expect(themeColorVariable("toolbarControlForeground")).toBe("--app-theme-toolbar-control-foreground");
    expect(themeColorVariable("terminalSelection")).toBe("--app-theme-terminal-selection-background");
  });
});

describe("preferences", () => {
  it.each([
    ["system", true, undefined, "system"],
    ["light", true, "light", "light"],
    ["grove", true, "light", "grove"],
    ["kavricode-grove", true, "light", "grove"],
    ["kavricode-dark", true, "dark", "kavricode-dark"],
    ["solarized", false, undefined, "solarized"],
  ])("%s: known %s, mode %s, canonical %s", (preference, known, mode, canonical) => {
    expect(isKnownThemePreference(preference)).toBe(known);
    expect(getThemePreferenceMode(preference)).toBe(mode);
    expect(canonicalThemePreference(preference)).toBe(canonical);
  });

  it("paints the kavricode dark palette for the legacy dark id", () => {
    expect(themePaletteFor("kavricode-dark")).toEqual({ id: "kavricode", colors: getThemeDefinition("kavricode")!.variants!.dark });
    expect(themePaletteFor("kavricode")!.colors.canvas).toBe("#f4f5f7");
    expect(themePaletteFor("solarized")).toBeUndefined();
  });

  it.each([
    ['{"light":"kavricode-grove","dark":7}', { light: "grove" }],
    ['{"dark":"iris","light":"nope"}', { dark: "iris" }],
    ["[]", null],
    ["{}", null],
    ["not json", null],
    ["", null],
    [null, null],
  ])("parses halves %j", (text, expected) => {
    expect(parseThemeHalves(text)).toEqual(expected);
  });

  it.each([
    ["grove, dark system, mode light, dark half iris", "grove", true, undefined, "light", { dark: "iris" }, "light", "grove"],
    ["grove, dark system, mode system, dark half iris", "grove", true, undefined, "system", { dark: "iris" }, "dark", "iris"],
    ["system preference follows the system", "system", true, undefined, undefined, null, "dark", "system"],
    ["light preference without a mode", "light", true, false, undefined, null, "light", "light"],
    ["grove not following, no mode", "grove", true, false, undefined, null, "light", "grove"],
    ["legacy dark id not following", "kavricode-dark", false, false, undefined, null, "dark", "kavricode-dark"],
    ["unknown preference without a mode", "solarized", true, false, undefined, null, "light", "solarized"],
  ] as const)("%s", (_name, preference, systemDark, follow, mode, halves, appearance, half) => {
    const resolved = resolveThemeAppearance(preference, systemDark, follow, mode, halves);
    expect(resolved).toBe(appearance);
    expect(resolveThemeHalf(preference, halves, resolved)).toBe(half);
  });

  it.each([
    ["system alone", "system", undefined, undefined, null, "system"],
    ["grove not following", "grove", false, undefined, null, "light"],
    ["grove following the system", "grove", undefined, "system", null, "system"],
    ["dark mode", "grove", undefined, "dark", null, "dark"],
    ["unknown following", "solarized", true, undefined, null, "system"],
  ] as const)("desktop theme for %s", (_name, preference, follow, mode, halves, expected) => {
    expect(resolveDesktopTheme(preference, follow, mode, halves)).toBe(expected);
  });
});
