import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import {
  type Accessor,
  createContext,
  createEffect,
  createSignal,
  createUniqueId,
  type JSX,
  on,
  onCleanup,
  Show,
  splitProps,
  untrack,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "./anchored.ts";
import { restoreFocus } from "./focus.ts";
import { InternalBackdrop } from "./internal-backdrop.tsx";
import { createPopupLayer } from "./layer.tsx";
import { createListNavigation, itemLabels } from "./list-navigation.ts";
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
import { createScrollLock } from "./scroll-lock.ts";

type Instant = "click" | "dismiss" | undefined;
type InitialHighlight = "first" | "last" | undefined;
interface CloseOptions {
  focus?: "trigger" | "none" | "auto";
  instant?: Instant;
}

const ITEM_SELECTOR = '[role="menuitem"],[role="menuitemcheckbox"],[role="menuitemradio"]';

interface MenuState {
  triggerId: string;
  popupId: string;
  open: Accessor<boolean>;
  method: Accessor<OpenMethod>;
  initialHighlight: Accessor<InitialHighlight>;
  instant: Accessor<Instant>;
  trigger: Accessor<HTMLElement | undefined>;
  setTrigger(element: HTMLElement | undefined): void;
  popup: Accessor<HTMLElement | undefined>;
  setPopup(element: HTMLElement | undefined): void;
  nav: ReturnType<typeof createListNavigation>;
  parent: MenuState | undefined;
  modal: () => boolean;
  hoverHighlight: () => boolean;
  show(method: OpenMethod, initial?: InitialHighlight, instant?: Instant): void;
  close(options?: CloseOptions): void;
  closeAll(options?: CloseOptions): void;
  rootTrigger(): HTMLElement | undefined;
  Provider: (props: { children: JSX.Element }) => JSX.Element;
}

const MenuContext = createContext<MenuState>();
const SubContext = createContext<MenuState>();

function useMenu(): MenuState {
  const context = useContext(MenuContext);
  if (!context) throw new Error("Menu parts must be inside <Menu>.");
  return context;
}

export interface MenuProps {
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: ((open: boolean) => void) | undefined;
  loopFocus?: boolean | undefined;
  highlightItemOnHover?: boolean | undefined;
  modal?: boolean | undefined;
  children?: JSX.Element;
}

function createMenuState(props: MenuProps, parent: MenuState | undefined): MenuState {
  const [open, setOpen] = createControllable<boolean, undefined>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (value) => props.onOpenChange?.(value),
  });
  const [method, setMethod] = createSignal<OpenMethod>("mouse");
  const [initialHighlight, setInitialHighlight] = createSignal<InitialHighlight>();
  const [instant, setInstant] = createSignal<Instant>();
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [popup, setPopup] = createSignal<HTMLElement>();
  const id = createUniqueId();
  const nav = createListNavigation(popup, ITEM_SELECTOR, () => props.loopFocus ?? true, open);
  const modal = () => !parent && (props.modal ?? true);
  const state: MenuState = {
    triggerId: `menu-trigger-${id}`,
    popupId: `menu-popup-${id}`,
    open,
    method,
    initialHighlight,
    instant,
    trigger,
    setTrigger,
    popup,
    setPopup,
    nav,
    parent,
    modal,
    hoverHighlight: () => props.highlightItemOnHover ?? parent?.hoverHighlight() ?? true,
    show(how, initial, fast) {
      setMethod(how);
      setInstant(fast);
      setInitialHighlight(initial ?? (how === "keyboard" ? "first" : undefined));
      setOpen(true, undefined);
    },
    close(options = {}) {
      if (!untrack(open)) return;
      const focusInside = !!popup()?.contains(document.activeElement);
      setInstant(options.instant);
      setOpen(false, undefined);
      const focus = options.focus ?? "auto";
      if (focus === "trigger" || (focus === "auto" && focusInside)) {
        if (parent) parent.nav.highlight(trigger());
        else restoreFocus(trigger(), popup());
      }
    },
    closeAll(options = {}) {
      if (parent) {
        state.close({ focus: "none", instant: options.instant });
        parent.closeAll(options);
      } else state.close(options);
    },
    rootTrigger: () => (parent ? parent.rootTrigger() : trigger()),
    Provider: (p) => p.children,
  };
  const { Provider } = createPopupLayer({
    open,
    elements: () => [trigger(), popup()],
    get modal() {
      return modal();
    },
    onDismiss: (reason) => {
      if (reason === "escape-key") state.close({ focus: "trigger", instant: "dismiss" });
      else state.close({ focus: "auto" });
    },
  });
  state.Provider = Provider;
  createScrollLock(() => open() && modal() && method() !== "touch");
  return state;
}

