import { DEFAULT_UNIFIED_SETTINGS, type UnifiedSettings } from "@kavri/contracts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastManager } from "../../ui/toast/toast.ts";
import { getThemeSnapshot, setThemePreference } from "../../state/theme/theme.ts";
import { buildProviderInstanceUpdatePatch } from "./providerInstancePatch.ts";
import { backgroundActivityPatch } from "./general/backgroundActivity.logic.ts";
import { isTextGenerationModelDirty } from "./general/generalSettings.logic.ts";
import { changedSettingLabels, restoreDefaultsPatch, restoreSettingsDefaults } from "./settingsRestore.ts";

const settings = (patch: Partial<UnifiedSettings> = {}): UnifiedSettings => ({ ...DEFAULT_UNIFIED_SETTINGS, ...patch });
const cleanTheme = { theme: "system", followSystem: true, themeHalves: null };

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("the labels of changed settings", () => {
  it.each([
    ["nothing changed", settings(), cleanTheme, []],
    ["a background-activity profile", settings(backgroundActivityPatch("battery-saver")), cleanTheme, ["Background activity"]],
    // the older flat field still in force amounts to a custom profile
    ["an older flat fetch interval", settings({ automaticGitFetchInterval: DEFAULT_UNIFIED_SETTINGS.automaticGitFetchInterval + 1_000 }), cleanTheme, ["Background activity"]],
    ["only the chime's sound", settings({ turnCompletionChimeSound: { ...DEFAULT_UNIFIED_SETTINGS.turnCompletionChimeSound, selection: "other-sound" } }), cleanTheme, ["Finished chime"]],
    ["theme grove and glass 60", settings({ glassOpacity: 60 }), { ...cleanTheme, theme: "grove" }, ["Theme", "Glass opacity"]],
    ["a mix while not following", settings(), { theme: "system", followSystem: false, themeHalves: { dark: "iris" } }, ["Follow system", "Theme mix"]],
    ["grouping and chime volume", settings({ sidebarProjectGroupingMode: "repository_path", turnCompletionChimeVolume: 10 }), cleanTheme, ["Project Grouping", "Finished chime"]],
  ] as const)("%s", (_name, unified, theme, labels) => {
    expect(changedSettingLabels(unified, theme)).toEqual(labels);
  });

  it("compares the text generation model member by member, a missing member as null", () => {
    const base = DEFAULT_UNIFIED_SETTINGS.textGenerationModelSelection;
    expect(isTextGenerationModelDirty({ ...base })).toBe(false);
    expect(isTextGenerationModelDirty({ ...base, model: "other" })).toBe(true);
    // The default carries no options: options given make it changed, options left out or null do not.
    expect(isTextGenerationModelDirty({ ...base, options: [{ id: "thinking", value: true }] } as typeof base)).toBe(true);
    expect(isTextGenerationModelDirty({ ...base, options: null } as unknown as typeof base)).toBe(false);
    expect(changedSettingLabels(settings({ textGenerationModelSelection: { ...base, model: "other" } }), cleanTheme)).toEqual(["Text generation model"]);
  });
});

