// The two toast stacks: the corner notifications and the toasts placed against an element. They render from
// the toast stores and report hover, focus, heights and finished exits back to them.
import {
  type Accessor,
  createEffect,
  createMemo,
  createSignal,
  createUniqueId,
  ErrorBoundary,
  For,
  type JSX,
  on,
  onCleanup,
  onMount,
  Show,
  untrack,
} from "solid-js";
import { Portal } from "solid-js/web";
import { cn } from "../../lib/cn.ts";
import { createAnchoredPosition } from "../popups/anchored.ts";
import { PORTAL_ATTRIBUTE } from "../popups/popup.tsx";
import {
  buildVisibleToastLayout,
  matchesFocusVisible,
  type ScopedThreadRef,
  type StoredToast,
  shouldHideCollapsedToastContent,
  shouldRenderThreadScopedToast,
  type ThreadToastData,
  type ToastPosition,
  type ToastStore,
  toastMetadata,
} from "./toast.logic.ts";
import { DismissButton, renderContent, ToastBody } from "./toast-body.tsx";
import { keepClearTop, toastKeepClearRegions } from "./toast-keep-clear.ts";
import { allowedSwipeDirections, type SwipeDirection, SwipeTracker } from "./toast-swipe.logic.ts";
import "./toast.css";

type Store = ToastStore<ThreadToastData>;
type Toast = StoredToast<ThreadToastData>;

const FOCUS_GUARD_ATTRIBUTE = "data-kit-focus-guard";
const SWIPE_IGNORE_ATTRIBUTE = "data-kit-swipe-ignore";

/** Milliseconds left of each toast's visible-time rule; survives a row being torn down and re-created. */
const visibleTimeLeft = new Map<string, number>();

/** Hands a render function to a manager unchanged, as a title, description, icon or detail panel. */
export function toastContent(render: () => JSX.Element): () => JSX.Element {
  return render;
}


function createStoreState(store: Store): Accessor<Store["state"]> {
  const [state, setState] = createSignal(store.state, { equals: false });
  onCleanup(store.subscribe(() => setState(store.state)));
  return state;
}

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/** One row's toast by id, holding on to the last record it saw once the toast has left the store. */
function createRowToast(state: Accessor<Store["state"]>, id: string): Accessor<Toast> {
  let last: Toast | undefined;
  return createMemo(() => {
    const found = state().toasts.find((toast) => toast.id === id);
    if (found) last = found;
    return (found ?? last) as Toast;
  });
}