/** A dropdown menu: a trigger and an anchored popup of items. */
export function Menu(props: MenuProps) {
  const state = createMenuState(props, undefined);
  return <MenuContext.Provider value={state}>{props.children}</MenuContext.Provider>;
}

/** A submenu, opened from its `MenuSubTrigger` item. */
export function MenuSub(props: MenuProps) {
  const parent = useMenu();
  const state = createMenuState(props, parent);
  // a submenu closes with its parent, and when the parent highlights another item
  createEffect(() => {
    if (!parent.open()) state.close({ focus: "none" });
  });
  createEffect(
    on(parent.nav.highlighted, (item) => {
      if (item !== untrack(state.trigger)) state.close({ focus: "none" });
    }, { defer: true }),
  );
  return <SubContext.Provider value={state}>{props.children}</SubContext.Provider>;
}

export interface MenuTriggerProps extends JSX.ButtonHTMLAttributes<HTMLButtonElement> {
  render?: TriggerRender | undefined;
}

export function MenuTrigger(props: MenuTriggerProps) {
  const menu = useMenu();
  const [local, rest] = splitProps(props, ["render", "disabled", "children", "onPointerDown", "onMouseDown", "onClick", "onKeyDown"]);
  const toggle = (how: OpenMethod) => {
    if (local.disabled) return;
    const fast: Instant = how === "keyboard" ? "click" : undefined;
    if (menu.open()) menu.close({ focus: how === "keyboard" ? "trigger" : "auto", instant: fast });
    else menu.show(how, undefined, fast);
  };
  const press = pressDownToggle((how) => toggle(how));
  let element: HTMLElement | undefined;
  return renderTrigger(
    local.render,
    rest,
    {
      ref: (el: HTMLElement) => {
        element = el;
        menu.setTrigger(el);
      },
      get id() {
        return (rest as { id?: string }).id ?? menu.triggerId;
      },
      tabIndex: 0,
      get disabled() {
        return local.disabled;
      },
      "aria-haspopup": "menu",
      get "aria-expanded"() {
        return menu.open() ? "true" : "false";
      },
      get "aria-controls"() {
        return menu.open() ? (menu.popup()?.id ?? menu.popupId) : undefined;
      },
      "data-slot": "menu-trigger",
      get "data-popup-open"() {
        return flag(menu.open());
      },
      get "data-pressed"() {
        return flag(menu.open());
      },
      onPointerDown: chain<PointerEvent>(local.onPointerDown, press.onPointerDown),
      onMouseDown: chain<MouseEvent>(local.onMouseDown, press.onMouseDown),
      onClick: chain<MouseEvent>(local.onClick, press.onClick),
      onKeyDown: chain<KeyboardEvent>(local.onKeyDown, (event) => {
        if (local.disabled) return;
        if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          event.preventDefault();
          menu.show("keyboard", event.key === "ArrowDown" ? "first" : "last");
        } else if ((event.key === "Enter" || event.key === " ") && element && element.tagName !== "BUTTON") {
          event.preventDefault();
          toggle("keyboard");
        }
      }),
    },
    () => local.children,
  );
}

export interface MenuPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  side?: PopupSide | undefined;
  align?: PopupAlign | undefined;
  sideOffset?: number | undefined;
  alignOffset?: number | undefined;
  anchor?: Element | undefined;
  "data-slot"?: string | undefined;
}

