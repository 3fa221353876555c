import {
  type Accessor,
  createContext,
  createEffect,
  createMemo,
  createRenderEffect,
  createSignal,
  type JSX,
  mergeProps,
  on,
  onCleanup,
  untrack,
  useContext,
} from "solid-js";
import { insert, Portal } from "solid-js/web";
import { unmark } from "./mark-others.ts";
import { controllableChange, openMethodOf, type OpenMethod, type TransitionStatus } from "./popup.logic.ts";

export {
  flag,
  openMethodOf,
  popupStateAttributes,
  type OpenMethod,
  type PopupAlign,
  type PopupSide,
  type TransitionStatus,
} from "./popup.logic.ts";

/** The kit's portal containers carry this attribute; the layer stack finds a popup's container by it. */
export const PORTAL_ATTRIBUTE = "data-kit-portal";

/** Controlled-or-local state: the caller's value while it gives one, else the component's own. */
export function createControllable<T, D = undefined>(options: {
  value: () => T | undefined;
  initial: T;
  onChange?: ((value: T, details: D) => void) | undefined;
  reportUnchanged?: boolean;
}): [Accessor<T>, (value: T, details: D) => void] {
  const seeded = untrack(options.value);
  const [local, setLocal] = createSignal<T>(seeded === undefined ? options.initial : seeded);
  const current = () => {
    const controlled = options.value();
    return controlled === undefined ? local() : controlled;
  };
  const set = (value: T, details: D) => {
    if (!controllableChange(untrack(current), value, options.reportUnchanged ?? false)) return;
    setLocal(() => value);
    options.onChange?.(value, details);
  };
  return [current, set];
}

/**
 * Keeps a popup mounted through its exit animation and exposes the enter and exit phases: `starting` for the
 * first frame after opening, `ending` until the element's animations have settled after closing.
 */
export function createPresence(open: Accessor<boolean>, element: Accessor<HTMLElement | undefined>) {
  const [mounted, setMounted] = createSignal(untrack(open));
  const [status, setStatus] = createSignal<TransitionStatus>();
  let generation = 0;
  let frame = 0;
  createEffect(
    on(
      open,
      (isOpen) => {
        const mine = ++generation;
        cancelAnimationFrame(frame);
        if (isOpen) {
          setMounted(true);
          setStatus("starting");
          frame = requestAnimationFrame(() => {
            if (mine !== generation) return;
            // reading the layout resolves the styles with data-starting-style present, so the transition starts from them
            void element()?.offsetWidth;
            setStatus(undefined);
          });
        } else if (mounted()) {
          setStatus("ending");
          frame = requestAnimationFrame(() => {
            const popup = element();
            const animations = popup && typeof popup.getAnimations === "function" ? popup.getAnimations() : [];
            void Promise.allSettled(animations.map((animation) => animation.finished)).then(() => {
              if (mine !== generation) return;
              setMounted(false);
              setStatus(undefined);
            });
          });
        }
      },
      { defer: true },
    ),
  );
  onCleanup(() => {
    generation++;
    cancelAnimationFrame(frame);
  });
  return { mounted, status };
}

/**
 * Whether a portal container put in the page after this one shows a popup (open, or still leaving): a kept one
 * hidden since, or a kept dialog's closed parts, show nothing.
 */
const popupShownAfter = (container: Element): boolean => {
  for (let next = container.nextElementSibling; next !== null; next = next.nextElementSibling) {
    if (!next.hasAttribute(PORTAL_ATTRIBUTE) || (next as HTMLElement).hidden) continue;
    for (const child of Array.from(next.children)) if (!(child as HTMLElement).hidden) return true;
  }
  return false;
};

/**
 * Renders its children into a fresh container appended to the page body. Given `attached`, the children are built
 * at once and shown only while it is true: a kept popup's container enters the page at its first showing and stays
 * there, `hidden`, after each closing (as a kept dialog's closed parts are). Its contents are skipped
 * (content-visibility: hidden: not drawn, hit, focused, found in the page or given to assistive technology, taking
 * no room) but keep their styles and boxes: showing it again restyles and lays out only what changed meanwhile, not
 * every element of it as a container put back in the page would.
 */
