import ChevronsUpDownIcon from "lucide-solid/icons/chevrons-up-down";
import { type JSX, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import {
  type AutoCompleteMode,
  COMBOBOX_ITEM_CLASS,
  type ComboboxChangeDetails,
  ComboboxClear,
  ComboboxCollection,
  ComboboxGroupBase,
  type ComboboxGroupProps,
  ComboboxGroupLabelBase,
  ComboboxInputField,
  type ComboboxInputProps,
  ComboboxItemBase,
  type ComboboxItemBaseProps,
  ComboboxListElement,
  type ComboboxRootProps,
  ComboboxRootBase,
  ComboboxSeparatorBase,
  ComboboxTrigger,
  useComboboxContext,
} from "./combobox.tsx";

export type AutocompleteProps = Omit<ComboboxRootProps, "inputValue" | "defaultInputValue" | "onInputValueChange"> & {
  value?: string | undefined;
  defaultValue?: string | undefined;
  onValueChange?: (value: string, details: ComboboxChangeDetails) => void | undefined;
  mode?: AutoCompleteMode | undefined;
};

/** A text field with suggestions: its value is the text, and nothing is ever selected. */
export function Autocomplete(props: AutocompleteProps) {
  const [local, rest] = splitProps(props, ["value", "defaultValue", "onValueChange", "mode", "filter"]);
  const mode = () => local.mode ?? "list";
  const filters = () => mode() === "list" || mode() === "both";
  return (
    <ComboboxRootBase
      {...rest}
      inputValue={local.value}
      defaultInputValue={local.defaultValue ?? ""}
      onInputValueChange={(value, details) => local.onValueChange?.(value, details)}
      filter={filters() ? local.filter : null}
      selectionMode="none"
      fillInputOnItemPress
      autoComplete={mode()}
      slot="autocomplete"
    />
  );
}

const END_BUTTON_CLASS =
  "absolute top-1/2 -translate-y-1/2 inline-flex size-8 sm:size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground/80 outline-none hover:text-foreground [&_svg]:size-4";

/** The autocomplete's field: a start addon, and a trigger and clear button when asked for. */
export function AutocompleteInput(props: ComboboxInputProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["startAddon", "showTrigger", "showClear", "inputClass", "class", "size"]);
  const small = () => local.size === "sm";
  const clearShown = () => !!local.showClear && context.inputValue() !== "";
  const hasEnd = () => !!local.showTrigger || !!local.showClear;
  return (
    <ComboboxInputField
      {...rest}
      size={local.size}
      controlClass={cn(local.class, local.inputClass)}
      class={cn(
        hasEnd() && (small() ? "pe-[1.625rem]" : "pe-7"),
        local.startAddon !== undefined &&
          (small() ? "ps-[calc(--spacing(7.5)-1px)] sm:ps-[calc(--spacing(7)-1px)]" : "ps-[calc(--spacing(8.5)-1px)] sm:ps-[calc(--spacing(8)-1px)]"),
      )}
    >
      <Show when={local.startAddon !== undefined}>
        <span
          data-slot="autocomplete-start-addon"
          aria-hidden="true"
          class={cn(
            "pointer-events-none absolute top-1/2 flex -translate-y-1/2 opacity-80 [&_svg]:size-4",
            small() ? "start-[calc(--spacing(2.5)-1px)]" : "start-[calc(--spacing(3)-1px)]",
          )}
        >
          {local.startAddon}
        </span>
      </Show>
      <Show when={local.showTrigger && !clearShown()}>
        <ComboboxTrigger class={cn(END_BUTTON_CLASS, small() ? "end-0" : "end-0.5")}>
          <span data-slot="autocomplete-icon">
            <ChevronsUpDownIcon />
          </span>
        </ComboboxTrigger>
      </Show>
      <Show when={clearShown()}>
        <ComboboxClear class={cn(END_BUTTON_CLASS, small() ? "end-0" : "end-0.5")} />
      </Show>
    </ComboboxInputField>
  );
}

export { ComboboxTrigger as AutocompleteTrigger, ComboboxCollection as AutocompleteCollection };
export { ComboboxPopup as AutocompletePopup, ComboboxEmpty as AutocompleteEmpty, ComboboxStatus as AutocompleteStatus } from "./combobox.tsx";

/** The list inside a scroll area. */
export function AutocompleteList(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxListElement {...rest} class={cn("not-data-empty:p-1", local.class)} />;
}

export function AutocompleteItem(props: ComboboxItemBaseProps) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxItemBase {...rest} class={cn(COMBOBOX_ITEM_CLASS, "select-none", local.class)} />;
}

export function AutocompleteGroup(props: ComboboxGroupProps) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxGroupBase {...rest} class={cn("[[role=group]+&]:mt-1.5", local.class)} />;
}

export function AutocompleteGroupLabel(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxGroupLabelBase {...rest} class={cn("px-2 py-1.5 font-medium text-muted-foreground text-xs", local.class)} />;
}

export function AutocompleteSeparator(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxSeparatorBase {...rest} class={cn("mx-2 my-1 h-px bg-border last:hidden", local.class)} />;
}
