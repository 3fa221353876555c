// The traits trigger in the composer's footer and its menu: one radio group per option descriptor of the model.
import type { ProviderOptionDescriptor, ProviderOptionSelection, SelectProviderOptionDescriptor } from "@kavri/contracts";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import ZapIcon from "lucide-solid/icons/zap";
import { For, Show, createMemo, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Menu, MenuGroup, MenuGroupLabel, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "../../ui/popups/menu.tsx";
import {
  buildTraitsTriggerDisplay,
  getTraitsSectionVisibility,
  getTraitsSelectDisplayValue,
  isTraitsSelectLockedByPrompt,
  planTraitsBooleanChange,
  planTraitsSelectChange,
  traitsOptionsFromDescriptors,
  type TraitsInput,
  type TraitsState,
} from "./traitsPicker.logic.ts";

export interface TraitsPickerProps extends TraitsInput {
  readonly onPromptChange: (prompt: string) => void;
  readonly onModelOptionsChange: (next: ProviderOptionSelection[] | undefined) => void;
}

/**
 * The entry of `list()` with `id`, kept at its last value once it leaves the list (while its row is removed). Rows
 * are keyed by id: every change resolves the descriptors anew, and rows keyed by those objects would be rebuilt,
 * taking the focus out of the open menu with the item that was just chosen.
 */
function byId<T extends { readonly id: string }>(list: () => readonly T[], id: string): () => T {
  let last: T | undefined;
  const found = createMemo(() => (last = list().find((entry) => entry.id === id) ?? last));
  return () => found()!;
}

const idsOf = (list: readonly { readonly id: string }[]): string[] => list.map((entry) => entry.id);

/** The groups alone (also placed in the narrow composer's overflow menu). */
export function TraitsMenuContent(props: { readonly state: TraitsState; readonly prompt: string; readonly onPromptChange: (prompt: string) => void; readonly onModelOptionsChange: (next: ProviderOptionSelection[] | undefined) => void }): JSX.Element {
  const applySelect = (descriptor: SelectProviderOptionDescriptor, value: string) => {
    const plan = planTraitsSelectChange(descriptor, value, props.prompt, props.state);
    if (plan.prompt !== undefined) props.onPromptChange(plan.prompt);
    if (plan.descriptors !== undefined) props.onModelOptionsChange(traitsOptionsFromDescriptors(plan.descriptors));
  };
  const applyBoolean = (descriptor: ProviderOptionDescriptor, choice: "on" | "off") =>
    props.onModelOptionsChange(traitsOptionsFromDescriptors(planTraitsBooleanChange(props.state.descriptors, descriptor.id, choice)));
  return (
    <>
      <For each={idsOf(props.state.selectDescriptors)}>
        {(id, index) => {
          const descriptor = byId(() => props.state.selectDescriptors, id);
          const locked = () => isTraitsSelectLockedByPrompt(descriptor(), props.state);
          return (
            <>
              <Show when={index() > 0}>
                <MenuSeparator />
              </Show>
              <MenuGroup>
                <MenuGroupLabel>{descriptor().label}</MenuGroupLabel>
                <Show when={locked()}>
                  <p class="max-w-56 px-2 pb-1 text-xs text-muted-foreground">Your prompt contains "ultrathink" in the text. Remove it to change this option.</p>
                </Show>
                <MenuRadioGroup value={getTraitsSelectDisplayValue(descriptor(), props.state)} onValueChange={(value) => applySelect(descriptor(), String(value ?? ""))}>
                  <For each={idsOf(descriptor().options)}>
                    {(optionId) => {
                      const option = byId(() => descriptor().options, optionId);
                      return (
                        <MenuRadioItem value={optionId} disabled={locked()} data-traits-option={`${id}:${optionId}`}>
                          <span class="flex-1">{option().label}</span>
                          <Show when={option().isDefault === true}>
                            <span class="ms-2 rounded border border-border px-1 text-[10px] text-muted-foreground">Default</span>
                          </Show>
                        </MenuRadioItem>
                      );
                    }}
                  </For>
                </MenuRadioGroup>
              </MenuGroup>
            </>
          );
        }}
      </For>
      <For each={idsOf(props.state.booleanDescriptors)}>
        {(id, index) => {
          const descriptor = byId(() => props.state.booleanDescriptors, id);
          return (
            <>
              <Show when={index() > 0 || props.state.selectDescriptors.length > 0}>
                <MenuSeparator />
              </Show>
              <MenuGroup>
                <MenuGroupLabel>{descriptor().label}</MenuGroupLabel>
                <MenuRadioGroup value={descriptor().currentValue === true ? "on" : "off"} onValueChange={(value) => applyBoolean(descriptor(), value === "on" ? "on" : "off")}>
                  <MenuRadioItem value="on">On</MenuRadioItem>
                  <MenuRadioItem value="off">Off</MenuRadioItem>
                </MenuRadioGroup>
              </MenuGroup>
            </>
          );
        }}
      </For>
    </>
  );
}

export function TraitsPicker(props: TraitsPickerProps): JSX.Element {
  const state = createMemo(() => getTraitsSectionVisibility(props));
  const display = createMemo(() => buildTraitsTriggerDisplay(props.provider, state().descriptors, state().primarySelectDescriptor?.id, state().ultrathinkPromptControlled));
  return (
    <Show when={state().hasAnyControls}>
      <Menu>
        <MenuTrigger
          render={(trigger) => (
            <Button
              {...trigger}
              type="button"
              size="sm"
              variant="ghost"
              data-testid="composer-traits-trigger"
              class={cn("h-7 min-w-0 gap-1.5 px-2.5 text-muted-foreground hover:text-foreground", props.provider === "codex" && "max-w-40")}
            />
          )}
        >
          <Show when={display().showFastBolt}>
            <ZapIcon aria-hidden="true" class={cn("size-3.5 shrink-0", props.provider === "claudeAgent" ? "text-[#d97757]" : "text-foreground")} />
            <span class="sr-only">Fast mode on</span>
          </Show>
          <span class={cn("font-medium", props.provider === "codex" && "truncate")}>{display().label}</span>
          <ChevronDownIcon aria-hidden="true" stroke-width={2.25} class="size-3.5 shrink-0 text-muted-foreground" />
        </MenuTrigger>
        <MenuPopup side="bottom" align="start" class="min-w-48">
          <TraitsMenuContent state={state()} prompt={props.prompt} onPromptChange={props.onPromptChange} onModelOptionsChange={props.onModelOptionsChange} />
        </MenuPopup>
      </Menu>
    </Show>
  );
}
