// Two behaviours the sidebar rows share: the double click that still renames when the route transition sent the
// second click to the document, and the hover-card group that opens at once while sweeping down the list.
import { createSignal, onCleanup } from "solid-js";

export const DOUBLE_CLICK_WINDOW_MS = 800;
const HOVER_CARD_DELAY_MS = 150;
const HOVER_CARD_SWEEP_MS = 400;

const INTERACTIVE = "button, a, input, textarea, select, [role='textbox']";

/** The event started on a control inside the row (not on the row element itself). */
export const isInsideRowControl = (target: EventTarget | null, row: Element): boolean => {
  if (!(target instanceof Element)) return false;
  const control = target.closest(INTERACTIVE);
  return control !== null && control !== row && row.contains(control);
};

const hasModifier = (event: MouseEvent): boolean => event.metaKey || event.ctrlKey || event.shiftKey || event.altKey;

/**
 * Arms on a plain first click: for 800 ms a double click anywhere on the page whose pointer lies inside the row's
 * box (edges included) counts as the row's own. One that reaches the row is left to the row's handler.
 */
export function createDoubleClickFallback(onDoubleClick: (event: MouseEvent) => void): (click: MouseEvent) => void {
  let disarm: (() => void) | null = null;
  onCleanup(() => disarm?.());
  return (click) => {
    disarm?.();
    const row = click.currentTarget;
    if (!(row instanceof Element) || click.detail !== 1 || hasModifier(click) || isInsideRowControl(click.target, row)) return;
    const box = row.getBoundingClientRect();
    const listener = (event: MouseEvent) => {
      disarm?.();
      if (event.target instanceof Node && row.contains(event.target)) return;
      const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
      if (inside) onDoubleClick(event);
    };
    const timer = setTimeout(() => disarm?.(), DOUBLE_CLICK_WINDOW_MS);
    document.addEventListener("dblclick", listener, true);
    disarm = () => {
      document.removeEventListener("dblclick", listener, true);
      clearTimeout(timer);
      disarm = null;
    };
  };
}

/** While a pin is dragged, row hover cards stay shut (the pointer crosses rows without resting on them). */
export const [pinDragActive, setPinDragActive] = createSignal(false);

let openCards = 0;
let lastClosedAt = Number.NEGATIVE_INFINITY;

/** 150 ms at rest; none while a sidebar card is open or closed less than 400 ms ago. */
export const sidebarTooltipDelay = (): number =>
  openCards > 0 || performance.now() - lastClosedAt < HOVER_CARD_SWEEP_MS ? 0 : HOVER_CARD_DELAY_MS;

/** One row's membership in the hover-card group; an unmounted row gives its open card back. */
export function createSidebarTooltipMember(): { readonly onOpenChange: (open: boolean) => void } {
  let open = false;
  const set = (next: boolean) => {
    if (next === open) return;
    open = next;
    if (next) openCards += 1;
    else {
      openCards -= 1;
      lastClosedAt = performance.now();
    }
  };
  onCleanup(() => set(false));
  return { onOpenChange: set };
}
