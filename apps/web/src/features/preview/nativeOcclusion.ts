// The desktop draws each preview page as a native view over the window, above everything the interface paints: a
// menu, dialog, tooltip or toast of the interface that lies over a page would be hidden under it. This follows the
// boxes of the interface's open overlays (the kit's portal containers, which every popup and the toasts render into),
// so that a page they overlap is taken off the screen while they are open. Notices and tooltips are not modal: a page
// stays on screen under them, and the desktop leaves their boxes out of it (cut-outs) so that they show and take the
// pointer.
import { createPlainStore } from "../../lib/plainStore.ts";
import { PORTAL_ATTRIBUTE } from "../../ui/popups/popup.tsx";

export interface OverlayBox {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  /**
   * The runtime tab ids of the browser slots inside the same overlay (the right panel in a sheet): its boxes are the
   * layer that page is shown in, not something over it.
   */
  readonly holds?: ReadonlyArray<string>;
  /** A notice (a toast, a tooltip): the page stays on screen with the box cut out of it. */
  readonly notice?: boolean;
}

/** The portals of the two toast stacks. */
const NOTICE_PORTALS = new Set(["toast-portal", "toast-portal-anchored"]);
/** A tooltip's popup: a portal that holds one is no more modal than a notice. */
const TOOLTIP_SLOT = "tooltip-popup";

/** The slot attribute of `BrowserSurfaceSlot`, holding its runtime tab id. */
const SLOT_ATTRIBUTE = "data-browser-surface-slot";

/** Smaller boxes (the 1-pixel texts for screen readers) cover nothing anyone sees. */
const MIN_EXTENT = 2;
/** How deep into a portal the box of its popup is looked for: a positioner, its popup, a toast list and its toasts. */
const MAX_DEPTH = 4;

const sameHolds = (a: ReadonlyArray<string> | undefined, b: ReadonlyArray<string> | undefined) => (a ?? []).join("\u0000") === (b ?? []).join("\u0000");
const sameRect = (a: OverlayBox, b: OverlayBox) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
const sameBoxes = (a: ReadonlyArray<OverlayBox>, b: ReadonlyArray<OverlayBox>) =>
  a.length === b.length && a.every((box, index) => sameRect(box, b[index]!) && sameHolds(box.holds, b[index]!.holds) && box.notice === b[index]!.notice);

export const overlaps = (a: OverlayBox, b: OverlayBox): boolean => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * Whether an overlay's box hides the page of a tab drawn at `page`: never the overlay that page is shown in, nor a
 * notice.
 */
export const coversPage = (box: OverlayBox, page: OverlayBox, runtimeTabId: string): boolean =>
  box.notice !== true && !(box.holds?.includes(runtimeTabId) ?? false) && overlaps(box, page);

/** What a toast draws beyond its box, which its box takes in: the dismiss button over its corner, its shadow. */
const NOTICE_MARGIN = 8;

/** The parts of the page at `page` that notices lie over, in the window's CSS pixels. */
export function noticeCutouts(boxes: ReadonlyArray<OverlayBox>, page: OverlayBox): OverlayBox[] {
  const cut: OverlayBox[] = [];
  for (const box of boxes) {
    if (box.notice !== true || !overlaps(box, page)) continue;
    const x = Math.max(box.x, page.x);
    const y = Math.max(box.y, page.y);
    cut.push({ x, y, width: Math.min(box.x + box.width, page.x + page.width) - x, height: Math.min(box.y + box.height, page.y + page.height) - y });
  }
  return cut;
}

/**
 * The boxes a portal shows: the outermost descendants that take room and are drawn. An element without room of
 * its own (a list of toasts, a zero-size positioner) hands on to its children.
 */
export function portalBoxes(container: Element, view: Pick<Window, "getComputedStyle"> = window): OverlayBox[] {
  const boxes: OverlayBox[] = [];
  const visit = (element: Element, depth: number) => {
    if ((element as HTMLElement).hidden) return;
    const style = view.getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || style.contentVisibility === "hidden") return;
    const rect = element.getBoundingClientRect();
    if (depth > 0 && rect.width >= MIN_EXTENT && rect.height >= MIN_EXTENT) {
      boxes.push({ x: rect.x, y: rect.y, width: rect.width, height: rect.height });
      return;
    }
    if (depth >= MAX_DEPTH) return;
    for (const child of Array.from(element.children)) visit(child, depth + 1);
  };
  visit(container, 0);
  if (NOTICE_PORTALS.has(container.getAttribute("data-slot") ?? "") || container.querySelector(`[data-slot="${TOOLTIP_SLOT}"]`) !== null)
    return boxes.map((box) => ({ x: box.x - NOTICE_MARGIN, y: box.y - NOTICE_MARGIN, width: box.width + 2 * NOTICE_MARGIN, height: box.height + 2 * NOTICE_MARGIN, notice: true }));
  const holds = Array.from(container.querySelectorAll(`[${SLOT_ATTRIBUTE}]`), (slot) => slot.getAttribute(SLOT_ATTRIBUTE)!);
  return holds.length === 0 ? boxes : boxes.map((box) => ({ ...box, holds }));
}

