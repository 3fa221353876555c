import { createContext, createMemo, createSignal, type JSX, onCleanup, Show, splitProps, untrack, useContext } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "./anchored.ts";
import { createPopupLayer } from "./layer.tsx";
import {
  chain,
  createControllable,
  createPresence,
  flag,
  PopupPortal,
  type PopupAlign,
  type PopupSide,
  popupStateAttributes,
  renderTrigger,
  type TriggerRender,
} from "./popup.tsx";

export const TOOLTIP_OPEN_DELAY = 600;
/** Marks tooltip triggers, so other parts can tell them apart. */
export const TOOLTIP_TRIGGER_ATTRIBUTE = "data-kit-tooltip-trigger";

interface TooltipContextValue {
  open: () => boolean;
  setOpen(open: boolean): void;
  disabled: () => boolean;
  trigger: () => HTMLElement | undefined;
  setTrigger(element: HTMLElement): void;
  setPopup(element: HTMLElement | undefined): void;
  Provider: (props: { children: JSX.Element }) => JSX.Element;
}

const TooltipContext = createContext<TooltipContextValue>();

function useTooltip(): TooltipContextValue {
  const context = useContext(TooltipContext);
  if (!context) throw new Error("Tooltip parts must be inside <Tooltip>.");
  return context;
}

export interface TooltipProps {
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: ((open: boolean) => void) | undefined;
  disabled?: boolean | undefined;
  children?: JSX.Element;
}

/** A label that opens after the mouse rests on its trigger, or at once on keyboard focus. */
export function Tooltip(props: TooltipProps) {
  const [open, setOpen] = createControllable<boolean, undefined>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (value) => props.onOpenChange?.(value),
  });
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [popup, setPopup] = createSignal<HTMLElement>();
  // passive: Escape reaches a tooltip only when no other popup is open, and it marks nothing outside
  const { Provider } = createPopupLayer({
    open,
    elements: () => [trigger(), popup()],
    passive: true,
    onDismiss: () => setOpen(false, undefined),
  });
  const context: TooltipContextValue = {
    open,
    setOpen: (value) => setOpen(value, undefined),
    disabled: () => props.disabled ?? false,
    trigger,
    setTrigger,
    setPopup,
    Provider,
  };
  return <TooltipContext.Provider value={context}>{props.children}</TooltipContext.Provider>;
}

export interface TooltipTriggerProps extends JSX.HTMLAttributes<HTMLElement> {
  render?: TriggerRender | undefined;
  delay?: number | undefined;
  closeDelay?: number | undefined;
  disabled?: boolean | undefined;
}

function matchesFocusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
}

export function TooltipTrigger(props: TooltipTriggerProps) {
  const context = useTooltip();
  const [local, rest] = splitProps(props, ["render", "delay", "closeDelay", "disabled", "children", "onPointerEnter", "onPointerLeave", "onPointerDown", "onFocus", "onBlur"]);
  const enabled = () => !(local.disabled ?? context.disabled());
  let timer: ReturnType<typeof setTimeout> | undefined;
  // every change goes through one timer: a new request cancels the pending one
  const request = (open: boolean, delay: number) => {
    clearTimeout(timer);
    timer = undefined;
    if (delay <= 0) context.setOpen(open);
    else timer = setTimeout(() => context.setOpen(open), delay);
  };
  onCleanup(() => clearTimeout(timer));
  return renderTrigger(
    local.render,
    rest,
    {
      ref: (element: HTMLElement) => context.setTrigger(element),
      [TOOLTIP_TRIGGER_ATTRIBUTE]: "",
      "data-slot": "tooltip-trigger",
      get "data-popup-open"() {
        return flag(context.open());
      },
      onPointerEnter: chain<PointerEvent>(local.onPointerEnter, (event) => {
        if (event.pointerType !== "mouse" || !enabled() || context.open()) return;
        request(true, local.delay ?? TOOLTIP_OPEN_DELAY);
      }),
      onPointerLeave: chain<PointerEvent>(local.onPointerLeave, (event) => {
        if (event.pointerType === "mouse") request(false, local.closeDelay ?? 0);
      }),
      onPointerDown: chain<PointerEvent>(local.onPointerDown, () => request(false, 0)),
      onFocus: chain<FocusEvent>(local.onFocus, (event) => {
        if (enabled() && matchesFocusVisible(event.currentTarget as Element)) request(true, 0);
      }),
      onBlur: chain<FocusEvent>(local.onBlur, () => request(false, 0)),
    },
    () => local.children,
  );
}

export interface TooltipPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  side?: PopupSide | undefined;
  align?: PopupAlign | undefined;
  sideOffset?: number | undefined;
  alignOffset?: number | undefined;
  variant?: "default" | "glass" | undefined;
  anchor?: Element | undefined;
}

/** Builds its popup (presence, positioning) only once the tooltip first opens: most triggers are never hovered. */
export function TooltipPopup(props: TooltipPopupProps) {
  const context = useTooltip();
  const opened = createMemo((before: boolean) => before || context.open(), false);
  return (
    <Show when={opened()}>
      <TooltipPopupContent {...props} />
    </Show>
  );
}

function TooltipPopupContent(props: TooltipPopupProps) {
  const context = useTooltip();
  const [local, rest] = splitProps(props, ["side", "align", "sideOffset", "alignOffset", "variant", "anchor", "class", "children"]);
  const [positioner, setPositioner] = createSignal<HTMLDivElement>();
  const [popup, setPopup] = createSignal<HTMLDivElement>();
  const presence = createPresence(context.open, popup);
  const position = createAnchoredPosition(() => local.anchor ?? context.trigger(), positioner, presence.mounted, () => ({
    side: local.side ?? "top",
    align: local.align ?? "center",
    sideOffset: local.sideOffset ?? 4,
    alignOffset: local.alignOffset ?? 0,
    fallbackAxisSide: "end",
    adaptiveOrigin: true,
  }));
  onCleanup(() => context.setPopup(undefined));
  return (
    <Show when={presence.mounted()}>
      <PopupPortal>
        <div
          ref={setPositioner}
          role="presentation"
          data-slot="tooltip-positioner"
          data-open={flag(context.open())}
          data-closed={flag(!context.open())}
          data-side={position.side()}
          data-align={position.align()}
          data-anchor-hidden={flag(position.anchorHidden())}
          class="pointer-events-none max-w-(--available-width)"
          style={{ "z-index": 70 }}
        >
          <div
            {...rest}
            ref={(element: HTMLDivElement) => {
              setPopup(element);
              context.setPopup(element);
            }}
            tabIndex={-1}
            data-slot="tooltip-popup"
            data-side={position.side()}
            data-align={position.align()}
            {...popupStateAttributes(context.open(), presence.status())}
            class={cn(
              "origin-(--transform-origin) text-balance rounded-md text-popover-foreground text-xs",
              "transition-[width,height,scale,opacity] duration-150 ease-out data-starting-style:scale-98 data-starting-style:opacity-0 data-ending-style:scale-98 data-ending-style:opacity-0",
              (local.variant ?? "default") === "glass" ? "dropdown-glass shadow-lg" : "border bg-popover shadow-sm",
              local.class,
            )}
          >
            <div data-slot="tooltip-viewport" class="overflow-clip px-2 py-1">
              <div data-current="true">
                <context.Provider>{local.children}</context.Provider>
              </div>
            </div>
          </div>
        </div>
      </PopupPortal>
    </Show>
  );
}
