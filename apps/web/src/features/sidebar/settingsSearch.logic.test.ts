import { describe, expect, it } from "vitest";
import { SETTINGS_SEARCH_ITEMS } from "../settings/index.ts";
import { isSettingsSearchShortcut, moveSettingsSearchHighlight, planSettingsSearchChoice } from "./settingsSearch.logic.ts";

const entry = (id: string) => SETTINGS_SEARCH_ITEMS.find((item) => item.id === id)!;

describe("choosing a settings search result", () => {
  it.each([
    ["an accounts-view result", "qlix-account-panel", "/settings/qlix", "", { kind: "open-qlix-accounts" }],
    ["a result on another page", "time-format", "/settings/appearance", "", { kind: "navigate", to: "/settings/general#time-format" }],
    ["a result whose jump target is its section", "theme", "/settings/general", "", { kind: "navigate", to: "/settings/appearance#appearance" }],
    ["the result the page already shows", "theme", "/settings/appearance", "#appearance", { kind: "jump", elementId: "appearance" }],
    ["the same page with another hash", "code-font", "/settings/appearance", "#prompt-font", { kind: "navigate", to: "/settings/appearance#code-font" }],
  ] as const)("%s", (_name, id, pathname, hash, expected) => {
    expect(planSettingsSearchChoice(entry(id), { pathname, hash })).toEqual(expected);
  });

  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [0, 0, 1, 0],
  ] as const)("moves the highlight from %i of %i by %i to %i", (index, count, step, expected) => {
    expect(moveSettingsSearchHighlight(index, count, step)).toBe(expected);
  });
});

describe("the / shortcut", () => {
  const key = (patch: Partial<KeyboardEvent> = {}) => ({ key: "/", metaKey: false, ctrlKey: false, altKey: false, defaultPrevented: false, ...patch });
  const element = (html: string) => {
    document.body.innerHTML = html;
    return document.querySelector("[data-focus]");
  };

  it.each([
    ["nothing focused", "", key(), true],
    ["a button", "<button data-focus></button>", key(), true],
    ["a text field", "<input data-focus>", key(), false],
    ["a text area", "<textarea data-focus></textarea>", key(), false],
    ["editable content", "<div contenteditable='true' data-focus></div>", key(), false],
    ["a button in a dialog", "<div role='dialog'><button data-focus></button></div>", key(), false],
    ["a button in an open popup", "<div data-kit-portal><button data-focus></button></div>", key(), false],
    ["Ctrl+/", "", key({ ctrlKey: true }), false],
    ["another key", "", key({ key: "?" }), false],
  ] as const)("with %s", (_name, html, event, expected) => {
    expect(isSettingsSearchShortcut(event, element(html))).toBe(expected);
  });
});
