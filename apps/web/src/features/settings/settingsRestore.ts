// "Restore defaults" of the settings titlebar: which restorable settings differ from their defaults (the labels the
// confirmation lists), and the reset itself: the dirty theme keys first (rolled back when one of them fails), then
// one patch for every other restorable setting.
import { DEFAULT_UNIFIED_SETTINGS, type UnifiedSettings } from "@kavri/contracts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { readLocalApi } from "../../platform/localApi.ts";
import {
  clearThemeHalfPreferences,
  readAppearanceModePreference,
  readThemeHalves,
  readThemePreference,
  setThemeAppearanceMode,
  setThemeHalfPreference,
  setThemePreference,
} from "../../state/theme/theme.ts";
import type { ThemeHalves, ThemePreference } from "../../state/theme/themePalette.logic.ts";

type Selection = UnifiedSettings["textGenerationModelSelection"];

/** A model selection differs from the default in any member; a missing member counts as null on both sides. */
export const isTextGenerationModelDirty = (selection: Selection | null | undefined, defaults: Selection = DEFAULT_UNIFIED_SETTINGS.textGenerationModelSelection): boolean => {
  const members = (value: Selection | null | undefined) =>
    JSON.stringify([value?.instanceId ?? null, value?.model ?? null, (value as { options?: unknown } | null | undefined)?.options ?? null]);
  return members(selection) !== members(defaults);
};

const differs = (settings: UnifiedSettings, ...keys: ReadonlyArray<keyof UnifiedSettings>): boolean =>
  keys.some((key) => settings[key] !== DEFAULT_UNIFIED_SETTINGS[key]);

/** The labels of the restorable settings that differ from their defaults, in the confirmation's order. */
export const changedSettingLabels = (
  settings: UnifiedSettings,
  theme: { readonly theme: ThemePreference; readonly followSystem: boolean; readonly themeHalves: ThemeHalves | null },
): ReadonlyArray<string> => {
  const rows: ReadonlyArray<[string, boolean]> = [
    ["Theme", theme.theme !== "system"],
    ["Follow system", !theme.followSystem],
    ["Theme mix", theme.themeHalves !== null],
    ["Glass opacity", differs(settings, "glassOpacity")],
    ["Environment identification", differs(settings, "environmentIdentificationMode")],
    ["Time format", differs(settings, "timestampFormat")],
    ["Visible threads", differs(settings, "sidebarThreadPreviewCount")],
    ["Project Grouping", differs(settings, "sidebarProjectGroupingMode")],
    ["Word wrap", differs(settings, "wordWrap")],
    ["Interface font", differs(settings, "fontFamilySans")],
    ["Prompt font", differs(settings, "fontFamilyComposer")],
    ["Code font", differs(settings, "fontFamilyCode")],
    ["Terminal font", differs(settings, "fontFamilyTerminal")],
    ["Diff whitespace changes", differs(settings, "diffIgnoreWhitespace")],
    ["Assistant output", differs(settings, "enableAssistantStreaming")],
    ["Provider update checks", differs(settings, "enableProviderUpdateChecks")],
    ["New thread mode", differs(settings, "defaultThreadEnvMode")],
    ["New worktrees start from origin", differs(settings, "newWorktreesStartFromOrigin")],
    ["Add project base directory", differs(settings, "addProjectBaseDirectory")],
    ["Delete confirmation", differs(settings, "confirmThreadDelete")],
    ["Finished chime", differs(settings, "turnCompletionChimeEnabled", "turnCompletionChimeVolume")],
    ["Text generation model", isTextGenerationModelDirty(settings.textGenerationModelSelection)],
  ];
  return rows.flatMap(([label, dirty]) => (dirty ? [label] : []));
};

const RESTORED_KEYS = [
  "timestampFormat",
  "wordWrap",
  "diffIgnoreWhitespace",
  "environmentIdentificationMode",
  "glassOpacity",
  "sidebarThreadPreviewCount",
  "sidebarProjectGroupingMode",
  "enableAssistantStreaming",
  "enableProviderUpdateChecks",
  "backgroundActivity",
  "backgroundActivityProfile",
  "automaticGitFetchInterval",
  "providerHealthRefreshInterval",
  "defaultThreadEnvMode",
  "newWorktreesStartFromOrigin",
  "addProjectBaseDirectory",
  "confirmThreadDelete",
  "turnCompletionChimeEnabled",
  "turnCompletionChimeVolume",
  "textGenerationModelSelection",
  "fontFamilySans",
  "fontFamilyComposer",
  "fontFamilyCode",
  "fontFamilyTerminal",
] as const satisfies ReadonlyArray<keyof UnifiedSettings>;

/** The patch that puts every restorable setting without a theme key back to its default. */
export const restoreDefaultsPatch = (): Partial<UnifiedSettings> =>
  Object.fromEntries(RESTORED_KEYS.map((key) => [key, DEFAULT_UNIFIED_SETTINGS[key]])) as Partial<UnifiedSettings>;

export interface RestoreSettingsDefaultsInput {
  readonly labels: ReadonlyArray<string>;
  /** The theme the caller showed; used when the stored one cannot be read. */
  readonly renderTheme: ThemePreference;
  readonly updateSettings: (patch: Partial<UnifiedSettings>) => void;
  readonly confirm?: (message: string) => Promise<boolean>;
}

const showThemeFailure = () =>
  void toastManager.add(stackedThreadToast({ type: "error", title: "Couldn\u2019t restore theme settings", description: "Try again." }));

/** Asks, then resets; true once the defaults are written, false when refused or when a theme key could not be reset. */
export const restoreSettingsDefaults = async (input: RestoreSettingsDefaultsInput): Promise<boolean> => {
  if (input.labels.length === 0) return false;
  const confirm = input.confirm ?? ((message: string) => readLocalApi()?.dialogs.confirm(message) ?? Promise.resolve(false));
  if (!(await confirm(`Restore default settings?\nThis will reset: ${input.labels.join(", ")}.`))) return false;

  // The theme may have changed while the dialog was open: read it again.
  let previousTheme: ThemePreference;
  try {
    previousTheme = readThemePreference();
  } catch {
    previousTheme = input.renderTheme;
  }
  const previousHalves = readThemeHalves();
  const themeDirty = previousTheme !== "system";
  const halvesDirty = previousHalves !== null;
  const modeDirty = readAppearanceModePreference(previousTheme) !== "system";

  const rollBack = () => {
    if (themeDirty) setThemePreference(previousTheme);
    if (previousHalves?.light !== undefined) setThemeHalfPreference("light", previousHalves.light);
    if (previousHalves?.dark !== undefined) setThemeHalfPreference("dark", previousHalves.dark);
  };

  if (themeDirty && !setThemePreference("system")) {
    showThemeFailure();
    return false;
  }
  if (halvesDirty && !clearThemeHalfPreferences()) {
    rollBack();
    showThemeFailure();
    return false;
  }
  if (modeDirty && !setThemeAppearanceMode("system")) {
    rollBack();
    showThemeFailure();
    return false;
  }
  input.updateSettings(restoreDefaultsPatch());
  return true;
};
