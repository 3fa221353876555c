import {
  type Accessor,
  createContext,
  createEffect,
  createMemo,
  createSignal,
  type JSX,
  onCleanup,
  splitProps,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { chain, createControllable, flag } from "../popups/popup.tsx";
import { moveIndex, moveOf } from "./radio-group.logic.ts";
import { Separator, type SeparatorProps } from "./separator.tsx";
import { Toggle as PlainToggle, type ToggleProps, type ToggleSize, type ToggleVariant } from "./toggle.tsx";
import { nextGroupValue, toggleKeys, toggleTabStop } from "./toggle-group.logic.ts";

interface RegisteredToggle {
  element: HTMLButtonElement;
  value: string | undefined;
  disabled: Accessor<boolean>;
}

interface ToggleGroupState {
  value: Accessor<string[]>;
  press(value: string | undefined, pressed: boolean): void;
  disabled: Accessor<boolean>;
  variant: Accessor<ToggleVariant>;
  size: Accessor<ToggleSize>;
  register(toggle: RegisteredToggle): () => void;
  activate(element: HTMLButtonElement): void;
  tabStop: Accessor<HTMLButtonElement | undefined>;
}

const ToggleGroupContext = createContext<ToggleGroupState>();

export interface ToggleGroupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  value?: string[] | undefined;
  defaultValue?: string[] | undefined;
  onValueChange?: (value: string[]) => void;
  multiple?: boolean;
  disabled?: boolean;
  orientation?: "horizontal" | "vertical";
  loop?: boolean;
  variant?: ToggleVariant;
  size?: ToggleSize;
}

// Joined toggles: at each seam the earlier toggle drops its border, so the line is drawn once.
const joined = cn(
  "data-[orientation=horizontal]:*:not-first:rounded-s-none",
  "data-[orientation=horizontal]:*:not-last:rounded-e-none data-[orientation=horizontal]:*:not-last:border-e-0",
  "data-[orientation=horizontal]:*:not-first:before:rounded-s-none data-[orientation=horizontal]:*:not-last:before:rounded-e-none",
  "data-[orientation=horizontal]:*:not-first:not-data-[slot=separator]:before:-start-[0.5px] data-[orientation=horizontal]:*:not-last:not-data-[slot=separator]:before:-end-[0.5px]",
  "data-[orientation=vertical]:*:not-first:rounded-t-none",
  "data-[orientation=vertical]:*:not-last:rounded-b-none data-[orientation=vertical]:*:not-last:border-b-0",
  "data-[orientation=vertical]:*:not-last:before:hidden",
  "dark:data-[orientation=vertical]:*:last:before:hidden dark:data-[orientation=vertical]:*:first:before:block",
);

function documentOrder(a: { element: Element }, b: { element: Element }) {
  return a.element.compareDocumentPosition(b.element) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}