function MenuPopupFor(props: MenuPopupProps & { menu: MenuState }) {
  const menu = props.menu;
  const [local, rest] = splitProps(props, ["menu", "side", "align", "sideOffset", "alignOffset", "anchor", "class", "children", "data-slot", "onKeyDown", "onFocusOut"]);
  const [positioner, setPositioner] = createSignal<HTMLDivElement>();
  const [element, setElement] = createSignal<HTMLDivElement>();
  const presence = createPresence(menu.open, element);
  const position = createAnchoredPosition(() => local.anchor ?? menu.trigger(), positioner, presence.mounted, () => ({
    side: local.side ?? "bottom",
    align: local.align ?? "center",
    sideOffset: local.sideOffset ?? 4,
    alignOffset: local.alignOffset ?? 0,
    fallbackAxisSide: menu.parent ? "end" : "none",
    adaptiveOrigin: false,
  }));
  // on every opening: the initial highlight, else a root menu focuses its popup
  createEffect(() => {
    const popup = element();
    if (!menu.open() || !popup) return;
    untrack(() => {
      const initial = menu.initialHighlight();
      const items = menu.nav.items();
      if (initial && items.length > 0) menu.nav.highlight(initial === "first" ? items[0] : items.at(-1));
      else if (!menu.parent) menu.nav.highlight(undefined);
    });
  });
  onCleanup(() => menu.setPopup(undefined));
  const onKeyDown = (event: KeyboardEvent) => {
    // a submenu's keys never reach its parent's popup; the layer stack still sees them
    event.stopPropagation();
    if (event.key === "Tab") {
      menu.closeAll({ focus: "none" });
      menu.rootTrigger()?.focus({ preventScroll: true });
      return;
    }
    if (event.key === "ArrowLeft" && menu.parent) {
      event.preventDefault();
      menu.close({ focus: "trigger" });
      return;
    }
    menu.nav.onKeyDown(event);
  };
  return (
    <Show when={presence.mounted()}>
      <PopupPortal>
        <Show when={menu.modal()}>
          <InternalBackdrop open={menu.open()} cutout={menu.trigger()} />
        </Show>
        <div
          ref={setPositioner}
          role="presentation"
          data-slot="menu-positioner"
          data-open={flag(menu.open())}
          data-closed={flag(!menu.open())}
          data-side={position.side()}
          data-align={position.align()}
          data-anchor-hidden={flag(position.anchorHidden())}
          data-instant={menu.instant()}
          style={{ "z-index": 60 }}
        >
          <div
            {...rest}
            ref={(popup: HTMLDivElement) => {
              setElement(popup);
              menu.setPopup(popup);
            }}
            tabIndex={-1}
            id={(rest as { id?: string }).id ?? menu.popupId}
            role="menu"
            aria-labelledby={menu.trigger()?.id}
            aria-orientation="vertical"
            data-slot={local["data-slot"] ?? "menu-popup"}
            data-side={position.side()}
            data-align={position.align()}
            data-instant={menu.instant()}
            {...popupStateAttributes(menu.open(), presence.status())}
            class={cn(
              "dropdown-glass min-w-32 origin-(--transform-origin) rounded-lg text-popover-foreground outline-none",
              "transition-[scale,opacity] duration-150 ease-(--ease-smooth-out) data-open:duration-250 data-starting-style:scale-97 data-starting-style:opacity-0 data-ending-style:scale-99 data-ending-style:opacity-0",
              local.class,
            )}
            onKeyDown={chain<KeyboardEvent>(local.onKeyDown, onKeyDown)}
            onFocusOut={chain<FocusEvent>(local.onFocusOut, (event) => {
              const next = event.relatedTarget as Node | null;
              if (next && !element()?.contains(next) && !menu.trigger()?.contains(next) && !isInsideChild(menu, next)) {
                menu.close({ focus: "auto" });
              }
            })}
          >
            <div class="max-h-(--available-height) overflow-y-auto p-1">
              <MenuContext.Provider value={menu}>
                <menu.Provider>{local.children}</menu.Provider>
              </MenuContext.Provider>
            </div>
          </div>
        </div>
      </PopupPortal>
    </Show>
  );
}

// focus moving into a submenu's portal stays inside this menu's layer
function isInsideChild(menu: MenuState, node: Node): boolean {
  const container = (node as Element).closest?.("[data-kit-portal]");
  const own = menu.popup()?.closest("[data-kit-portal]");
  return !!container && container !== own && !!container.querySelector('[role="menu"]') && !!menu.popup()?.isConnected;
}

export function MenuPopup(props: MenuPopupProps) {
  const menu = useMenu();
  return <MenuPopupFor {...props} menu={menu} />;
}

