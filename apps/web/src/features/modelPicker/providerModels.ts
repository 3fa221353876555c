// Which models each provider instance offers: the server's reported models plus the user's custom models,
// minus the hidden ones, in the user's order.
import {
  PROVIDER_DISPLAY_NAMES,
  type ModelCapabilities,
  type ModelSelection,
  type ServerProviderModel,
} from "@kavri/contracts";
import { createModelCapabilities, normalizeCustomModelSlug, normalizeModelSlug } from "@kavri/shared/modelOptions";
import { sortModelsForProviderInstance } from "./modelOrdering.ts";

/** One model offered for one instance. */
export interface AppModelOption {
  readonly slug: string;
  readonly name: string;
  readonly shortName?: string;
  readonly subProvider?: string;
  readonly isCustom: boolean;
  readonly isDefault?: boolean;
  readonly isLegacy?: boolean;
}

/** The parts of the unified settings the model lists read. */
export interface ModelSettingsView {
  readonly providerInstances?: Readonly<Record<string, { readonly config?: unknown } | undefined>>;
  readonly providers?: Readonly<Record<string, { readonly customModels?: readonly string[] } | undefined>>;
  readonly providerModelPreferences?: Readonly<
    Record<string, { readonly hiddenModels?: readonly string[]; readonly modelOrder?: readonly string[] } | undefined>
  >;
  readonly textGenerationModelSelection?: ModelSelection;
}

/** A reported model as the lists read it; snapshots always carry the whole record, partial views only the slug. */
export type ReportedModel = Pick<ServerProviderModel, "slug"> & Partial<Omit<ServerProviderModel, "slug">>;

/** What the model lists read of one instance. */
export interface InstanceModelSource {
  readonly instanceId: string;
  readonly driverKind: string;
  readonly models: readonly ReportedModel[];
}

export const MAX_CUSTOM_MODEL_COUNT = 32;
export const MAX_CUSTOM_MODEL_LENGTH = 256;

const asSettings = (settings: unknown): ModelSettingsView => (typeof settings === "object" && settings !== null ? (settings as ModelSettingsView) : {});

/** The instance's own custom list; only the default instance of a driver falls back to the per-driver list. */
export function readInstanceCustomModels(settings: unknown, instanceId: string, driverKind: string): readonly string[] {
  const given = asSettings(settings);
  const config = given.providerInstances?.[instanceId]?.config;
  if (typeof config === "object" && config !== null && Array.isArray((config as { customModels?: unknown }).customModels)) {
    return ((config as { customModels: unknown[] }).customModels).filter((entry): entry is string => typeof entry === "string");
  }
  if (instanceId !== driverKind) return [];
  const legacy = given.providers?.[driverKind]?.customModels;
  return Array.isArray(legacy) ? legacy.filter((entry): entry is string => typeof entry === "string") : [];
}

/** Trimmed, non-empty, not too long, not a built-in slug, not repeated; at most 32. */
export function normalizeCustomModelSlugs(candidates: readonly string[], builtInSlugs: ReadonlySet<string>): string[] {
  const accepted: string[] = [];
  const seen = new Set<string>();
  for (const candidate of candidates) {
    if (accepted.length >= MAX_CUSTOM_MODEL_COUNT) break;
    const slug = normalizeCustomModelSlug(candidate);
    if (slug === undefined || slug.length > MAX_CUSTOM_MODEL_LENGTH || builtInSlugs.has(slug) || seen.has(slug)) continue;
    seen.add(slug);
    accepted.push(slug);
  }
  return accepted;
}

const toAppModelOption = (model: ReportedModel): AppModelOption => ({
  slug: model.slug,
  name: model.name ?? model.slug,
  ...(model.shortName ? { shortName: model.shortName } : {}),
  ...(model.subProvider ? { subProvider: model.subProvider } : {}),
  isCustom: model.isCustom === true,
  ...(model.isDefault === true ? { isDefault: true } : {}),
  ...(model.isLegacy === true ? { isLegacy: true } : {}),
});