/** Toggles with one pressed value (or several with `multiple`), one tab stop and arrow-key movement. */
export function ToggleGroup(props: ToggleGroupProps) {
  const [local, rest] = splitProps(props, [
    "value",
    "defaultValue",
    "onValueChange",
    "multiple",
    "disabled",
    "orientation",
    "loop",
    "variant",
    "size",
    "class",
    "onKeyDown",
  ]);
  const [value, setValue] = createControllable<string[], undefined>({
    value: () => local.value,
    initial: local.defaultValue ?? [],
    onChange: (next) => local.onValueChange?.([...next]),
  });
  const [toggles, setToggles] = createSignal<RegisteredToggle[]>([]);
  const [active, setActive] = createSignal<HTMLButtonElement>();
  const orientation = () => local.orientation ?? "horizontal";
  const variant = () => local.variant ?? "default";
  const size = () => local.size ?? "default";
  const tabStop = createMemo(() => {
    const enabled = toggles().filter((toggle) => !toggle.disabled());
    const current = enabled.find((toggle) => toggle.element === active());
    return toggleTabStop(enabled, current, value())?.element;
  });
  const state: ToggleGroupState = {
    value,
    press: (toggleValue, pressed) => {
      if (toggleValue === undefined) return;
      setValue(nextGroupValue(value(), toggleValue, pressed, local.multiple ?? false), undefined);
    },
    disabled: () => local.disabled ?? false,
    variant,
    size,
    register(toggle) {
      setToggles((list) => [...list, toggle].sort(documentOrder));
      return () => setToggles((list) => list.filter((entry) => entry !== toggle));
    },
    activate: setActive,
    tabStop,
  };
  return (
    <ToggleGroupContext.Provider value={state}>
      <div
        {...rest}
        role="group"
        data-orientation={orientation()}
        aria-orientation={orientation()}
        data-disabled={flag(local.disabled)}
        data-size={size()}
        data-variant={variant()}
        data-slot="toggle-group"
        class={cn(
          "flex w-fit data-[orientation=vertical]:flex-col",
          "*:focus-visible:z-10",
          "data-[orientation=horizontal]:pointer-coarse:*:after:min-w-auto data-[orientation=vertical]:pointer-coarse:*:after:min-h-auto",
          variant() === "default" ? "gap-0.5" : joined,
          "dark:[&>[data-slot=toggle]:hover+[data-slot=separator]]:before:bg-input/64 dark:[&>[data-slot=separator]:has(+[data-slot=toggle]:hover)]:before:bg-input/64",
          "dark:[&>[data-slot=toggle][data-pressed]+[data-slot=separator]]:before:bg-input dark:[&>[data-slot=separator]:has(+[data-slot=toggle][data-pressed])]:before:bg-input",
          local.class,
        )}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
          const group = event.currentTarget as HTMLElement;
          const list = Array.from(group.querySelectorAll<HTMLButtonElement>("[data-slot=toggle]")).filter(
            (toggle) => !toggle.hasAttribute("disabled"),
          );
          const current = list.indexOf(event.target as HTMLButtonElement);
          if (current < 0) return;
          const move = moveOf(event.key, toggleKeys(orientation(), getComputedStyle(group).direction === "rtl"));
          if (!move) return;
          event.preventDefault();
          const target = list[moveIndex(move, current, list.length, local.loop ?? true)]!;
          setActive(target);
          target.focus();
        })}
      />
    </ToggleGroupContext.Provider>
  );
}

export interface ToggleGroupItemProps extends ToggleProps {
  value?: string;
}

/** A toggle of the surrounding group (a plain toggle outside one). */
export function Toggle(props: ToggleGroupItemProps) {
  const group = useContext(ToggleGroupContext);
  if (!group) {
    const [, plain] = splitProps(props, ["value"]);
    return <PlainToggle {...plain} />;
  }
  const [local, rest] = splitProps(props, ["value", "disabled", "variant", "size", "onFocus", "pressed", "defaultPressed", "onPressedChange"]);
  const [element, setElement] = createSignal<HTMLButtonElement>();
  const disabled = () => (local.disabled ?? false) || group.disabled();
  const pressed = () => local.value !== undefined && group.value().includes(local.value);
  createEffect(() => {
    const button = element();
    if (!button) return;
    onCleanup(group.register({ element: button, value: local.value, disabled }));
  });
  return (
    <PlainToggle
      {...rest}
      ref={setElement}
      pressed={pressed()}
      onPressedChange={(next) => group.press(local.value, next)}
      disabled={disabled()}
      variant={local.variant ?? group.variant()}
      size={local.size ?? group.size()}
      aria-disabled={disabled() ? "true" : "false"}
      data-size={local.size ?? group.size()}
      data-variant={local.variant ?? group.variant()}
      tabIndex={group.tabStop() === element() && element() ? 0 : -1}
      onFocus={chain<FocusEvent>(local.onFocus, () => {
        const button = element();
        if (button) group.activate(button);
      })}
    />
  );
}

export { Toggle as ToggleGroupItem };

export function ToggleGroupSeparator(props: SeparatorProps) {
  const [local, rest] = splitProps(props, ["orientation", "class"]);
  return (
    <Separator
      orientation={local.orientation ?? "vertical"}
      {...rest}
      class={cn("pointer-events-none relative bg-input before:absolute before:inset-0 dark:before:bg-input/32", local.class)}
    />
  );
}