export function MenuSubPopup(props: MenuPopupProps) {
  const sub = useContext(SubContext);
  if (!sub) throw new Error("MenuSubTrigger must be inside <MenuSub>.");
  const align = () => props.align ?? "start";
  return (
    <MenuPopupFor
      {...props}
      menu={sub}
      side="inline-end"
      align={align()}
      sideOffset={props.sideOffset ?? 0}
      alignOffset={props.alignOffset ?? (align() === "center" ? 0 : -5)}
      data-slot="menu-sub-content"
    />
  );
}

const ITEM_CLASS = cn(
  "flex min-h-8 w-full cursor-default select-none items-center gap-2 rounded-sm px-2 py-1 text-base outline-none sm:min-h-7 sm:text-sm",
  "data-highlighted:bg-accent data-highlighted:text-accent-foreground data-inset:ps-8",
  "data-disabled:pointer-events-none data-disabled:opacity-64",
  "data-[variant=destructive]:text-destructive-foreground data-[variant=destructive]:[&_svg]:text-destructive-foreground",
  "[&_svg]:pointer-events-none [&_svg]:size-4.5 [&_svg]:shrink-0 [&_svg]:text-muted-foreground sm:[&_svg]:size-4",
);

interface ItemBaseProps extends JSX.HTMLAttributes<HTMLDivElement> {
  role: "menuitem" | "menuitemcheckbox" | "menuitemradio";
  disabled?: boolean | undefined;
  label?: string | undefined;
  closeOnClick: boolean;
  activate?: ((event: MouseEvent) => void) | undefined;
  inset?: boolean | undefined;
  keepHighlight?: () => boolean;
  element?: (element: HTMLDivElement) => void;
}

function MenuItemBase(props: ItemBaseProps) {
  const menu = useMenu();
  const [local, rest] = splitProps(props, ["role", "disabled", "label", "closeOnClick", "activate", "inset", "keepHighlight", "element", "class", "onClick", "onPointerMove", "onPointerLeave"]);
  const [element, setElement] = createSignal<HTMLDivElement>();
  const highlighted = () => !!element() && menu.nav.highlighted() === element();
  createEffect(() => {
    const el = element();
    if (el && local.label !== undefined) itemLabels.set(el, local.label);
  });
  return (
    <div
      {...rest}
      ref={(el: HTMLDivElement) => {
        setElement(el);
        local.element?.(el);
      }}
      id={(rest as { id?: string }).id ?? `menu-item-${createUniqueId()}`}
      role={local.role}
      tabIndex={highlighted() ? 0 : -1}
      aria-disabled={local.disabled ? "true" : undefined}
      data-highlighted={flag(highlighted())}
      data-disabled={flag(local.disabled)}
      data-inset={flag(local.inset)}
      class={cn(ITEM_CLASS, local.class)}
      onPointerMove={chain<PointerEvent>(local.onPointerMove, (event) => {
        if (!menu.hoverHighlight() || event.pointerType === "touch" || local.disabled || highlighted()) return;
        menu.nav.highlight(element());
      })}
      onPointerLeave={chain<PointerEvent>(local.onPointerLeave, (event) => {
        if (event.pointerType === "touch" || !highlighted() || local.keepHighlight?.()) return;
        menu.nav.highlight(undefined);
      })}
      onClick={(event) => {
        if (local.disabled) return;
        if (typeof local.onClick === "function") (local.onClick as (e: MouseEvent) => void)(event);
        local.activate?.(event);
        if (!local.closeOnClick || event.defaultPrevented) return;
        const keyboard = event.detail === 0;
        menu.closeAll(keyboard ? { focus: "none", instant: "click" } : { focus: "none" });
        if (keyboard) menu.rootTrigger()?.focus({ preventScroll: true });
      }}
    />
  );
}

export interface MenuItemProps extends JSX.HTMLAttributes<HTMLDivElement> {
  inset?: boolean | undefined;
  variant?: "default" | "destructive" | undefined;
  disabled?: boolean | undefined;
  label?: string | undefined;
  closeOnClick?: boolean | undefined;
}

export function MenuItem(props: MenuItemProps) {
  const [local, rest] = splitProps(props, ["variant", "closeOnClick"]);
  return (
    <MenuItemBase {...rest} role="menuitem" data-slot="menu-item" data-variant={local.variant ?? "default"} closeOnClick={local.closeOnClick ?? true} />
  );
}

