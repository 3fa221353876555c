import ChevronsUpDownIcon from "lucide-solid/icons/chevrons-up-down";
import XIcon from "lucide-solid/icons/x";
import {
  type Accessor,
  createContext,
  createEffect,
  createMemo,
  createSignal,
  createUniqueId,
  For,
  type JSX,
  onCleanup,
  onMount,
  Show,
  splitProps,
  untrack,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "./anchored.ts";
import {
  type AutoHighlight,
  type ComboboxChangeDetails,
  type ComboboxChangeReason,
  type ComboboxFilter,
  defaultItemToString,
  filterItems,
  type HighlightDetails,
  type HighlightReason,
  type HighlightReport,
  HighlightTracker,
  highlightAfterTyping,
  isTypedChange,
  type ItemToString,
  moveHighlight,
  selectedIndex,
} from "./combobox.logic.ts";
import { restoreFocus } from "./focus.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "../controls/hidden-input.ts";
import { INPUT_CONTROL_CLASS, type InputSize, inputFieldClass } from "../controls/input.tsx";
import { createPopupLayer, dismissOnFocusOut } from "./layer.tsx";
import {
  chain,
  createControllable,
  createPresence,
  flag,
  type OpenMethod,
  PopupPortal,
  type PopupAlign,
  type PopupSide,
  popupStateAttributes,
  pressDownToggle,
  renderTrigger,
  type TriggerRender,
} from "./popup.tsx";
import { ScrollArea } from "../controls/scroll-area.tsx";

export type { ComboboxChangeDetails, ComboboxChangeReason, ComboboxFilter, HighlightDetails, ItemToString };

export type ComboboxSlot = "combobox" | "autocomplete";
export type AutoCompleteMode = "list" | "none" | "inline" | "both";

export interface ComboboxRootProps {
  items?: readonly unknown[] | undefined;
  filteredItems?: readonly unknown[] | undefined;
  filter?: ComboboxFilter | null | undefined;
  itemToStringLabel?: ItemToString | undefined;
  inputValue?: string | undefined;
  defaultInputValue?: string | undefined;
  onInputValueChange?: (value: string, details: ComboboxChangeDetails) => void | undefined;
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: (open: boolean, details: ComboboxChangeDetails) => void | undefined;
  inline?: boolean | undefined;
  autoHighlight?: AutoHighlight | undefined;
  keepHighlight?: boolean | undefined;
  highlightItemOnHover?: boolean | undefined;
  loopFocus?: boolean | undefined;
  virtualized?: boolean | undefined;
  openOnInputClick?: boolean | undefined;
  onItemHighlighted?: (item: unknown, details: HighlightDetails) => void | undefined;
  disabled?: boolean | undefined;
  readOnly?: boolean | undefined;
  name?: string | undefined;
  required?: boolean | undefined;
  id?: string | undefined;
  children?: JSX.Element | undefined;
}

export interface ComboboxSelectionProps {
  selectionMode: "single" | "none";
  value?: unknown | undefined;
  defaultValue?: unknown | undefined;
  onValueChange?: (value: unknown, details: ComboboxChangeDetails) => void | undefined;
  fillInputOnItemPress?: boolean | undefined;
  autoComplete: AutoCompleteMode;
  slot: ComboboxSlot;
}

interface OptionRecord {
  value: unknown;
  index: number | undefined;
}

interface ComboboxContextValue {
  id: string;
  slot: ComboboxSlot;
  root: ComboboxRootProps & ComboboxSelectionProps;
  inline: () => boolean;
  open: Accessor<boolean>;
  setOpen(open: boolean, details: ComboboxChangeDetails, method?: OpenMethod): void;
  method: Accessor<OpenMethod | undefined>;
  inputValue: Accessor<string>;
  setInputValue(value: string, details: ComboboxChangeDetails): void;
  value: Accessor<unknown>;
  filtered: Accessor<readonly unknown[]>;
  activeIndex: Accessor<number>;
  highlight(index: number, reason: HighlightReason): void;
  register(element: HTMLElement, record: OptionRecord): () => void;
  optionIndex(element: HTMLElement, value: unknown, explicit: number | undefined): number;
  isRegistered(element: Element): boolean;
  select(value: unknown, event: Event): void;
  clear(event: Event): void;
  itemToString: ItemToString;
  input: Accessor<HTMLInputElement | undefined>;
  setInput(element: HTMLInputElement | undefined): void;
  inputControl: Accessor<HTMLElement | undefined>;
  setInputControl(element: HTMLElement | undefined): void;
  trigger: Accessor<HTMLElement | undefined>;
  setTrigger(element: HTMLElement | undefined): void;
  popup: Accessor<HTMLElement | undefined>;
  setPopup(element: HTMLElement | undefined): void;
  list: Accessor<HTMLElement | undefined>;
  setList(element: HTMLElement | undefined): void;
  side: Accessor<PopupSide | "none" | undefined>;
  setSide(side: PopupSide | "none" | undefined): void;
  pointerModality: Accessor<boolean>;
  setPointerModality(on: boolean): void;
  inputInsidePopup(): boolean;
  listEmpty(): boolean;
  pressStart: { element: Element | undefined };
  onInputKeyDown(event: KeyboardEvent): void;
  onInput(event: InputEvent): void;
  LayerProvider: (props: { children: JSX.Element }) => JSX.Element;
  dismissOnFocusOut: (event: FocusEvent) => void;
  idOf(index: number): string;
}

const ComboboxContext = createContext<ComboboxContextValue>();
const GroupItemsContext = createContext<Accessor<readonly unknown[] | undefined>>();

export function useComboboxContext(): ComboboxContextValue {
  const context = useContext(ComboboxContext);
  if (!context) throw new Error("Combobox parts must be inside <Combobox> or <Autocomplete>.");
  return context;
}

/** The engine shared by the combobox, the autocomplete and the command list. */
export function ComboboxRootBase(props: ComboboxRootProps & ComboboxSelectionProps) {
  const id = untrack(() => props.id) ?? `${untrack(() => props.slot)}-${createUniqueId()}`;
  const inline = () => props.inline ?? false;
  const itemToString: ItemToString = (item) => (props.itemToStringLabel ?? defaultItemToString)(item);
  const [openState, setOpenState] = createControllable<boolean, ComboboxChangeDetails>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (value, details) => props.onOpenChange?.(value, details),
  });
  const open = () => inline() || openState();
  const [inputValue, setInputValue] = createControllable<string, ComboboxChangeDetails>({
    value: () => props.inputValue,
    initial: untrack(() => props.defaultInputValue) ?? "",
    onChange: (value, details) => props.onInputValueChange?.(value, details),
    reportUnchanged: true,
  });
  const [value, setValue] = createControllable<unknown, ComboboxChangeDetails>({
    value: () => props.value,
    initial: untrack(() => props.defaultValue) ?? null,
    onChange: (next, details) => props.onValueChange?.(next, details),
    reportUnchanged: true,
  });
  const [method, setMethod] = createSignal<OpenMethod>();
  const [activeIndex, setActiveIndex] = createSignal(-1);
  const [input, setInput] = createSignal<HTMLInputElement>();
  const [inputControl, setInputControl] = createSignal<HTMLElement>();
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [popup, setPopup] = createSignal<HTMLElement>();
  const [list, setList] = createSignal<HTMLElement>();
  const [side, setSide] = createSignal<PopupSide | "none">();
  const [pointerModality, setPointerModality] = createSignal(false);
  const [version, setVersion] = createSignal(0);
  const options = new Map<HTMLElement, OptionRecord>();
  const tracker = new HighlightTracker();
  const pressStart: { element: Element | undefined } = { element: undefined };

  const filtered = createMemo(() =>
    filterItems({
      items: props.items,
      filteredItems: props.filteredItems,
      filter: props.filter,
      itemToString,
      inputValue: inputValue(),
    }),
  );
  const indexed = () => props.items !== undefined || props.filteredItems !== undefined;
  const rendered = createMemo(() => {
    version();
    const element = list();
    if (element) {
      return Array.from(element.querySelectorAll<HTMLElement>('[role="option"]')).filter((option) => options.has(option));
    }
    return [...options.keys()].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  });
  const count = () => (indexed() ? filtered().length : rendered().length);
  const valueAt = (index: number) => (indexed() ? filtered()[index] : options.get(rendered()[index] as HTMLElement)?.value);
  const elementAt = (index: number): HTMLElement | undefined => {
    for (const [element, record] of options) if (record.index === index) return element;
    if (props.virtualized) {
      // a virtualized row that scrolled out is not in the page: nothing sits at its index
      const item = filtered()[index];
      for (const [element, record] of options) if (record.index === undefined && record.value === item) return element;
      return undefined;
    }
    const atPosition = rendered()[index];
    // a row that names its own index never stands in for another
    return atPosition && options.get(atPosition)?.index === undefined ? atPosition : undefined;
  };
  const emit = (report: HighlightReport | undefined) => {
    setActiveIndex(tracker.active);
    if (report) props.onItemHighlighted?.(report.value, report.details);
  };
  const highlight = (index: number, reason: HighlightReason) => emit(tracker.highlight(index, reason, valueAt));
  const scrollToActive = () => elementAt(tracker.active)?.scrollIntoView({ block: "nearest", inline: "nearest" });

  // A keyed list that reorders changes the rendered order.
  createEffect(() => {
    const element = list();
    if (!element) return;
    const observer = new MutationObserver(() => setVersion((n) => n + 1));
    observer.observe(element, { childList: true, subtree: true });
    onCleanup(() => observer.disconnect());
  });

  createEffect(() => {
    if (!open()) return;
    const n = count();
    filtered();
    rendered();
    const auto = props.autoHighlight ?? false;
    untrack(() => emit(tracker.settle(n, auto, valueAt)));
  });

  const selectedIndexNow = () => {
    if (props.selectionMode !== "single") return -1;
    return selectedIndex(value(), indexed() ? filtered() : rendered().map((element) => options.get(element)?.value));
  };

  const inputInsidePopup = () => {
    if (inline()) return false;
    const inputElement = input();
    const popupElement = popup();
    if (!inputElement || !popupElement) return true;
    return popupElement.contains(inputElement);
  };

  const setOpen = (next: boolean, details: ComboboxChangeDetails, how?: OpenMethod) => {
    if (inline() || untrack(openState) === next) return;
    setMethod(how);
    setOpenState(next, details);
    if (next) {
      const highlightSelected = () => {
        if (!untrack(openState)) return;
        const index = selectedIndexNow();
        if (index >= 0) {
          highlight(index, "none");
          requestAnimationFrame(scrollToActive);
        }
      };
      if (indexed()) highlightSelected();
      else requestAnimationFrame(highlightSelected);
    } else {
      const popupElement = popup();
      const focusWasInside = !!popupElement?.contains(document.activeElement);
      highlight(-1, "none");
      if (focusWasInside && inputInsidePopup()) restoreFocus(trigger(), popupElement);
    }
  };

  const select = (item: unknown, event: Event) => {
    if (props.selectionMode === "single") {
      setValue(item, { reason: "item-press", event });
      if (!inputInsidePopup() && !inline()) setInputValue(itemToString(item), { reason: "item-press", event });
    } else if (props.fillInputOnItemPress && popup()) {
      setInputValue(itemToString(item), { reason: "item-press", event });
    }
    setOpen(false, { reason: "item-press", event });
  };

  const clear = (event: Event) => {
    setInputValue("", { reason: "clear-press", event });
    if (props.selectionMode === "single") setValue(null, { reason: "clear-press", event });
    input()?.focus();
  };

  const disabledOrReadOnly = () => !!props.disabled || !!props.readOnly;

  const onInputKeyDown = (event: KeyboardEvent) => {
    if (disabledOrReadOnly() || event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return;
    const target = event.currentTarget as HTMLInputElement;
    if (event.key === "Home" || event.key === "End") {
      setPointerModality(false);
      event.preventDefault();
      event.stopPropagation();
      const at = event.key === "Home" ? 0 : target.value.length;
      target.setSelectionRange(at, at);
      target.scrollLeft = event.key === "Home" ? 0 : target.scrollWidth;
      return;
    }
    if (event.isComposing) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      setPointerModality(false);
      event.preventDefault();
      event.stopPropagation();
      if (!open()) {
        setOpen(true, { reason: "list-navigation", event }, "keyboard");
        return;
      }
      const next = moveHighlight(event.key, tracker.active, count(), {
        loop: props.loopFocus ?? true,
        autoHighlight: props.autoHighlight ?? false,
      });
      highlight(next, "keyboard");
      scrollToActive();
      return;
    }
    if (event.key === "Enter" && open()) {
      setPointerModality(false);
      if (tracker.active >= 0) {
        event.preventDefault();
        event.stopPropagation();
        const element = elementAt(tracker.active);
        if (element) element.click();
        else select(valueAt(tracker.active), event);
      } else if (!inline()) {
        setOpen(false, { reason: "none", event });
      }
    }
  };

  const onInput = (event: InputEvent) => {
    const text = (event.currentTarget as HTMLInputElement).value;
    setInputValue(text, { reason: "input-change", event });
    const typed = isTypedChange(event.inputType, false);
    if (text === "" && !inputInsidePopup() && !inline()) {
      if (props.selectionMode === "single") setValue(null, { reason: "input-clear", event });
      if (!props.openOnInputClick) setOpen(false, { reason: "input-clear", event });
    }
    if (text.trim() !== "" && !untrack(open)) setOpen(true, { reason: "input-change", event });
    if (!typed) return;
    const next = highlightAfterTyping(text, props.autoHighlight ?? false, tracker.active);
    if (next === undefined) return;
    if (props.autoHighlight) {
      // settling reports it, with reason none, once the list has been filtered
      tracker.active = next;
      setActiveIndex(next);
      untrack(() => emit(tracker.settle(count(), props.autoHighlight ?? false, valueAt)));
    } else if (open()) {
      highlight(-1, pointerModality() ? "pointer" : "keyboard");
    }
  };

  const { layer, Provider } = createPopupLayer({
    open: () => open() && !inline(),
    // an input outside the popup belongs to the combobox too, so pressing it isn't an outside press
    elements: () => [trigger(), inputInsidePopup() ? undefined : input(), popup()],
    markOutside: false,
    onDismiss: (reason, event) => setOpen(false, { reason, event }),
  });

  const context: ComboboxContextValue = {
    id,
    get slot() {
      return props.slot;
    },
    root: props,
    inline,
    open,
    setOpen,
    method,
    inputValue,
    setInputValue,
    value,
    filtered,
    activeIndex,
    highlight,
    register(element, record) {
      options.set(element, record);
      setVersion((n) => n + 1);
      return () => {
        options.delete(element);
        setVersion((n) => n + 1);
      };
    },
    optionIndex(element, item, explicit) {
      if (explicit !== undefined) return explicit;
      if (props.virtualized) return filtered().indexOf(item);
      return rendered().indexOf(element);
    },
    isRegistered: (element) => options.has(element as HTMLElement),
    select,
    clear,
    itemToString,
    input,
    setInput,
    inputControl,
    setInputControl,
    trigger,
    setTrigger,
    popup,
    setPopup,
    list,
    setList,
    side,
    setSide,
    pointerModality,
    setPointerModality,
    inputInsidePopup,
    listEmpty: () => count() === 0 && (indexed() || rendered().length === 0),
    pressStart,
    onInputKeyDown,
    onInput,
    LayerProvider: Provider,
    dismissOnFocusOut: dismissOnFocusOut(layer, (reason, event) => setOpen(false, { reason, event })),
    idOf: (index) => `${id}-${index}`,
  };

  const hiddenValue = () =>
    props.selectionMode === "single" ? (value() === null || value() === undefined ? "" : itemToString(value())) : inputValue();

  return (
    <ComboboxContext.Provider value={context}>
      {props.children}
      <input
        id={`${id}-hidden-input`}
        tabIndex={-1}
        aria-hidden="true"
        name={props.selectionMode === "single" ? props.name : undefined}
        required={props.required}
        disabled={props.disabled}
        value={hiddenValue()}
        style={VISUALLY_HIDDEN_INPUT_STYLE}
        onFocus={() => (inputInsidePopup() ? trigger() : (input() ?? trigger()))?.focus()}
      />
    </ComboboxContext.Provider>
  );
}

