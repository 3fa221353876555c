// Settings: the pieces of the settings pages that other places use (the titlebar's restore action, the provider
// instance patch).
export { SettingsRestoreDefaultsButton } from "./SettingsRestoreDefaultsButton.tsx";
export { changedSettingLabels, restoreSettingsDefaults } from "./settingsRestore.ts";
export { buildProviderInstanceUpdatePatch } from "./providerInstancePatch.ts";
