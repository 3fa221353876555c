import { createEffect, createSignal, type JSX, onMount, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "./hidden-input.ts";
import { chain, flag } from "../popups/popup.tsx";

export interface SwitchProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "onChange"> {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
  readOnly?: boolean;
  required?: boolean;
  name?: string;
  value?: string;
}

/** A controlled on/off switch; one press toggles once, even when it reaches both the switch and its label. */
export function Switch(props: SwitchProps) {
  const [local, rest] = splitProps(props, [
    "checked",
    "onCheckedChange",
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
    "aria-labelledby",
  ]);
  const [labelledBy, setLabelledBy] = createSignal<string>();
  let toggledThisTask = false;
  const toggle = () => {
    if (local.disabled || local.readOnly || toggledThisTask) return;
    toggledThisTask = true;
    queueMicrotask(() => (toggledThisTask = false));
    local.onCheckedChange(!local.checked);
  };
  let input: HTMLInputElement | undefined;
  createEffect(() => input?.toggleAttribute("checked", local.checked));
  onMount(() => {
    if (!local.id || local["aria-labelledby"] !== undefined) return;
    const label = document.querySelector<HTMLLabelElement>(`label[for="${CSS.escape(local.id)}"]`);
    if (!label) return;
    if (!label.id) label.id = `${local.id}-label`;
    setLabelledBy(label.id);
  });
  const state = () => ({
    "data-checked": flag(local.checked),
    "data-unchecked": flag(!local.checked),
    "data-disabled": flag(local.disabled),
  });
  return (
    <>
      <span
        {...rest}
        {...state()}
        data-readonly={flag(local.readOnly)}
        data-required={flag(local.required)}
        role="switch"
        tabIndex={local.disabled ? -1 : 0}
        aria-checked={local.checked}
        aria-disabled={local.disabled ? "true" : undefined}
        aria-readonly={local.readOnly ? "true" : undefined}
        aria-required={local.required ? "true" : undefined}
        aria-labelledby={local["aria-labelledby"] ?? labelledBy()}
        data-slot="switch"
        class={cn(
          "group/switch metal-fill inline-flex shrink-0 cursor-pointer items-center rounded-full p-px outline-none",
          "[--thumb-size:20px] sm:[--thumb-size:16px]",
          "h-[calc(var(--thumb-size)+2px)] w-[calc(var(--thumb-size)*2-2px)]",
          "transition-[background-color,box-shadow] duration-200",
          "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
          // light mode needs a visible track on white cards; dark mode keeps the faint one
          "data-checked:bg-primary data-unchecked:bg-input dark:data-unchecked:bg-white/10",
          "data-disabled:cursor-not-allowed data-disabled:opacity-64",
          local.class,
        )}
        onClick={chain<MouseEvent>(local.onClick, (event) => {
          // an enclosing label must not press the checkbox as well
          event.preventDefault();
          toggle();
        })}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
          if (event.target !== event.currentTarget) return;
          if (event.key === " ") event.preventDefault();
          if (event.key === "Enter") {
            event.preventDefault();
            toggle();
          }
        })}
        onKeyUp={chain<KeyboardEvent>(local.onKeyUp, (event) => {
          if (event.target === event.currentTarget && event.key === " ") toggle();
        })}
      >
        <span
          {...state()}
          data-slot="switch-thumb"
          class={cn(
            "pointer-events-none block size-(--thumb-size) origin-left rounded-(--thumb-size) bg-white will-change-transform dark:bg-[#f2f4f8]",
            "shadow-[0_1px_2px_rgb(0_0_0/35%),inset_0_-1px_0_rgb(0_0_0/10%)]",
            "transition-[translate,border-radius,scale,transform-origin] duration-[var(--duration-fast),0.15s,0.1s,0.15s] delay-[0s,0s,0.1s,0s]",
            "ease-(--ease-bounce)",
            "data-checked:translate-x-[calc(var(--thumb-size)-4px)] data-checked:origin-[var(--thumb-size)_50%]",
            "rtl:data-checked:-translate-x-[calc(var(--thumb-size)-4px)]",
            "group-active/switch:rounded-[var(--thumb-size)/calc(var(--thumb-size)*1.1)] in-[[data-slot=label]:active]:rounded-[var(--thumb-size)/calc(var(--thumb-size)*1.1)] in-[[data-slot=field-label]:active]:rounded-[var(--thumb-size)/calc(var(--thumb-size)*1.1)]",
            "group-not-data-disabled/switch:group-active/switch:scale-x-110 group-not-data-disabled/switch:in-[[data-slot=label]:active]:scale-x-110",
          )}
        />
      </span>
      <input
        ref={input}
        type="checkbox"
        tabIndex={-1}
        aria-hidden="true"
        id={local.id}
        name={local.name}
        disabled={local.disabled}
        required={local.required}
        checked={local.checked}
        value={local.value}
        style={VISUALLY_HIDDEN_INPUT_STYLE}
        onFocus={(event) => (event.currentTarget.previousElementSibling as HTMLElement | null)?.focus()}
        onClick={(event) => {
          // the checkbox only reports; the owner decides the new state
          event.preventDefault();
          toggle();
        }}
      />
    </>
  );
}