/** The boxes of every overlay open now. */
export function openOverlayBoxes(doc: Document = document): OverlayBox[] {
  const boxes: OverlayBox[] = [];
  for (const child of Array.from(doc.body.children)) if (child.hasAttribute(PORTAL_ATTRIBUTE)) boxes.push(...portalBoxes(child, doc.defaultView ?? window));
  return boxes;
}

/**
 * Boxes the preview panel draws over a tab's page (its control badge), by runtime tab id, from the top left of the
 * slot that shows the tab in the panel: cut out of the page like notices.
 */
export const panelBadgeStore = createPlainStore<Readonly<Record<string, OverlayBox>>>({});

export function setPanelBadge(runtimeTabId: string, box: OverlayBox | null): void {
  panelBadgeStore.set((current) => {
    const was = current[runtimeTabId];
    if (box === null) {
      if (!was) return current;
      const { [runtimeTabId]: _gone, ...rest } = current;
      return rest;
    }
    if (was && sameRect(was, box)) return current;
    return { ...current, [runtimeTabId]: { ...box, notice: true } };
  });
}

/** The open overlays' boxes, measured while a native page is on screen and kept while readers listen. */
export const overlayBoxStore = createPlainStore<ReadonlyArray<OverlayBox>>([]);

/**
 * Frames the open overlays' boxes must stay the same before the measuring stops: a popup's opening motion moves it
 * for a few frames, then it stands still (a toast can stand for minutes, and a measure every frame of it kept the
 * idle window drawing sixty frames a second).
 */
export const SETTLED_FRAMES = 30;

/** What moves an open popup without a change inside its portal: its anchor scrolling, the window resizing, motion. */
const MOVING_EVENTS = ["scroll", "resize", "transitionrun", "transitionend", "animationstart", "animationend"] as const;

let readers = 0;
let frame = 0;
let still = 0;
let bodyObserver: MutationObserver | null = null;
let portalObserver: MutationObserver | null = null;

const measure = () => {
  frame = 0;
  const boxes = openOverlayBoxes();
  if (sameBoxes(overlayBoxStore.getState(), boxes)) still += 1;
  else {
    still = 0;
    overlayBoxStore.set(() => boxes);
  }
  // Open popups move as they animate and follow their anchors: measured every frame until they stand still. A
  // change inside a portal, a scroll, a resize or a motion starting or ending wakes the measuring again.
  if (readers > 0 && boxes.length > 0 && still < SETTLED_FRAMES) frame = requestAnimationFrame(measure);
};

const wake = () => {
  still = 0;
  if (frame === 0 && readers > 0) frame = requestAnimationFrame(measure);
};

const watchPortals = () => {
  portalObserver?.disconnect();
  portalObserver = new MutationObserver(wake);
  for (const child of Array.from(document.body.children)) {
    if (child.hasAttribute(PORTAL_ATTRIBUTE)) portalObserver.observe(child, { childList: true, subtree: true, attributes: true });
  }
  wake();
};

/** Keeps the store measured until the returned function is called: hold it only while a native page is on screen. */
export function watchOverlayBoxes(): () => void {
  readers += 1;
  if (readers === 1) {
    // Portals come and go as children of the body; what happens inside them is watched per portal.
    bodyObserver = new MutationObserver(watchPortals);
    bodyObserver.observe(document.body, { childList: true });
    for (const type of MOVING_EVENTS) window.addEventListener(type, wake, { capture: true, passive: true });
    watchPortals();
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    readers -= 1;
    if (readers > 0) return;
    bodyObserver?.disconnect();
    portalObserver?.disconnect();
    bodyObserver = portalObserver = null;
    for (const type of MOVING_EVENTS) window.removeEventListener(type, wake, { capture: true });
    cancelAnimationFrame(frame);
    frame = 0;
    overlayBoxStore.set((current) => (current.length === 0 ? current : []));
  };
}
