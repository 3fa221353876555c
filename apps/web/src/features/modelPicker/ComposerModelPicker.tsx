// The model picker as the composer's footer shows it: instance entries and model lists derived from the server's
// provider snapshots with the user's settings over them, favourites kept in the client settings.
import type { ResolvedKeybindingRule, ServerProvider } from "@kavri/contracts";
import { createMemo, type JSX } from "solid-js";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import type { ModelDisabledReason } from "./modelPicker.logic.ts";
import { providerInstanceEntriesFor } from "./providerInstanceEntries.ts";
import { getCustomModelOptionsByInstance } from "./providerModels.ts";
import { ProviderModelPicker } from "./ProviderModelPicker.tsx";

export interface ComposerModelPickerProps {
  readonly providers: readonly ServerProvider[];
  readonly settings: unknown;
  readonly activeInstanceId: string;
  readonly model: string;
  readonly lockedProvider: string | null;
  readonly lockedContinuationGroupKey: string | null;
  readonly keybindings: readonly ResolvedKeybindingRule[];
  readonly terminalOpen: boolean;
  readonly getModelDisabledReason?: ModelDisabledReason | undefined;
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onSelect: (instanceId: string, slug: string) => void;
  readonly compact?: boolean | undefined;
  readonly activeProviderIconClass?: string | undefined;
  readonly triggerVariant?: "ghost" | "outline" | undefined;
}

export function ComposerModelPicker(props: ComposerModelPickerProps): JSX.Element {
  const entries = createMemo(() => providerInstanceEntriesFor(props.providers, props.settings));
  const options = createMemo(() => getCustomModelOptionsByInstance(props.settings, entries()));
  const favorites = createClientSetting((settings) => settings.favorites);
  return (
    <ProviderModelPicker
      activeInstanceId={props.activeInstanceId}
      model={props.model}
      lockedProvider={props.lockedProvider}
      lockedContinuationGroupKey={props.lockedContinuationGroupKey}
      instanceEntries={entries()}
      modelOptionsByInstance={options()}
      keybindings={props.keybindings}
      getModelDisabledReason={props.getModelDisabledReason}
      onInstanceModelChange={props.onSelect}
      favorites={favorites()}
      onFavoritesChange={(next) => updateClientSettings({ favorites: next as never })}
      open={props.open}
      onOpenChange={props.onOpenChange}
      terminalOpen={props.terminalOpen}
      compact={props.compact}
      activeProviderIconClass={props.activeProviderIconClass}
      triggerVariant={props.triggerVariant}
      triggerTestId="composer-model-select"
    />
  );
}
