// The model and provider picker: each provider instance's model list (reported, custom, hidden, ordered), model
// resolution and the per-turn options, the picker's rules (rows, search, favourites, legacy section, jump keys) and
// the traits (effort, fast mode, Ultrathink).

export {
  composerModelResolvers,
  getComposerPromptInjectionState,
  getComposerProviderState,
  resolveAppModelSelection,
  resolveAppModelSelectionForInstance,
  resolveAppModelSelectionState,
  resolveSelectableProvider,
  type ComposerProviderState,
} from "./modelSelection.ts";
export { providerModelKey, sortModelsForProviderInstance, sortProviderModelItems } from "./modelOrdering.ts";
export {
  MAX_CUSTOM_MODEL_LENGTH,
  formatProviderDriverKindLabel,
  getAppModelOptionsForInstance,
  getCustomModelOptionsByInstance,
  getProviderDisplayName,
  getProviderModelCapabilities,
  type AppModelOption,
} from "./providerModels.ts";
export {
  applyProviderInstanceSettings,
  deriveProviderInstanceEntries,
  DRIVER_OPTION_BY_VALUE,
  DRIVER_OPTIONS,
  getDefaultProviderInstanceModel,
  getDriverOption,
  instanceEnabledInSettings,
  isProviderInstancePickerReady,
  isProviderInstancePickerVisible,
  NO_PROVIDER_MODEL_SELECTION,
  normalizeProviderAccentColor,
  providerInstanceEntriesFor,
  resolveDefaultProviderModelSelection,
  resolveProviderDriverKindForInstanceSelection,
  resolveSelectableProviderInstance,
  resolveSelectableProviderInstanceEntry,
  sortProviderInstanceEntries,
  type ProviderClientDefinition,
  type ProviderInstanceEntry,
} from "./providerInstanceEntries.ts";
export { ComposerModelPicker } from "./ComposerModelPicker.tsx";
export { ProviderModelPicker, isModelPickerOpen } from "./ProviderModelPicker.tsx";
export { TraitsMenuContent, TraitsPicker } from "./TraitsPicker.tsx";
export { persistTraitsModelOptions, shouldRenderProviderTraits, traitsOptionsOverStored } from "./traitsPicker.logic.ts";
export { getTraitsSectionVisibility, type TraitsInput } from "./traitsPicker.logic.ts";