export function PopupPortal(props: { children: JSX.Element; attached?: boolean | undefined }) {
  if (untrack(() => props.attached) === undefined) {
    return (
      <Portal ref={(container: HTMLDivElement) => container.setAttribute(PORTAL_ATTRIBUTE, "")}>{props.children}</Portal>
    );
  }
  const marker = document.createTextNode("");
  const container = document.createElement("div");
  container.setAttribute(PORTAL_ATTRIBUTE, "");
  // over the page's rule for [hidden] (display: none, which would drop the contents' styles and boxes)
  container.style.setProperty("display", "block", "important");
  // as Solid's own portal: delegated events leaving the container go on from where the portal stands
  Object.defineProperty(container, "_$host", { get: () => marker.parentNode, configurable: true });
  insert(container, () => props.children);
  createRenderEffect(() => {
    if (!props.attached) {
      if (container.isConnected && !container.hidden) {
        container.hidden = true;
        container.style.setProperty("content-visibility", "hidden");
      }
      return;
    }
    if (container.hidden) {
      container.hidden = false;
      container.style.removeProperty("content-visibility");
      // Shown again, it is what a container put in the page now would be: not among what the popups open now
      // found in the page as they opened (their marks), and above the popups opened since it was last shown.
      unmark(container);
    }
    if (!container.isConnected || popupShownAfter(container)) document.body.appendChild(container);
  });
  onCleanup(() => container.remove());
  return marker;
}

const PopupShownContext = createContext<Accessor<boolean>>(() => true);

/** Provides whether the popup around its children is shown (false while a kept popup is closed). */
export const PopupShownProvider = PopupShownContext.Provider;

/**
 * Whether the popup a part is in is shown: false while a kept popup is closed, hidden (or not yet in the page) until
 * its next opening. Outside a kept popup, always true.
 */
export const usePopupShown = (): Accessor<boolean> => useContext(PopupShownContext);

type AnyHandler = JSX.EventHandlerUnion<never, never> | undefined;

/** Calls a Solid event handler given as a function or as a bound [function, data] pair. */
export function callHandler<E extends Event>(handler: unknown, event: E): void {
  if (typeof handler === "function") (handler as (event: E) => void)(event);
  else if (Array.isArray(handler) && typeof handler[0] === "function") handler[0](handler[1], event);
}

/** The caller's handler first; the kit's own afterwards unless the caller prevented the default action. */
export function chain<E extends Event>(caller: AnyHandler | unknown, own: (event: E) => void): (event: E) => void {
  return (event: E) => {
    callHandler(caller, event);
    if (!event.defaultPrevented) own(event);
  };
}

export type TriggerProps = Record<string, unknown>;
export type TriggerRender = (props: TriggerProps) => JSX.Element;

/**
 * A caller-rendered trigger: without a render function a button of type "button"; with one, the caller's
 * element spreads the merged props, which stay live. The trigger props win over the caller's.
 * `children` is read inside a memo rather than once: a lone text child (a label of live state) would otherwise
 * keep the text it had when the trigger was built.
 */
export function renderTrigger(
  render: TriggerRender | undefined,
  callerProps: Record<string, unknown>,
  triggerProps: TriggerProps,
  children?: () => JSX.Element,
): JSX.Element {
  const merged = mergeProps(callerProps, triggerProps);
  const content = createMemo(() => children?.());
  if (!render) {
    return (
      <button type="button" {...merged}>
        {content()}
      </button>
    );
  }
  return render(mergeProps(merged, { get children() { return content(); } }));
}

/**
 * The press-down toggle of menu, select and combobox triggers: a mouse press opens on mouse down (the trigger
 * doesn't take focus, so the popup can), and the click that follows is ignored.
 */
export function pressDownToggle(toggle: (method: OpenMethod, event: Event) => void) {
  let pointerType: string | undefined;
  let pressed = false;
  return {
    onPointerDown(event: PointerEvent) {
      pointerType = event.pointerType;
    },
    onMouseDown(event: MouseEvent) {
      if (event.button !== 0 || pointerType === "touch" || pointerType === "pen") return;
      event.preventDefault();
      pressed = true;
      toggle("mouse", event);
    },
    onClick(event: MouseEvent) {
      if (pressed) {
        pressed = false;
        return;
      }
      toggle(openMethodOf(event, pointerType), event);
    },
  };
}

/** A class of the kit's own that hides native scrollbars. */
export const DISABLE_SCROLLBAR_CLASS = "kit-no-scrollbar";

export function ensureDisableScrollbarStyle(doc: Document = document): void {
  if (doc.getElementById(DISABLE_SCROLLBAR_CLASS)) return;
  const style = doc.createElement("style");
  style.id = DISABLE_SCROLLBAR_CLASS;
  style.textContent = `.${DISABLE_SCROLLBAR_CLASS}{scrollbar-width:none}.${DISABLE_SCROLLBAR_CLASS}::-webkit-scrollbar{display:none}`;
  doc.head.appendChild(style);
}
