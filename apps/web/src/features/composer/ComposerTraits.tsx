// The traits picker bound to the composer's draft: option changes are saved into the draft (and made sticky for
// new drafts), prompt-injected effort is written into the draft's prompt.
import type { ProviderOptionSelection, ServerProviderModel } from "@kavri/contracts";
import type { JSX } from "solid-js";
import { TraitsPicker, getTraitsSectionVisibility, persistTraitsModelOptions, traitsOptionsOverStored } from "../modelPicker/index.ts";
import type { ComposerThreadTarget } from "./drafts/composerDraftState.ts";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";

export interface ComposerTraitsSource {
  readonly driverKind: string;
  readonly instanceId: string;
  readonly models: readonly ServerProviderModel[];
  readonly model: string;
  readonly modelOptions: readonly ProviderOptionSelection[] | undefined;
  readonly prompt: string;
}

/** The traits input with its two writers into the draft of `target`. */
export function composerTraitsInput(source: ComposerTraitsSource, target: ComposerThreadTarget) {
  return {
    provider: source.driverKind,
    models: source.models,
    model: source.model,
    prompt: source.prompt,
    modelOptions: source.modelOptions,
    onPromptChange: (prompt: string) => composerDraftStore.setPrompt(target, prompt),
    onModelOptionsChange: (next: ProviderOptionSelection[] | undefined) => {
      const { descriptors } = getTraitsSectionVisibility({ provider: source.driverKind, models: source.models, model: source.model, prompt: source.prompt });
      const saved = traitsOptionsOverStored(next, source.modelOptions, descriptors);
      persistTraitsModelOptions({ threadRef: target }, source.driverKind, source.instanceId, source.model, saved, composerDraftStore.setProviderModelOptions);
    },
  };
}

export function ComposerTraits(props: ComposerTraitsSource & { readonly target: ComposerThreadTarget }): JSX.Element {
  const input = () => composerTraitsInput(props, props.target);
  return (
    <TraitsPicker
      provider={input().provider}
      models={input().models}
      model={input().model}
      prompt={input().prompt}
      modelOptions={input().modelOptions}
      onPromptChange={(prompt) => input().onPromptChange(prompt)}
      onModelOptionsChange={(next) => input().onModelOptionsChange(next)}
    />
  );
}