export interface MenuCheckboxItemProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "onChange"> {
  checked?: boolean | undefined;
  defaultChecked?: boolean | undefined;
  onCheckedChange?: ((checked: boolean) => void) | undefined;
  variant?: "default" | "switch" | undefined;
  disabled?: boolean | undefined;
  label?: string | undefined;
  closeOnClick?: boolean | undefined;
  inset?: boolean | undefined;
}

function CheckMark() {
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" class="size-4 text-current!">
      <path d="M5.252 12.7 10.2 18.63 18.748 5.37" />
    </svg>
  );
}

export function MenuCheckboxItem(props: MenuCheckboxItemProps) {
  const [local, rest] = splitProps(props, ["checked", "defaultChecked", "onCheckedChange", "variant", "closeOnClick", "children", "class"]);
  const [checked, setChecked] = createControllable<boolean, undefined>({
    value: () => local.checked,
    initial: untrack(() => local.defaultChecked) ?? false,
    onChange: (value) => local.onCheckedChange?.(value),
  });
  const state = () => (checked() ? { "data-checked": "" } : { "data-unchecked": "" });
  return (
    <MenuItemBase
      {...rest}
      role="menuitemcheckbox"
      aria-checked={checked() ? "true" : "false"}
      data-checked={flag(checked())}
      data-unchecked={flag(!checked())}
      data-slot="menu-checkbox-item"
      closeOnClick={local.closeOnClick ?? false}
      activate={() => setChecked(!checked(), undefined)}
      class={cn((local.variant ?? "default") === "default" && "grid grid-cols-[1rem_1fr] items-center", local.class)}
    >
      <Show
        when={(local.variant ?? "default") === "switch"}
        fallback={
          <>
            <span class="flex w-4 items-center justify-center">
              <Show when={checked()}>
                <CheckMark />
              </Show>
            </span>
            <span>{local.children}</span>
          </>
        }
      >
        <span class="flex-1">{local.children}</span>
        <span
          {...state()}
          class="relative inline-flex h-3.5 w-6 shrink-0 rounded-full bg-input transition-colors data-checked:bg-primary"
        >
          <span
            {...state()}
            class="absolute top-0.5 start-0.5 size-2.5 rounded-full bg-background transition-transform data-checked:translate-x-2.5 rtl:data-checked:-translate-x-2.5"
          />
        </span>
      </Show>
    </MenuItemBase>
  );
}

interface RadioGroupContextValue {
  value: Accessor<unknown>;
  setValue(value: unknown): void;
}
const RadioGroupContext = createContext<RadioGroupContextValue>();

export interface MenuRadioGroupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  value?: unknown;
  defaultValue?: unknown;
  onValueChange?: ((value: unknown) => void) | undefined;
}

export function MenuRadioGroup(props: MenuRadioGroupProps) {
  const [local, rest] = splitProps(props, ["value", "defaultValue", "onValueChange"]);
  const [value, setValue] = createControllable<unknown, undefined>({
    value: () => local.value,
    initial: untrack(() => local.defaultValue),
    onChange: (next) => local.onValueChange?.(next),
  });
  return (
    <RadioGroupContext.Provider value={{ value, setValue: (next) => setValue(next, undefined) }}>
      <div role="group" data-slot="menu-radio-group" {...rest} />
    </RadioGroupContext.Provider>
  );
}

export interface MenuRadioItemProps extends JSX.HTMLAttributes<HTMLDivElement> {
  value: unknown;
  disabled?: boolean | undefined;
  label?: string | undefined;
  closeOnClick?: boolean | undefined;
  hideIndicator?: boolean | undefined;
  inset?: boolean | undefined;
}

export function MenuRadioItem(props: MenuRadioItemProps) {
  const group = useContext(RadioGroupContext);
  const [local, rest] = splitProps(props, ["value", "closeOnClick", "hideIndicator", "class"]);
  const checked = () => !!group && Object.is(group.value(), local.value);
  return (
    <MenuItemBase
      {...rest}
      role="menuitemradio"
      aria-checked={checked() ? "true" : "false"}
      data-checked={flag(checked())}
      data-unchecked={flag(!checked())}
      data-slot="menu-radio-item"
      closeOnClick={local.closeOnClick ?? false}
      activate={() => group?.setValue(local.value)}
      class={cn("data-checked:bg-foreground/8", local.class)}
    />
  );
}

const GroupLabelContext = createContext<(id: string) => void>();