function SilentBoundary(props: { name: string; children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error: unknown) => {
        console.error(`${props.name} failed to render`, error);
        return null;
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}

function FocusGuard(props: { onFocus: (event: FocusEvent) => void }) {
  return (
    <span
      {...{ [FOCUS_GUARD_ATTRIBUTE]: "" }}
      tabIndex={0}
      aria-hidden="true"
      class="sr-only"
      onFocus={(event) => props.onFocus(event)}
    />
  );
}

/** Closes a toast after it has been on screen for `ms`, counting only visible, focused time. */
function VisibleTimeRule(props: { store: Store; id: string; ms: number }) {
  let started: number | undefined;
  // What was left when the clock last started: a pause as the toast comes down reads no props.
  let budget = 0;
  let handle: ReturnType<typeof setTimeout> | undefined;
  const left = () => visibleTimeLeft.get(props.id) ?? props.ms;
  const pause = () => {
    if (started === undefined) return;
    clearTimeout(handle);
    visibleTimeLeft.set(props.id, Math.max(0, budget - (Date.now() - started)));
    started = undefined;
  };
  const evaluate = () => {
    const running = document.visibilityState === "visible" && document.hasFocus();
    if (!running) return pause();
    if (started !== undefined) return;
    started = Date.now();
    budget = left();
    handle = setTimeout(() => {
      started = undefined;
      visibleTimeLeft.delete(props.id);
      props.store.closeToast(props.id);
    }, budget);
  };
  onMount(() => {
    evaluate();
    document.addEventListener("visibilitychange", evaluate);
    window.addEventListener("focus", evaluate);
    window.addEventListener("blur", evaluate);
  });
  onCleanup(() => {
    document.removeEventListener("visibilitychange", evaluate);
    window.removeEventListener("focus", evaluate);
    window.removeEventListener("blur", evaluate);
    pause();
  });
  return null;
}

/** Measures a root's natural height into the store; the first measurement ends its starting state. */
function measureHeight(store: Store, id: string, root: HTMLElement, content: HTMLElement) {
  const measure = () => {
    const toast = store.toast(id);
    if (!toast || toast.transitionStatus === "ending") return;
    const previous = root.style.height;
    root.style.height = "auto";
    const height = root.getBoundingClientRect().height;
    root.style.height = previous;
    if (height !== toast.height || toast.transitionStatus === "starting") {
      store.updateToastInternal(id, { height, transitionStatus: undefined });
    }
  };
  measure();
  const resize = new ResizeObserver(measure);
  resize.observe(content);
  const mutation = new MutationObserver(measure);
  mutation.observe(content, { childList: true, subtree: true, characterData: true });
  onCleanup(() => {
    resize.disconnect();
    mutation.disconnect();
  });
}

/** Removes the toast from the store once its root's exit animations have settled. */
function removeAfterExit(store: Store, toast: Accessor<Toast>, root: Accessor<HTMLElement | undefined>) {
  let alive = true;
  onCleanup(() => {
    alive = false;
  });
  createEffect(
    on(
      () => toast().transitionStatus === "ending",
      (ending) => {
        if (!ending) return;
        const id = toast().id;
        requestAnimationFrame(() => {
          const element = root();
          if (!alive || !element) return;
          const animations = typeof element.getAnimations === "function" ? element.getAnimations() : [];
          void Promise.all(animations.map((animation) => animation.finished.catch(() => undefined))).then(
            () => {
              if (alive && store.toast(id)?.transitionStatus === "ending") store.removeToast(id);
            },
          );
        });
      },
    ),
  );
}

/** Present for one frame after mount, so the entry transition starts from the starting style. */
function createStartingStyle(): Accessor<boolean> {
  const [starting, setStarting] = createSignal(true);
  onMount(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => setStarting(false));
    });
    onCleanup(() => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    });
  });
  return starting;
}

function isSwipeIgnored(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return (
    target.closest(`button, a, input, textarea, [role="button"], [data-swipe-ignore], [${SWIPE_IGNORE_ATTRIBUTE}]`) !==
    null
  );
}

function readTransform(element: HTMLElement): { x: number; y: number; scale: number } {
  const transform = getComputedStyle(element).transform;
  if (!transform || transform === "none") return { x: 0, y: 0, scale: 1 };
  const matrix = new DOMMatrixReadOnly(transform);
  return { x: matrix.m41, y: matrix.m42, scale: Math.hypot(matrix.m11, matrix.m12) || 1 };
}

interface CornerRowProps {
  store: Store;
  state: Accessor<Store["state"]>;
  id: string;
  position: ToastPosition;
  visibleIndex: Accessor<number>;
  offsetY: Accessor<number>;
  visibleCount: Accessor<number>;
  expanded: Accessor<boolean>;
}

