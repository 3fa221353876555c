// The elements the corner toast stack keeps clear of: while one is shown and the stack would lie over it, the stack
// moves down below it instead of covering it.
import { type Accessor, createSignal, getOwner, onCleanup } from "solid-js";

const [regions, setRegions] = createSignal<ReadonlyArray<HTMLElement>>([]);

/** The elements registered now, in the order they came. */
export const toastKeepClearRegions: Accessor<ReadonlyArray<HTMLElement>> = regions;

/** Registers `element` until the calling owner is disposed (without an owner, for good). */
export function keepToastsClearOf(element: HTMLElement): void {
  setRegions((list) => (list.includes(element) ? list : [...list, element]));
  if (getOwner()) onCleanup(() => setRegions((list) => list.filter((item) => item !== element)));
}

/**
 * The top in px the stack takes to keep clear of `regions`: below the lowest shown one that overlaps the stack's
 * columns (`stack`, its left and right edges), plus `gap`; null when none is in its way.
 */
export function keepClearTop(
  stack: { readonly left: number; readonly right: number },
  regions: ReadonlyArray<{ readonly left: number; readonly right: number; readonly bottom: number; readonly width: number; readonly height: number }>,
  gap: number,
): number | null {
  let top: number | null = null;
  for (const region of regions) {
    if (region.width <= 0 || region.height <= 0) continue;
    if (stack.left < region.right && region.left < stack.right) top = Math.max(top ?? 0, region.bottom + gap);
  }
  return top;
}
