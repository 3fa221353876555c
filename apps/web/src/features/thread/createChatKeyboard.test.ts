import { createRoot } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { createChatKeyboard } from "./createChatViewLayout.ts";

afterEach(() => {
  document.body.innerHTML = "";
});

/** Mounts `html`, presses "k" on its element marked `data-target` and returns what reached the composer. */
const typeIn = (html: string): string => {
  document.body.innerHTML = html;
  let typed = "";
  const dispose = createRoot((dispose) => {
    const noop = () => {};
    createChatKeyboard({
      activeThreadId: "t1",
      paletteOpen: false,
      projectScripts: null,
      composer: { insertTextAtEnd: (text) => ((typed += text), true) },
      resolveCommand: () => null,
      handlers: { toggleTerminalVisibility: noop, toggleRightPanel: noop, onToggleDiff: noop, toggleModelPicker: noop, runProjectScript: noop },
    });
    return dispose;
  });
  document.querySelector("[data-target]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "k", bubbles: true }));
  dispose();
  return typed;
};

describe("typing on the thread view", () => {
  it.each([
    ["on the conversation", `<p data-target>reply</p>`, "k"],
    ["on a tab", `<div role="tab"><span data-target>Diff</span></div>`, ""],
    ["in a plaintext-only editor", `<div contenteditable="plaintext-only"><span data-target>x</span></div>`, ""],
    ["while a menu is open", `<p data-target>reply</p><div data-slot="menu-popup"></div>`, ""],
    ["while a popover is open", `<p data-target>reply</p><div data-slot="popover-popup"></div>`, ""],
    ["while a dialog is open", `<p data-target>reply</p><div role="dialog" aria-modal="true"></div>`, ""],
    [
      "while a notice shows as a toast",
      `<p data-target>reply</p><div role="region" aria-live="polite" data-slot="toast-viewport"><div data-slot="toast-popup" role="dialog" aria-modal="false">Connecting</div></div>`,
      "k",
    ],
  ])("%s", (_name, html, expected) => {
    expect(typeIn(html)).toBe(expected);
  });
});
