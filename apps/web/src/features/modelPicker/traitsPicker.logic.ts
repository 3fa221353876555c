// A model's traits (the options its provider offers for a turn): what the picker shows, how a choice changes the
// options or the prompt (prompt-injected effort such as Ultrathink lives in the prompt text), and where it is saved.
import type { ProviderOptionDescriptor, ProviderOptionSelection, SelectProviderOptionDescriptor } from "@kavri/contracts";
import {
  applyClaudePromptEffortPrefix,
  buildProviderOptionSelectionsFromDescriptors,
  getProviderOptionCurrentLabel,
  getProviderOptionCurrentValue,
  getProviderOptionDescriptors,
  isClaudeUltrathinkPrompt,
} from "@kavri/shared/modelOptions";
import { getProviderModelCapabilities, type ReportedModel } from "./providerModels.ts";

type BooleanDescriptor = Extract<ProviderOptionDescriptor, { type: "boolean" }>;

export const ULTRATHINK_PROMPT_PREFIX = "Ultrathink:\n";
const LEADING_PREFIX = /^ultrathink:\s*/iu;

export interface TraitsInput {
  readonly provider: string;
  readonly models: readonly ReportedModel[];
  readonly model: string | null | undefined;
  readonly prompt: string;
  readonly modelOptions?: readonly ProviderOptionSelection[] | null | undefined;
  readonly allowPromptInjectedEffort?: boolean;
}

export interface TraitsState {
  readonly descriptors: readonly ProviderOptionDescriptor[];
  readonly selectDescriptors: readonly SelectProviderOptionDescriptor[];
  readonly booleanDescriptors: readonly BooleanDescriptor[];
  readonly primarySelectDescriptor: SelectProviderOptionDescriptor | null;
  readonly contextWindowDescriptor: SelectProviderOptionDescriptor | null;
  readonly agentDescriptor: SelectProviderOptionDescriptor | null;
  readonly fastModeDescriptor: BooleanDescriptor | null;
  readonly thinkingDescriptor: BooleanDescriptor | null;
  readonly ultrathinkPromptControlled: boolean;
  readonly ultrathinkInBodyText: boolean;
  readonly showEffort: boolean;
  readonly showContextWindow: boolean;
  readonly showAgent: boolean;
  readonly showFastMode: boolean;
  readonly showThinking: boolean;
  readonly hasAnyControls: boolean;
}

export function getTraitsSectionVisibility(input: TraitsInput): TraitsState {
  const descriptors =
    input.model == null || input.model === ""
      ? []
      : getProviderOptionDescriptors(getProviderModelCapabilities(input.models, input.model, input.provider), input.modelOptions ?? undefined);
  const selectDescriptors = descriptors.filter((descriptor): descriptor is SelectProviderOptionDescriptor => descriptor.type === "select");
  const booleanDescriptors = descriptors.filter((descriptor): descriptor is BooleanDescriptor => descriptor.type === "boolean");
  const primary = selectDescriptors[0] ?? null;
  const selectById = (id: string) => selectDescriptors.find((descriptor) => descriptor.id === id) ?? null;
  const booleanById = (id: string) => booleanDescriptors.find((descriptor) => descriptor.id === id) ?? null;
  const controlled =
    input.allowPromptInjectedEffort !== false && (primary?.promptInjectedValues?.length ?? 0) > 0 && isClaudeUltrathinkPrompt(input.prompt);
  const inBody = controlled && isClaudeUltrathinkPrompt(input.prompt.trimStart().replace(LEADING_PREFIX, ""));
  const fastMode = booleanById("fastMode");
  const thinking = booleanById("thinking");
  const state = {
    descriptors,
    selectDescriptors,
    booleanDescriptors,
    primarySelectDescriptor: primary,
    contextWindowDescriptor: selectById("contextWindow"),
    agentDescriptor: selectById("agent"),
    fastModeDescriptor: fastMode,
    thinkingDescriptor: thinking,
    ultrathinkPromptControlled: controlled,
    ultrathinkInBodyText: inBody,
    showEffort: primary !== null,
    showContextWindow: selectById("contextWindow") !== null,
    showAgent: selectById("agent") !== null,
    showFastMode: fastMode !== null,
    showThinking: thinking !== null,
  };
  return { ...state, hasAnyControls: state.showEffort || state.showContextWindow || state.showAgent || state.showFastMode || state.showThinking };
}

