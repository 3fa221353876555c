import {
  MODEL_SLUG_ALIASES_BY_PROVIDER,
  type ModelCapabilities,
  type ModelSelection,
  type ProviderOptionDescriptor,
  type ProviderOptionSelection,
  type SelectProviderOptionDescriptor,
} from "@kavri/contracts";

export interface SelectableModelOption {
  readonly slug: string;
  readonly name: string;
}

type OptionValue = string | boolean;

const trimmedOrNone = (text: string | null | undefined): string | undefined => {
  const trimmed = text?.trim();
  return trimmed ? trimmed : undefined;
};

const copyDescriptor = (descriptor: ProviderOptionDescriptor): ProviderOptionDescriptor =>
  descriptor.type === "select"
    ? {
        ...descriptor,
        options: [...descriptor.options],
        ...(descriptor.promptInjectedValues ? { promptInjectedValues: [...descriptor.promptInjectedValues] } : {}),
      }
    : { ...descriptor };

export const createModelCapabilities = (descriptors: ReadonlyArray<ProviderOptionDescriptor>): ModelCapabilities => ({
  optionDescriptors: descriptors.map(copyDescriptor),
});

const defaultOptionId = (descriptor: SelectProviderOptionDescriptor): string | undefined =>
  descriptor.options.find((option) => option.isDefault === true)?.id;

/** The value a select descriptor takes for a requested text. */
const resolveSelectValue = (descriptor: SelectProviderOptionDescriptor, requested: string | undefined): string | undefined => {
  const fallback = () => descriptor.currentValue ?? defaultOptionId(descriptor);
  const request = trimmedOrNone(requested);
  if (request === undefined) return fallback();
  if (descriptor.options.length === 0) return request;
  const isOption = descriptor.options.some((option) => option.id === request);
  // A prompt-injected value travels in the prompt text; the option itself stays at its default.
  if (isOption && descriptor.promptInjectedValues?.includes(request)) return defaultOptionId(descriptor);
  return isOption ? request : fallback();
};

export const getModelSelectionStringOptionValue = (
  selection: ModelSelection | null | undefined,
  optionId: string,
): string | undefined => {
  const value = selection?.options?.find((option) => option.id === optionId)?.value;
  return typeof value === "string" ? value : undefined;
};

export const getProviderOptionDescriptors = (
  capabilities: ModelCapabilities,
  selections?: ReadonlyArray<ProviderOptionSelection>,
): Array<ProviderOptionDescriptor> =>
  (capabilities.optionDescriptors ?? []).map((descriptor) => {
    const requested: unknown = selections?.find((selection) => selection.id === descriptor.id)?.value ?? descriptor.currentValue;
    if (descriptor.type === "boolean") {
      return typeof requested === "boolean" ? { ...descriptor, currentValue: requested } : { ...descriptor };
    }
    const value = resolveSelectValue(
      descriptor,
      typeof requested === "string" ? requested : descriptor.currentValue,
    );
    const { currentValue: _previous, ...rest } = copyDescriptor(descriptor) as SelectProviderOptionDescriptor;
    return value === undefined ? rest : { ...rest, currentValue: value };
  });

export const getProviderOptionCurrentValue = (descriptor: ProviderOptionDescriptor | null | undefined): OptionValue | undefined => {
  if (!descriptor) return undefined;
  if (descriptor.type === "boolean") return descriptor.currentValue;
  return descriptor.currentValue ? descriptor.currentValue : defaultOptionId(descriptor);
};

export const getProviderOptionCurrentLabel = (descriptor: ProviderOptionDescriptor | null | undefined): string | undefined => {
  if (!descriptor) return undefined;
  const value = getProviderOptionCurrentValue(descriptor);
  if (descriptor.type === "boolean") return value === undefined ? undefined : value ? "On" : "Off";
  return descriptor.options.find((option) => option.id === value)?.label;
};

export const buildProviderOptionSelectionsFromDescriptors = (
  descriptors: ReadonlyArray<ProviderOptionDescriptor> | null | undefined,
): Array<ProviderOptionSelection> | undefined => {
  const selections = (descriptors ?? []).flatMap((descriptor) => {
    const value = getProviderOptionCurrentValue(descriptor);
    return value === undefined ? [] : [{ id: descriptor.id, value } as ProviderOptionSelection];
  });
  return selections.length > 0 ? selections : undefined;
};

export const isClaudeUltrathinkPrompt = (text: string | null | undefined): boolean =>
  text != null && /(?<![A-Za-z0-9_])ultrathink(?![A-Za-z0-9_])/i.test(text);

export const normalizeModelSlug = (model: string | null | undefined, driver = "codex"): string | undefined => {
  const trimmed = trimmedOrNone(model);
  if (trimmed === undefined) return undefined;
  const aliases = MODEL_SLUG_ALIASES_BY_PROVIDER[driver];
  return aliases && Object.hasOwn(aliases, trimmed) ? aliases[trimmed] : trimmed;
};

export const normalizeCustomModelSlug = (model: string | null | undefined): string | undefined => trimmedOrNone(model);

export const resolveSelectableModel = (
  driver: string,
  typed: string | null | undefined,
  models: ReadonlyArray<SelectableModelOption>,
): string | undefined => {
  const text = trimmedOrNone(typed);
  if (text === undefined) return undefined;
  const bySlug = models.find((model) => model.slug === text);
  if (bySlug) return bySlug.slug;
  const lower = text.toLowerCase();
  const byName = models.find((model) => model.name.toLowerCase() === lower);
  if (byName) return byName.slug;
  const alias = normalizeModelSlug(text, driver);
  return models.find((model) => model.slug === alias)?.slug;
};

export const createModelSelection = (
  instanceId: string,
  model: string,
  options?: ReadonlyArray<ProviderOptionSelection>,
): ModelSelection =>
  ({
    instanceId,
    model,
    ...(options && options.length > 0 ? { options: [...options] } : {}),
  }) as unknown as ModelSelection;

export const resolvePromptInjectedEffort = (
  capabilities: ModelCapabilities | null | undefined,
  effort: string | null | undefined,
): string | undefined => {
  const trimmed = trimmedOrNone(effort);
  if (trimmed === undefined) return undefined;
  const listed = (capabilities?.optionDescriptors ?? []).some(
    (descriptor) => descriptor.type === "select" && descriptor.promptInjectedValues?.includes(trimmed),
  );
  return listed ? trimmed : undefined;
};

export const applyClaudePromptEffortPrefix = (prompt: string, effort: string | null | undefined): string => {
  const trimmed = prompt.trim();
  if (trimmed === "" || effort !== "ultrathink" || trimmed.startsWith("Ultrathink:")) return trimmed;
  return `Ultrathink:\n${trimmed}`;
};
