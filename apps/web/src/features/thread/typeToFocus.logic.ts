// What on the page keeps a typed letter from going to the composer: an element that takes keys itself, a control
// the key may be meant for, or an open floating layer.
const EDITABLE =
  "input, textarea, select, [contenteditable=''], [contenteditable='true'], [contenteditable='plaintext-only'], [role='textbox']";
const INTERACTIVE =
  "button, a[href], summary, [role='button'], [role='checkbox'], [role='menuitem'], [role='option'], [role='radio'], [role='switch'], [role='tab']";
const PATH_BLOCKER = `${EDITABLE}, ${INTERACTIVE}`;

const FLOATING_SLOTS = ["dialog", "dialog-popup", "menu-popup", "select-popup", "popover-popup", "combobox-popup", "autocomplete-popup"];
// Popups by their role, for those the kit did not render; a list box or tree that is part of the page (the
// sidebar's thread list) is only a popup while its trigger says it is expanded.
const FLOATING_ROLES = [
  "[role='dialog']",
  "[role='alertdialog']",
  "[role='menu']",
  "[aria-expanded='true'][aria-haspopup='listbox']",
  "[aria-expanded='true'][aria-haspopup='menu']",
  "[aria-expanded='true'][aria-haspopup='dialog']",
  "[role='combobox'][aria-expanded='true']",
];
export const FLOATING_LAYER_SELECTOR = [...FLOATING_SLOTS.map((slot) => `[data-slot='${slot}']`), ...FLOATING_ROLES].join(", ");

// Notifications are dialogs to assistive technology but never hold the keyboard: a toast, or anything announced
// from a live region, leaves typing to the page.
const NOTIFICATION = "[data-slot='toast-popup'], [data-slot='toast-viewport'], [data-slot='toast-viewport-anchored'], [aria-live]:not([aria-live='off'])";

/** The key event's path (`event.composedPath()`), so elements inside shadow roots count too. */
export const eventPathBlocksTypeToFocus = (path: ReadonlyArray<EventTarget>): boolean =>
  path.some((target) => target instanceof Element && target.matches(PATH_BLOCKER));

/** An open popup or dialog; one kept mounted while closed sits under a `hidden` element and does not count. */
export const floatingLayerOpen = (root: ParentNode): boolean =>
  [...root.querySelectorAll(FLOATING_LAYER_SELECTOR)].some(
    (layer) => layer.closest("[hidden]") === null && layer.closest(NOTIFICATION) === null,
  );