export type ComboboxProps = ComboboxRootProps & {
  value?: unknown | undefined;
  defaultValue?: unknown | undefined;
  onValueChange?: (value: unknown, details: ComboboxChangeDetails) => void | undefined;
};

/** A single-selection combobox. */
export function Combobox(props: ComboboxProps) {
  return <ComboboxRootBase {...props} selectionMode="single" autoComplete="list" slot="combobox" />;
}

export interface ComboboxInputFieldProps extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "size" | "value" | "ref"> {
  value?: string | undefined;
  size?: InputSize | undefined;
  unstyled?: boolean | undefined;
  ref?: (element: HTMLInputElement) => void | undefined;
  controlClass?: string | undefined;
  children?: JSX.Element | undefined;
}

/** The combobox's text input inside its control frame. */
export function ComboboxInputField(props: ComboboxInputFieldProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, [
    "value",
    "size",
    "unstyled",
    "class",
    "ref",
    "id",
    "onInput",
    "onKeyDown",
    "onPointerDown",
    "onPointerMove",
    "onFocusOut",
    "controlClass",
    "children",
  ]);
  const size = () => local.size ?? "default";
  const open = () => context.open();
  const active = () => context.activeIndex();
  return (
    <span
      ref={(element) => context.setInputControl(element)}
      data-slot="input-control"
      data-size={size()}
      class={cn(!local.unstyled && INPUT_CONTROL_CLASS, local.controlClass) || undefined}
    >
      <input
        {...rest}
        ref={(element) => {
          context.setInput(element);
          local.ref?.(element);
        }}
        id={local.id ?? `${context.id}-input`}
        type="text"
        data-slot={`${context.slot}-input`}
        data-popup-open={flag(open() && !context.inline())}
        data-pressed={flag(open() && !context.inline())}
        data-list-empty={flag(context.listEmpty())}
        autocomplete="off"
        spellcheck={false}
        autocorrect="off"
        autocapitalize="none"
        role="combobox"
        aria-expanded={context.inline() ? undefined : open() ? "true" : "false"}
        aria-haspopup={context.inline() ? undefined : "listbox"}
        aria-controls={open() ? (context.list()?.id ?? `${context.id}-list`) : undefined}
        aria-autocomplete={context.root.autoComplete}
        aria-activedescendant={open() && active() >= 0 ? context.idOf(active()) : undefined}
        disabled={context.root.disabled}
        readOnly={context.root.readOnly}
        value={local.value ?? context.inputValue()}
        class={cn(inputFieldClass(size()), local.class)}
        size={typeof local.size === "number" ? local.size : undefined}
        onInput={chain<InputEvent>(local.onInput, (event) => context.onInput(event))}
        onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => context.onInputKeyDown(event))}
        onPointerDown={chain<PointerEvent>(local.onPointerDown, () => context.setPointerModality(false))}
        onPointerMove={chain<PointerEvent>(local.onPointerMove, () => context.setPointerModality(false))}
        onFocusOut={chain<FocusEvent>(local.onFocusOut, (event) => {
          if (!context.inputInsidePopup()) context.dismissOnFocusOut(event);
        })}
      />
      {local.children}
    </span>
  );
}

