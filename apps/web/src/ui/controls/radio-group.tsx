import {
  type Accessor,
  createContext,
  createEffect,
  createMemo,
  createSignal,
  createUniqueId,
  type JSX,
  onCleanup,
  Show,
  splitProps,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "./hidden-input.ts";
import { chain, createControllable, flag } from "../popups/popup.tsx";
import { moveIndex, moveOf, radioKeys, radioTabStop } from "./radio-group.logic.ts";

interface RegisteredRadio {
  element: HTMLElement;
  value: string;
  disabled: () => boolean;
  sync: () => void;
}

interface RadioGroupState {
  value: Accessor<string | undefined>;
  select(value: string, event: Event): void;
  disabled: Accessor<boolean>;
  name: Accessor<string | undefined>;
  register(radio: RegisteredRadio): () => void;
  tabStop: Accessor<HTMLElement | undefined>;
}

const RadioGroupContext = createContext<RadioGroupState>();

export interface RadioGroupProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "onChange"> {
  value?: string | undefined;
  defaultValue?: string | undefined;
  onValueChange?: (value: string, event: Event) => void;
  disabled?: boolean;
  name?: string;
}

function documentOrder(a: { element: Element }, b: { element: Element }) {
  return a.element.compareDocumentPosition(b.element) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}

/** A set of radios with one selected value, one tab stop and arrow-key movement that also selects. */
export function RadioGroup(props: RadioGroupProps) {
  const [local, rest] = splitProps(props, ["value", "defaultValue", "onValueChange", "disabled", "name", "class", "onKeyDown"]);
  const [value, setValue] = createControllable<string | undefined, Event>({
    value: () => local.value,
    initial: local.defaultValue,
    onChange: (next, event) => {
      if (next !== undefined) local.onValueChange?.(next, event);
    },
  });
  const [radios, setRadios] = createSignal<RegisteredRadio[]>([]);
  const tabStop = createMemo(() => {
    const list = radios();
    const index = radioTabStop(
      list.map((radio) => ({ value: radio.value, disabled: radio.disabled() })),
      value(),
    );
    return list[index]?.element;
  });
  const state: RadioGroupState = {
    value,
    select(next, event) {
      setValue(next, event);
      // native radios of one name uncheck each other; put every input back in step with the state
      for (const radio of radios()) radio.sync();
    },
    disabled: () => local.disabled ?? false,
    name: () => local.name,
    register(radio) {
      setRadios((list) => [...list, radio].sort(documentOrder));
      return () => setRadios((list) => list.filter((entry) => entry !== radio));
    },
    tabStop,
  };
  return (
    <RadioGroupContext.Provider value={state}>
      <div
        {...rest}
        role="radiogroup"
        aria-disabled={local.disabled ? "true" : undefined}
        data-disabled={flag(local.disabled)}
        data-slot="radio-group"
        class={cn("flex flex-col gap-3", local.class)}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
          const group = event.currentTarget as HTMLElement;
          const enabled = Array.from(group.querySelectorAll<HTMLElement>("[role=radio]")).filter(
            (radio) => radio.getAttribute("aria-disabled") !== "true",
          );
          const current = enabled.indexOf(event.target as HTMLElement);
          if (current < 0) return;
          const move = moveOf(event.key, radioKeys(getComputedStyle(group).direction === "rtl"));
          if (!move) return;
          event.preventDefault();
          const target = enabled[moveIndex(move, current, enabled.length, true)]!;
          target.focus();
          target.click();
        })}
      />
    </RadioGroupContext.Provider>
  );
}

interface RadioState {
  checked: Accessor<boolean>;
  disabled: Accessor<boolean>;
}
const UnstyledRadioContext = createContext<RadioState>();

export interface RadioProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "onChange"> {
  value: string;
  disabled?: boolean;
  unstyled?: boolean;
}

