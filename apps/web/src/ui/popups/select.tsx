import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import ChevronUpIcon from "lucide-solid/icons/chevron-up";
import {
  type Accessor,
  createContext,
  createEffect,
  createSignal,
  createUniqueId,
  type JSX,
  onCleanup,
  Show,
  splitProps,
  untrack,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "./anchored.ts";
import { restoreFocus } from "./focus.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "../controls/hidden-input.ts";
import { InternalBackdrop } from "./internal-backdrop.tsx";
import { createPopupLayer } from "./layer.tsx";
import { createListNavigation, itemLabels } from "./list-navigation.ts";
import {
  chain,
  createControllable,
  createPresence,
  DISABLE_SCROLLBAR_CLASS,
  ensureDisableScrollbarStyle,
  flag,
  type OpenMethod,
  PopupPortal,
  type PopupAlign,
  type PopupSide,
  popupStateAttributes,
  pressDownToggle,
} from "./popup.tsx";
import { createScrollLock } from "./scroll-lock.ts";
import { createTypeahead, isTypeaheadKey } from "./typeahead.ts";

export type SelectValue = string | null;

interface SelectContextValue {
  triggerId: string;
  value: Accessor<SelectValue>;
  select(value: string): void;
  open: Accessor<boolean>;
  setOpen(open: boolean, method?: OpenMethod, returnFocus?: boolean): void;
  method: Accessor<OpenMethod>;
  trigger: Accessor<HTMLElement | undefined>;
  setTrigger(element: HTMLElement): void;
  popup: Accessor<HTMLElement | undefined>;
  setPopup(element: HTMLElement | undefined): void;
  side: Accessor<PopupSide | "none">;
  setSide(side: PopupSide | "none"): void;
  labels: Map<string, string>;
  itemLabel(value: SelectValue): string | undefined;
  nav: ReturnType<typeof createListNavigation>;
  modal: () => boolean;
  disabled: () => boolean;
  Provider: (props: { children: JSX.Element }) => JSX.Element;
}

const SelectContext = createContext<SelectContextValue>();

function useSelect(): SelectContextValue {
  const context = useContext(SelectContext);
  if (!context) throw new Error("Select parts must be inside <Select>.");
  return context;
}

export interface SelectProps {
  value?: SelectValue | undefined;
  defaultValue?: SelectValue | undefined;
  onValueChange?: ((value: SelectValue) => void) | undefined;
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: ((open: boolean) => void) | undefined;
  items?: Record<string, string> | readonly (readonly [string, string])[] | undefined;
  disabled?: boolean | undefined;
  name?: string | undefined;
  required?: boolean | undefined;
  modal?: boolean | undefined;
  children?: JSX.Element;
}

/** A single-choice select whose list opens laid over its trigger. */
export function Select(props: SelectProps) {
  const [value, setValue] = createControllable<SelectValue, undefined>({
    value: () => props.value,
    initial: untrack(() => props.defaultValue) ?? null,
    onChange: (next) => props.onValueChange?.(next),
  });
  const [open, setOpenState] = createControllable<boolean, undefined>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (next) => props.onOpenChange?.(next),
  });
  const [method, setMethod] = createSignal<OpenMethod>("mouse");
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [popup, setPopup] = createSignal<HTMLElement>();
  const [side, setSide] = createSignal<PopupSide | "none">("bottom");
  const nav = createListNavigation(popup, '[role="option"]', () => false, open);
  const labels = new Map<string, string>();
  const modal = () => props.modal ?? true;
  const setOpen = (next: boolean, how: OpenMethod = "mouse", returnFocus = false) => {
    if (next === untrack(open)) return;
    if (next) setMethod(how);
    const focusInside = !!popup()?.contains(document.activeElement);
    setOpenState(next, undefined);
    if (!next && (returnFocus || focusInside)) restoreFocus(trigger(), popup());
  };
  const { Provider } = createPopupLayer({
    open,
    elements: () => [trigger(), popup()],
    get modal() {
      return modal();
    },
    onDismiss: (reason) => setOpen(false, "mouse", reason === "escape-key"),
  });
  createScrollLock(() => open() && method() !== "touch");
  const itemLabel = (item: SelectValue) => {
    if (item === null || item === "") return undefined;
    const given = props.items;
    if (given) {
      const found = Array.isArray(given) ? given.find(([key]) => key === item)?.[1] : (given as Record<string, string>)[item];
      if (found !== undefined) return found;
    }
    return labels.get(item);
  };
  const id = `select-${createUniqueId()}`;
  const context: SelectContextValue = {
    triggerId: id,
    value,
    select: (next) => setValue(next, undefined),
    open,
    setOpen,
    method,
    trigger,
    setTrigger,
    popup,
    setPopup,
    side,
    setSide,
    labels,
    itemLabel,
    nav,
    modal,
    disabled: () => props.disabled ?? false,
    Provider,
  };
  return (
    <SelectContext.Provider value={context}>
      {props.children}
      <input
        id={`${id}-hidden-input`}
        tabIndex={-1}
        aria-hidden="true"
        name={props.name}
        required={props.required}
        disabled={props.disabled}
        value={value() ?? ""}
        style={VISUALLY_HIDDEN_INPUT_STYLE}
        onFocus={() => trigger()?.focus()}
      />
    </SelectContext.Provider>
  );
}