export interface ComboboxInputProps extends ComboboxInputFieldProps {
  startAddon?: JSX.Element | undefined;
  showTrigger?: boolean | undefined;
  showClear?: boolean | undefined;
  inputClass?: string | undefined;
}

const END_BUTTON_CLASS =
  "absolute top-1/2 -translate-y-1/2 inline-flex size-8 sm:size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground/80 outline-none hover:text-foreground data-disabled:opacity-64 [&_svg]:size-4";

/** The field with an optional start addon, trigger and clear button. */
export function ComboboxInput(props: ComboboxInputProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["startAddon", "showTrigger", "showClear", "inputClass", "class", "size"]);
  const small = () => local.size === "sm";
  const hasEnd = () => (local.showTrigger ?? true) || !!local.showClear;
  const clearShown = () => !!local.showClear && (context.inputValue() !== "" || (context.value() !== null && context.value() !== undefined));
  const endOffset = () => (small() ? "end-0" : "end-0.5");
  return (
    <ComboboxInputField
      {...rest}
      size={local.size}
      controlClass={cn(local.class, local.inputClass)}
      class={cn(
        hasEnd() && (small() ? "pe-[1.625rem]" : "pe-7"),
        local.startAddon !== undefined && (small() ? "ps-[calc(--spacing(7.5)-1px)] sm:ps-[calc(--spacing(7)-1px)]" : "ps-[calc(--spacing(8.5)-1px)] sm:ps-[calc(--spacing(8)-1px)]"),
      )}
    >
      <Show when={local.startAddon !== undefined}>
        <span
          data-slot={`${context.slot}-start-addon`}
          aria-hidden="true"
          class={cn(
            "pointer-events-none absolute top-1/2 -translate-y-1/2 opacity-80 [&_svg]:size-4",
            small() ? "start-[calc(--spacing(2.5)-1px)]" : "start-[calc(--spacing(3)-1px)]",
          )}
        >
          {local.startAddon}
        </span>
      </Show>
      <Show when={(local.showTrigger ?? true) && !clearShown()}>
        <ComboboxTrigger class={cn(END_BUTTON_CLASS, endOffset())}>
          <span data-slot={`${context.slot}-icon`}>
            <ChevronsUpDownIcon />
          </span>
        </ComboboxTrigger>
      </Show>
      <Show when={clearShown()}>
        <ComboboxClear class={cn(END_BUTTON_CLASS, endOffset())} />
      </Show>
    </ComboboxInputField>
  );
}

