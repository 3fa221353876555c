// Motion of the thread list's entries: an entry that joins the list fades in, one that leaves fades out where it
// stood, and one that moves glides from its old place, each for 150 ms with ease-out. The rows present when the list
// first shows stay still. It works on whichever row elements are mounted, so a windowed list that mounts rows as
// they scroll into view animates only real changes of the key list, never rows merely scrolled in or out.
import { createComputed, createEffect, on, onCleanup, untrack, type Accessor } from "solid-js";

export const LIST_MOTION_MS = 150;
const EASING = "ease-out";

const canAnimate = (element: Element): element is HTMLElement => typeof (element as HTMLElement).animate === "function";
// Asked once and then followed through its change events: evaluating a media query brings the page's styles up to
// date, which in the middle of a list update is a forced style pass.
let reducedMotionQuery: MediaQueryList | null | undefined;
let reducedMotionMatches = false;
const reducedMotion = () => {
  if (reducedMotionQuery === undefined) {
    reducedMotionQuery = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
    reducedMotionMatches = reducedMotionQuery?.matches ?? false;
    reducedMotionQuery?.addEventListener?.("change", (event) => (reducedMotionMatches = event.matches));
  }
  return reducedMotionMatches;
};

interface GhostBox {
  readonly top: number;
  readonly left: string;
  readonly width: string;
  readonly right?: string;
}

/** A fading copy of a row that left, drawn in the list's container where the row stood. */
function drawGhost(element: HTMLElement, container: HTMLElement, box: GhostBox): void {
  const ghost = element.cloneNode(true) as HTMLElement;
  ghost.setAttribute("aria-hidden", "true");
  // The copy is only a picture: nothing looks it up as a row, and its ids stay with the real elements.
  for (const node of [ghost, ...ghost.querySelectorAll("[data-thread-key], [data-section], [data-window-key], [id]")]) {
    for (const name of ["data-thread-key", "data-section", "data-window-key", "id"]) node.removeAttribute(name);
  }
  ghost.dataset.leaving = "";
  Object.assign(ghost.style, {
    position: "absolute",
    left: box.left,
    ...(box.right === undefined ? {} : { right: box.right }),
    top: `${box.top}px`,
    width: box.width,
    pointerEvents: "none",
    margin: "0",
  });
  container.appendChild(ghost);
  const fade = ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: LIST_MOTION_MS, easing: EASING });
  fade.onfinish = () => ghost.remove();
  fade.oncancel = () => ghost.remove();
}

export interface ListMotion {
  /** The ref of an entry's element. */
  readonly entry: (key: string) => (element: HTMLElement) => void;
}

/**
 * Where entries stand, from the list's own arithmetic (a windowed list places its entries at computed offsets), so
 * the motion reads no layout: `shown` is the entry's top as last laid out, `next` its top in the list being applied.
 * Both are relative to the container's top; undefined for a key that is not listed.
 */
export interface ListPlacement {
  readonly shown: (key: string) => number | undefined;
  readonly next: (key: string) => number | undefined;
}

/**
 * `keys` is the list's key order; `container` the positioned element that holds the rows (leaving rows are drawn
 * there while they fade). Without `placement` the rows' places are read from the page.
 */
export function createListMotion(input: {
  readonly keys: Accessor<ReadonlyArray<string>>;
  readonly container: () => HTMLElement | undefined;
  readonly placement?: () => ListPlacement | undefined;
}): ListMotion {
  const mounted = new Map<string, HTMLElement>();
  let known: ReadonlySet<string> | null = null;
  let previousTops = new Map<string, number>();
  const topOf = (element: HTMLElement, base: DOMRect) => element.getBoundingClientRect().top - base.top;

  // Before the DOM follows a new key list: where each mounted row stands now.
  createComputed(
    on(input.keys, () => {
      const container = input.container();
      previousTops = new Map();
      if (!container || known === null) return;
      const placement = input.placement?.();
      if (placement) {
        for (const key of mounted.keys()) {
          const top = placement.shown(key);
          if (top !== undefined) previousTops.set(key, top);
        }
        return;
      }
      const base = container.getBoundingClientRect();
      for (const [key, element] of mounted) if (element.isConnected) previousTops.set(key, topOf(element, base));
    }),
  );
  // After it: rows that moved glide from their old place.
  createEffect(
    on(input.keys, (keys) => {
      const first = known === null;
      known = new Set(keys);
      const container = input.container();
      if (first || !container || reducedMotion() || previousTops.size === 0) return;
      const placement = input.placement?.();
      const base = placement ? null : container.getBoundingClientRect();
      for (const [key, element] of mounted) {
        const before = previousTops.get(key);
        if (before === undefined || !canAnimate(element)) continue;
        const after = placement ? placement.next(key) : topOf(element, base!);
        if (after === undefined) continue;
        const delta = before - after;
        if (Math.abs(delta) < 1) continue;
        element.animate([{ transform: `translateY(${delta}px)` }, { transform: "translateY(0)" }], { duration: LIST_MOTION_MS, easing: EASING });
      }
    }),
  );

  // A row's cleanup reads nothing reactive: a row also goes when the whole list is torn down, and the keys may then
  // be out of date with their sources in the same update; bringing them up to date from the cleanup reruns the
  // views above the list while they are still being cleaned (which then cleans their nodes twice). So a leaving row
  // notes where it stood, and whether it left the list or only the window is decided once the update is over.
  let disposed = false;
  onCleanup(() => (disposed = true));
  let leaving: Array<{ key: string; element: HTMLElement; container: HTMLElement; box: GhostBox }> = [];
  const drawLeaving = () => {
    const rows = leaving;
    leaving = [];
    if (disposed) return;
    const keys = untrack(input.keys);
    for (const { key, element, container, box } of rows) {
      // Still listed: the row only scrolled out of a windowed list.
      if (keys.includes(key) || !container.isConnected) continue;
      drawGhost(element, container, box);
    }
  };
  const leave = (key: string, element: HTMLElement) => {
    const container = input.container();
    if (!container || !element.isConnected || reducedMotion() || !canAnimate(element)) return;
    // Where it stood as last laid out; after the update the placement knows only the new list.
    const shownTop = input.placement?.()?.shown(key);
    let box: GhostBox;
    if (shownTop !== undefined) {
      // Placed entries span the container's width.
      box = { top: shownTop, left: "0", width: "auto", right: "0" };
    } else {
      const base = container.getBoundingClientRect();
      const rect = element.getBoundingClientRect();
      box = { top: rect.top - base.top, left: `${rect.left - base.left}px`, width: `${rect.width}px` };
    }
    if (leaving.length === 0) queueMicrotask(drawLeaving);
    leaving.push({ key, element, container, box });
  };

  return {
    entry: (key) => (element) => {
      mounted.set(key, element);
      // A key that was not in the list before is an insertion; rows of the first list, or scrolled in, stay still.
      if (known !== null && !known.has(key) && untrack(input.keys).includes(key) && canAnimate(element) && !reducedMotion()) {
        // The ref runs before the element is inserted; chromium keeps an animation started on a detached element
        // at its first frame (invisible) for good, so it starts once the element is in the page.
        queueMicrotask(() => {
          if (!element.isConnected) return;
          element.animate([{ opacity: 0, transform: "translateY(-4px)" }, { opacity: 1, transform: "translateY(0)" }], {
            duration: LIST_MOTION_MS,
            easing: EASING,
          });
        });
      }
      onCleanup(() => {
        if (mounted.get(key) === element) mounted.delete(key);
        leave(key, element);
      });
    },
  };
}