const triggerSizes = {
  default: "min-h-9 px-[calc(--spacing(3)-1px)] sm:min-h-8",
  lg: "min-h-10 px-[calc(--spacing(3)-1px)] sm:min-h-9",
  sm: "min-h-8 gap-1.5 px-[calc(--spacing(2.5)-1px)] sm:min-h-7",
  xs: "h-7 gap-1 rounded-md px-[calc(--spacing(2)-1px)] text-sm sm:h-6",
} as const;

export interface SelectTriggerProps extends JSX.ButtonHTMLAttributes<HTMLButtonElement> {
  size?: keyof typeof triggerSizes | undefined;
  variant?: "default" | "ghost" | undefined;
  icon?: JSX.Element;
}

export function SelectTrigger(props: SelectTriggerProps) {
  const select = useSelect();
  const [local, rest] = splitProps(props, ["size", "variant", "icon", "class", "children", "onPointerDown", "onMouseDown", "onClick", "onKeyDown"]);
  const typeahead = createTypeahead();
  const press = pressDownToggle((how) => {
    if (select.disabled()) return;
    if (select.open()) select.setOpen(false);
    else select.setOpen(true, how);
  });
  const empty = () => select.value() === null || select.value() === "";
  return (
    <button
      {...rest}
      ref={(element) => select.setTrigger(element)}
      type="button"
      id={(rest as { id?: string }).id ?? select.triggerId}
      tabIndex={0}
      role="combobox"
      aria-expanded={select.open() ? "true" : "false"}
      aria-haspopup="listbox"
      aria-controls={select.open() ? `${select.triggerId}-list` : undefined}
      disabled={select.disabled()}
      data-disabled={flag(select.disabled())}
      data-placeholder={flag(empty())}
      data-popup-open={flag(select.open())}
      data-pressed={flag(select.open())}
      data-popup-side={select.open() ? select.side() : undefined}
      data-slot="select-trigger"
      class={cn(
        "relative inline-flex select-none items-center justify-between gap-2 rounded-lg text-start text-base outline-none sm:text-sm",
        "focus-visible:ring-[3px] focus-visible:ring-ring/24 disabled:pointer-events-none disabled:opacity-64",
        "aria-invalid:border-destructive/36 focus-visible:aria-invalid:ring-destructive/16",
        (local.variant ?? "default") === "default"
          ? "w-full min-w-36 border border-input bg-background shadow-xs shadow-black/5 dark:bg-white/4"
          : "border border-transparent text-muted-foreground hover:bg-accent data-pressed:bg-accent",
        triggerSizes[local.size ?? "default"],
        local.class,
      )}
      onPointerDown={chain<PointerEvent>(local.onPointerDown, press.onPointerDown)}
      onMouseDown={chain<MouseEvent>(local.onMouseDown, press.onMouseDown)}
      onClick={chain<MouseEvent>(local.onClick, press.onClick)}
      onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
        if (select.disabled() || select.open()) return;
        if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          event.preventDefault();
          select.setOpen(true, "keyboard");
          return;
        }
        if (!isTypeaheadKey(event) || (event.key === " " && !typeahead.isTyping())) return;
        event.preventDefault();
        // typing on the closed trigger picks a value among the items rendered before
        const values = [...select.labels.keys()];
        const current = values.indexOf(select.value() ?? "");
        const found = typeahead.match(event.key, [...select.labels.values()], current);
        if (found >= 0) select.select(values[found]!);
      })}
    >
      {local.children}
      <span aria-hidden="true" data-popup-open={flag(select.open())} data-slot="select-icon" class="-me-1 inline-flex shrink-0 opacity-80">
        {local.icon ?? <ChevronDownIcon class="size-4.5 sm:size-4" />}
      </span>
    </button>
  );
}

