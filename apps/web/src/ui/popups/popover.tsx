import {
  createComputed,
  createContext,
  createEffect,
  createSignal,
  createUniqueId,
  type JSX,
  onCleanup,
  on,
  onMount,
  Show,
  splitProps,
  untrack,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "./anchored.ts";
import { focusFirst, nextTabbable, restoreFocus, tabbables } from "./focus.ts";
import { InternalBackdrop } from "./internal-backdrop.tsx";
import { createPopupLayer, type DismissReason } from "./layer.tsx";
import {
  chain,
  createControllable,
  createPresence,
  flag,
  type OpenMethod,
  openMethodOf,
  PopupPortal,
  PopupShownProvider,
  type PopupAlign,
  type PopupSide,
  popupStateAttributes,
  renderTrigger,
  type TriggerRender,
} from "./popup.tsx";
import { createScrollLock } from "./scroll-lock.ts";

export const POPOVER_HOVER_DELAY = 300;
/** The time allowed to cross from the trigger to a hover-opened popup. */
export const POPOVER_GRACE_MS = 100;

type OpenReason = "press" | "hover";

interface PopoverContextValue {
  popupId: string;
  open: () => boolean;
  reason: () => OpenReason;
  method: () => OpenMethod;
  modal: () => boolean;
  show(reason: OpenReason, method: OpenMethod): void;
  close(returnFocus: boolean): void;
  hoverTimer(open: boolean, delay: number): void;
  cancelHover(): void;
  trigger: () => HTMLElement | undefined;
  setTrigger(element: HTMLElement): void;
  popup: () => HTMLElement | undefined;
  setPopup(element: HTMLElement | undefined): void;
  titleId: () => string | undefined;
  setTitleId(id: string | undefined): void;
  closeParts: () => number;
  addClosePart(): () => void;
  Provider: (props: { children: JSX.Element }) => JSX.Element;
}

const PopoverContext = createContext<PopoverContextValue>();

function usePopover(): PopoverContextValue {
  const context = useContext(PopoverContext);
  if (!context) throw new Error("Popover parts must be inside <Popover>.");
  return context;
}

export interface PopoverProps {
  modal?: boolean | undefined;
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: ((open: boolean) => void) | undefined;
  children?: JSX.Element;
}

/** A panel opened by a press, or by hover with `openOnHover` on its trigger. */
export function Popover(props: PopoverProps) {
  const [open, setOpen] = createControllable<boolean, undefined>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (value) => props.onOpenChange?.(value),
  });
  const [reason, setReason] = createSignal<OpenReason>("press");
  const [method, setMethod] = createSignal<OpenMethod>("mouse");
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [popup, setPopup] = createSignal<HTMLElement>();
  const [titleId, setTitleId] = createSignal<string>();
  const [closeParts, setCloseParts] = createSignal(0);
  const popupId = `popover-${createUniqueId()}`;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancelHover = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  onCleanup(cancelHover);
  const modal = () => (props.modal ?? false) && reason() !== "hover";
  const show = (why: OpenReason, how: OpenMethod) => {
    cancelHover();
    setReason(why);
    setMethod(how);
    setOpen(true, undefined);
  };
  const close = (returnFocus: boolean) => {
    cancelHover();
    const focusInside = !!popup()?.contains(document.activeElement);
    setOpen(false, undefined);
    if (returnFocus || focusInside) restoreFocus(trigger(), popup());
  };
  const { Provider } = createPopupLayer({
    open,
    elements: () => [trigger(), popup()],
    get modal() {
      return modal();
    },
    get markOutside() {
      return reason() !== "hover";
    },
    onDismiss: (why: DismissReason) => close(why === "escape-key"),
  });
  createScrollLock(() => open() && modal() && method() !== "touch");
  const context: PopoverContextValue = {
    popupId,
    open,
    reason,
    method,
    modal,
    show,
    close,
    hoverTimer(next, delay) {
      cancelHover();
      timer = setTimeout(() => (next ? show("hover", "mouse") : close(false)), Math.max(0, delay));
    },
    cancelHover,
    trigger,
    setTrigger,
    popup,
    setPopup,
    titleId,
    setTitleId,
    closeParts,
    addClosePart() {
      setCloseParts((n) => n + 1);
      return () => setCloseParts((n) => n - 1);
    },
    Provider,
  };
  return <PopoverContext.Provider value={context}>{props.children}</PopoverContext.Provider>;
}

export interface PopoverTriggerProps extends JSX.ButtonHTMLAttributes<HTMLButtonElement> {
  render?: TriggerRender | undefined;
  openOnHover?: boolean | undefined;
  delay?: number | undefined;
  closeDelay?: number | undefined;
}