export interface ComboboxTriggerProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, "ref"> {
  render?: TriggerRender | undefined;
  ref?: (element: HTMLElement) => void | undefined;
}

/** The toggle button: the focusable combobox when the input sits in the popup, else a helper button. */
export function ComboboxTrigger(props: ComboboxTriggerProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["render", "children", "ref", "onPointerDown", "onMouseDown", "onClick", "onKeyDown"]);
  const blocked = () => !!context.root.disabled || !!context.root.readOnly;
  const press = pressDownToggle((how, event) => {
    if (blocked()) return;
    context.setOpen(!context.open(), { reason: "trigger-press", event }, how);
  });
  const focusable = () => context.inputInsidePopup();
  const open = () => context.open();
  const triggerProps = {
    ref: (element: HTMLElement) => {
      context.setTrigger(element);
      local.ref?.(element);
    },
    get id() {
      return focusable() ? `${context.id}-trigger` : undefined;
    },
    get tabIndex() {
      return focusable() ? 0 : -1;
    },
    get role() {
      return focusable() ? "combobox" : undefined;
    },
    get "aria-haspopup"() {
      return focusable() ? "dialog" : "listbox";
    },
    get "aria-expanded"() {
      return open() ? "true" : "false";
    },
    get "aria-controls"() {
      return open() ? `${context.id}-list` : undefined;
    },
    get disabled() {
      return context.root.disabled;
    },
    get "data-disabled"() {
      return flag(context.root.disabled);
    },
    get "data-popup-open"() {
      return flag(open() && !context.inline());
    },
    get "data-pressed"() {
      return flag(open() && !context.inline());
    },
    get "data-popup-side"() {
      return open() ? context.side() : undefined;
    },
    get "data-list-empty"() {
      return flag(context.listEmpty());
    },
    get "data-placeholder"() {
      return flag(context.root.selectionMode === "single" && (context.value() === null || context.value() === undefined));
    },
    get "data-slot"() {
      return `${context.slot}-trigger`;
    },
    onPointerDown: chain<PointerEvent>(local.onPointerDown, press.onPointerDown),
    onMouseDown: chain<MouseEvent>(local.onMouseDown, press.onMouseDown),
    onClick: chain<MouseEvent>(local.onClick, press.onClick),
    onKeyDown: chain<KeyboardEvent>(local.onKeyDown, (event) => {
      if ((event.key === "ArrowDown" || event.key === "ArrowUp") && !open() && !blocked()) {
        event.preventDefault();
        context.setOpen(true, { reason: "list-navigation", event }, "keyboard");
      }
    }),
  };
  return renderTrigger(local.render, rest, triggerProps, () => local.children);
}

