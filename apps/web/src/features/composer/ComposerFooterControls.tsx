// The left of the composer's footer: the model picker (or the note that no provider is available), then the traits,
// the runtime mode and the reload-tools control, or in a narrow footer the compact menu that holds them.
import AlertTriangleIcon from "lucide-solid/icons/circle-exclamation-point";
import { Show, type Accessor, type JSX } from "solid-js";
import type { RuntimeMode } from "@kavri/contracts";
import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { Button } from "../../ui/controls/button.tsx";
import { cn } from "../../lib/cn.ts";
import { ComposerModelPicker } from "../modelPicker/index.ts";
import type { ChatComposerProps } from "./chatComposerProps.ts";
import { CompactComposerControlsMenu } from "./CompactComposerControlsMenu.tsx";
import { ComposerFooterModeControls, ComposerReloadToolsControl } from "./ComposerControls.tsx";
import { ComposerTraits, composerTraitsInput } from "./ComposerTraits.tsx";
import type { ProviderResolution } from "./composerProviderResolution.logic.ts";
import type { EffectiveComposerModelState } from "./drafts/composerModelSelection.logic.ts";

export interface ComposerFooterControlsProps {
  readonly composer: ChatComposerProps;
  readonly providerAvailable: Accessor<boolean>;
  readonly resolution: Accessor<ProviderResolution>;
  readonly modelState: Accessor<EffectiveComposerModelState>;
  readonly providerState: Accessor<{ readonly modelPickerIconClassName?: string | undefined }>;
  readonly selectedEntry: Accessor<ProviderResolution["selectedEntry"]>;
  readonly draftPrompt: Accessor<string>;
  readonly footerLayout: Accessor<{ readonly footerCompact: boolean }>;
  readonly modelPickerOpen: Accessor<boolean>;
  readonly setModelPickerOpen: (open: boolean) => void;
}

export function ComposerFooterControls(controls: ComposerFooterControlsProps): JSX.Element {
  const props = controls.composer;
  const { providerAvailable, resolution, modelState, providerState, selectedEntry, draftPrompt, footerLayout, modelPickerOpen, setModelPickerOpen } = controls;
  return (
    <>
    {/* The padding (cancelled by the margin) leaves room for a focused control's ring inside the scroll. */}
    <div class="-m-1 flex min-w-0 overflow-x-auto p-1 [scrollbar-width:none]">
      {/* Drawn wide, the controls keep their natural widths so that the footer can tell whether they fit. */}
      <div
        data-chat-composer-footer-controls=""
        class={cn("flex min-w-0 items-center gap-1.5", !footerLayout().footerCompact && "w-max shrink-0")}
      >
        <Show
          when={providerAvailable()}
          fallback={
            <Button type="button" size="sm" variant="ghost" disabled data-chat-provider-unavailable="true">
              <AlertTriangleIcon />
              No provider available
            </Button>
          }
        >
          <ComposerModelPicker
            providers={props.providerStatuses}
            settings={props.settings}
            activeInstanceId={resolution().selectedInstanceId}
            model={modelState().selectedModel}
            lockedProvider={props.lockedProvider}
            lockedContinuationGroupKey={resolution().lockedGroupKey}
            keybindings={props.keybindings ?? DEFAULT_RESOLVED_KEYBINDINGS}
            terminalOpen={props.terminalOpen ?? false}
            getModelDisabledReason={props.getModelDisabledReason}
            open={modelPickerOpen()}
            onOpenChange={setModelPickerOpen}
            onSelect={(instanceId, slug) => props.onProviderModelSelect(instanceId, slug)}
            compact={footerLayout().footerCompact}
            activeProviderIconClass={providerState().modelPickerIconClassName}
          />
          <Show when={!footerLayout().footerCompact}>
            <ComposerTraits
              driverKind={resolution().selectedDriverKind}
              instanceId={resolution().selectedInstanceId}
              models={selectedEntry()?.models ?? []}
              model={modelState().selectedModel}
              modelOptions={modelState().modelOptions?.[resolution().selectedInstanceId]}
              prompt={draftPrompt()}
              target={props.composerDraftTarget}
            />
          </Show>
        </Show>
        <Show
          when={footerLayout().footerCompact}
          fallback={
            <ComposerFooterModeControls runtimeMode={props.runtimeMode} onRuntimeModeChange={(mode: RuntimeMode) => props.handleRuntimeModeChange(mode)} />
          }
        >
          <CompactComposerControlsMenu
            runtimeMode={props.runtimeMode}
            showReloadTools={props.showReloadTools ?? false}
            reloadToolsPending={props.reloadToolsPending ?? false}
            traits={composerTraitsInput(
              {
                driverKind: resolution().selectedDriverKind,
                instanceId: resolution().selectedInstanceId,
                models: selectedEntry()?.models ?? [],
                model: modelState().selectedModel,
                modelOptions: modelState().modelOptions?.[resolution().selectedInstanceId],
                prompt: draftPrompt(),
              },
              props.composerDraftTarget,
            )}
            onRuntimeModeChange={(mode) => props.handleRuntimeModeChange(mode)}
            onReloadTools={() => void props.onReloadTools?.()}
          />
        </Show>
        <Show when={!footerLayout().footerCompact && props.showReloadTools}>
          <ComposerReloadToolsControl pending={props.reloadToolsPending ?? false} onReloadTools={() => void props.onReloadTools?.()} />
        </Show>
      </div>
    </div>
    </>
  );
}