const radioClass = cn(
  "relative inline-flex size-4.5 shrink-0 items-center justify-center rounded-full border border-input bg-background bg-clip-padding outline-none sm:size-4",
  "shadow-xs shadow-black/5 before:pointer-events-none before:absolute before:inset-0 before:rounded-full",
  "not-data-disabled:not-data-checked:not-aria-invalid:before:shadow-[0_1px_rgb(0_0_0/4%)]",
  "data-disabled:shadow-none data-checked:shadow-none",
  "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
  "aria-invalid:border-destructive/36 data-disabled:opacity-64",
  "dark:not-data-checked:bg-input/32 dark:bg-clip-border",
);

/** One radio of a `RadioGroup`, drawn by the focusable element and backed by a hidden native radio. */
export function Radio(props: RadioProps) {
  const group = useContext(RadioGroupContext);
  if (!group) throw new Error("A radio must be rendered inside a RadioGroup.");
  const [local, rest] = splitProps(props, ["value", "disabled", "unstyled", "id", "class", "children", "onClick", "onKeyDown"]);
  const generated = createUniqueId();
  const inputId = `radio-input-${createUniqueId()}`;
  const checked = () => group.value() === local.value;
  const disabled = () => (local.disabled ?? false) || group.disabled();
  let control: HTMLSpanElement | undefined;
  let input: HTMLInputElement | undefined;
  const sync = () => {
    if (!input) return;
    input.checked = checked();
    input.toggleAttribute("checked", checked());
  };
  createEffect(() => {
    if (!control) return;
    onCleanup(group.register({ element: control, value: local.value, disabled, sync }));
  });
  createEffect(sync);
  const state = () => ({
    "data-checked": flag(checked()),
    "data-unchecked": flag(!checked()),
    "data-disabled": flag(disabled()),
  });
  return (
    <>
      <span
        {...rest}
        ref={control}
        {...state()}
        data-composite-item-active={flag(checked())}
        role="radio"
        tabIndex={!disabled() && group.tabStop() === control ? 0 : -1}
        aria-checked={checked()}
        aria-disabled={disabled() ? "true" : undefined}
        id={local.id ?? `radio-${generated}`}
        data-slot={local.unstyled ? undefined : "radio"}
        class={local.unstyled ? local.class : cn(radioClass, local.class)}
        onClick={chain<MouseEvent>(local.onClick, (event) => {
          if (disabled()) return;
          event.preventDefault();
          input?.click();
        })}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
          if (event.key === "Enter") event.preventDefault();
          if (event.key === " ") {
            event.preventDefault();
            if (!disabled()) input?.click();
          }
        })}
      >
        <Show
          when={!local.unstyled}
          fallback={
            <UnstyledRadioContext.Provider value={{ checked, disabled }}>{local.children}</UnstyledRadioContext.Provider>
          }
        >
          <Show when={checked()}>
            <span
              data-slot="radio-indicator"
              class="metal-fill absolute -inset-px flex size-4.5 items-center justify-center rounded-full bg-primary sm:size-4"
            >
              <span class="size-2 rounded-full bg-primary-foreground sm:size-1.5" />
            </span>
          </Show>
        </Show>
      </span>
      <input
        ref={input}
        type="radio"
        id={inputId}
        tabIndex={-1}
        aria-hidden="true"
        disabled={disabled()}
        name={group.name()}
        value={local.value}
        checked={checked()}
        style={VISUALLY_HIDDEN_INPUT_STYLE}
        onFocus={() => control?.focus()}
        onChange={(event) => group.select(local.value, event)}
      />
    </>
  );
}

export { Radio as RadioGroupItem };

/** The mark of a card-like unstyled radio, shown only while that radio is checked. */
export function RadioIndicator(props: JSX.HTMLAttributes<HTMLSpanElement>) {
  const radio = useContext(UnstyledRadioContext);
  if (!radio) throw new Error("A radio indicator must be inside an unstyled Radio.");
  return (
    <Show when={radio.checked()}>
      <span data-checked="" data-disabled={flag(radio.disabled())} {...props} />
    </Show>
  );
}