/** Clears the text and the selection; shown only while there is something to clear. */
export function ComboboxClear(props: JSX.ButtonHTMLAttributes<HTMLButtonElement>) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["onMouseDown", "onClick", "children"]);
  const shown = () => context.inputValue() !== "" || (context.value() !== null && context.value() !== undefined);
  return (
    <Show when={shown()}>
      <button
        type="button"
        tabIndex={-1}
        aria-label="Clear"
        data-slot={`${context.slot}-clear`}
        disabled={context.root.disabled}
        data-disabled={flag(context.root.disabled)}
        {...rest}
        onMouseDown={chain<MouseEvent>(local.onMouseDown, (event) => event.preventDefault())}
        onClick={chain<MouseEvent>(local.onClick, (event) => context.clear(event))}
      >
        {local.children ?? <XIcon />}
      </button>
    </Show>
  );
}

export interface ComboboxPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  side?: PopupSide | undefined;
  sideOffset?: number | undefined;
  align?: PopupAlign | undefined;
  alignOffset?: number | undefined;
  anchor?: Element | undefined;
}

/** The anchored popup holding the list (and possibly the input). */
export function ComboboxPopup(props: ComboboxPopupProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["side", "sideOffset", "align", "alignOffset", "anchor", "class", "children", "onFocusIn", "onFocusOut"]);
  const [positioner, setPositioner] = createSignal<HTMLDivElement>();
  const [element, setElement] = createSignal<HTMLDivElement>();
  const presence = createPresence(context.open, element);
  // a trigger inside the input's frame is too small to anchor to; the frame is the visual field
  const anchor = () =>
    local.anchor ?? (context.inputInsidePopup() ? context.trigger() : (context.inputControl() ?? context.input() ?? context.trigger()));
  const position = createAnchoredPosition(anchor, positioner, presence.mounted, () => ({
    side: local.side ?? "bottom",
    sideOffset: local.sideOffset ?? 4,
    align: local.align ?? "start",
    alignOffset: local.alignOffset ?? 0,
    fallbackAxisSide: "none",
    adaptiveOrigin: false,
  }));
  createEffect(() => context.setSide(presence.mounted() ? position.side() : undefined));
  onCleanup(() => context.setPopup(undefined));

  const holdsInput = () => {
    const popupElement = element();
    const inputElement = context.input();
    return !!popupElement && !!inputElement && popupElement.contains(inputElement);
  };
  const touch = () => context.method() === "touch";

  return (
    <Show when={presence.mounted()}>
      <PopupPortal>
        <div
          ref={setPositioner}
          role="presentation"
          data-slot={`${context.slot}-positioner`}
          data-open={flag(context.open())}
          data-closed={flag(!context.open())}
          data-side={position.side()}
          data-align={position.align()}
          data-anchor-hidden={flag(position.anchorHidden())}
          data-empty={flag(context.listEmpty())}
          class="select-none"
          style={{ "z-index": 50 }}
        >
          <div
            class={cn(
              "dropdown-glass min-w-(--anchor-width) max-w-(--available-width) origin-(--transform-origin) rounded-lg text-popover-foreground",
              "transition-[scale,opacity] duration-150 data-starting-style:scale-98 data-starting-style:opacity-0 data-ending-style:scale-98 data-ending-style:opacity-0",
              local.class,
            )}
            {...popupStateAttributes(context.open(), presence.status())}
          >
            <div
              {...rest}
              ref={(popupElement: HTMLDivElement) => {
                setElement(popupElement);
                context.setPopup(popupElement);
                const focusInside = () => {
                  if (!context.open()) return;
                  if (touch() || !context.inputInsidePopup()) {
                    if (touch() || !context.input()) popupElement.focus({ preventScroll: true });
                  } else context.input()?.focus({ preventScroll: true });
                };
                // Before the next key is handled, when the popup is in the page by then: a key typed right after the
                // opening click would otherwise land on the trigger and be lost.
                queueMicrotask(() => (popupElement.isConnected ? focusInside() : requestAnimationFrame(focusInside)));
              }}
              tabIndex={-1}
              role={holdsInput() ? "dialog" : "presentation"}
              data-slot={`${context.slot}-popup`}
              data-side={position.side()}
              data-align={position.align()}
              data-empty={flag(context.listEmpty())}
              {...popupStateAttributes(context.open(), presence.status())}
              class="flex max-h-[min(var(--available-height),23rem)] flex-col outline-none"
              onFocusIn={chain<FocusEvent>(local.onFocusIn, (event) => {
                if (touch() || !context.inputInsidePopup()) return;
                const target = event.target as HTMLElement;
                const listElement = context.list();
                if (target === element() || (listElement?.contains(target) ?? false)) context.input()?.focus({ preventScroll: true });
              })}
              onFocusOut={chain<FocusEvent>(local.onFocusOut, (event) => context.dismissOnFocusOut(event))}
            >
              <context.LayerProvider>{local.children}</context.LayerProvider>
            </div>
          </div>
        </div>
      </PopupPortal>
    </Show>
  );
}

