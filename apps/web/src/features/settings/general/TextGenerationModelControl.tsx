// The General page's text-generation model: the composer's model picker over the provider instances of the server
// whose settings the page edits (the primary, or in a browser without the desktop the server it was paired with), then the traits of the chosen model (no prompt, so no effort set through one). A choice is resolved
// again against the providers as if it were stored, so what is written can be served.
import type { UnifiedSettings } from "@kavri/contracts";
import { createModelSelection } from "@kavri/shared/modelOptions";
import { createMemo, createSignal } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { ComposerModelPicker, resolveAppModelSelectionState, TraitsPicker } from "../../modelPicker/index.ts";

type Selection = UnifiedSettings["textGenerationModelSelection"];
type ProviderOptions = Parameters<typeof createModelSelection>[2];

export function TextGenerationModelControl(props: {
  readonly settings: UnifiedSettings;
  readonly onChange: (selection: Selection) => void;
}) {
  const atoms = useAppAtoms();
  const homeEnvironmentId = createAtomValue(atoms.homeEnvironmentIdAtom);
  const providers = createAtomValue(() => atoms.serverProvidersAtom(homeEnvironmentId() ?? ""));
  const selection = createMemo(() => resolveAppModelSelectionState(props.settings, providers() as never));
  const [open, setOpen] = createSignal(false);
  const instance = createMemo(() => providers().find((provider) => provider.instanceId === selection().instanceId));
  const choose = (instanceId: string, model: string, options?: ProviderOptions) => {
    const chosen = createModelSelection(instanceId, model, options);
    props.onChange(resolveAppModelSelectionState({ ...props.settings, textGenerationModelSelection: chosen }, providers() as never) as Selection);
  };
  return (
    <div class="flex flex-wrap items-center justify-end gap-2">
      <ComposerModelPicker
        providers={providers()}
        settings={props.settings}
        activeInstanceId={selection().instanceId}
        model={selection().model}
        lockedProvider={null}
        lockedContinuationGroupKey={null}
        keybindings={[]}
        terminalOpen={false}
        open={open()}
        onOpenChange={setOpen}
        onSelect={(instanceId, model) => choose(instanceId, model)}
        triggerVariant="outline"
      />
      <TraitsPicker
        provider={instance()?.driver ?? "codex"}
        models={(instance()?.models ?? []) as never}
        model={selection().model}
        prompt=""
        modelOptions={(selection() as { options?: ProviderOptions }).options ?? null}
        allowPromptInjectedEffort={false}
        onPromptChange={() => undefined}
        onModelOptionsChange={(next) => choose(selection().instanceId, selection().model, next)}
      />
    </div>
  );
}
