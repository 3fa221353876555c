import SearchIcon from "lucide-solid/icons/search";
import { type JSX, onMount, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import {
  Autocomplete,
  AutocompleteCollection,
  AutocompleteInput,
  type AutocompleteProps,
} from "./autocomplete.tsx";
import {
  COMBOBOX_ITEM_CLASS,
  ComboboxGroupBase,
  type ComboboxGroupProps,
  ComboboxGroupLabelBase,
  type ComboboxInputProps,
  ComboboxItemBase,
  type ComboboxItemBaseProps,
  ComboboxListElement,
  ComboboxSeparatorBase,
} from "./combobox.tsx";
import { DIALOG_POPUP_CLASS, ModalFrame, type ModalFocusTarget, ModalRoot, type ModalRootProps } from "./dialog.tsx";
import { ScrollArea } from "../controls/scroll-area.tsx";
import { keepToastsClearOf } from "../toast/toast-keep-clear.ts";

/** An always-open, in-place autocomplete whose first item is highlighted and stays so when the pointer leaves. */
export function Command(props: AutocompleteProps) {
  const [local, rest] = splitProps(props, ["autoHighlight", "keepHighlight"]);
  return <Autocomplete {...rest} inline open autoHighlight={local.autoHighlight ?? "always"} keepHighlight={local.keepHighlight ?? true} />;
}

export interface CommandInputProps extends ComboboxInputProps {
  wrapperClass?: string | undefined;
  autofocus?: boolean | undefined;
}

/** The search field at the top of a command list; it takes focus when it mounts. */
export function CommandInput(props: CommandInputProps) {
  const [local, rest] = splitProps(props, ["wrapperClass", "autofocus", "class", "inputClass", "ref"]);
  let input: HTMLInputElement | undefined;
  onMount(() => {
    if (local.autofocus ?? true) input?.focus({ preventScroll: true });
  });
  return (
    <div
      class={cn(
        "px-(--command-shell-inset) py-1.5 [&_input]:ps-9 sm:[&_input]:ps-[calc(var(--command-shell-inset)+1.5rem)]",
        local.wrapperClass,
      )}
    >
      <AutocompleteInput
        {...rest}
        ref={(element) => {
          input = element;
          local.ref?.(element);
        }}
        size="lg"
        unstyled
        startAddon={<SearchIcon class="translate-x-0.5 text-muted-foreground rtl:-translate-x-0.5" />}
        class={local.inputClass}
        inputClass={cn("relative block w-full", local.class)}
      />
    </div>
  );
}

/** The command list's listbox, scrolling inside the panel. */
export function CommandList(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <ScrollArea scrollbarGutter scrollFade class="min-h-0 flex-1">
      <ComboboxListElement {...rest} data-slot="command-list" class={cn("not-data-empty:scroll-py-2 not-data-empty:p-2", local.class)} />
    </ScrollArea>
  );
}

/** The frame around list and footer. */
export function CommandPanel(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <div
      data-slot="command-panel"
      class={cn(
        "relative flex min-h-0 flex-1 touch-pan-y flex-col overflow-hidden rounded-t-xl rounded-b-2xl bg-transparent has-[+[data-slot=command-footer]]:rounded-b-none [&_[data-slot=scroll-area-scrollbar]]:mt-2",
        local.class,
      )}
      {...rest}
    />
  );
}

export function CommandGroup(props: ComboboxGroupProps) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxGroupBase {...rest} data-slot="command-group" class={cn("[[role=group]+&]:mt-1.5", local.class)} />;
}

export function CommandGroupLabel(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <ComboboxGroupLabelBase
      {...rest}
      data-slot="command-group-label"
      class={cn("px-2 py-1.5 font-medium text-muted-foreground text-xs", local.class)}
    />
  );
}

export function CommandItem(props: ComboboxItemBaseProps) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <ComboboxItemBase
      {...rest}
      data-slot="command-item"
      class={cn(
        COMBOBOX_ITEM_CLASS,
        "select-none gap-2 py-1.5 data-highlighted:bg-foreground/9 data-highlighted:text-foreground",
        local.class,
      )}
    />
  );
}

export function CommandSeparator(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ComboboxSeparatorBase {...rest} data-slot="command-separator" class={cn("mx-2 my-2 h-px bg-border last:hidden", local.class)} />;
}

export { AutocompleteCollection as CommandCollection };

export function CommandShortcut(props: JSX.HTMLAttributes<HTMLElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <kbd
      data-slot="command-shortcut"
      class={cn("ms-auto font-medium text-muted-foreground/72 text-xs tracking-widest", local.class)}
      {...rest}
    />
  );
}

export function CommandFooter(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <div
      data-slot="command-footer"
      class={cn(
        "flex items-center justify-between gap-2 rounded-b-[inherit] bg-foreground/2.5 px-(--command-content-inset) py-2.5 font-medium text-muted-foreground text-sm",
        "[&_kbd]:bg-foreground/8 [&_kbd]:font-sans [&_kbd]:text-foreground [&_kbd]:ring-0",
        local.class,
      )}
      {...rest}
    />
  );
}

/** A modal frame for a command list. */
export function CommandDialog(props: ModalRootProps) {
  return <ModalRoot {...props} slot="dialog" role="dialog" />;
}

export interface CommandDialogPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  initialFocus?: ModalFocusTarget;
  finalFocus?: ModalFocusTarget;
  onBackdropPointerDown?: ((event: PointerEvent) => void) | undefined;
}

export function CommandDialogPopup(props: CommandDialogPopupProps) {
  const [local, rest] = splitProps(props, ["initialFocus", "finalFocus", "onBackdropPointerDown", "class", "children"]);
  return (
    <ModalFrame
      slot="command-dialog"
      initialFocus={local.initialFocus}
      finalFocus={local.finalFocus}
      backdrop
      onBackdropPointerDown={local.onBackdropPointerDown}
      backdropClass="dialog-backdrop transition-opacity duration-250 data-starting-style:opacity-0 data-ending-style:opacity-0"
      viewportClass="pointer-events-none flex flex-col items-center px-4 py-[max(1rem,4vh)] sm:py-[10vh]"
      popupClass={cn(DIALOG_POPUP_CLASS, "pointer-events-auto max-h-105 max-w-xl text-foreground", local.class)}
      popupProps={rest}
      // A command dialog is where the user types: the corner toasts make way for it rather than cover its input.
      popupRef={keepToastsClearOf}
    >
      {local.children}
    </ModalFrame>
  );
}