/** The bare listbox element. */
export function ComboboxListElement(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["id", "children", "ref"]);
  onCleanup(() => context.setList(undefined));
  return (
    <div
      {...rest}
      ref={(element) => {
        context.setList(element);
        // an outside virtualizer scrolls this element
        if (typeof local.ref === "function") (local.ref as (element: HTMLDivElement) => void)(element);
      }}
      id={local.id ?? `${context.id}-list`}
      data-empty={flag(context.listEmpty())}
      tabIndex={-1}
      aria-orientation="vertical"
      role="listbox"
      data-slot={`${context.slot}-list`}
    >
      {local.children}
    </div>
  );
}

/** The list inside a scroll area. */
export function ComboboxList(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <ScrollArea scrollbarGutter scrollFade class="min-h-0 flex-1">
      <ComboboxListElement {...rest} class={cn("not-data-empty:p-1", local.class)} />
    </ScrollArea>
  );
}

/** The list without a scroll area, for an outside virtualizer. */
export function ComboboxListVirtualized(props: JSX.HTMLAttributes<HTMLDivElement>) {
  return <ComboboxListElement {...props} />;
}

export interface ComboboxItemBaseProps extends JSX.HTMLAttributes<HTMLDivElement> {
  value: unknown;
  index?: number | undefined;
  disabled?: boolean | undefined;
}

