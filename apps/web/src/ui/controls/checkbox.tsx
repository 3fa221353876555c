import { createEffect, createUniqueId, type JSX, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "./hidden-input.ts";
import { chain, createControllable, flag } from "../popups/popup.tsx";

export interface CheckboxProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "onChange"> {
  checked?: boolean | undefined;
  defaultChecked?: boolean | undefined;
  onCheckedChange?: (checked: boolean, event: Event) => void;
  indeterminate?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  required?: boolean;
  name?: string;
  value?: string;
}

const boxClass = cn(
  "relative inline-flex size-4.5 shrink-0 items-center justify-center rounded-[4px] border border-input bg-background bg-clip-padding outline-none sm:size-4",
  "shadow-xs shadow-black/5 before:pointer-events-none before:absolute before:inset-0 before:rounded-[3px]",
  "not-data-disabled:not-data-checked:not-aria-invalid:before:shadow-[0_1px_rgb(0_0_0/4%)]",
  "data-disabled:shadow-none data-checked:shadow-none aria-invalid:shadow-none",
  "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
  "aria-invalid:border-destructive/36 focus-visible:aria-invalid:border-destructive/64 focus-visible:aria-invalid:ring-destructive/48",
  "dark:focus-visible:aria-invalid:ring-destructive/24",
  "data-disabled:opacity-64",
  "dark:not-data-checked:bg-input/32 dark:bg-clip-border dark:not-data-disabled:not-data-checked:not-aria-invalid:before:shadow-[0_-1px_rgb(255_255_255/6%)]",
);

/** A checkbox drawn by the focusable element, backed by a hidden native checkbox for labels and forms. */
export function Checkbox(props: CheckboxProps) {
  const [local, rest] = splitProps(props, [
    "checked",
    "defaultChecked",
    "onCheckedChange",
    "indeterminate",
    "disabled",
    "readOnly",
    "required",
    "name",
    "value",
    "id",
    "class",
    "onClick",
    "onKeyDown",
    "onKeyUp",
  ]);
  const generated = `checkbox-${createUniqueId()}`;
  const [checked, setChecked] = createControllable<boolean, Event>({
    value: () => local.checked,
    initial: local.defaultChecked ?? false,
    onChange: (value, event) => local.onCheckedChange?.(value, event),
  });
  let input: HTMLInputElement | undefined;
  let control: HTMLSpanElement | undefined;
  const inactive = () => local.disabled || local.readOnly;
  const state = () => ({
    "data-checked": flag(checked() && !local.indeterminate),
    "data-unchecked": flag(!checked() && !local.indeterminate),
    "data-indeterminate": flag(local.indeterminate),
    "data-disabled": flag(local.disabled),
    "data-readonly": flag(local.readOnly),
    "data-required": flag(local.required),
  });
  createEffect(() => {
    if (!input) return;
    input.checked = checked();
    input.toggleAttribute("checked", checked());
  });
  return (
    <>
      <span
        {...rest}
        ref={control}
        {...state()}
        role="checkbox"
        tabIndex={local.disabled ? -1 : 0}
        aria-disabled={local.disabled ? "true" : undefined}
        id={local.id ?? generated}
        aria-checked={local.indeterminate ? "mixed" : checked()}
        aria-readonly={local.readOnly ? "true" : undefined}
        aria-required={local.required ? "true" : undefined}
        data-slot="checkbox"
        class={cn(boxClass, local.class)}
        onClick={chain<MouseEvent>(local.onClick, (event) => {
          if (inactive()) return;
          // a wrapping label must not click the native input a second time
          event.preventDefault();
          input?.click();
        })}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
          if (event.key === " " || event.key === "Enter") event.preventDefault();
        })}
        onKeyUp={chain<KeyboardEvent>(local.onKeyUp, (event) => {
          if (event.key === " " && !inactive()) input?.click();
        })}
      >
        <Show when={checked() || local.indeterminate}>
          <span
            {...state()}
            data-slot="checkbox-indicator"
            class={cn(
              "metal-fill checkbox-in absolute -inset-px flex items-center justify-center rounded-[4px]",
              local.indeterminate ? "bg-background text-foreground" : "bg-primary text-primary-foreground",
            )}
          >
            <svg class="size-3.5 sm:size-3" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
              <path d={local.indeterminate ? "M5.252 12h13.496" : "M5.252 12.7 10.2 18.63 18.748 5.37"} />
            </svg>
          </span>
        </Show>
      </span>
      <input
        ref={input}
        type="checkbox"
        tabIndex={-1}
        aria-hidden="true"
        value={local.value}
        checked={checked()}
        disabled={local.disabled}
        name={local.name}
        required={local.required}
        style={VISUALLY_HIDDEN_INPUT_STYLE}
        onFocus={() => control?.focus()}
        onClick={(event) => {
          if (local.readOnly) event.preventDefault();
        }}
        onChange={(event) => {
          setChecked(event.currentTarget.checked, event);
          // a controlled checkbox whose owner keeps the old value shows it again
          event.currentTarget.checked = checked();
        }}
      />
    </>
  );
}