function CornerToast(props: CornerRowProps) {
  const { store, id } = props;
  const toast = createRowToast(props.state, id);
  const titleId = createUniqueId();
  const descriptionId = createUniqueId();
  const starting = createStartingStyle();
  const [root, setRoot] = createSignal<HTMLElement>();
  const [swiping, setSwiping] = createSignal(false);
  const [swipeDirection, setSwipeDirection] = createSignal<SwipeDirection>();
  const [movement, setMovement] = createSignal({ x: 0, y: 0 });
  const [inlineTransform, setInlineTransform] = createSignal<string>();
  const metadataIndex = createMemo(() => toastMetadata(props.state().toasts).get(id)?.visibleIndex ?? -1);
  const ending = () => toast().transitionStatus === "ending";
  const high = () => toast().priority === "high";
  const hideContent = () =>
    !props.expanded() && shouldHideCollapsedToastContent(props.visibleIndex(), props.visibleCount());
  let content!: HTMLDivElement;
  let tracker: SwipeTracker | undefined;
  let pointerId: number | undefined;
  let initialScale = 1;

  onMount(() => {
    const element = root() as HTMLElement;
    store.elements.set(id, element);
    onCleanup(() => {
      if (store.elements.get(id) === element) store.elements.delete(id);
    });
    measureHeight(store, id, element, content);
  });
  removeAfterExit(store, toast, root);

  const endSwipe = (event: PointerEvent) => {
    if (event.pointerId !== pointerId || !tracker) return;
    document.removeEventListener("pointerup", endSwipe);
    document.removeEventListener("pointercancel", endSwipe);
    const dismiss = tracker.end(event.type === "pointercancel");
    pointerId = undefined;
    setSwiping(false);
    if (dismiss) {
      setSwipeDirection(dismiss);
      setInlineTransform(undefined);
      store.closeToast(id);
    } else {
      setSwipeDirection(undefined);
      setMovement({ x: 0, y: 0 });
      setInlineTransform(undefined);
    }
    tracker = undefined;
  };
  onCleanup(() => {
    document.removeEventListener("pointerup", endSwipe);
    document.removeEventListener("pointercancel", endSwipe);
  });

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || ending()) return;
    if (event.pointerType === "touch") store.pauseTimers();
    if (isSwipeIgnored(event.target)) return;
    const element = root() as HTMLElement;
    const initial = readTransform(element);
    initialScale = initial.scale;
    tracker = new SwipeTracker(allowedSwipeDirections(props.position), initial, { x: event.clientX, y: event.clientY });
    pointerId = event.pointerId;
    store.setHovering(true);
    setSwiping(true);
    document.addEventListener("pointerup", endSwipe);
    document.addEventListener("pointercancel", endSwipe);
    element.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: PointerEvent) => {
    if (event.pointerId !== pointerId || !tracker) return;
    event.preventDefault();
    const offset = tracker.move({ x: event.clientX, y: event.clientY });
    if (tracker.direction && swipeDirection() !== tracker.direction) setSwipeDirection(tracker.direction);
    setMovement({ x: offset.x - tracker.initial.x, y: offset.y - tracker.initial.y });
    setInlineTransform(`translateX(${offset.x}px) translateY(${offset.y}px) scale(${initialScale})`);
  };

  return (
    <div
      ref={setRoot}
      data-slot="toast-popup"
      data-corner=""
      role={high() ? "alertdialog" : "dialog"}
      tabIndex={0}
      aria-modal="false"
      aria-labelledby={toast().title !== undefined && toast().title !== null ? titleId : undefined}
      aria-describedby={toast().description !== undefined && toast().description !== null ? descriptionId : undefined}
      aria-hidden={high() && !props.state().focused ? "true" : undefined}
      data-starting-style={starting() ? "" : undefined}
      data-ending-style={ending() ? "" : undefined}
      data-expanded={props.expanded() ? "" : undefined}
      data-limited={toast().limited ? "" : undefined}
      data-swiping={swiping() ? "" : undefined}
      data-type={toast().type}
      data-swipe-direction={swipeDirection()}
      data-position={props.position}
      data-front={props.visibleIndex() === 0 ? "" : undefined}
      inert={toast().limited || undefined}
      class="dropdown-glass"
      style={{
        "--toast-index": String(props.visibleIndex()),
        "--toast-offset-y": `${props.offsetY()}px`,
        "--toast-height": toast().height === undefined ? undefined : `${toast().height}px`,
        "--toast-swipe-movement-x": `${movement().x}px`,
        "--toast-swipe-movement-y": `${movement().y}px`,
        transform: inlineTransform(),
        transition: swiping() ? "none" : undefined,
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape" && (root() as HTMLElement).contains(document.activeElement)) {
          store.closeToast(id);
        }
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onTouchMove={(event) => {
        if (tracker) event.preventDefault();
      }}
    >
      <Show when={(toast().data?.dismissAfterVisibleMs ?? 0) > 0}>
        <VisibleTimeRule store={store} id={id} ms={toast().data?.dismissAfterVisibleMs as number} />
      </Show>
      <DismissButton store={store} toast={toast} />
      <div
        ref={content}
        data-slot="toast-content"
        data-expanded={props.expanded() ? "" : undefined}
        data-behind={metadataIndex() > 0 ? "" : undefined}
        class={cn("transition-opacity duration-250", hideContent() && "pointer-events-none opacity-0")}
      >
        <ToastBody toast={toast} titleId={titleId} descriptionId={descriptionId} />
      </div>
    </div>
  );
}