/** One option; it keeps the input focused and reports hovering as a highlight. */
export function ComboboxItemBase(props: ComboboxItemBaseProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, [
    "value",
    "index",
    "disabled",
    "children",
    "onPointerDown",
    "onMouseDown",
    "onMouseMove",
    "onPointerLeave",
    "onClick",
    "onMouseUp",
  ]);
  const [element, setElement] = createSignal<HTMLDivElement>();
  onMount(() => {
    const el = element();
    if (!el) return;
    const record: OptionRecord = { value: untrack(() => local.value), index: untrack(() => local.index) };
    const unregister = context.register(el, record);
    createEffect(() => {
      record.value = local.value;
      record.index = local.index;
    });
    onCleanup(unregister);
  });
  const index = createMemo(() => {
    const el = element();
    return el ? context.optionIndex(el, local.value, local.index) : (local.index ?? -1);
  });
  const highlighted = () => index() >= 0 && context.activeIndex() === index();
  const selected = () => context.root.selectionMode === "single" && Object.is(context.value(), local.value) && local.value !== null;
  const blocked = () => !!local.disabled || !!context.root.readOnly;
  let pointerType = "";
  return (
    <div
      {...rest}
      ref={setElement}
      id={index() >= 0 ? context.idOf(index()) : undefined}
      role="option"
      aria-selected={context.root.selectionMode === "single" ? (selected() ? "true" : "false") : undefined}
      aria-disabled={local.disabled ? "true" : undefined}
      data-selected={flag(selected())}
      data-highlighted={flag(highlighted())}
      data-disabled={flag(local.disabled)}
      data-slot={`${context.slot}-item`}
      onPointerDown={(event) => {
        pointerType = event.pointerType;
        context.pressStart.element = event.currentTarget;
        event.preventDefault();
        if (typeof local.onPointerDown === "function") (local.onPointerDown as (e: PointerEvent) => void)(event);
      }}
      onMouseDown={chain<MouseEvent>(local.onMouseDown, (event) => event.preventDefault())}
      onMouseMove={chain<MouseEvent>(local.onMouseMove, () => {
        context.setPointerModality(true);
        if ((context.root.highlightItemOnHover ?? true) && !highlighted() && index() >= 0) context.highlight(index(), "pointer");
      })}
      onPointerLeave={chain<PointerEvent>(local.onPointerLeave, (event) => {
        const next = (event.relatedTarget as Element | null)?.closest?.('[role="option"]');
        if (
          context.open() &&
          context.pointerModality() &&
          event.pointerType !== "touch" &&
          (context.root.highlightItemOnHover ?? true) &&
          !(next && context.isRegistered(next)) &&
          !context.root.keepHighlight
        ) {
          context.highlight(-1, "pointer");
        }
      })}
      onClick={chain<MouseEvent>(local.onClick, (event) => {
        context.pressStart.element = undefined;
        if (!blocked()) context.select(local.value, event);
      })}
      onMouseUp={chain<MouseEvent>(local.onMouseUp, (event) => {
        const startedHere = context.pressStart.element === event.currentTarget;
        if (event.button !== 0 || startedHere || !highlighted() || pointerType === "touch" || blocked()) return;
        context.select(local.value, event);
      })}
    >
      {local.children}
    </div>
  );
}

