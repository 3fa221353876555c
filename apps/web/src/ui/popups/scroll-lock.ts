import { type Accessor, createEffect, onCleanup } from "solid-js";

let locks = 0;
let savedOverflow = "";

/** Hides the page body's overflow while any lock is held; returns the unlock. */
export function lockScroll(): () => void {
  if (locks++ === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--locks === 0) document.body.style.overflow = savedOverflow;
  };
}

/** Holds a scroll lock while `active` is true. */
export function createScrollLock(active: Accessor<boolean>): void {
  createEffect(() => {
    if (!active()) return;
    onCleanup(lockScroll());
  });
}