/** Listeners on the window and document while the store has toasts. */
function createViewportListeners(
  store: Store,
  state: Accessor<Store["state"]>,
  viewport: Accessor<HTMLElement | undefined>,
  options: { f6: boolean },
) {
  const hasToasts = createMemo(() => state().toasts.length > 0);
  createEffect(() => {
    if (!hasToasts()) return;
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      const element = viewport();
      if (!options.f6 || event.key !== "F6" || !element || event.target === element) return;
      event.preventDefault();
      store.setPrevFocusElement(document.activeElement as HTMLElement | null);
      element.focus({ preventScroll: true });
      store.pauseTimers();
      store.setFocused(true);
    };
    const onBlur = (event: FocusEvent) => {
      if (event.target !== window) return;
      store.setIsWindowFocused(false);
      store.pauseTimers();
    };
    const onFocus = (event: FocusEvent) => {
      if (event.relatedTarget) return;
      const element = viewport();
      const target = event.target;
      if (
        target === window ||
        !element ||
        !(target instanceof Node && element.contains(target)) ||
        !matchesFocusVisible(document.activeElement)
      ) {
        store.resumeTimers();
      }
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => store.setIsWindowFocused(true), 0);
    };
    const onPointerDown = (event: PointerEvent) => store.handleDocumentPointerDown(event);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus, true);
    document.addEventListener("pointerdown", onPointerDown, true);
    onCleanup(() => {
      clearTimeout(focusTimer);
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus, true);
      document.removeEventListener("pointerdown", onPointerDown, true);
    });
  });
}

/** Hover, focus and touch on the viewport element: they expand the stack and pause the timers. */
function createViewportHandlers(store: Store, state: Accessor<Store["state"]>, viewport: Accessor<HTMLElement | undefined>) {
  let pendingLeave = false;
  let touchActive = false;
  let ignoreNextFocus = false;
  const anyEnding = () => state().toasts.some((toast) => toast.transitionStatus === "ending");
  const carryOutLeave = () => {
    if (!pendingLeave || !store.state.isWindowFocused || touchActive) return;
    pendingLeave = false;
    store.resumeTimers();
    store.setHovering(false);
  };
  createEffect(() => {
    if (!anyEnding()) untrack(carryOutLeave);
  });
  const enter = () => {
    pendingLeave = false;
    store.pauseTimers();
    store.setHovering(true);
  };
  const focusIn = () => {
    if (ignoreNextFocus) {
      ignoreNextFocus = false;
      return;
    }
    if (store.state.focused) return;
    if (matchesFocusVisible(document.activeElement)) {
      store.setFocused(true);
      store.pauseTimers();
    }
  };
  return {
    ignoreNextFocus: () => {
      ignoreNextFocus = true;
    },
    handlers: {
      onMouseEnter: enter,
      onMouseMove: enter,
      onMouseLeave: () => {
        if (anyEnding() || touchActive) {
          pendingLeave = true;
          return;
        }
        store.resumeTimers();
        store.setHovering(false);
      },
      onFocusIn: focusIn,
      onClick: focusIn,
      onFocusOut: (event: FocusEvent) => {
        const next = event.relatedTarget as Node | null;
        const element = viewport();
        if (store.state.focused && next && element && !element.contains(next)) {
          store.setFocused(false);
          store.resumeTimers();
        }
      },
      onKeyDown: (event: KeyboardEvent) => {
        if (event.key === "Tab" && event.shiftKey && event.target === viewport()) {
          event.preventDefault();
          store.restoreFocusToPrevElement();
          store.resumeTimers();
        }
      },
      onPointerDown: (event: PointerEvent) => {
        if (event.pointerType === "touch") touchActive = true;
      },
      onPointerUp: (event: PointerEvent) => {
        if (event.pointerType !== "touch") return;
        touchActive = false;
        carryOutLeave();
      },
      onPointerCancel: (event: PointerEvent) => {
        if (event.pointerType !== "touch") return;
        touchActive = false;
        carryOutLeave();
      },
    },
  };
}

