import { type Accessor, createSignal, untrack } from "solid-js";
import { createTypeahead, isTypeaheadKey } from "./typeahead.ts";
import { navigationTarget } from "./typeahead.logic.ts";

/** Typeahead labels for items whose text content is not what should match. */
export const itemLabels = new WeakMap<Element, string>();

/**
 * Roving focus over a popup's items: the highlighted item holds DOM focus; arrows, Home, End, Enter, Space
 * and typeahead move or press it. While the popup is not open (its exit transition still playing) nothing is
 * highlighted: that would move focus into a popup about to be removed, away from wherever the choice sent it.
 */
export function createListNavigation(
  popup: Accessor<HTMLElement | undefined>,
  itemSelector: string,
  loop: Accessor<boolean>,
  open: Accessor<boolean> = () => true,
) {
  const [highlighted, setHighlighted] = createSignal<HTMLElement>();
  const typeahead = createTypeahead();
  const items = () =>
    Array.from(popup()?.querySelectorAll<HTMLElement>(itemSelector) ?? []).filter(
      (item) => item.getAttribute("aria-disabled") !== "true",
    );
  const highlight = (item: HTMLElement | undefined, scroll = false) => {
    if (!untrack(open)) return;
    setHighlighted(item);
    const target = item ?? popup();
    target?.focus({ preventScroll: true });
    if (item && scroll) item.scrollIntoView({ block: "nearest", inline: "nearest" });
  };
  const onKeyDown = (event: KeyboardEvent): boolean => {
    const list = items();
    if (list.length === 0) return false;
    // A highlight left on an item of an earlier render (a popup reopened while its old copy was leaving) no
    // longer takes events; the item holding focus is the one the user sees highlighted.
    const stored = highlighted();
    const current = stored && list.includes(stored) ? stored : list.find((item) => item === document.activeElement);
    const index = current ? list.indexOf(current) : -1;
    const move = (to: number) => {
      event.preventDefault();
      highlight(list[to], true);
      return true;
    };
    const target = navigationTarget(event.key, index, list.length, loop());
    if (target !== undefined) return move(target);
    if (event.key === "Enter" || (event.key === " " && !typeahead.isTyping())) {
      if (!current) return false;
      event.preventDefault();
      current.click();
      return true;
    }
    if (isTypeaheadKey(event)) {
      const labels = list.map((item) => itemLabels.get(item) ?? item.textContent ?? "");
      const found = typeahead.match(event.key, labels, index);
      if (found >= 0) return move(found);
      event.preventDefault();
      return true;
    }
    return false;
  };
  return { highlighted, highlight, items, onKeyDown };
}