export const shouldRenderTraitsControls = (input: TraitsInput): boolean => getTraitsSectionVisibility(input).hasAnyControls;

const isPrimary = (descriptor: ProviderOptionDescriptor, state: TraitsState) => state.primarySelectDescriptor?.id === descriptor.id;

/** The radio value shown as chosen. */
export function getTraitsSelectDisplayValue(descriptor: SelectProviderOptionDescriptor, state: TraitsState): string {
  if (isPrimary(descriptor, state) && state.ultrathinkPromptControlled) return "ultrathink";
  const value = getProviderOptionCurrentValue(descriptor);
  return typeof value === "string" ? value : "";
}

/** The effort group is locked while the prompt says ultrathink beyond its own prefix. */
export const isTraitsSelectLockedByPrompt = (descriptor: SelectProviderOptionDescriptor, state: TraitsState): boolean =>
  state.ultrathinkInBodyText && isPrimary(descriptor, state);

const atItsDefault = (descriptor: ProviderOptionDescriptor): boolean => {
  if (descriptor.type !== "select") return false;
  const defaultId = descriptor.options.find((option) => option.isDefault === true)?.id;
  return defaultId !== undefined && getProviderOptionCurrentValue(descriptor) === defaultId;
};

/**
 * The options a change saves: every choice that departs from the model's defaults (and every switch with a value).
 * A select left at its default is not saved, so it follows the model: the options are kept per instance across
 * its models, and one model's default window saved as a choice would check 200k on a model whose default is 1M.
 */
export const traitsOptionsFromDescriptors = (descriptors: readonly ProviderOptionDescriptor[]): ProviderOptionSelection[] | undefined =>
  buildProviderOptionSelectionsFromDescriptors(descriptors.filter((descriptor) => !atItsDefault(descriptor)));

/**
 * What a composer change saves over the options in force when the draft holds none of its own: those of the
 * thread's last turn, which the composer falls back to. A select put back to its default is then saved with the
 * default's id, else the earlier choice would come back in its place and go out with the next turn.
 */
export const traitsOptionsOverStored = (
  next: ProviderOptionSelection[] | undefined,
  inForce: readonly ProviderOptionSelection[] | undefined,
  descriptors: readonly ProviderOptionDescriptor[],
): ProviderOptionSelection[] | undefined => {
  const saved = [...(next ?? [])];
  for (const stored of inForce ?? []) {
    if (saved.some((selection) => selection.id === stored.id)) continue;
    const descriptor = descriptors.find((candidate) => candidate.id === stored.id);
    const defaultId = descriptor?.type === "select" ? descriptor.options.find((option) => option.isDefault === true)?.id : undefined;
    if (defaultId !== undefined && stored.value !== defaultId) saved.push({ id: stored.id, value: defaultId } as ProviderOptionSelection);
  }
  return saved.length > 0 ? saved : undefined;
};

export interface TraitsChangePlan {
  readonly prompt?: string;
  readonly descriptors?: readonly ProviderOptionDescriptor[];
}

const withValue = (descriptors: readonly ProviderOptionDescriptor[], id: string, value: string | boolean): ProviderOptionDescriptor[] =>
  descriptors.map((descriptor) => (descriptor.id === id ? ({ ...descriptor, currentValue: value } as ProviderOptionDescriptor) : descriptor));

/** Callers apply the prompt first, then the descriptors. */
export function planTraitsSelectChange(descriptor: SelectProviderOptionDescriptor, value: string, prompt: string, state: TraitsState): TraitsChangePlan {
  if (value === "") return {};
  if (descriptor.promptInjectedValues?.includes(value) === true) {
    // The effort travels in the prompt; the stored option is left as it is.
    return { prompt: prompt.trim() === "" ? ULTRATHINK_PROMPT_PREFIX : applyClaudePromptEffortPrefix(prompt, value) };
  }
  if (isTraitsSelectLockedByPrompt(descriptor, state)) return {};
  const descriptors = withValue(state.descriptors, descriptor.id, value);
  if (isPrimary(descriptor, state) && state.ultrathinkPromptControlled) return { prompt: prompt.replace(LEADING_PREFIX, ""), descriptors };
  return { descriptors };
}