function forgetVisibleTimes(state: Accessor<Store["state"]>) {
  createEffect(() => {
    const ids = new Set(state().toasts.map((toast) => toast.id));
    for (const id of [...visibleTimeLeft.keys()]) if (!ids.has(id)) visibleTimeLeft.delete(id);
  });
}

function ToastPortal(props: { slot: string; children: JSX.Element }) {
  return (
    <Portal
      ref={(container: HTMLDivElement) => {
        container.setAttribute(PORTAL_ATTRIBUTE, "");
        container.setAttribute("data-slot", props.slot);
      }}
    >
      {props.children}
    </Portal>
  );
}

/** The space left between a region the stack keeps clear of and the stack's top, as between two toasts. */
const KEEP_CLEAR_GAP_PX = 12;

/**
 * The top the corner stack takes while a registered region (an open command dialog) lies under its top position,
 * or null: measured again whenever a region changes size, shows or hides, ends a transition, or the window resizes.
 */
function createKeepClearTop(viewport: Accessor<HTMLElement | undefined>, position: Accessor<ToastPosition>): Accessor<number | null> {
  const [top, setTop] = createSignal<number | null>(null);
  createEffect(() => {
    const element = viewport();
    const regions = toastKeepClearRegions();
    if (!element || regions.length === 0 || !position().startsWith("top")) {
      setTop(null);
      return;
    }
    const measure = () => setTop(keepClearTop(element.getBoundingClientRect(), regions.map((region) => region.getBoundingClientRect()), KEEP_CLEAR_GAP_PX));
    const observer = new ResizeObserver(measure);
    for (const region of regions) {
      observer.observe(region);
      region.addEventListener("transitionend", measure);
    }
    window.addEventListener("resize", measure);
    measure();
    onCleanup(() => {
      observer.disconnect();
      for (const region of regions) region.removeEventListener("transitionend", measure);
      window.removeEventListener("resize", measure);
    });
  });
  return top;
}

export interface ToastViewportProps {
  store: Store;
  activeThreadRef?: ScopedThreadRef | null | undefined;
  position?: ToastPosition;
}