export function PopoverTrigger(props: PopoverTriggerProps) {
  const context = usePopover();
  const [local, rest] = splitProps(props, ["render", "openOnHover", "delay", "closeDelay", "disabled", "children", "onClick", "onPointerDown", "onPointerEnter", "onPointerLeave"]);
  let pointerType: string | undefined;
  const pressOpen = () => context.open() && context.reason() === "press";
  return renderTrigger(
    local.render,
    rest,
    {
      ref: (element: HTMLElement) => context.setTrigger(element),
      get id() {
        return (rest as { id?: string }).id ?? `${context.popupId}-trigger`;
      },
      tabIndex: 0,
      "data-kit-click-trigger": "",
      "aria-haspopup": "dialog",
      get disabled() {
        return local.disabled;
      },
      get "aria-expanded"() {
        return context.open() ? "true" : "false";
      },
      get "aria-controls"() {
        return context.open() ? (context.popup()?.id ?? context.popupId) : undefined;
      },
      "data-slot": "popover-trigger",
      get "data-popup-open"() {
        return flag(context.open());
      },
      get "data-pressed"() {
        return flag(pressOpen());
      },
      onPointerDown: chain<PointerEvent>(local.onPointerDown, (event) => {
        pointerType = event.pointerType;
      }),
      onClick: chain<MouseEvent>(local.onClick, (event) => {
        if (local.disabled) return;
        if (pressOpen()) context.close(false);
        else context.show("press", openMethodOf(event, pointerType));
      }),
      onPointerEnter: chain<PointerEvent>(local.onPointerEnter, (event) => {
        if (!local.openOnHover || event.pointerType !== "mouse" || local.disabled) return;
        context.hoverTimer(true, context.open() ? 0 : (local.delay ?? POPOVER_HOVER_DELAY));
      }),
      onPointerLeave: chain<PointerEvent>(local.onPointerLeave, (event) => {
        if (!local.openOnHover || event.pointerType !== "mouse") return;
        if (!context.open()) context.cancelHover();
        else if (context.reason() === "hover") context.hoverTimer(false, Math.max(local.closeDelay ?? 0, POPOVER_GRACE_MS));
      }),
    },
    () => local.children,
  );
}

export interface PopoverPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  side?: PopupSide | undefined;
  align?: PopupAlign | undefined;
  sideOffset?: number | undefined;
  alignOffset?: number | undefined;
  tooltipStyle?: boolean | undefined;
  anchor?: Element | undefined;
  viewportClass?: string | undefined;
  /** `false`: the content moves focus in itself, when it is ready to. */
  initialFocus?: boolean | undefined;
  /**
   * True: the popup is built now if it is not yet (while closed, out of the page) and kept after it closes, hidden
   * in the page (see `PopupPortal`) and shown again by the next opening instead of being built again; its parts
   * learn whether it is shown from `usePopupShown`. Given as false, the popup is built by its opening, as without
   * the prop, until it turns true (a caller building it ahead in idle time). Read at creation whether it is given.
   */
  keepMounted?: boolean | undefined;
}

