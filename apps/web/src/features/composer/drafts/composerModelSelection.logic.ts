// Normalizing model choices that reach the draft store from the picker or from storage.
import { DEFAULT_MODEL, DEFAULT_MODEL_BY_PROVIDER, type ModelSelection, type ProviderOptionSelection } from "@kavri/contracts";
import { createModelSelection, normalizeModelSlug } from "@kavri/shared/modelOptions";

const INSTANCE_ID_PATTERN = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/u;

/** A provider instance id: a letter, then up to 63 letters, digits, "-" or "_". */
export function isProviderInstanceId(value: unknown): value is string {
  return typeof value === "string" && INSTANCE_ID_PATTERN.test(value);
}

/** Keeps the entries with a non-empty text id and a text or boolean value; none left gives undefined. */
export function normalizeProviderOptionSelections(value: unknown): ProviderOptionSelection[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: ProviderOptionSelection[] = [];
  for (const entry of value as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const { id, value: optionValue } = entry as { id?: unknown; value?: unknown };
    if (typeof id !== "string" || id === "") continue;
    if (typeof optionValue !== "string" && typeof optionValue !== "boolean") continue;
    out.push({ id, value: optionValue } as ProviderOptionSelection);
  }
  return out.length > 0 ? out : undefined;
}

export interface ModelSelectionFallbacks {
  readonly provider?: string;
  readonly model?: string;
}

/** The selection in its stored form, or null when it names no valid instance or no model. */
export function normalizeComposerModelSelection(candidate: unknown, fallbacks: ModelSelectionFallbacks = {}): ModelSelection | null {
  const raw = typeof candidate === "object" && candidate !== null ? (candidate as Record<string, unknown>) : {};
  const instanceId = raw.instanceId ?? raw.provider ?? fallbacks.provider;
  if (!isProviderInstanceId(instanceId)) return null;
  const rawModel = raw.model ?? fallbacks.model;
  if (typeof rawModel !== "string") return null;
  // Aliases belong to a driver kind; an instance that is not a known kind reads them as Codex's.
  const driver = typeof raw.provider === "string" && isProviderInstanceId(raw.provider) ? raw.provider : "codex";
  const model = normalizeModelSlug(rawModel, driver);
  if (model === undefined || model === "") return null;
  return createModelSelection(instanceId, model, normalizeProviderOptionSelections(raw.options));
}

/** What the model resolvers read of a provider instance's snapshot. */
export interface ComposerProviderSnapshot {
  readonly instanceId: string;
  readonly driver: string;
  readonly models: readonly { readonly slug: string }[];
}

/** Resolving a candidate model against the providers; the model picker supplies the full rules. */
export interface ComposerModelResolvers {
  readonly forInstance: (providers: readonly ComposerProviderSnapshot[], instanceId: string, candidate: string | undefined, settings: unknown) => string | undefined;
  readonly forDriver: (providers: readonly ComposerProviderSnapshot[], driverKind: string, candidate: string | undefined, settings: unknown) => string;
}

const listedOrDefault = (provider: ComposerProviderSnapshot | undefined, driverKind: string, candidate: string | undefined): string =>
  candidate !== undefined && provider?.models.some((model) => model.slug === candidate) === true
    ? candidate
    : (DEFAULT_MODEL_BY_PROVIDER[driverKind] ?? DEFAULT_MODEL);

/** The candidate when the provider's snapshot lists it, else the driver's default model. */
export const defaultComposerModelResolvers: ComposerModelResolvers = {
  forInstance: (providers, instanceId, candidate) => {
    const provider = providers.find((entry) => entry.instanceId === instanceId);
    return provider === undefined ? undefined : listedOrDefault(provider, provider.driver, candidate);
  },
  forDriver: (providers, driverKind, candidate) => listedOrDefault(providers.find((entry) => entry.driver === driverKind), driverKind, candidate),
};

export interface EffectiveComposerModelInput {
  readonly draft: { readonly modelSelectionByProvider: Readonly<Record<string, ModelSelection>>; readonly activeProvider: string | null } | undefined;
  readonly providers: readonly ComposerProviderSnapshot[];
  readonly selectedDriverKind: string;
  readonly selectedInstanceId: string | undefined;
  readonly threadModelSelection: ModelSelection | null | undefined;
  readonly projectDefaultModelSelection: ModelSelection | null | undefined;
  readonly settings: unknown;
}

export interface EffectiveComposerModelState {
  readonly selectedModel: string;
  readonly modelOptions: Readonly<Record<string, readonly ProviderOptionSelection[]>> | null;
}

export function deriveEffectiveComposerModelState(
  input: EffectiveComposerModelInput,
  resolvers: ComposerModelResolvers = defaultComposerModelResolvers,
): EffectiveComposerModelState {
  const { providers, selectedDriverKind: kind, selectedInstanceId: instance, settings } = input;
  const resolve = (candidate: string | undefined): string =>
    (instance === undefined ? undefined : resolvers.forInstance(providers, instance, candidate, settings)) ??
    resolvers.forDriver(providers, kind, candidate, settings);
  const baseCandidate = input.threadModelSelection?.model ?? input.projectDefaultModelSelection?.model;
  const map = input.draft?.modelSelectionByProvider ?? {};
  // Older drafts keyed their entry by the driver kind rather than the instance.
  const byInstance = instance === undefined ? undefined : map[instance];
  const active = byInstance ?? map[kind];
  const activeInstance = byInstance !== undefined ? instance : kind;
  let selectedModel: string;
  if (active?.model !== undefined && active.model !== "") {
    selectedModel =
      (activeInstance === undefined ? undefined : resolvers.forInstance(providers, activeInstance, active.model, settings)) ??
      resolvers.forDriver(providers, kind, active.model, settings);
  } else {
    selectedModel = resolve(baseCandidate);
  }
  const options: Record<string, readonly ProviderOptionSelection[]> = {};
  for (const [id, entry] of Object.entries(map)) if (entry.options !== undefined && entry.options.length > 0) options[id] = entry.options;
  let modelOptions: EffectiveComposerModelState["modelOptions"] = Object.keys(options).length > 0 ? options : null;
  for (const fallback of [input.threadModelSelection, input.projectDefaultModelSelection]) {
    if (modelOptions === null && fallback?.options !== undefined && fallback.options.length > 0) modelOptions = { [fallback.instanceId]: fallback.options };
  }
  return { selectedModel, modelOptions };
}