/** The corner stack of notifications. */
export function ToastViewport(props: ToastViewportProps) {
  const store = props.store;
  const position = () => props.position ?? "top-right";
  const state = createStoreState(store);
  const [viewport, setViewport] = createSignal<HTMLElement>();
  const expanded = () => state().hovering || state().focused;
  const layout = createMemo(() =>
    buildVisibleToastLayout(
      state().toasts.filter((toast) => shouldRenderThreadScopedToast(toast.data, props.activeThreadRef)),
    ),
  );
  const ids = createMemo(() => layout().items.map((item) => item.toast.id), [], { equals: sameIds });
  const itemOf = (id: string) => layout().items.find((item) => item.toast.id === id);
  const guardsShown = () => state().toasts.length > 0 && state().prevFocusElement !== null;
  const announced = () => (state().focused ? [] : state().toasts.filter((toast) => toast.priority === "high"));
  const { handlers, ignoreNextFocus } = createViewportHandlers(store, state, viewport);
  const clearTop = createKeepClearTop(viewport, position);
  createViewportListeners(store, state, viewport, { f6: true });
  forgetVisibleTimes(state);
  onCleanup(() => store.setViewport(null));

  const guardFocus = (event: FocusEvent) => {
    ignoreNextFocus();
    if (event.relatedTarget && event.relatedTarget === viewport()) {
      const first = store.state.toasts[0];
      const element = first && store.elements.get(first.id);
      if (element) element.focus({ preventScroll: true });
      return;
    }
    store.restoreFocusToPrevElement();
  };
  const outerGuardFocus = () => store.restoreFocusToPrevElement();

  return (
    <ToastPortal slot="toast-portal">
      <Show when={guardsShown()}>
        <FocusGuard onFocus={outerGuardFocus} />
      </Show>
      <div
        ref={(element) => {
          setViewport(element);
          store.setViewport(element);
        }}
        tabIndex={-1}
        role="region"
        aria-live="polite"
        aria-atomic="false"
        aria-relevant="additions text"
        aria-label="Notifications"
        data-slot="toast-viewport"
        data-expanded={expanded() ? "" : undefined}
        data-position={position()}
        data-keeping-clear={clearTop() !== null ? "" : undefined}
        style={{
          "--toast-frontmost-height": `${layout().frontmostHeight}px`,
          "--toast-keep-clear-top": clearTop() !== null ? `${clearTop()}px` : undefined,
        }}
        onMouseEnter={handlers.onMouseEnter}
        onMouseMove={handlers.onMouseMove}
        onMouseLeave={handlers.onMouseLeave}
        onFocusIn={handlers.onFocusIn}
        onFocusOut={handlers.onFocusOut}
        onClick={handlers.onClick}
        onKeyDown={handlers.onKeyDown}
        onPointerDown={handlers.onPointerDown}
        onPointerUp={handlers.onPointerUp}
        onPointerCancel={handlers.onPointerCancel}
      >
        <Show when={guardsShown()}>
          <FocusGuard onFocus={guardFocus} />
        </Show>
        <For each={ids()}>
          {(id) => (
            <SilentBoundary name="Toast">
              <CornerToast
                store={store}
                state={state}
                id={id}
                position={position()}
                visibleIndex={() => itemOf(id)?.visibleIndex ?? 0}
                offsetY={() => itemOf(id)?.offsetY ?? 0}
                visibleCount={() => ids().length}
                expanded={expanded}
              />
            </SilentBoundary>
          )}
        </For>
        <Show when={guardsShown()}>
          <FocusGuard onFocus={guardFocus} />
        </Show>
      </div>
      <Show when={guardsShown()}>
        <FocusGuard onFocus={outerGuardFocus} />
      </Show>
      <Show when={announced().length > 0}>
        <div class="sr-only">
          <For each={announced()}>
            {(toast) => (
              <div role="alert" aria-atomic="true">
                <div>{renderContent(toast.title)}</div>
                <div>{renderContent(toast.description)}</div>
              </div>
            )}
          </For>
        </div>
      </Show>
    </ToastPortal>
  );
}

