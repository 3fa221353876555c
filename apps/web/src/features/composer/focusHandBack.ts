// A control that holds the focus and then leaves the page (Stop once its turn ends, the answer button once the answers
// are in) or turns disabled (Send while its prompt goes out) drops the focus on the page's body, where the next
// keys go nowhere. Engines differ in whether they report either with a blur, so the control says it itself.
import { createEffect, on, onCleanup } from "solid-js";

/**
 * Within the owner that renders `element`: calls `dropped` with it when it leaves the page, or when `disabled`
 * turns true, while it holds the focus.
 */
export function whenFocusDropped(element: HTMLElement, dropped: (element: HTMLElement) => void, disabled?: () => boolean): void {
  if (disabled) {
    createEffect(
      on(
        disabled,
        (off) => {
          if (off && document.activeElement === element) dropped(element);
        },
        { defer: true },
      ),
    );
  }
  // Cleanups run before the element is taken from the page, while it still has the focus.
  onCleanup(() => {
    if (document.activeElement === element) dropped(element);
  });
}

/** Whether the focus is on no control: the page's body (or nothing), or `left`, the control that just dropped it. */
export function focusIsNowhere(left?: Element): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === left;
}