export function SelectValue(props: {
  placeholder?: string | undefined;
  children?: JSX.Element | ((value: SelectValue) => JSX.Element);
  class?: string | undefined;
}) {
  const select = useSelect();
  const empty = () => select.value() === null || select.value() === "";
  const content = () => {
    const children = props.children;
    if (typeof children === "function") return (children as (value: SelectValue) => JSX.Element)(select.value());
    if (children !== undefined) return children;
    if (empty()) return props.placeholder;
    return select.itemLabel(select.value()) ?? select.value();
  };
  return (
    <span data-slot="select-value" data-placeholder={flag(empty())} class={cn("flex-1 truncate data-placeholder:text-muted-foreground", props.class)}>
      {content()}
    </span>
  );
}

export interface SelectPopupProps {
  side?: PopupSide | undefined;
  sideOffset?: number | undefined;
  align?: PopupAlign | undefined;
  alignOffset?: number | undefined;
  alignItemWithTrigger?: boolean | undefined;
  matchTriggerWidth?: boolean | undefined;
  anchor?: Element | undefined;
  class?: string | undefined;
  popupClass?: string | undefined;
  children?: JSX.Element;
}

const clampTo = (p: number, s: number, length: number) => Math.min(Math.max(p, 5), Math.max(5, length - 5 - s));