export function MenuGroup(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [labelId, setLabelId] = createSignal<string>();
  return (
    <GroupLabelContext.Provider value={setLabelId}>
      <div role="group" aria-labelledby={labelId()} data-slot="menu-group" {...props} />
    </GroupLabelContext.Provider>
  );
}

export function MenuGroupLabel(props: JSX.HTMLAttributes<HTMLDivElement> & { inset?: boolean | undefined }) {
  const register = useContext(GroupLabelContext);
  const [local, rest] = splitProps(props, ["inset", "id", "class"]);
  const id = local.id ?? `menu-label-${createUniqueId()}`;
  register?.(id);
  return (
    <div
      {...rest}
      id={id}
      role="presentation"
      data-inset={flag(local.inset)}
      data-slot="menu-label"
      class={cn("px-2 py-1.5 font-medium text-muted-foreground text-xs data-inset:ps-8", local.class)}
    />
  );
}

export function MenuSeparator(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <div
      {...rest}
      role="separator"
      aria-orientation="horizontal"
      data-orientation="horizontal"
      data-slot="menu-separator"
      class={cn("mx-2 my-1 h-px bg-border", local.class)}
    />
  );
}

export function MenuShortcut(props: JSX.HTMLAttributes<HTMLElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <kbd {...rest} data-slot="menu-shortcut" class={cn("ms-auto text-muted-foreground/72 text-xs tracking-widest", local.class)} />;
}

export interface MenuSubTriggerProps extends JSX.HTMLAttributes<HTMLDivElement> {
  inset?: boolean | undefined;
  disabled?: boolean | undefined;
  label?: string | undefined;
  delay?: number | undefined;
}

export const SUBMENU_HOVER_DELAY = 100;

export function MenuSubTrigger(props: MenuSubTriggerProps) {
  const sub = useContext(SubContext);
  if (!sub) throw new Error("MenuSubTrigger must be inside <MenuSub>.");
  const parent = useMenu();
  const [local, rest] = splitProps(props, ["delay", "children", "onPointerMove", "onPointerLeave", "onKeyDown"]);
  let element: HTMLDivElement | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  onCleanup(cancel);
  return (
    <MenuItemBase
      {...rest}
      id={(rest as { id?: string }).id ?? sub.triggerId}
      role="menuitem"
      aria-haspopup="menu"
      aria-expanded={sub.open() ? "true" : "false"}
      aria-controls={sub.open() ? sub.popupId : undefined}
      data-popup-open={flag(sub.open())}
      data-slot="menu-sub-trigger"
      closeOnClick={false}
      keepHighlight={sub.open}
      element={(el) => {
        element = el;
        sub.setTrigger(el);
      }}
      activate={(event) => {
        cancel();
        if (!sub.open()) event.detail === 0 ? sub.show("keyboard", "first", "click") : sub.show("mouse");
      }}
      onPointerMove={chain<PointerEvent>(local.onPointerMove, (event) => {
        if (event.pointerType !== "mouse" || props.disabled || sub.open() || timer) return;
        timer = setTimeout(() => {
          timer = undefined;
          if (parent.nav.highlighted() === element) sub.show("mouse");
        }, local.delay ?? SUBMENU_HOVER_DELAY);
      })}
      onPointerLeave={chain<PointerEvent>(local.onPointerLeave, cancel)}
      onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
        if (event.key !== "ArrowRight" || props.disabled) return;
        event.preventDefault();
        event.stopPropagation();
        sub.show("keyboard", "first");
      })}
    >
      {local.children}
      <ChevronRightIcon class="ms-auto rtl:rotate-180" />
    </MenuItemBase>
  );
}

export {
  Menu as DropdownMenu,
  MenuCheckboxItem as DropdownMenuCheckboxItem,
  MenuGroup as DropdownMenuGroup,
  MenuGroupLabel as DropdownMenuLabel,
  MenuItem as DropdownMenuItem,
  MenuPopup as DropdownMenuContent,
  MenuRadioGroup as DropdownMenuRadioGroup,
  MenuRadioItem as DropdownMenuRadioItem,
  MenuSeparator as DropdownMenuSeparator,
  MenuShortcut as DropdownMenuShortcut,
  MenuSub as DropdownMenuSub,
  MenuSubPopup as DropdownMenuSubContent,
  MenuSubTrigger as DropdownMenuSubTrigger,
  MenuTrigger as DropdownMenuTrigger,
};
