// A long message's block groups that lie far from view skip their rendering (`content-visibility: auto`), sized
// exactly as they were drawn. Every block is still laid out once, as it is revealed, so the message keeps its
// true height; what is saved is the painting of all that is off screen. The browser paints a scroller's content
// some 4,000 px beyond its edges again whenever anything in that range changes, so each block a reveal added cost
// the painting of everything above it in that range, a cost that grew with the message.
//
// A group only skips while it is far off: near view it has no containment at all, so margins collapse across its
// edges and its popups overflow it exactly as before. Skipped, it holds its drawn height and takes the gaps to its
// neighbours as margins of its own, which collapse with theirs to the same gaps.
import { frameScheduler, type FrameScheduler } from "./frameQueue.ts";

export const FAR_GROUP_ATTRIBUTE = "data-far-group";
/** Groups skip in a message of at least this many: one shorter reaches little further than a screen or two. */
const MIN_GROUPS = 6;
/**
 * Groups nearer than this many viewport heights to their scroller's view, or to the page's, are drawn. The browser
 * draws a skipped group again once it is within one and a half viewport heights of the page's view (a scroller
 * smaller than the page does not count); further out than that, it keeps a group we hand it skipped.
 */
const DRAWN_VIEWPORTS = 2;

export interface FarGroups {
  /** A group element of the message, as it is created. */
  track(group: HTMLElement): void;
  untrack(group: HTMLElement): void;
  /**
   * A block's text or a group's blocks changed: the group draws again, and is measured afresh before it skips
   * again; so is a neighbour whose gap to it may have changed.
   */
  changed(element: Element | null | undefined): void;
}

const NO_FAR_GROUPS: FarGroups = { track() {}, untrack() {}, changed() {} };

const supported = (): boolean =>
  typeof IntersectionObserver === "function" &&
  typeof ResizeObserver === "function" &&
  typeof CSS !== "undefined" &&
  typeof CSS.supports === "function" &&
  CSS.supports("content-visibility", "auto");

const SKIP_PROPERTIES = ["content-visibility", "contain-intrinsic-size", "margin-top", "margin-bottom"] as const;

/** Draws a skipped group again (its size and margins its content's). */
function drawGroup(group: HTMLElement): void {
  if (!group.hasAttribute(FAR_GROUP_ATTRIBUTE)) return;
  group.removeAttribute(FAR_GROUP_ATTRIBUTE);
  for (const name of SKIP_PROPERTIES) group.style.removeProperty(name);
}

const isGroup = (element: Element | null): element is HTMLElement => element instanceof HTMLElement && element.classList.contains("chat-markdown-group");

/** The nearest ancestor that scrolls vertically (null: the page). Read once per message, after a frame. */
function scrollRootOf(element: HTMLElement): HTMLElement | null {
  for (let ancestor = element.parentElement; ancestor && ancestor !== document.body && ancestor !== document.documentElement; ancestor = ancestor.parentElement) {
    const overflow = getComputedStyle(ancestor).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return ancestor;
  }
  return null;
}