export const planTraitsBooleanChange = (descriptors: readonly ProviderOptionDescriptor[], id: string, choice: "on" | "off"): readonly ProviderOptionDescriptor[] =>
  withValue(descriptors, id, choice === "on");

export interface TraitsPersistence<Target> {
  readonly threadRef?: Target | undefined;
  readonly draftId?: Target | undefined;
  readonly onModelOptionsChange?: ((next: ProviderOptionSelection[] | undefined) => void) | undefined;
}

export type SetProviderModelOptions<Target> = (
  target: Target,
  driverKind: string,
  options: ProviderOptionSelection[] | undefined,
  extra: { readonly instanceId?: string; readonly model?: string; readonly persistSticky?: boolean },
) => void;

/** Saves a change through the callback, else into the thread's or draft's composer draft; with neither, nowhere. */
export function persistTraitsModelOptions<Target>(
  persistence: TraitsPersistence<Target>,
  driverKind: string,
  instanceId: string | undefined,
  model: string | undefined,
  next: ProviderOptionSelection[] | undefined,
  setProviderModelOptions: SetProviderModelOptions<Target>,
): void {
  if (persistence.onModelOptionsChange !== undefined) {
    persistence.onModelOptionsChange(next);
    return;
  }
  const target = persistence.threadRef ?? persistence.draftId;
  if (target === undefined) return;
  setProviderModelOptions(target, driverKind, next, {
    ...(instanceId !== undefined ? { instanceId } : {}),
    ...(model !== undefined ? { model } : {}),
    persistSticky: true,
  });
}

export interface TraitsTriggerDisplay {
  readonly label: string;
  readonly showFastBolt: boolean;
}

/** The trigger's text; fast mode shows as a bolt beside other labels, or as the word "Fast"/"Normal" alone. */
export function buildTraitsTriggerDisplay(
  driverKind: string,
  descriptors: readonly ProviderOptionDescriptor[],
  primaryDescriptorId: string | null | undefined,
  promptControlled: boolean,
): TraitsTriggerDisplay {
  const labels: string[] = [];
  let fastExists = false;
  let fastOn = false;
  for (const descriptor of descriptors) {
    if (descriptor.type === "boolean" && descriptor.id === "fastMode") {
      fastExists = true;
      fastOn = descriptor.currentValue === true;
      continue;
    }
    if (descriptor.type === "select" && driverKind === "codex" && descriptor.id === "serviceTier") {
      const fast = descriptor.options.find((option) => option.label === "Fast");
      const value = getProviderOptionCurrentValue(descriptor);
      if (fast !== undefined && (value === "default" || value === fast.id)) {
        fastExists = true;
        fastOn = value === fast.id;
        continue;
      }
    }
    let label: string | undefined;
    if (descriptor.id === primaryDescriptorId && promptControlled) label = "Ultrathink";
    else if (descriptor.type === "boolean") label = `${descriptor.label} ${getProviderOptionCurrentLabel(descriptor) ?? "Off"}`;
    else label = getProviderOptionCurrentLabel(descriptor);
    if (label !== undefined && label.trim() !== "") labels.push(label);
  }
  if (labels.length === 0 && fastExists) return { label: fastOn ? "Fast" : "Normal", showFastBolt: false };
  return { label: labels.join(" · "), showFastBolt: fastOn };
}

export interface TraitsRenderInput<Target> extends TraitsInput {
  readonly instanceId?: string;
  readonly threadRef?: Target;
  readonly draftId?: Target;
  readonly onPromptChange: (prompt: string) => void;
}

/** The composer shows traits only when it has somewhere to save them and the model has any. */
export const shouldRenderProviderTraits = <Target>(input: TraitsRenderInput<Target>): boolean =>
  (input.threadRef !== undefined || input.draftId !== undefined) && shouldRenderTraitsControls(input);
