// The building blocks every settings page is made of, and the search catalogue they take anchors and titles from.
export {
  normalizeSettingsSearchText,
  describedSetting,
  searchableSetting,
  searchSettings,
  settingsSearchDestination,
  SETTINGS_SEARCH_ITEMS,
  SETTINGS_SECTION_KEYS,
  SETTINGS_SECTION_LABELS,
  SETTINGS_SECTIONS,
  type SettingsPath,
  type SettingsSearchItem,
  type SettingsSectionKey,
} from "./settingsCatalog.ts";
export { SettingsSearchTargetProvider, useSettingsSearchTarget, type SettingsSearchTarget } from "./searchTarget.tsx";
export { scrollAndFocusSettingsTarget, SETTINGS_SEARCH_PULSE_CLASS } from "./scrollAndFocus.ts";
export { SettingsSection, type SettingsSectionProps } from "./SettingsSection.tsx";
export { SettingsRow, type SettingsRowProps } from "./SettingsRow.tsx";
export { DisabledReason, SettingResetButton, SettingsIconButton, type SettingsIconButtonProps } from "./SettingsIconButton.tsx";
export { ITEM_ROW_CLASSNAME, ITEM_ROW_INNER_CLASSNAME } from "./itemRow.ts";
export { createRelativeTimeTick } from "./relativeTimeTick.ts";
