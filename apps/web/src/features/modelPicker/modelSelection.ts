// Resolving a requested model to one an instance offers, the composer's per-turn option state, and the normalised
// model selection used for background text generation.
import {
  DEFAULT_MODEL,
  DEFAULT_MODEL_BY_PROVIDER,
  DEFAULT_TEXT_GENERATION_MODEL,
  DEFAULT_TEXT_GENERATION_MODEL_BY_PROVIDER,
  isProviderAvailable,
  type ModelSelection,
  type ProviderOptionSelection,
} from "@kavri/contracts";
import {
  buildProviderOptionSelectionsFromDescriptors,
  createModelSelection,
  getProviderOptionDescriptors,
  isClaudeUltrathinkPrompt,
  resolveSelectableModel,
} from "@kavri/shared/modelOptions";
import {
  findDefaultInstanceSnapshot,
  getAppModelOptionsForInstance,
  getProviderModelCapabilities,
  getProviderModels,
  type ModelSettingsView,
  type ReportedModel,
} from "./providerModels.ts";

/** What resolution reads of a provider snapshot. */
export interface ProviderSnapshotView {
  readonly instanceId: string;
  readonly driver: string;
  readonly enabled?: boolean | undefined;
  readonly availability?: string | undefined;
  readonly status?: string | undefined;
  readonly displayName?: string | undefined;
  readonly models: readonly ReportedModel[];
}

export const FALLBACK_DRIVER_KIND = "codex";

const sourceOf = (snapshot: ProviderSnapshotView) => ({ instanceId: snapshot.instanceId, driverKind: snapshot.driver, models: snapshot.models });
const isEnabled = (snapshot: ProviderSnapshotView) => snapshot.enabled !== false;

/** The driver to use: the named instance's when enabled, else the first enabled instance's, else Codex. */
export function resolveSelectableProvider(providers: readonly ProviderSnapshotView[], requested?: string | null): string {
  const named = requested ? providers.find((provider) => provider.instanceId === requested) : undefined;
  if (named !== undefined && isEnabled(named)) return named.driver;
  return providers.find(isEnabled)?.driver ?? FALLBACK_DRIVER_KIND;
}

/** The default model of a driver, over its default instance's reported models. */
export function getDefaultServerModel(providers: readonly ProviderSnapshotView[], driverKind: string): string {
  const models = getProviderModels(providers, driverKind);
  const builtIn = models.filter((model) => model.isCustom !== true);
  return (
    builtIn.find((model) => model.isDefault === true)?.slug ??
    builtIn[0]?.slug ??
    models[0]?.slug ??
    DEFAULT_MODEL_BY_PROVIDER[driverKind] ??
    DEFAULT_MODEL
  );
}

/** The slug to use on an instance, or null when no snapshot has that instance id. */
export function resolveAppModelSelectionForInstance(
  instanceId: string,
  settings: unknown,
  providers: readonly ProviderSnapshotView[],
  requested: string | null | undefined,
): string | null {
  const snapshot = providers.find((provider) => provider.instanceId === instanceId);
  if (snapshot === undefined) return null;
  const options = getAppModelOptionsForInstance(settings, sourceOf(snapshot));
  // When every model is hidden the reported ones still serve as the fallback of an otherwise empty instance.
  return (
    resolveSelectableModel(snapshot.driver, requested, options) ??
    options.find((option) => option.isDefault === true)?.slug ??
    options[0]?.slug ??
    snapshot.models.find((model) => model.isDefault === true)?.slug ??
    snapshot.models[0]?.slug ??
    null
  );
}

/** The driver-level resolution over the default instance; always a slug. */
export function resolveAppModelSelection(
  driverKind: string,
  settings: unknown,
  providers: readonly ProviderSnapshotView[],
  requested: string | null | undefined,
): string {
  const driver = resolveSelectableProvider(providers, driverKind);
  const snapshot = findDefaultInstanceSnapshot(providers, driver);
  const options = getAppModelOptionsForInstance(settings, { instanceId: driver, driverKind: driver, models: snapshot?.models ?? [] });
  return resolveSelectableModel(driver, requested, options) ?? getDefaultServerModel(providers, driver);
}

/** "ultrathink" when the prompt says the word (whole word, any case). */
export const getComposerPromptInjectionState = (prompt: string | null | undefined): "ultrathink" | "none" =>
  isClaudeUltrathinkPrompt(prompt) ? "ultrathink" : "none";