export function SelectPopup(props: SelectPopupProps) {
  const select = useSelect();
  ensureDisableScrollbarStyle();
  const [positioner, setPositioner] = createSignal<HTMLDivElement>();
  const [element, setElement] = createSignal<HTMLDivElement>();
  const [list, setList] = createSignal<HTMLDivElement>();
  const presence = createPresence(select.open, element);
  const scroll = createScrollArrows(list);
  const itemAligned = () => (props.alignItemWithTrigger ?? true) && select.method() !== "touch";
  const position = createAnchoredPosition(
    () => props.anchor ?? select.trigger(),
    positioner,
    () => presence.mounted() && !itemAligned(),
    () => ({
      side: props.side ?? "bottom",
      sideOffset: props.sideOffset ?? 4,
      align: props.align ?? "start",
      alignOffset: props.alignOffset ?? 0,
      fallbackAxisSide: "none",
      adaptiveOrigin: false,
    }),
  );
  const side = () => (itemAligned() ? "none" : position.side());
  createEffect(() => select.setSide(side()));

  // laid over the trigger, so the chosen option's text sits on the trigger's value
  // the list's scroll position at the first placement of an opening; later placements measure the item
  // as if the list were still there, so scrolling the list never moves the popup
  let openingScroll: number | undefined;
  const placeOverTrigger = () => {
    const box = positioner();
    const trigger = select.trigger();
    if (!box || !trigger) return;
    const style = box.style;
    const triggerRect = trigger.getBoundingClientRect();
    style.setProperty("--anchor-width", `${triggerRect.width}px`);
    style.setProperty("--anchor-height", `${triggerRect.height}px`);
    style.setProperty("--available-width", `${window.innerWidth - 10}px`);
    style.setProperty("--available-height", `${window.innerHeight - 10}px`);
    Object.assign(style, { position: "fixed", left: "0px", top: "0px", transform: "none" });
    const item = box.querySelector<HTMLElement>('[role="option"][aria-selected="true"]') ?? box.querySelector<HTMLElement>('[role="option"]');
    if (!item) {
      style.visibility = "hidden";
      return;
    }
    // the chosen option comes into view once per opening; later placements keep the user's scrolling
    const listElement = item.closest<HTMLElement>('[role="listbox"]');
    if (openingScroll === undefined) {
      item.scrollIntoView({ block: "nearest" });
      openingScroll = listElement?.scrollTop ?? 0;
    }
    const scrolledSince = (listElement?.scrollTop ?? 0) - openingScroll;
    const text = item.querySelector('[data-slot="select-item-text"]') ?? item;
    const valuePart = trigger.querySelector('[data-slot="select-value"]') ?? trigger;
    // measured unscaled: the enter transition scales the popup
    const surface = element();
    const saved = surface?.style.scale ?? "";
    if (surface) surface.style.scale = "1";
    const boxRect = box.getBoundingClientRect();
    const itemRect = item.getBoundingClientRect();
    const textLeft = text.getBoundingClientRect().left;
    if (surface) surface.style.scale = saved;
    const left = clampTo(valuePart.getBoundingClientRect().left - (textLeft - boxRect.left), boxRect.width, window.innerWidth);
    const top = clampTo(
      triggerRect.top + triggerRect.height / 2 - (itemRect.top + scrolledSince - boxRect.top + itemRect.height / 2),
      boxRect.height,
      window.innerHeight,
    );
    Object.assign(style, { left: `${left}px`, top: `${top}px`, visibility: "visible" });
    style.setProperty("--transform-origin", `${triggerRect.width / 2}px ${-(props.sideOffset ?? 4)}px`);
  };
  createEffect(() => {
    if (!presence.mounted() || !itemAligned() || !positioner()) return;
    openingScroll = undefined;
    const run = () => placeOverTrigger();
    run();
    // again once the enter transition has settled, when the measurements are final
    const frame = requestAnimationFrame(() => requestAnimationFrame(run));
    const timer = setTimeout(run, 200);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    });
    // the list's own scrolling (wheel, scroll arrows) moves nothing outside it
    const onScroll = (event: Event) => {
      if (event.target instanceof Node && positioner()?.contains(event.target)) return;
      run();
    };
    const surface = element();
    const onTransitionEnd = (event: TransitionEvent) => {
      if (event.target === surface) run();
    };
    surface?.addEventListener("transitionend", onTransitionEnd);
    window.addEventListener("resize", run);
    window.addEventListener("scroll", onScroll, true);
    onCleanup(() => {
      surface?.removeEventListener("transitionend", onTransitionEnd);
      window.removeEventListener("resize", run);
      window.removeEventListener("scroll", onScroll, true);
    });
  });

  // the highlight goes to the selected option; a keyboard open without one takes the first
  createEffect(() => {
    if (!select.open() || !element()) return;
    untrack(() => {
      const selected = element()?.querySelector<HTMLElement>('[role="option"][aria-selected="true"]');
      if (selected) select.nav.highlight(selected, true);
      else if (select.method() === "keyboard") select.nav.highlight(select.nav.items()[0], true);
      else element()?.focus({ preventScroll: true });
    });
  });
  onCleanup(() => select.setPopup(undefined));

  return (
    <Show when={presence.mounted()}>
      <PopupPortal>
        <Show when={select.modal()}>
          <InternalBackdrop open={select.open()} cutout={select.trigger()} />
        </Show>
        <div
          ref={setPositioner}
          role="presentation"
          data-slot="select-positioner"
          data-open={flag(select.open())}
          data-closed={flag(!select.open())}
          data-side={side()}
          data-align={position.align()}
          data-anchor-hidden={flag(!itemAligned() && position.anchorHidden())}
          class="select-none"
          style={{ "z-index": 50, visibility: itemAligned() ? "hidden" : undefined }}
        >
          <div
            ref={(popup: HTMLDivElement) => {
              setElement(popup);
              select.setPopup(popup);
            }}
            tabIndex={-1}
            role="presentation"
            data-slot="select-popup"
            data-side={side()}
            data-align={position.align()}
            {...popupStateAttributes(select.open(), presence.status())}
            class={cn(
              "relative origin-(--transform-origin) rounded-lg outline-none transition-[scale,opacity] duration-150 data-starting-style:scale-98 data-starting-style:opacity-0 data-ending-style:scale-98 data-ending-style:opacity-0",
              props.popupClass,
            )}
            onKeyDown={(event) => {
              if (event.key === "Tab") {
                select.setOpen(false);
                select.trigger()?.focus({ preventScroll: true });
                return;
              }
              if (select.nav.onKeyDown(event)) event.stopPropagation();
            }}
            onFocusOut={(event) => {
              const next = event.relatedTarget as Node | null;
              if (next && !element()?.contains(next) && !select.trigger()?.contains(next)) select.setOpen(false);
            }}
          >
            <Show when={scroll.canScrollUp() && select.method() !== "touch"}>
              <SelectScrollArrow direction="up" side={side()} onScrollStep={scroll.step} />
            </Show>
            <div class={cn("dropdown-glass h-full rounded-lg", (props.matchTriggerWidth ?? true) && "min-w-(--anchor-width)")}>
              <div
                ref={setList}
                id={`${select.triggerId}-list`}
                role="listbox"
                data-slot="select-list"
                class={cn("max-h-(--available-height) overflow-y-auto p-1", DISABLE_SCROLLBAR_CLASS, props.class)}
              >
                <select.Provider>{props.children}</select.Provider>
              </div>
            </div>
            <Show when={scroll.canScrollDown() && select.method() !== "touch"}>
              <SelectScrollArrow direction="down" side={side()} onScrollStep={scroll.step} />
            </Show>
          </div>
        </div>
      </PopupPortal>
    </Show>
  );
}