function AnchoredToast(props: { store: Store; state: Accessor<Store["state"]>; id: string; listIndex: Accessor<number> }) {
  const { store, id } = props;
  const toast = createRowToast(props.state, id);
  const titleId = createUniqueId();
  const descriptionId = createUniqueId();
  const starting = createStartingStyle();
  const [positioner, setPositioner] = createSignal<HTMLElement>();
  const [root, setRoot] = createSignal<HTMLElement>();
  const ending = () => toast().transitionStatus === "ending";
  const metadataIndex = createMemo(() => toastMetadata(props.state().toasts).get(id)?.visibleIndex ?? -1);
  const positionerOptions = () => toast().positionerProps ?? {};
  const placement = createAnchoredPosition(
    () => positionerOptions().anchor ?? undefined,
    positioner,
    () => true,
    () => ({
      side: positionerOptions().side ?? "top",
      align: positionerOptions().align ?? "center",
      sideOffset: positionerOptions().sideOffset ?? 4,
      alignOffset: positionerOptions().alignOffset ?? 0,
      fallbackAxisSide: "none",
      adaptiveOrigin: false,
    }),
  );
  let content!: HTMLDivElement;
  onMount(() => {
    const element = root() as HTMLElement;
    store.elements.set(id, element);
    onCleanup(() => {
      if (store.elements.get(id) === element) store.elements.delete(id);
    });
    measureHeight(store, id, element, content);
  });
  removeAfterExit(store, toast, root);
  const tooltipStyle = () => !!toast().data?.tooltipStyle;

  return (
    <div
      ref={setPositioner}
      data-slot="toast-positioner"
      role="presentation"
      data-side={placement.side()}
      data-align={placement.align()}
      data-anchor-hidden={placement.anchorHidden() ? "" : undefined}
      data-starting-style={starting() ? "" : undefined}
      data-ending-style={ending() ? "" : undefined}
      style={{ "--toast-index": String(ending() ? props.listIndex() : metadataIndex()) }}
    >
      <div
        ref={setRoot}
        data-slot="toast-popup"
        data-anchored=""
        role={toast().priority === "high" ? "alertdialog" : "dialog"}
        tabIndex={0}
        aria-modal="false"
        aria-labelledby={toast().title !== undefined && toast().title !== null ? titleId : undefined}
        aria-describedby={
          !tooltipStyle() && toast().description !== undefined && toast().description !== null ? descriptionId : undefined
        }
        data-starting-style={starting() ? "" : undefined}
        data-ending-style={ending() ? "" : undefined}
        data-tooltip-style={tooltipStyle() ? "" : undefined}
        data-type={toast().type}
        class="dropdown-glass"
        onKeyDown={(event) => {
          if (event.key === "Escape" && (root() as HTMLElement).contains(document.activeElement)) store.closeToast(id);
        }}
      >
        <Show
          when={tooltipStyle()}
          fallback={
            <>
              <DismissButton store={store} toast={toast} />
              <div ref={content} data-slot="toast-content">
                <ToastBody toast={toast} titleId={titleId} descriptionId={descriptionId} />
              </div>
            </>
          }
        >
          <div ref={content} data-slot="toast-content" class="px-2 py-1">
            <span id={titleId}>{renderContent(toast().title)}</span>
          </div>
        </Show>
      </div>
    </div>
  );
}

/** Toasts placed against an element, such as a "Copied!" bubble on a copy button. */
export function AnchoredToastViewport(props: { store: Store; activeThreadRef?: ScopedThreadRef | null | undefined }) {
  const store = props.store;
  const state = createStoreState(store);
  const [viewport, setViewport] = createSignal<HTMLElement>();
  const shown = createMemo(() =>
    state().toasts.filter(
      (toast) => !!toast.positionerProps?.anchor && shouldRenderThreadScopedToast(toast.data, props.activeThreadRef),
    ),
  );
  const ids = createMemo(() => shown().map((toast) => toast.id), [], { equals: sameIds });
  const { handlers } = createViewportHandlers(store, state, viewport);
  createViewportListeners(store, state, viewport, { f6: false });
  forgetVisibleTimes(state);
  onCleanup(() => store.setViewport(null));
  return (
    <ToastPortal slot="toast-portal-anchored">
      <div
        ref={(element) => {
          setViewport(element);
          store.setViewport(element);
        }}
        tabIndex={-1}
        role="region"
        aria-live="polite"
        aria-atomic="false"
        aria-relevant="additions text"
        aria-label="Notifications"
        data-slot="toast-viewport-anchored"
        data-expanded={state().hovering || state().focused ? "" : undefined}
        onMouseEnter={handlers.onMouseEnter}
        onMouseMove={handlers.onMouseMove}
        onMouseLeave={handlers.onMouseLeave}
        onFocusIn={handlers.onFocusIn}
        onFocusOut={handlers.onFocusOut}
        onClick={handlers.onClick}
      >
        <For each={ids()}>
          {(id) => (
            <SilentBoundary name="Anchored toast">
              <AnchoredToast
                store={store}
                state={state}
                id={id}
                listIndex={() => state().toasts.findIndex((toast) => toast.id === id)}
              />
            </SilentBoundary>
          )}
        </For>
      </div>
    </ToastPortal>
  );
}

/** Both toast stacks, the anchored one first; the root route mounts this once. */
export function ToastViewports(props: {
  toastStore: Store;
  anchoredToastStore: Store;
  activeThreadRef?: ScopedThreadRef | null | undefined;
}) {
  return (
    <>
      <AnchoredToastViewport store={props.anchoredToastStore} activeThreadRef={props.activeThreadRef} />
      <ToastViewport store={props.toastStore} activeThreadRef={props.activeThreadRef} />
    </>
  );
}
