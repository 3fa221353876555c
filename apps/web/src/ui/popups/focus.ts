import { focusable, getTabIndex } from "tabbable";

function isEditableOrPlain(element: Element): boolean {
  const editable = element.getAttribute("contenteditable");
  return editable === null || editable === "" || editable.toLowerCase() === "true";
}

/** The tabbable elements of a root in document order, leaving out those inside hidden or inert elements. */
export function tabbables(root: Element | Document = document.body): HTMLElement[] {
  const container = root instanceof Document ? root.body : root;
  return (focusable(container, { displayCheck: "none" }) as HTMLElement[]).filter(
    (element) =>
      getTabIndex(element) >= 0 &&
      element.closest("[hidden],[inert]") === null &&
      isEditableOrPlain(element),
  );
}

/**
 * Focuses the first of `candidates` that takes focus, else `fallback`. A control hidden by a style (a brand link
 * dropped below some window width) is still listed as tabbable, since reading every candidate's layout is costly,
 * but the browser refuses to focus it: asking the next one keeps focus from staying behind the popup.
 */
export function focusFirst(candidates: ReadonlyArray<HTMLElement>, fallback?: HTMLElement, options?: FocusOptions): void {
  for (const candidate of candidates) {
    candidate.focus(options);
    if (candidate.ownerDocument.activeElement === candidate) return;
  }
  fallback?.focus(options);
}

/** The first tabbable element after `element` that lies neither inside it nor inside `skip`. */
export function nextTabbable(element: Element, skip?: Element | null): HTMLElement | undefined {
  return tabbables(element.ownerDocument).find(
    (candidate) =>
      element.compareDocumentPosition(candidate) & Node.DOCUMENT_POSITION_FOLLOWING &&
      !element.contains(candidate) &&
      !skip?.contains(candidate),
  );
}

/**
 * Puts focus back on the trigger once an outside press has finished moving focus, unless focus already went
 * to another real element.
 */
export function restoreFocus(trigger: HTMLElement | undefined, popup: Element | undefined): void {
  // Focus still inside the closing popup moves at once: the browser runs pending input before timers, so keys
  // typed right after a choice would otherwise land on the leaving popup instead of the trigger.
  const active = trigger?.ownerDocument.activeElement;
  if (trigger?.isConnected && active && popup?.contains(active)) trigger.focus({ preventScroll: true });
  setTimeout(() => {
    if (!trigger?.isConnected) return;
    const active = trigger.ownerDocument.activeElement;
    if (!active || active === trigger.ownerDocument.body || popup?.contains(active)) trigger.focus({ preventScroll: true });
  }, 0);
}
