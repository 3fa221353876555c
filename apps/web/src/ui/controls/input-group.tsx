import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { chain } from "../popups/popup.tsx";
import { Input, type InputProps } from "./input.tsx";

const FIELD = "[data-slot=input],[data-slot=textarea]";

const groupVariants = {
  default: cn(
    "rounded-lg border border-input bg-background bg-clip-padding shadow-xs shadow-black/5",
    "before:pointer-events-none before:absolute before:inset-0 before:rounded-[calc(var(--radius)-1px)]",
    "not-has-[[data-slot=input]:disabled,[data-slot=textarea]:disabled,[data-slot=input]:focus-visible,[data-slot=textarea]:focus-visible,[aria-invalid=true]]:before:shadow-[0_1px_rgb(0_0_0/4%)]",
    "has-[[data-slot=input]:focus-visible,[data-slot=textarea]:focus-visible]:border-ring has-[[data-slot=input]:focus-visible,[data-slot=textarea]:focus-visible]:shadow-none",
    "has-[[data-slot=input]:focus-visible,[data-slot=textarea]:focus-visible]:ring-[3px] has-[[data-slot=input]:focus-visible,[data-slot=textarea]:focus-visible]:ring-ring/24",
    "has-[[aria-invalid=true]]:border-destructive/36 has-[[aria-invalid=true]]:shadow-none",
    "has-[[aria-invalid=true]:focus-visible]:border-destructive/64 has-[[aria-invalid=true]:focus-visible]:ring-destructive/16",
    "dark:has-[[aria-invalid=true]:focus-visible]:ring-destructive/24",
    "has-[[data-slot=input]:autofill]:bg-foreground/4 dark:has-[[data-slot=input]:autofill]:bg-foreground/8",
    "has-[[data-slot=input]:disabled,[data-slot=textarea]:disabled]:opacity-64 has-[[data-slot=input]:disabled,[data-slot=textarea]:disabled]:shadow-none",
    "dark:bg-input/32 dark:bg-clip-border dark:before:shadow-[0_-1px_rgb(255_255_255/6%)]",
  ),
  ghost: cn(
    "rounded-lg border border-transparent bg-transparent shadow-none hover:bg-muted/40",
    "has-[[data-slot=input]:focus,[data-slot=textarea]:focus]:bg-background",
  ),
} as const;

const groupClass = cn(
  "relative inline-flex w-full min-w-0 items-center text-base text-foreground transition-shadow sm:text-sm",
  // the group draws the one frame; the fields' own frames dissolve
  "*:data-[slot=input-control]:contents *:data-[slot=textarea-control]:contents",
  "*:data-[slot=input-control]:before:hidden *:data-[slot=textarea-control]:before:hidden",
  "has-[textarea]:h-auto has-[>[data-align=block-start]]:h-auto has-[>[data-align=block-end]]:h-auto",
  "has-[>[data-align=block-start]]:flex-col has-[>[data-align=block-end]]:flex-col",
  "has-[>[data-align=block-start]]:[&_[data-slot=input]]:h-auto has-[>[data-align=block-end]]:[&_[data-slot=input]]:h-auto",
  "has-[>[data-align=inline-start]]:[&_[data-slot=input]]:ps-2 has-[>[data-align=inline-end]]:[&_[data-slot=input]]:pe-2",
  "has-[>[data-align=inline-start]]:[&_[data-size=sm]_[data-slot=input]]:ps-1.5 has-[>[data-align=inline-end]]:[&_[data-size=sm]_[data-slot=input]]:pe-1.5",
  "has-[>[data-align=block-end]]:[&_[data-slot=input]]:pt-1.5 has-[>[data-align=block-start]]:[&_[data-slot=input]]:pb-1.5",
  "[&_[data-slot=textarea]]:min-h-23.5 sm:[&_[data-slot=textarea]]:min-h-20.5 [&_[data-slot=textarea]]:resize-none [&_[data-slot=textarea]]:py-[11px]",
);

export interface InputGroupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  variant?: "default" | "ghost";
}

/** Joins a field with icons, buttons, badges or key labels inside one frame. */
export function InputGroup(props: InputGroupProps) {
  const [local, rest] = splitProps(props, ["variant", "class"]);
  return (
    <div role="group" data-slot="input-group" {...rest} class={cn(groupClass, groupVariants[local.variant ?? "default"], local.class)} />
  );
}

export type InputGroupAddonAlign = "inline-start" | "inline-end" | "block-start" | "block-end";

const addonAlign: Record<InputGroupAddonAlign, string> = {
  "inline-start": "order-first ps-[11px] [[data-size=sm]+&]:ps-[9px] has-[>button]:-ms-2 has-[>[data-slot=badge]:last-child]:-ms-1.5 has-[>[data-slot=kbd]:last-child]:-ms-[0.35rem]",
  "inline-end": "order-last pe-[11px] [[data-size=sm]+&]:pe-[9px] has-[>button]:-me-2 has-[>[data-slot=badge]:last-child]:-me-1.5 has-[>[data-slot=kbd]:last-child]:-me-[0.35rem]",
  "block-start": "order-first w-full justify-start px-[11px] pt-[11px] [[data-size=sm]+&]:px-[9px] [.border-b]:pb-[11px]",
  "block-end": "order-last w-full justify-start px-[11px] pb-[11px] [[data-size=sm]+&]:px-[9px] [.border-t]:pt-[11px]",
};

const INTERACTIVE = "button,a,input,select,textarea,[role=button],[role=combobox],[role=listbox],[data-slot=select-trigger]";

export interface InputGroupAddonProps extends JSX.HTMLAttributes<HTMLDivElement> {
  align?: InputGroupAddonAlign;
}

/** An icon, button, badge or key label inside the group; a press on its plain parts focuses the field. */
export function InputGroupAddon(props: InputGroupAddonProps) {
  const [local, rest] = splitProps(props, ["align", "class", "onMouseDown"]);
  const align = () => local.align ?? "inline-start";
  return (
    <div
      data-slot="input-group-addon"
      data-align={align()}
      {...rest}
      class={cn(
        "flex h-auto cursor-text select-none items-center gap-2 leading-none",
        "[&_svg]:-mx-0.5 not-has-[button]:[&_svg:not([class*='opacity-'])]:opacity-80",
        "[[data-slot=input-group]:has(input,textarea)_&]:[&_svg:not([class*='size-'])]:size-4.5",
        "sm:[[data-slot=input-group]:has(input,textarea)_&]:[&_svg:not([class*='size-'])]:size-4",
        "[&_[data-slot=kbd]]:rounded-[calc(var(--radius)-5px)]",
        addonAlign[align()],
        local.class,
      )}
      onMouseDown={chain<MouseEvent>(local.onMouseDown, (event) => {
        const target = event.target as Element | null;
        if (target?.closest(INTERACTIVE)) return;
        event.preventDefault();
        const group = (event.currentTarget as HTMLElement).parentElement;
        if (!group) return;
        const fields = Array.from(group.querySelectorAll<HTMLElement>(FIELD));
        if (fields.some((field) => field === document.activeElement)) return;
        fields[0]?.focus();
      })}
    />
  );
}

/** An unstyled input for use inside a group. */
export function InputGroupInput(props: InputProps) {
  return <Input {...props} unstyled />;
}
