import { afterEach, describe, expect, it } from "vitest";
import { eventPathBlocksTypeToFocus, floatingLayerOpen } from "./typeToFocus.logic.ts";

afterEach(() => {
  document.body.innerHTML = "";
});

/** Mounts `html`, presses a key on its element marked `data-target` and returns the event's path. */
const pathOfKeyIn = (html: string): ReadonlyArray<EventTarget> => {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-target]")!;
  let path: ReadonlyArray<EventTarget> = [];
  document.addEventListener("keydown", (event) => (path = event.composedPath()), { once: true });
  target.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
  return path;
};

describe("eventPathBlocksTypeToFocus", () => {
  it.each([
    ["the page body", `<main><p data-target>text</p></main>`, false],
    ["a link without href", `<a data-target>x</a>`, false],
    ["a plain input", `<input data-target>`, true],
    ["a textarea", `<textarea data-target></textarea>`, true],
    ["a select", `<select data-target></select>`, true],
    ["inside a content-editable", `<div contenteditable="true"><span data-target>x</span></div>`, true],
    ["inside a plaintext-only editor", `<div contenteditable="plaintext-only"><b data-target>x</b></div>`, true],
    ["a role textbox", `<div role="textbox" data-target></div>`, true],
    ["an icon inside a button", `<button><svg data-target></svg></button>`, true],
    ["a link with href", `<a href="#x" data-target>x</a>`, true],
    ["a details summary", `<details><summary data-target>s</summary></details>`, true],
    ...["button", "checkbox", "menuitem", "option", "radio", "switch", "tab"].map(
      (role) => [`role ${role}`, `<div role="${role}"><span data-target>x</span></div>`, true] as const,
    ),
    ["a content-editable switched off", `<div contenteditable="false"><span data-target>x</span></div>`, false],
  ] as const)("%s", (_name, html, expected) => {
    expect(eventPathBlocksTypeToFocus(pathOfKeyIn(html))).toBe(expected);
  });
});

describe("floatingLayerOpen", () => {
  it.each([
    [`<div data-slot="menu-popup"></div>`, true],
    [`<div data-slot="dialog"></div>`, true],
    [`<div data-slot="dialog-popup"></div>`, true],
    [`<div data-slot="autocomplete-popup"></div>`, true],
    [`<div data-slot="menu-trigger"></div><div data-slot="tooltip-popup"></div>`, false],
    [`<div hidden><div data-slot="popover-popup"></div></div><div data-slot="select-popup" hidden></div>`, false],
    // Open popups that only carry their role.
    [`<div role="dialog" aria-modal="true"></div>`, true],
    [`<div role="alertdialog"></div>`, true],
    [`<div role="menu"></div>`, true],
    [`<input role="combobox" aria-expanded="true">`, true],
    [`<button aria-haspopup="listbox" aria-expanded="true"></button>`, true],
    [`<button aria-haspopup="menu" aria-expanded="false"></button><ul role="listbox"></ul>`, false],
    // Toasts are dialogs to assistive technology but never hold the keyboard, whatever their priority.
    [
      `<div role="region" aria-live="polite" data-slot="toast-viewport"><div data-slot="toast-popup" role="dialog" aria-modal="false"></div><div data-slot="toast-popup" role="alertdialog" aria-modal="false"></div></div>`,
      false,
    ],
    [`<div data-slot="toast-viewport-anchored"><div data-slot="toast-popup" role="dialog"></div></div>`, false],
    [`<div aria-live="polite"><div role="dialog"></div></div>`, false],
    // A toast beside a real dialog: the dialog still counts.
    [`<div data-slot="toast-viewport"><div data-slot="toast-popup" role="dialog"></div></div><div role="dialog"></div>`, true],
    [`<div aria-live="off"><div role="dialog"></div></div>`, true],
  ])("%s", (html, expected) => {
    document.body.innerHTML = html;
    expect(floatingLayerOpen(document)).toBe(expected);
  });
});