function buildModelOptions(settings: unknown, source: InstanceModelSource): AppModelOption[] {
  const options = source.models.map(toAppModelOption);
  const builtIn = new Set(source.models.filter((model) => model.isCustom !== true).map((model) => model.slug));
  const listed = new Set(options.map((option) => option.slug));
  for (const slug of normalizeCustomModelSlugs(readInstanceCustomModels(settings, source.instanceId, source.driverKind), builtIn)) {
    if (!listed.has(slug)) options.push({ slug, name: slug, isCustom: true });
  }
  const preferences = asSettings(settings).providerModelPreferences?.[source.instanceId];
  const hidden = new Set(preferences?.hiddenModels ?? []);
  // A custom model is the user's own addition: hiding applies to reported models only.
  const visible = options.filter((option) => option.isCustom || !hidden.has(option.slug));
  return sortModelsForProviderInstance(visible, { modelOrder: preferences?.modelOrder ?? [] });
}

/** The option list of one instance. */
export const getAppModelOptionsForInstance = (settings: unknown, entry: InstanceModelSource): AppModelOption[] => buildModelOptions(settings, entry);

/** Every instance's option list, in the order of the providers. A selected slug is never injected into a list. */
export function getCustomModelOptionsByInstance(
  settings: unknown,
  providers: readonly InstanceModelSource[],
  _selectedInstanceId?: string | null,
  _selectedModel?: string | null,
): Map<string, AppModelOption[]> {
  const byInstance = new Map<string, AppModelOption[]>();
  for (const provider of providers) byInstance.set(provider.instanceId, getAppModelOptionsForInstance(settings, provider));
  return byInstance;
}

/** The snapshot of a driver's default instance (its id equals the driver kind). */
export const findDefaultInstanceSnapshot = <T extends { readonly instanceId: string }>(providers: readonly T[], driverKind: string): T | undefined =>
  providers.find((provider) => provider.instanceId === driverKind);

/** The reported models of the driver's default instance, or none. */
export const getProviderModels = <M extends ReportedModel>(providers: readonly { readonly instanceId: string; readonly models: readonly M[] }[], driverKind: string): readonly M[] =>
  findDefaultInstanceSnapshot(providers, driverKind)?.models ?? [];

/** The option descriptors of a model, as copies; an unknown model or missing capabilities give none. */
export function getProviderModelCapabilities(
  models: readonly Pick<ReportedModel, "slug" | "capabilities">[],
  model: string | null | undefined,
  driverKind: string,
): ModelCapabilities {
  const slug = normalizeModelSlug(model, driverKind);
  const capabilities = slug === undefined ? null : (models.find((candidate) => candidate.slug === slug)?.capabilities ?? null);
  return createModelCapabilities(capabilities?.optionDescriptors ?? []);
}

/** "claudeAgent" reads "Claude Agent", "open_code-x" reads "Open Code X". */
export const formatProviderDriverKindLabel = (driverKind: string): string =>
  driverKind
    .replace(/([a-z])([A-Z])/gu, "$1 $2")
    .replace(/[_-]+/gu, " ")
    .trim()
    .replace(/(^|\s)(\S)/gu, (_match, space: string, letter: string) => space + letter.toUpperCase());

/** The default instance's display name, or the driver's label. */
export function getProviderDisplayName(providers: readonly { readonly instanceId: string; readonly displayName?: string | undefined }[], driverKind: string): string {
  const name = findDefaultInstanceSnapshot(providers, driverKind)?.displayName?.trim();
  return name ? name : formatProviderDriverKindLabel(driverKind);
}

/** The name an instance goes by until the provider settings give it one: the driver's product name. */
export const driverDisplayLabel = (driverKind: string): string => PROVIDER_DISPLAY_NAMES[driverKind] ?? formatProviderDriverKindLabel(driverKind);
