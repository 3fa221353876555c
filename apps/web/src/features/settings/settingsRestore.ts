// "Restore defaults" of the settings titlebar: which restorable settings differ from their defaults (the labels the
// confirmation lists), and the reset itself: the dirty theme keys first (rolled back when one of them fails), then
// one patch for the other settings it listed.
import { DEFAULT_BACKGROUND_ACTIVITY_PROFILE, DEFAULT_UNIFIED_SETTINGS, type UnifiedSettings } from "@kavri/contracts";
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
import { backgroundActivityChoice, backgroundActivityPatch } from "./general/backgroundActivity.logic.ts";
import { isTextGenerationModelDirty, isTurnCompletionChimeDirty, turnCompletionChimeResetPatch } from "./general/generalSettings.logic.ts";

type ThemeValues = { readonly theme: ThemePreference; readonly followSystem: boolean; readonly themeHalves: ThemeHalves | null };

const differs = (settings: UnifiedSettings, keys: ReadonlyArray<keyof UnifiedSettings>): boolean =>
  keys.some((key) => settings[key] !== DEFAULT_UNIFIED_SETTINGS[key]);

const defaultsOf = (keys: ReadonlyArray<keyof UnifiedSettings>): Partial<UnifiedSettings> =>
  Object.fromEntries(keys.map((key) => [key, DEFAULT_UNIFIED_SETTINGS[key]])) as Partial<UnifiedSettings>;

/** One restorable setting: its label in the confirmation, when it counts as changed, and what puts it back. */
interface RestorableSetting {
  readonly label: string;
  readonly dirty: (settings: UnifiedSettings) => boolean;
  readonly reset: (settings: UnifiedSettings) => Partial<UnifiedSettings>;
}

const plain = (label: string, ...keys: ReadonlyArray<keyof UnifiedSettings>): RestorableSetting => ({
  label,
  dirty: (settings) => differs(settings, keys),
  reset: () => defaultsOf(keys),
});

// The settings kept in unified settings, in the confirmation's order. The dirty test and the reset of a row are the
// ones its own row on its page uses, so what the confirmation names is exactly what the patch writes.
const RESTORABLE_SETTINGS: ReadonlyArray<RestorableSetting> = [
  plain("Glass opacity", "glassOpacity"),
  plain("Environment identification", "environmentIdentificationMode"),
  plain("Time format", "timestampFormat"),
  plain("Visible threads", "sidebarThreadPreviewCount"),
  plain("Project Grouping", "sidebarProjectGroupingMode"),
  plain("Word wrap", "wordWrap"),
  plain("Interface font", "fontFamilySans"),
  plain("Prompt font", "fontFamilyComposer"),
  plain("Code font", "fontFamilyCode"),
  plain("Terminal font", "fontFamilyTerminal"),
  plain("Diff whitespace changes", "diffIgnoreWhitespace"),
  plain("Assistant output", "enableAssistantStreaming"),
  plain("Provider update checks", "enableProviderUpdateChecks"),
  {
    label: "Background activity",
    dirty: (settings) => backgroundActivityChoice(settings) !== DEFAULT_BACKGROUND_ACTIVITY_PROFILE,
    reset: () => backgroundActivityPatch(DEFAULT_BACKGROUND_ACTIVITY_PROFILE),
  },
  plain("New thread mode", "defaultThreadEnvMode"),
  plain("New worktrees start from origin", "newWorktreesStartFromOrigin"),
  plain("Add project base directory", "addProjectBaseDirectory"),
  plain("Delete confirmation", "confirmThreadDelete"),
  {
    label: "Finished chime",
    dirty: isTurnCompletionChimeDirty,
    reset: (settings) => turnCompletionChimeResetPatch(settings.turnCompletionChimeSound),
  },
  {
    label: "Text generation model",
    dirty: (settings) => isTextGenerationModelDirty(settings.textGenerationModelSelection),
    reset: () => defaultsOf(["textGenerationModelSelection"]),
  },
];

/** The labels of the restorable settings that differ from their defaults, in the confirmation's order. */
export const changedSettingLabels = (settings: UnifiedSettings, theme: ThemeValues): ReadonlyArray<string> => {
  const themeRows: ReadonlyArray<[string, boolean]> = [
    ["Theme", theme.theme !== "system"],
    ["Follow system", !theme.followSystem],
    ["Theme mix", theme.themeHalves !== null],
  ];
  return [
    ...themeRows.flatMap(([label, dirty]) => (dirty ? [label] : [])),
    ...RESTORABLE_SETTINGS.flatMap((row) => (row.dirty(settings) ? [row.label] : [])),
  ];
};

/** The patch that puts back the named settings (theme labels aside): only those, each the way its own row resets it. */
export const restoreDefaultsPatch = (settings: UnifiedSettings, labels: ReadonlyArray<string>): Partial<UnifiedSettings> =>
  Object.assign({}, ...RESTORABLE_SETTINGS.filter((row) => labels.includes(row.label)).map((row) => row.reset(settings))) as Partial<UnifiedSettings>;

export interface RestoreSettingsDefaultsInput {
  readonly labels: ReadonlyArray<string>;
  /** The settings the labels were read from; a reset that keeps part of a value (the chime's own clip) keeps it from these. */
  readonly settings: UnifiedSettings;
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
  const patch = restoreDefaultsPatch(input.settings, input.labels);
  if (Object.keys(patch).length > 0) input.updateSettings(patch);
  return true;
};
