import { render } from "@solidjs/testing-library";
import { createRoot, createSignal } from "solid-js";
import { afterEach, describe, expect, test, vi } from "vitest";
import { CollapsiblePanel, CollapsibleTrigger } from "../controls/collapsible.tsx";
import { nextTabbable, tabbables } from "./focus.ts";
import { createPopupLayer, type DismissReason, openLayerCount } from "./layer.tsx";
import { Radio, RadioGroup, RadioIndicator } from "../controls/radio-group.tsx";
import { lockScroll } from "./scroll-lock.ts";

afterEach(() => {
  document.body.innerHTML = "";
  document.body.removeAttribute("style");
});

function openLayer(options: { passive?: boolean } = {}) {
  return createRoot((dispose) => {
    const popup = document.createElement("div");
    document.body.appendChild(popup);
    const [open, setOpen] = createSignal(true);
    const dismissed: DismissReason[] = [];
    createPopupLayer({
      open,
      elements: () => [popup],
      passive: options.passive ?? false,
      onDismiss: (reason) => {
        dismissed.push(reason);
        setOpen(false);
      },
    });
    return { dismissed, dispose };
  });
}

describe("Escape", () => {
  test("a tooltip over an open menu does not take the menu's Escape; then the tooltip takes it", async () => {
    const menu = openLayer();
    const tooltip = openLayer({ passive: true });
    await Promise.resolve();
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect([menu.dismissed, tooltip.dismissed]).toEqual([["escape-key"], []]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(tooltip.dismissed).toEqual(["escape-key"]);
    expect(openLayerCount()).toBe(0);
    menu.dispose();
    tooltip.dispose();
  });

  test("Escape while an input method is composing does nothing", async () => {
    const menu = openLayer();
    await Promise.resolve();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", isComposing: true, bubbles: true }));
    expect(menu.dismissed).toEqual([]);
    menu.dispose();
    expect(openLayerCount()).toBe(0);
  });
});

test("scroll locks count, and the last unlock restores the body's own overflow", () => {
  document.body.style.overflow = "clip";
  const first = lockScroll();
  const second = lockScroll();
  expect(document.body.style.overflow).toBe("hidden");
  first();
  first();
  expect(document.body.style.overflow).toBe("hidden");
  second();
  expect(document.body.style.overflow).toBe("clip");
});

test("tab order: document order, skipping negative tab indexes and hidden or inert parts", () => {
  document.body.innerHTML = `
    <button id="a"></button><input type="hidden"><a id="link" href="#"></a><a>no href</a>
    <div hidden><button id="hidden"></button></div><div inert><button id="inert"></button></div>
    <div id="box" tabindex="0"><button id="inside"></button></div><span tabindex="-1"></span>
    <button disabled></button><div id="edit" contenteditable="true"></div><textarea id="last"></textarea>`;
  expect(tabbables().map((element) => element.id)).toEqual(["a", "link", "box", "inside", "edit", "last"]);
  expect(nextTabbable(document.getElementById("box")!)?.id).toBe("edit");
  expect(nextTabbable(document.getElementById("a")!, document.getElementById("link"))?.id).toBe("box");
});

test.each([
  ["a radio outside a group", () => <Radio value="a" />, "A radio must be rendered inside a RadioGroup."],
  [
    "a radio indicator outside a radio",
    () => (
      <RadioGroup>
        <RadioIndicator />
      </RadioGroup>
    ),
    "A radio indicator must be inside an unstyled Radio.",
  ],
  ["a collapsible trigger alone", () => <CollapsibleTrigger />, "A collapsible trigger must be rendered inside a Collapsible."],
  ["a collapsible panel alone", () => <CollapsiblePanel />, "A collapsible panel must be rendered inside a Collapsible."],
])("%s fails at once", (_, view, message) => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(view)).toThrow(message);
});