export { SelectPopup as SelectContent };

/** Tracks whether a list can scroll further each way, re-measured on every scroll and resize of the list. */
export function createScrollArrows(list: Accessor<HTMLElement | undefined>) {
  const [canScrollUp, setCanScrollUp] = createSignal(false);
  const [canScrollDown, setCanScrollDown] = createSignal(false);
  const measure = () => {
    const el = list();
    if (!el) return;
    const max = el.scrollHeight - el.clientHeight;
    setCanScrollUp(el.scrollTop > 1);
    setCanScrollDown(el.scrollTop < max - 1);
  };
  createEffect(() => {
    const el = list();
    if (!el) return;
    measure();
    el.addEventListener("scroll", measure, { passive: true });
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    onCleanup(() => {
      el.removeEventListener("scroll", measure);
      observer.disconnect();
      setCanScrollUp(false);
      setCanScrollDown(false);
    });
  });
  /** Scrolls one option's height (28 px without options) and says whether the list can go further that way. */
  const step = (direction: "up" | "down"): boolean => {
    const el = list();
    if (!el) return false;
    const first = el.querySelector<HTMLElement>('[role="option"]');
    const amount = first ? first.getBoundingClientRect().height : 28;
    const max = el.scrollHeight - el.clientHeight;
    el.scrollTop = Math.min(max, Math.max(0, el.scrollTop + (direction === "up" ? -amount : amount)));
    measure();
    return direction === "up" ? el.scrollTop > 0 : el.scrollTop < max;
  };
  return { canScrollUp, canScrollDown, step };
}

const SCROLL_ARROW_INTERVAL_MS = 40;