export interface ComposerProviderStateInput {
  readonly provider: string;
  readonly model: string;
  readonly models: readonly ReportedModel[];
  readonly modelOptions?: readonly ProviderOptionSelection[] | undefined;
  readonly promptInjectionState?: "ultrathink" | "none";
}

export interface ComposerProviderState {
  readonly provider: string;
  readonly promptEffort: string | null;
  readonly modelOptionsForDispatch?: ProviderOptionSelection[];
  readonly composerFrameClassName?: string;
  readonly composerSurfaceClassName?: string;
  readonly modelPickerIconClassName?: string;
}

/** The options a turn is dispatched with: every descriptor that has a current or default value. */
export function getComposerProviderState(input: ComposerProviderStateInput): ComposerProviderState {
  const descriptors = getProviderOptionDescriptors(getProviderModelCapabilities(input.models, input.model, input.provider), input.modelOptions);
  const primary = descriptors.find((descriptor) => descriptor.type === "select");
  const promptEffort = primary?.type === "select" && typeof primary.currentValue === "string" ? primary.currentValue : null;
  const dispatch = buildProviderOptionSelectionsFromDescriptors(descriptors);
  const ultrathink =
    primary?.type === "select" && (primary.promptInjectedValues?.length ?? 0) > 0 && (input.promptInjectionState ?? "none") === "ultrathink";
  return {
    provider: input.provider,
    promptEffort,
    ...(dispatch !== undefined ? { modelOptionsForDispatch: dispatch } : {}),
    ...(ultrathink
      ? {
          composerFrameClassName: "ultrathink-frame",
          composerSurfaceClassName: "shadow-[inset_0_0_0_1px_rgb(255_255_255/0.07)]",
          modelPickerIconClassName: "ultrathink-chroma",
        }
      : {}),
  };
}

const dispatchOptions = (models: readonly ReportedModel[], driver: string, model: string, selections?: readonly ProviderOptionSelection[]) =>
  getComposerProviderState({ provider: driver, model, models, modelOptions: selections }).modelOptionsForDispatch;

/** The text-generation selection, normalised against the instances that can serve it now. */
export function resolveAppModelSelectionState(settings: unknown, providers: readonly ProviderSnapshotView[]): ModelSelection {
  const stored: Pick<ModelSelection, "model" | "options"> & { readonly instanceId: string } = (settings as ModelSettingsView | null | undefined)
    ?.textGenerationModelSelection ?? { instanceId: FALLBACK_DRIVER_KIND, model: DEFAULT_TEXT_GENERATION_MODEL };
  const usable = (provider: ProviderSnapshotView) => isEnabled(provider) && isProviderAvailable({ availability: provider.availability as never });
  const selected = providers.find((provider) => provider.instanceId === stored.instanceId && usable(provider));
  const entry = selected ?? providers.find(usable);
  if (entry !== undefined) {
    // A fallback instance never inherits the other instance's model or options.
    const requested = selected !== undefined ? stored.model : undefined;
    const model =
      resolveAppModelSelectionForInstance(entry.instanceId, settings, providers, requested) ??
      entry.models[0]?.slug ??
      DEFAULT_TEXT_GENERATION_MODEL_BY_PROVIDER[entry.driver];
    if (model === undefined || model === "") return createModelSelection(entry.instanceId, "");
    return createModelSelection(entry.instanceId, model, dispatchOptions(entry.models, entry.driver, model, selected !== undefined ? stored.options : undefined));
  }
  const driver = resolveSelectableProvider(providers);
  const model = resolveAppModelSelection(driver, settings, providers, undefined);
  return createModelSelection(driver, model, dispatchOptions(getProviderModels(providers, driver), driver, model));
}

/** The composer's model resolvers: the full list rules (custom, hidden, ordered models; names and aliases). */
export const composerModelResolvers = {
  forInstance: (providers: readonly ProviderSnapshotView[], instanceId: string, candidate: string | undefined, settings: unknown) =>
    resolveAppModelSelectionForInstance(instanceId, settings, providers, candidate) ?? undefined,
  forDriver: (providers: readonly ProviderSnapshotView[], driverKind: string, candidate: string | undefined, settings: unknown) =>
    resolveAppModelSelection(driverKind, settings, providers, candidate),
};
