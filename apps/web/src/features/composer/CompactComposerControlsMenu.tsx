// The narrow composer's overflow menu: the model's traits, the access mode and the reload-tools action, which a
// wide footer shows as separate controls.
import type { ProviderOptionSelection, RuntimeMode } from "@kavri/contracts";
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import RefreshIcon from "lucide-solid/icons/refresh-cw";
import { createMemo, For, Show, type JSX } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import { Menu, MenuGroup, MenuGroupLabel, MenuItem, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "../../ui/popups/menu.tsx";
import { TraitsMenuContent, getTraitsSectionVisibility, type TraitsInput } from "../modelPicker/index.ts";
import { runtimeModeConfig } from "./ComposerControls.tsx";

/** The mode to report for a choice in the Access group: nothing for no value or the mode already chosen. */
export const accessModeChange = (current: string, chosen: unknown): RuntimeMode | null =>
  typeof chosen === "string" && chosen !== "" && chosen !== current ? (chosen as RuntimeMode) : null;

export function CompactComposerControlsMenu(props: {
  readonly runtimeMode: string;
  readonly showReloadTools: boolean;
  readonly reloadToolsPending: boolean;
  /** The traits of the current model, or null when the composer has nowhere to save them. */
  readonly traits: (TraitsInput & { readonly onPromptChange: (prompt: string) => void; readonly onModelOptionsChange: (next: ProviderOptionSelection[] | undefined) => void }) | null;
  readonly onRuntimeModeChange: (mode: RuntimeMode) => void;
  readonly onReloadTools: () => void;
}): JSX.Element {
  const traitsState = createMemo(() => (props.traits === null ? null : getTraitsSectionVisibility(props.traits)));
  return (
    <Menu>
      <MenuTrigger
        render={(trigger) => <Button {...trigger} type="button" size="icon-sm" variant="ghost" aria-label="More composer controls" data-testid="composer-compact-controls" />}
      >
        <EllipsisIcon aria-hidden="true" class="size-4" />
      </MenuTrigger>
      <MenuPopup side="bottom" align="start" class="min-w-48">
        <Show when={traitsState()?.hasAnyControls ? traitsState() : null}>
          {(state) => (
            <>
              <TraitsMenuContent
                state={state()}
                prompt={props.traits!.prompt}
                onPromptChange={(prompt) => props.traits!.onPromptChange(prompt)}
                onModelOptionsChange={(next) => props.traits!.onModelOptionsChange(next)}
              />
              <MenuSeparator />
            </>
          )}
        </Show>
        <MenuGroup>
          <MenuGroupLabel>Access</MenuGroupLabel>
          <MenuRadioGroup
            value={props.runtimeMode}
            onValueChange={(value) => {
              const next = accessModeChange(props.runtimeMode, value);
              if (next !== null) props.onRuntimeModeChange(next);
            }}
          >
            <For each={runtimeModeConfig}>{(entry) => <MenuRadioItem value={entry.value}>{entry.label}</MenuRadioItem>}</For>
          </MenuRadioGroup>
        </MenuGroup>
        <Show when={props.showReloadTools}>
          <MenuSeparator />
          <MenuItem disabled={props.reloadToolsPending} onClick={() => props.onReloadTools()}>
            <RefreshIcon aria-hidden="true" class={props.reloadToolsPending ? "size-4 animate-spin" : "size-4"} />
            {props.reloadToolsPending ? "Reloading tools..." : "Reload tools"}
          </MenuItem>
        </Show>
      </MenuPopup>
    </Menu>
  );
}
