// Settings: the pieces of the settings pages that other places use (the titlebar's restore action, the provider
// instance patch, the Claude catalog notice the thread raises, and the section table, search catalogue and jump the sidebar's search uses). The page building
// blocks stay inside the feature: only its pages, loaded on first visit, draw them.
export { SettingsRestoreDefaultsButton } from "./SettingsRestoreDefaultsButton.tsx";
export { changedSettingLabels, restoreSettingsDefaults } from "./settingsRestore.ts";
export { buildProviderInstanceUpdatePatch } from "./providerInstancePatch.ts";
export {
  searchSettings,
  settingsSearchDestination,
  SETTINGS_SEARCH_ITEMS,
  SETTINGS_SECTION_LABELS,
  SETTINGS_SECTIONS,
  type SettingsPath,
  type SettingsSearchItem,
} from "./layout/settingsCatalog.ts";
export { scrollAndFocusSettingsTarget } from "./layout/scrollAndFocus.ts";
export {
  buildClaudeCatalogNotification,
  dismissClaudeCatalogDrift,
  readDismissedClaudeCatalogDrift,
} from "./providers/claudeCatalogDrift.logic.ts";
export { createClaudeModelCatalog } from "./providers/claudeModelCatalog.ts";
