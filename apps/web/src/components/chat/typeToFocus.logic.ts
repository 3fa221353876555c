// What on the page keeps a typed letter from going to the composer: an element that takes keys itself, a control
// the key may be meant for, or an open floating layer.
const EDITABLE =
  "input, textarea, select, [contenteditable=''], [contenteditable='true'], [contenteditable='plaintext-only'], [role='textbox']";
const INTERACTIVE =
  "button, a[href], summary, [role='button'], [role='checkbox'], [role='menuitem'], [role='option'], [role='radio'], [role='switch'], [role='tab']";
const PATH_BLOCKER = `${EDITABLE}, ${INTERACTIVE}`;

const FLOATING_SLOTS = ["dialog", "dialog-popup", "menu-popup", "select-popup", "popover-popup", "combobox-popup", "autocomplete-popup"];
export const FLOATING_LAYER_SELECTOR = FLOATING_SLOTS.map((slot) => `[data-slot='${slot}']`).join(", ");

/** The key event's path (`event.composedPath()`), so elements inside shadow roots count too. */
export const eventPathBlocksTypeToFocus = (path: ReadonlyArray<EventTarget>): boolean =>
  path.some((target) => target instanceof Element && target.matches(PATH_BLOCKER));

/** A popup kept mounted while closed sits under a `hidden` element and does not count. */
export const floatingLayerOpen = (root: ParentNode): boolean =>
  [...root.querySelectorAll(FLOATING_LAYER_SELECTOR)].some((layer) => layer.closest("[hidden]") === null);
