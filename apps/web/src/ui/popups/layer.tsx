import {
  type Accessor,
  createContext,
  createEffect,
  type JSX,
  onCleanup,
  untrack,
  useContext,
} from "solid-js";
import { INERT_MARKER, markOthers } from "./mark-others.ts";
import { PORTAL_ATTRIBUTE } from "./popup.tsx";

export type DismissReason = "escape-key" | "outside-press" | "focus-out";

export interface PopupLayer {
  /** True when the node lies inside the layer's trigger or popup, or inside a layer opened from within it. */
  contains(node: Node | null | undefined): boolean;
  readonly children: Set<PopupLayer>;
  /** The z-index the popup paints at. */
  stackLevel(): number;
}

interface OpenEntry {
  layer: PopupLayer;
  dismiss: (reason: DismissReason, event: Event) => void;
  modal: boolean;
  passive: boolean;
  popup: () => Element | undefined;
}

/** The page-wide list of open popups, oldest first. */
const openEntries: OpenEntry[] = [];

/** The open popups, oldest first (for tests and diagnostics). */
export function openLayerCount(): number {
  return openEntries.length;
}

function portalOf(element: Element | undefined): HTMLElement | undefined {
  return (element?.closest(`[${PORTAL_ATTRIBUTE}]`) as HTMLElement | null) ?? undefined;
}

function highestChildZ(container: HTMLElement): number {
  let highest = 0;
  for (const child of Array.from(container.children)) {
    const z = Number.parseInt(getComputedStyle(child).zIndex, 10);
    if (Number.isFinite(z)) highest = Math.max(highest, z);
  }
  return highest;
}

function stackLevelOf(popup: Element | undefined): number {
  const container = portalOf(popup);
  if (!container) return 0;
  const inline = Number.parseInt(container.style.zIndex, 10);
  return Number.isFinite(inline) ? inline : highestChildZ(container);
}

function onDocumentKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.isComposing) return;
  const active = openEntries.filter((entry) => !entry.passive);
  const target = active.at(-1) ?? openEntries.at(-1);
  if (!target) return;
  event.preventDefault();
  target.dismiss("escape-key", event);
}

/** A press on something that appeared after the popups opened (a toast, an overlay) dismisses nothing. */
function landedOnLaterElement(target: Node, entry: OpenEntry): boolean {
  if (!(target instanceof Element)) return false;
  const doc = target.ownerDocument;
  if (target === doc.body || target === doc.documentElement) return false;
  const popup = entry.popup();
  if (popup && target.contains(popup)) return false;
  if (!doc.querySelector(`[${INERT_MARKER}]`)) return false;
  let top: Element = target;
  while (top.parentElement && top.parentElement !== doc.body) top = top.parentElement;
  if (top.parentElement !== doc.body) return false;
  return !top.hasAttribute(INERT_MARKER) && !top.querySelector(`[${INERT_MARKER}]`);
}

/** Toasts float above every layer: a press on one is outside for popovers and menus, never for a modal. */
const TOAST_PORTAL_SELECTOR = '[data-slot="toast-portal"], [data-slot="toast-portal-anchored"]';

function onDocumentPointerDown(event: PointerEvent) {
  const target = event.composedPath()[0] as Node | undefined;
  if (!target) return;
  const onToast = target instanceof Element && target.closest(TOAST_PORTAL_SELECTOR) !== null;
  for (const entry of [...openEntries].reverse()) {
    if (entry.layer.contains(target)) return;
    if (onToast) {
      if (entry.modal) return;
      entry.dismiss("outside-press", event);
      continue;
    }
    if (!landedOnLaterElement(target, entry)) entry.dismiss("outside-press", event);
    if (entry.modal) return;
  }
}

function register(entry: OpenEntry) {
  if (openEntries.length === 0) {
    // Capture phase: keys and presses that a popup stops on their way still reach the stack.
    document.addEventListener("keydown", onDocumentKeyDown, true);
    document.addEventListener("pointerdown", onDocumentPointerDown, true);
  }
  openEntries.push(entry);
}

function unregister(entry: OpenEntry) {
  const index = openEntries.indexOf(entry);
  if (index >= 0) openEntries.splice(index, 1);
  if (openEntries.length === 0) {
    document.removeEventListener("keydown", onDocumentKeyDown, true);
    document.removeEventListener("pointerdown", onDocumentPointerDown, true);
  }
}

const LayerContext = createContext<PopupLayer>();

export interface PopupLayerOptions {
  open: Accessor<boolean>;
  /** The trigger and the popup, the popup last. */
  elements: Accessor<(Element | null | undefined)[]>;
  /** Mark everything outside while open (default: unless passive). */
  markOutside?: boolean;
  onDismiss: (reason: DismissReason, event: Event) => void;
  /** A modal layer keeps presses from reaching the layers below it. */
  modal?: boolean;
  /** A tooltip: Escape reaches it only when nothing else is open. */
  passive?: boolean;
}

/**
 * Joins the page-wide layer stack while open. The returned provider wraps the popup's content, so that a
 * popup opened inside finds this layer as its parent.
 */
export function createPopupLayer(options: PopupLayerOptions) {
  const parent = useContext(LayerContext);
  const popupElement = () => {
    const elements = options.elements();
    return elements[elements.length - 1] ?? undefined;
  };
  const layer: PopupLayer = {
    children: new Set(),
    contains(node) {
      if (!node) return false;
      for (const element of options.elements()) if (element?.contains(node)) return true;
      for (const child of layer.children) if (child.contains(node)) return true;
      return false;
    },
    stackLevel: () => stackLevelOf(popupElement()),
  };

  createEffect(() => {
    if (!options.open()) return;
    const entry: OpenEntry = {
      layer,
      dismiss: (reason, event) => options.onDismiss(reason, event),
      modal: options.modal ?? false,
      passive: options.passive ?? false,
      popup: popupElement,
    };
    untrack(() => register(entry));
    parent?.children.add(layer);
    onCleanup(() => {
      unregister(entry);
      parent?.children.delete(layer);
    });
  });

  // Raise a nested popup above its parent; the raise stays until the container unmounts.
  createEffect(() => {
    const popup = popupElement();
    if (!options.open() || !popup || !parent) return;
    const container = portalOf(popup);
    if (!container || container.style.zIndex !== "") return;
    container.style.position = "relative";
    container.style.zIndex = String(Math.max(highestChildZ(container), parent.stackLevel() + 1));
  });

  createEffect(() => {
    const popup = popupElement();
    if (!options.open() || !popup || !(options.markOutside ?? !options.passive)) return;
    onCleanup(markOthers([portalOf(popup) ?? popup], { ariaHidden: false }));
  });

  const Provider = (props: { children: JSX.Element }) => (
    <LayerContext.Provider value={layer}>{props.children}</LayerContext.Provider>
  );
  return { layer, Provider };
}

/** A focus-out handler that dismisses when focus moves to a real element outside the layer. */
export function dismissOnFocusOut(layer: PopupLayer, dismiss: (reason: DismissReason, event: FocusEvent) => void) {
  return (event: FocusEvent) => {
    const next = event.relatedTarget as Node | null;
    if (next && !layer.contains(next)) dismiss("focus-out", event);
  };
}
