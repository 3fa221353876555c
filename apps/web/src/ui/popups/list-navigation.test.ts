import { createRoot, createSignal } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { createListNavigation } from "./list-navigation.ts";

const popupWith = (labels: string[]) => {
  const popup = document.body.appendChild(document.createElement("div"));
  for (const label of labels) {
    const item = popup.appendChild(document.createElement("div"));
    item.setAttribute("role", "option");
    item.tabIndex = -1;
    item.textContent = label;
  }
  return popup;
};
const enter = () => new KeyboardEvent("keydown", { key: "Enter", cancelable: true });

afterEach(() => {
  document.body.innerHTML = "";
});

describe("list navigation", () => {
  it("Enter presses the focused item when the highlight stayed on an item of an earlier render", () => {
    createRoot((dispose) => {
      const [popup, setPopup] = createSignal(popupWith(["Alpha", "Cobalt"]));
      const nav = createListNavigation(popup, '[role="option"]', () => false);
      nav.highlight(nav.items()[1]);
      // The popup is rendered again: same options, new elements.
      popup().remove();
      setPopup(popupWith(["Alpha", "Cobalt"]));
      const cobalt = nav.items()[1]!;
      cobalt.focus();
      const pressed: string[] = [];
      cobalt.addEventListener("click", () => pressed.push("Cobalt"));
      const event = enter();
      expect(nav.onKeyDown(event)).toBe(true);
      expect(pressed).toEqual(["Cobalt"]);
      expect(event.defaultPrevented).toBe(true);
      dispose();
    });
  });
});