function SelectScrollArrow(props: { direction: "up" | "down"; side: PopupSide | "none"; onScrollStep(direction: "up" | "down"): boolean }) {
  let timer: ReturnType<typeof setInterval> | undefined;
  const stop = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
  onCleanup(stop);
  return (
    <div
      aria-hidden="true"
      data-direction={props.direction}
      data-visible=""
      data-side={props.side}
      data-slot={props.direction === "up" ? "select-scroll-up-arrow" : "select-scroll-down-arrow"}
      class={cn(
        "absolute inset-x-px z-10 flex h-6 cursor-default items-center justify-center rounded-lg from-popover via-popover/80 to-transparent text-muted-foreground",
        props.direction === "up" ? "top-px bg-linear-to-b" : "bottom-px bg-linear-to-t",
      )}
      onMouseMove={() => {
        if (timer !== undefined) return;
        timer = setInterval(() => {
          if (!props.onScrollStep(props.direction)) stop();
        }, SCROLL_ARROW_INTERVAL_MS);
      }}
      onMouseLeave={stop}
    >
      {props.direction === "up" ? <ChevronUpIcon class="size-4" /> : <ChevronDownIcon class="size-4" />}
    </div>
  );
}

export interface SelectItemProps extends JSX.HTMLAttributes<HTMLDivElement> {
  value: string;
  disabled?: boolean | undefined;
  label?: string | undefined;
  hideIndicator?: boolean | undefined;
}

export function SelectItem(props: SelectItemProps) {
  const select = useSelect();
  const [local, rest] = splitProps(props, ["value", "disabled", "label", "hideIndicator", "class", "children"]);
  const [element, setElement] = createSignal<HTMLDivElement>();
  const highlighted = () => !!element() && select.nav.highlighted() === element();
  const selected = () => select.value() === local.value;
  createEffect(() => {
    const el = element();
    if (!el) return;
    // labels persist across openings, in first-render order, for typing on the closed trigger
    if (!select.labels.has(local.value)) select.labels.set(local.value, local.label ?? el.textContent ?? "");
    if (local.label !== undefined) itemLabels.set(el, local.label);
  });
  return (
    <div
      {...rest}
      ref={setElement}
      role="option"
      aria-selected={selected() ? "true" : "false"}
      aria-disabled={local.disabled ? "true" : undefined}
      tabIndex={highlighted() ? 0 : -1}
      data-selected={flag(selected())}
      data-highlighted={flag(highlighted())}
      data-disabled={flag(local.disabled)}
      data-slot="select-item"
      class={cn(
        "flex min-h-8 cursor-default items-center rounded-sm px-2 py-1 text-base outline-none sm:min-h-7 sm:text-sm",
        "data-selected:bg-foreground/8 data-highlighted:bg-accent data-highlighted:text-accent-foreground data-disabled:pointer-events-none data-disabled:opacity-64",
        "in-data-[side=none]:min-w-[calc(var(--anchor-width)+1.25rem)]",
        local.class,
      )}
      onPointerMove={(event) => {
        if (event.pointerType === "touch" || local.disabled || highlighted()) return;
        select.nav.highlight(element());
      }}
      onPointerLeave={(event) => {
        if (event.pointerType !== "touch" && highlighted()) select.nav.highlight(undefined);
      }}
      onClick={() => {
        if (local.disabled) return;
        select.select(local.value);
        select.setOpen(false, "mouse", true);
      }}
    >
      <span data-slot="select-item-text">{local.children}</span>
    </div>
  );
}

const GroupLabelContext = createContext<(id: string) => void>();

export function SelectGroup(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [labelId, setLabelId] = createSignal<string>();
  return (
    <GroupLabelContext.Provider value={setLabelId}>
      <div role="group" aria-labelledby={labelId()} data-slot="select-group" {...props} />
    </GroupLabelContext.Provider>
  );
}

export function SelectGroupLabel(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const register = useContext(GroupLabelContext);
  const [local, rest] = splitProps(props, ["id", "class"]);
  const id = local.id ?? `select-label-${createUniqueId()}`;
  register?.(id);
  return <div {...rest} id={id} data-slot="select-group-label" class={cn("px-2 py-1.5 font-medium text-muted-foreground text-xs", local.class)} />;
}