export function createFarGroups(root: () => HTMLElement | undefined, scheduler: FrameScheduler = frameScheduler): FarGroups {
  if (!supported()) return NO_FAR_GROUPS;
  const groups = new Set<HTMLElement>();
  // the observer's last word on each group: true while it is far from view
  const far = new WeakMap<HTMLElement, boolean>();
  const toSkip = new Set<HTMLElement>();
  let skipPending = false;
  let observer: IntersectionObserver | undefined;
  let resize: ResizeObserver | undefined;
  let setUp = false;
  let width: number | undefined;

  // groups the browser drew by itself, left drawn until they have come near view
  const drawnByBrowser = new WeakSet<HTMLElement>();
  const onStateChange = (event: Event): void => {
    // Skipped groups the browser draws by itself (find in page, focus, a selection reaching in; or a browser that
    // draws further from view than we skip) are drawn as near ones are: contained, their edges' margins would stay
    // inside them. Skipped again at once, such a group would flip between the two in every frame.
    if ((event as ContentVisibilityAutoStateChangeEvent).skipped !== false) return;
    const group = event.currentTarget as HTMLElement;
    if (!group.hasAttribute(FAR_GROUP_ATTRIBUTE)) return;
    drawnByBrowser.add(group);
    drawGroup(group);
  };

  // Run first in a frame's step, right after the frame was drawn: the positions read are the ones just laid out,
  // before any other work of the step changes the page.
  const skipWaiting = (): boolean => {
    skipPending = false;
    const message = root();
    // a message in a hidden view (kept threads) has nothing laid out to measure
    if (!message || (typeof message.checkVisibility === "function" && !message.checkVisibility())) {
      toSkip.clear();
      return false;
    }
    const measured: Array<{ group: HTMLElement; box: DOMRect; before: number; after: number }> = [];
    const viewport = window.innerHeight;
    for (const group of toSkip) {
      const previous = group.previousElementSibling;
      const next = group.nextElementSibling;
      if (!groups.has(group) || !far.get(group) || drawnByBrowser.has(group) || group.hasAttribute(FAR_GROUP_ATTRIBUTE) || !isGroup(previous) || !isGroup(next)) continue;
      const box = group.getBoundingClientRect();
      // far from its scroller's view, but perhaps not from the page's (a scroller in the page's upper half)
      if (box.height <= 0 || (box.bottom > -DRAWN_VIEWPORTS * viewport && box.top < (1 + DRAWN_VIEWPORTS) * viewport)) continue;
      measured.push({ group, box, before: box.top - previous.getBoundingClientRect().bottom, after: next.getBoundingClientRect().top - box.bottom });
    }
    toSkip.clear();
    // all read before any is written: a write between two reads would have the page laid out again
    for (const { group, box, before, after } of measured) {
      group.setAttribute(FAR_GROUP_ATTRIBUTE, "");
      group.style.setProperty("margin-top", `${before}px`);
      group.style.setProperty("margin-bottom", `${after}px`);
      // its drawn width too: a message as wide as its longest line (a prompt's bubble) keeps its width
      group.style.setProperty("contain-intrinsic-size", `${box.width}px ${box.height}px`);
      group.style.setProperty("content-visibility", "auto");
    }
    return false;
  };
  const requestSkip = (group: HTMLElement): void => {
    toSkip.add(group);
    if (skipPending) return;
    skipPending = true;
    scheduler.add(skipWaiting, { first: true });
  };

  // Drawn again now, and measured afresh in the next frame's step before it skips again.
  const remeasure = (group: HTMLElement): void => {
    if (!group.hasAttribute(FAR_GROUP_ATTRIBUTE)) return;
    drawGroup(group);
    requestSkip(group);
  };

  const onIntersection = (entries: IntersectionObserverEntry[]): void => {
    for (const entry of entries) {
      const group = entry.target as HTMLElement;
      far.set(group, !entry.isIntersecting);
      if (entry.isIntersecting) {
        drawnByBrowser.delete(group);
        drawGroup(group);
      }
    }
    // every far group not skipped yet is asked again: one may have waited for the group after it, or for its view
    for (const group of groups) if (far.get(group) && !group.hasAttribute(FAR_GROUP_ATTRIBUTE)) requestSkip(group);
  };

  // A new width changes every block's height: skipped groups draw at it, and skip again once measured.
  const onResize = (entries: ResizeObserverEntry[]): void => {
    const next = entries.at(-1)?.contentRect.width;
    if (next === undefined || next === width) return;
    const first = width === undefined;
    width = next;
    if (first) return;
    for (const group of groups) remeasure(group);
  };

  // The observers start once the message has enough groups, in a frame's step (the scroller is found from the
  // styles the frame worked out).
  const setUpObservers = (): boolean => {
    const message = root();
    if (!message || observer) return false;
    const scrollRoot = scrollRootOf(message);
    const margin = Math.ceil(DRAWN_VIEWPORTS * (window.innerHeight || document.documentElement.clientHeight));
    observer = new IntersectionObserver(onIntersection, { root: scrollRoot, rootMargin: `${margin}px 0px` });
    resize = new ResizeObserver(onResize);
    resize.observe(scrollRoot ?? document.documentElement);
    for (const group of groups) observer.observe(group);
    return false;
  };

  // An image that loads in a skipped group (a prompt's own images load by themselves) changes its height unseen.
  const onLoad = (event: Event): void => {
    if (event.target instanceof HTMLImageElement) remeasure(event.currentTarget as HTMLElement);
  };

  return {
    track(group) {
      groups.add(group);
      group.addEventListener("contentvisibilityautostatechange", onStateChange);
      group.addEventListener("load", onLoad, true);
      // its first report asks every far group again: the one before it is now between two others
      if (observer) observer.observe(group);
      else if (!setUp && groups.size >= MIN_GROUPS) {
        setUp = true;
        scheduler.add(setUpObservers, { first: true });
      }
    },
    untrack(group) {
      groups.delete(group);
      toSkip.delete(group);
      observer?.unobserve(group);
      group.removeEventListener("contentvisibilityautostatechange", onStateChange);
      group.removeEventListener("load", onLoad, true);
      if (groups.size === 0) {
        observer?.disconnect();
        resize?.disconnect();
        observer = resize = undefined;
        setUp = false;
        width = undefined;
      }
    },
    changed(element) {
      if (!element) return;
      const group = isGroup(element) ? element : element.parentElement;
      if (!isGroup(group) || !groups.has(group)) return;
      remeasure(group);
      const previous = group.previousElementSibling;
      const next = group.nextElementSibling;
      if (isGroup(previous) && (element === group || element === group.firstElementChild)) remeasure(previous);
      if (isGroup(next) && (element === group || element === group.lastElementChild)) remeasure(next);
    },
  };
}