describe("restoring defaults", () => {
  it("asks with the labels, resets the theme and writes one patch", async () => {
    localStorage.setItem("kavricode:theme-appearance-mode", "system");
    setThemePreference("grove");
    const confirm = vi.fn(async () => true);
    const updateSettings = vi.fn();
    const current = settings({ glassOpacity: 60 });
    const labels = changedSettingLabels(current, getThemeSnapshot());
    expect(await restoreSettingsDefaults({ labels, settings: current, renderTheme: "grove", updateSettings, confirm })).toBe(true);
    expect(confirm).toHaveBeenCalledWith("Restore default settings?\nThis will reset: Theme, Glass opacity.");
    expect(localStorage.getItem("kavricode:theme")).toBe("system");
    expect(updateSettings.mock.calls).toEqual([[{ glassOpacity: DEFAULT_UNIFIED_SETTINGS.glassOpacity }]]);
  });

  it("writes exactly what it lists, each setting the way its own row resets it", () => {
    const clip = { id: "clip-1", name: "Bell", trimStartMs: 0, trimEndMs: 900 } as never;
    const current = settings({
      ...backgroundActivityPatch("performance"),
      turnCompletionChimeEnabled: true,
      turnCompletionChimeSound: { selection: "custom", custom: clip },
      fontFamilyTerminal: "Iosevka",
    });
    const labels = changedSettingLabels(current, cleanTheme);
    expect(labels).toEqual(["Terminal font", "Background activity", "Finished chime"]);
    expect(restoreDefaultsPatch(current, labels)).toEqual({
      fontFamilyTerminal: DEFAULT_UNIFIED_SETTINGS.fontFamilyTerminal,
      ...backgroundActivityPatch("balanced"),
      turnCompletionChimeEnabled: DEFAULT_UNIFIED_SETTINGS.turnCompletionChimeEnabled,
      turnCompletionChimeVolume: DEFAULT_UNIFIED_SETTINGS.turnCompletionChimeVolume,
      // the default sound again, the uploaded clip kept
      turnCompletionChimeSound: { selection: DEFAULT_UNIFIED_SETTINGS.turnCompletionChimeSound.selection, custom: clip },
    });
    // a setting it did not list is left alone, even one that has changed since
    expect(restoreDefaultsPatch(settings({ wordWrap: !DEFAULT_UNIFIED_SETTINGS.wordWrap }), ["Finished chime"])).not.toHaveProperty("wordWrap");
    expect(restoreDefaultsPatch(current, ["Theme"])).toEqual({});
  });

  it("re-reads the theme after the dialog and resets a fixed appearance mode too", async () => {
    setThemePreference("ember");
    const confirm = vi.fn(async () => {
      // Changed in another window while the dialog was open.
      localStorage.setItem("kavricode:theme-appearance-mode", "dark");
      return true;
    });
    expect(await restoreSettingsDefaults({ labels: ["Theme"], settings: settings(), renderTheme: "ember", updateSettings: vi.fn(), confirm })).toBe(true);
    expect(localStorage.getItem("kavricode:theme-appearance-mode")).toBe("system");
    expect(getThemeSnapshot()).toMatchObject({ theme: "system", followSystem: true });
  });

  it("does nothing without labels or when refused", async () => {
    const updateSettings = vi.fn();
    expect(await restoreSettingsDefaults({ labels: [], settings: settings(), renderTheme: "system", updateSettings, confirm: async () => true })).toBe(false);
    expect(await restoreSettingsDefaults({ labels: ["Word wrap"], settings: settings(), renderTheme: "system", updateSettings, confirm: async () => false })).toBe(false);
    expect(updateSettings).not.toHaveBeenCalled();
  });

  it("shows the failure toast and patches nothing when the theme storage cannot be written", async () => {
    setThemePreference("grove");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const add = vi.spyOn(toastManager, "add");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const updateSettings = vi.fn();
    const restored = await restoreSettingsDefaults({ labels: ["Theme", "Glass opacity"], settings: settings(), renderTheme: "grove", updateSettings, confirm: async () => true });
    expect(restored).toBe(false);
    expect(updateSettings).not.toHaveBeenCalled();
    expect(add).toHaveBeenCalledWith(expect.objectContaining({ type: "error", title: "Couldn\u2019t restore theme settings", description: "Try again." }));
  });

  it("rolls the theme and the mix back when the mix cannot be cleared", async () => {
    setThemePreference("ember");
    localStorage.setItem("kavricode:theme-halves:v1", '{"dark":"iris"}');
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(toastManager, "add");
    const realRemove = Storage.prototype.removeItem;
    let removals = 0;
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(function (this: Storage, key: string) {
      // The first removal is the theme choice ending the mix; the second is the explicit clear, which fails.
      if (key === "kavricode:theme-halves:v1" && ++removals === 2) throw new Error("locked");
      realRemove.call(this, key);
    });
    const updateSettings = vi.fn();
    expect(await restoreSettingsDefaults({ labels: ["Theme", "Theme mix"], settings: settings(), renderTheme: "ember", updateSettings, confirm: async () => true })).toBe(false);
    expect(localStorage.getItem("kavricode:theme")).toBe("ember");
    expect(JSON.parse(localStorage.getItem("kavricode:theme-halves:v1")!)).toEqual({ dark: "iris" });
    expect(updateSettings).not.toHaveBeenCalled();
  });
});

describe("the provider instance patch", () => {
  const instance = { driver: "codex", displayName: "Work" } as never;
  it("sends the whole instance map, and resets a default instance's built-in driver settings", () => {
    const current = {
      providers: { ...DEFAULT_UNIFIED_SETTINGS.providers, codex: { ...DEFAULT_UNIFIED_SETTINGS.providers.codex, binaryPath: "/x" } },
      providerInstances: { other: instance },
    } as unknown as UnifiedSettings;
    const patch = buildProviderInstanceUpdatePatch({ settings: current, instanceId: "work", instance, driver: "codex", isDefault: true });
    expect(Object.keys(patch.providerInstances ?? {})).toEqual(["other", "work"]);
    expect(patch.providers?.codex).toEqual(DEFAULT_UNIFIED_SETTINGS.providers.codex);
    expect(buildProviderInstanceUpdatePatch({ settings: current, instanceId: "work", instance, driver: "codex", isDefault: false })).not.toHaveProperty("providers");
    expect(buildProviderInstanceUpdatePatch({ settings: current, instanceId: "work", instance, driver: "opencode", isDefault: true })).not.toHaveProperty("providers");
  });
});
