// The traits picker bound to the composer's draft: option changes are saved into the draft (and made sticky for
// new drafts), prompt-injected effort is written into the draft's prompt.
import type { ProviderOptionSelection, ServerProviderModel } from "@kavri/contracts";
import type { JSX } from "solid-js";
import { TraitsPicker, persistTraitsModelOptions } from "../modelPicker/index.ts";
import type { ComposerThreadTarget } from "./drafts/composerDraftState.ts";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";

export function ComposerTraits(props: {
  readonly driverKind: string;
  readonly instanceId: string;
  readonly models: readonly ServerProviderModel[];
  readonly model: string;
  readonly modelOptions: readonly ProviderOptionSelection[] | undefined;
  readonly prompt: string;
  readonly target: ComposerThreadTarget;
}): JSX.Element {
  return (
    <TraitsPicker
      provider={props.driverKind}
      models={props.models}
      model={props.model}
      prompt={props.prompt}
      modelOptions={props.modelOptions}
      onPromptChange={(prompt) => composerDraftStore.setPrompt(props.target, prompt)}
      onModelOptionsChange={(next) =>
        persistTraitsModelOptions({ threadRef: props.target }, props.driverKind, props.instanceId, props.model, next, composerDraftStore.setProviderModelOptions)
      }
    />
  );
}