export interface ComboboxItemProps extends ComboboxItemBaseProps {
  contentClass?: string | undefined;
  hideIndicator?: boolean | undefined;
}

export const COMBOBOX_ITEM_CLASS = cn(
  "flex min-h-8 cursor-default items-center rounded-sm px-2 py-1 text-base outline-none sm:min-h-7 sm:text-sm",
  "data-selected:bg-foreground/8 data-highlighted:bg-accent data-highlighted:text-accent-foreground",
  "data-disabled:pointer-events-none data-disabled:opacity-64",
  "in-data-[side=none]:min-w-[calc(var(--anchor-width)+1.25rem)]",
);

/** An option with the kit's look. */
export function ComboboxItem(props: ComboboxItemProps) {
  const [local, rest] = splitProps(props, ["contentClass", "hideIndicator", "class", "children"]);
  return (
    <ComboboxItemBase {...rest} class={cn(COMBOBOX_ITEM_CLASS, local.class)}>
      <span data-slot="combobox-item-content" class={cn("min-w-0 flex-1 truncate", local.contentClass)}>
        {local.children}
      </span>
    </ComboboxItemBase>
  );
}

export interface ComboboxGroupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  items?: readonly unknown[] | undefined;
}

export function ComboboxGroupBase(props: ComboboxGroupProps) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["items", "children"]);
  return (
    <GroupItemsContext.Provider value={() => local.items}>
      <div role="group" data-slot={`${context.slot}-group`} {...rest}>
        {local.children}
      </div>
    </GroupItemsContext.Provider>
  );
}

export function ComboboxGroupLabelBase(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const context = useComboboxContext();
  return <div data-slot={`${context.slot}-group-label`} {...props} />;
}

export function ComboboxSeparatorBase(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const context = useComboboxContext();
  return <div role="separator" aria-orientation="horizontal" data-slot={`${context.slot}-separator`} {...props} />;
}

/** Renders each item of the enclosing group, else each of the root's filtered items. */
export function ComboboxCollection(props: { children: (item: unknown, index: Accessor<number>) => JSX.Element }) {
  const context = useComboboxContext();
  const groupItems = useContext(GroupItemsContext);
  const each = () => groupItems?.() ?? context.filtered();
  return <For each={each() as unknown[]}>{props.children}</For>;
}

/** A live region whose children show only while the filtered list is empty. */
export function ComboboxEmpty(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["class", "children"]);
  return (
    <div
      role="status"
      aria-live="polite"
      aria-atomic="true"
      data-slot={`${context.slot}-empty`}
      class={cn("not-empty:p-2 text-center text-muted-foreground text-sm", local.class)}
      {...rest}
    >
      <Show when={context.listEmpty()}>{local.children}</Show>
    </div>
  );
}

/** A live region that always shows its children. */
export function ComboboxStatus(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const context = useComboboxContext();
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <div
      role="status"
      aria-live="polite"
      aria-atomic="true"
      data-slot={`${context.slot}-status`}
      class={cn("not-empty:px-3 not-empty:py-2 font-medium text-muted-foreground text-xs", local.class)}
      {...rest}
    />
  );
}
