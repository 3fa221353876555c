// Settings: the pieces of the settings pages that other places use (the titlebar's restore action, the provider
// instance patch, the section table and search catalogue the sidebar renders, and the page building blocks).
export { SettingsRestoreDefaultsButton } from "./SettingsRestoreDefaultsButton.tsx";
export { changedSettingLabels, restoreSettingsDefaults } from "./settingsRestore.ts";
export { buildProviderInstanceUpdatePatch } from "./providerInstancePatch.ts";
export * from "./layout/index.ts";