export function PopoverPopup(props: PopoverPopupProps) {
  const context = usePopover();
  const [local, rest] = splitProps(props, [
    "side",
    "align",
    "sideOffset",
    "alignOffset",
    "tooltipStyle",
    "anchor",
    "class",
    "viewportClass",
    "initialFocus",
    "keepMounted",
    "children",
    "onKeyDown",
    "onFocusOut",
    "onPointerEnter",
    "onPointerLeave",
  ]);
  const [positioner, setPositioner] = createSignal<HTMLDivElement>();
  const [popup, setPopup] = createSignal<HTMLDivElement>();
  const presence = createPresence(context.open, popup);
  const keeps = untrack(() => local.keepMounted !== undefined);
  const built = () => presence.mounted() || local.keepMounted === true;
  const position = createAnchoredPosition(() => local.anchor ?? context.trigger(), positioner, presence.mounted, () => ({
    side: local.side ?? "bottom",
    align: local.align ?? "center",
    sideOffset: local.sideOffset ?? 4,
    alignOffset: local.alignOffset ?? 0,
    fallbackAxisSide: "end",
    adaptiveOrigin: true,
  }));
  // Shown again, a kept popup still has the style it was hidden with (its closing's end): its starting frame runs no
  // transitions from there, as one put in the page has nothing to transition from.
  const [unhiding, setUnhiding] = createSignal(false);
  createComputed(on(context.open, (isOpen) => setUnhiding(isOpen && keeps && !untrack(presence.mounted))));
  const trapped = () => context.modal() && context.closeParts() > 0;
  // focus moves in on every opening except by hover
  createEffect(() => {
    const element = popup();
    if (!context.open() || !element || context.reason() === "hover" || local.initialFocus === false) return;
    queueMicrotask(() => {
      // content that has already taken focus keeps it (finding the first tabbable reads every candidate's style)
      if (!context.open() || element.contains(document.activeElement)) return;
      focusFirst(context.method() === "touch" ? [] : tabbables(element), element, { preventScroll: true });
    });
  });
  onCleanup(() => context.setPopup(undefined));

  const onKeyDown = (event: KeyboardEvent) => {
    const element = popup();
    if (event.key !== "Tab" || !element) return;
    const inside = tabbables(element);
    const first = inside[0];
    const last = inside.at(-1);
    const active = document.activeElement;
    if (trapped()) {
      if (inside.length === 0) return event.preventDefault();
      if (event.shiftKey && (active === element || active === first)) {
        event.preventDefault();
        last?.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first?.focus();
      }
      return;
    }
    // routed as if the popup sat right after its trigger
    if (event.shiftKey && (active === element || active === first)) {
      event.preventDefault();
      context.trigger()?.focus();
    } else if (!event.shiftKey && (inside.length === 0 || active === last)) {
      event.preventDefault();
      const trigger = context.trigger();
      const next = trigger ? nextTabbable(trigger, positioner()) : undefined;
      context.close(false);
      (next ?? trigger)?.focus();
    }
  };

  // The popup's handlers keep their identity: its attributes are one spread, written again whenever one of them
  // changes (each opening and placement), and a new function each time would take off and add its listeners again.
  const handleKeyDown = (event: KeyboardEvent) => chain<KeyboardEvent>(local.onKeyDown, onKeyDown)(event);
  const handleFocusOut = (event: FocusEvent) =>
    chain<FocusEvent>(local.onFocusOut, () => {
      const next = event.relatedTarget as Node | null;
      if (trapped() || !next) return;
      if (!popup()?.contains(next) && !context.trigger()?.contains(next) && !positioner()?.contains(next)) context.close(false);
    })(event);
  const handlePointerEnter = (event: PointerEvent) =>
    chain<PointerEvent>(local.onPointerEnter, () => {
      if (event.pointerType === "mouse" && context.reason() === "hover") context.cancelHover();
    })(event);
  const handlePointerLeave = (event: PointerEvent) =>
    chain<PointerEvent>(local.onPointerLeave, () => {
      if (event.pointerType === "mouse" && context.reason() === "hover" && context.open()) context.hoverTimer(false, POPOVER_GRACE_MS);
    })(event);

  return (
    <Show when={built()}>
      <PopupPortal attached={keeps ? presence.mounted() : undefined}>
        <Show when={context.modal()}>
          <InternalBackdrop open={context.open()} cutout={context.trigger()} />
        </Show>
        <div
          ref={setPositioner}
          role="presentation"
          data-slot="popover-positioner"
          data-open={flag(context.open())}
          data-closed={flag(!context.open())}
          data-side={position.side()}
          data-align={position.align()}
          data-anchor-hidden={flag(position.anchorHidden())}
          class="max-w-(--available-width)"
          style={{ "z-index": 60 }}
        >
          <div
            {...rest}
            ref={(element: HTMLDivElement) => {
              setPopup(element);
              context.setPopup(element);
            }}
            id={(rest as { id?: string }).id ?? context.popupId}
            tabIndex={-1}
            role="dialog"
            aria-labelledby={context.titleId()}
            data-slot="popover-popup"
            data-side={position.side()}
            data-align={position.align()}
            {...popupStateAttributes(context.open(), presence.status())}
            data-kit-unhiding={flag(unhiding() && presence.status() === "starting")}
            class={cn(
              "dropdown-glass origin-(--transform-origin) text-popover-foreground outline-none",
              "transition-[width,height,scale,opacity] duration-150 ease-(--ease-smooth-out) data-open:duration-250 data-starting-style:scale-97 data-starting-style:opacity-0 data-ending-style:scale-99 data-ending-style:opacity-0 data-kit-unhiding:transition-none",
              local.tooltipStyle ? "w-fit text-balance rounded-md text-xs shadow-sm" : "rounded-lg",
              local.class,
            )}
            onKeyDown={handleKeyDown}
            onFocusOut={handleFocusOut}
            onPointerEnter={handlePointerEnter}
            onPointerLeave={handlePointerLeave}
          >
            <div
              data-slot="popover-viewport"
              class={cn(
                local.tooltipStyle ? "px-2 py-1" : "max-h-(--available-height) overflow-y-auto p-4",
                local.viewportClass,
              )}
            >
              <div data-current="true">
                <PopupShownProvider value={presence.mounted}>
                  <context.Provider>{local.children}</context.Provider>
                </PopupShownProvider>
              </div>
            </div>
          </div>
        </div>
      </PopupPortal>
    </Show>
  );
}

export { PopoverPopup as PopoverContent };

export function PopoverTitle(props: JSX.HTMLAttributes<HTMLHeadingElement>) {
  const context = usePopover();
  const [local, rest] = splitProps(props, ["id", "class"]);
  const id = local.id ?? `popover-title-${createUniqueId()}`;
  onMount(() => context.setTitleId(id));
  onCleanup(() => context.setTitleId(undefined));
  return <h2 {...rest} id={id} data-slot="popover-title" class={cn("font-semibold text-lg leading-none", local.class)} />;
}

export function PopoverClose(props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { render?: TriggerRender | undefined }) {
  const context = usePopover();
  const [local, rest] = splitProps(props, ["render", "children", "onClick"]);
  onCleanup(context.addClosePart());
  return renderTrigger(
    local.render,
    rest,
    {
      "data-slot": "popover-close",
      onClick: chain<MouseEvent>(local.onClick, () => context.close(true)),
    },
    () => local.children,
  );
}
