import type { KeybindingRule } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  DEFAULT_KEYBINDINGS,
  DEFAULT_RESOLVED_KEYBINDINGS,
  compileResolvedKeybindingRule,
  compileResolvedKeybindingsConfig,
  formatKeybindingShortcut,
  parseKeybindingShortcut,
  resolveShortcutCommand,
  shortcutLabelForCommand,
  parseKeybindingWhenExpression,
} from "./keybindings.ts";

const none = { metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, modKey: false };

describe("parseKeybindingShortcut", () => {
  it.each([
    ["Mod+Shift+K", { ...none, key: "k", modKey: true, shiftKey: true }],
    ["mod+space", { ...none, key: " ", modKey: true }],
    ["mod+esc", { ...none, key: "escape", modKey: true }],
    ["mod++", { ...none, key: "+", modKey: true }],
    ["mod+", { ...none, key: "+", modKey: true }],
    ["+", { ...none, key: "+" }],
    ["cmd+control+option+x", { ...none, key: "x", metaKey: true, ctrlKey: true, altKey: true }],
    ["mod++b", undefined],
    ["mod+shift", undefined],
    ["a+b", undefined],
    ["", undefined],
    ["  ", undefined],
  ])("%j", (text, expected) => {
    expect(parseKeybindingShortcut(text)).toEqual(expected);
  });
});

describe("parseKeybindingWhenExpression", () => {
  const id = (name: string) => ({ type: "identifier", name });
  it.each([
    ["a && b || c", { type: "or", left: { type: "and", left: id("a"), right: id("b") }, right: id("c") }],
    ["a || b && c", { type: "or", left: id("a"), right: { type: "and", left: id("b"), right: id("c") } }],
    ["!!a", { type: "not", node: { type: "not", node: id("a") } }],
    ["!(a || b)", { type: "not", node: { type: "or", left: id("a"), right: id("b") } }],
    ["editor.focus-mode", id("editor.focus-mode")],
    ["a & b", undefined],
    ["a ||", undefined],
    ["(a", undefined],
    ["a)", undefined],
    ["", undefined],
    ["1a", undefined],
  ])("%j", (text, expected) => {
    expect(parseKeybindingWhenExpression(text)).toEqual(expected);
  });

  it("accepts 64 nested parentheses or negations and refuses 65", () => {
    expect(parseKeybindingWhenExpression(`${"(".repeat(64)}a${")".repeat(64)}`)).toEqual(id("a"));
    expect(parseKeybindingWhenExpression(`${"(".repeat(65)}a${")".repeat(65)}`)).toBeUndefined();
    expect(parseKeybindingWhenExpression(`${"!".repeat(64)}a`)).toBeDefined();
    expect(parseKeybindingWhenExpression(`${"!".repeat(65)}a`)).toBeUndefined();
  });
});

describe("compiling rules", () => {
  const rule = (when?: string) => ({ key: "mod+x", command: "sidebar.toggle", ...(when === undefined ? {} : { when }) }) as KeybindingRule;

  it("drops a rule with an empty condition but keeps one without", () => {
    expect(compileResolvedKeybindingRule(rule(""))).toBeUndefined();
    expect(compileResolvedKeybindingRule(rule())).toEqual({ command: "sidebar.toggle", shortcut: { ...none, key: "x", modKey: true } });
  });

  it("keeps the last 256 valid rules", () => {
    const rules = Array.from({ length: 300 }, (_, index) => ({ ...rule(), command: `script.s${index}.run` }) as KeybindingRule);
    const compiled = compileResolvedKeybindingsConfig([...rules, rule("&")]);
    expect(compiled).toHaveLength(256);
    expect(compiled[0]!.command).toBe("script.s44.run");
  });

  it("compiles every built-in rule in order", () => {
    expect(DEFAULT_KEYBINDINGS).toHaveLength(45);
    expect(DEFAULT_RESOLVED_KEYBINDINGS.map((item) => item.command)).toEqual(DEFAULT_KEYBINDINGS.map((item) => item.command));
    expect(DEFAULT_KEYBINDINGS.at(-1)).toEqual({ key: "mod+9", command: "modelPicker.jump.9", when: "modelPickerOpen" });
  });
});

describe("resolveShortcutCommand", () => {
  const key = (overrides: Partial<{ key: string; metaKey: boolean; ctrlKey: boolean; shiftKey: boolean; altKey: boolean }>) => ({
    key: "s",
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    ...overrides,
  });
  const context = { terminalFocus: false, terminalOpen: false, modelPickerOpen: false };

  it.each([
    ["Ctrl+S on Linux", key({ ctrlKey: true }), "Linux x86_64", context, "composer.stash"],
    ["Cmd+S on a Mac", key({ metaKey: true }), "MacIntel", context, "composer.stash"],
    ["Ctrl+S on a Mac", key({ ctrlKey: true }), "MacIntel", context, null],
    ["Ctrl+Shift+S", key({ ctrlKey: true, shiftKey: true, key: "S" }), "Linux x86_64", context, null],
    ["Ctrl+S in a terminal", key({ ctrlKey: true }), "Linux x86_64", { ...context, terminalFocus: true }, null],
    ["Ctrl+Shift+M", key({ ctrlKey: true, shiftKey: true, key: "M" }), "Win32", context, "modelPicker.toggle"],
    ["Ctrl+1 with the picker open", key({ ctrlKey: true, key: "1" }), "Linux", { ...context, modelPickerOpen: true }, "modelPicker.jump.1"],
    ["Ctrl+1 with the picker closed", key({ ctrlKey: true, key: "1" }), "Linux", context, "thread.jump.1"],
  ])("%s", (_name, event, platform, ctx, expected) => {
    expect(resolveShortcutCommand(event, DEFAULT_RESOLVED_KEYBINDINGS, { context: ctx, platform })).toBe(expected);
  });

  it("lets the last matching rule win", () => {
    const rules = compileResolvedKeybindingsConfig([
      ...DEFAULT_KEYBINDINGS,
      { key: "mod+s", command: "sidebar.toggle" } as KeybindingRule,
    ]);
    expect(resolveShortcutCommand(key({ ctrlKey: true }), rules, { context, platform: "Linux" })).toBe("sidebar.toggle");
  });
});

describe("shortcut labels", () => {
  it.each([
    ["mod+s", "MacIntel", "⌘S"],
    ["mod+s", "Linux x86_64", "Ctrl+S"],
    ["mod+shift+m", "iPhone", "⇧⌘M"],
    ["ctrl+alt+space", "Win32", "Ctrl+Alt+Space"],
    ["mod+esc", "Linux", "Ctrl+Esc"],
  ])("%s on %s reads %s", (text, platform, label) => {
    expect(formatKeybindingShortcut(parseKeybindingShortcut(text)!, platform)).toBe(label);
  });

  it("names the binding that runs a command, the rebound one when the user moved it", () => {
    expect(shortcutLabelForCommand(DEFAULT_RESOLVED_KEYBINDINGS, "composer.stash", { platform: "Linux" })).toBe("Ctrl+S");
    const rebound = compileResolvedKeybindingsConfig([...DEFAULT_KEYBINDINGS, { key: "mod+alt+s", command: "composer.stash" } as KeybindingRule]);
    expect(shortcutLabelForCommand(rebound, "composer.stash", { platform: "MacIntel" })).toBe("⌥⌘S");
    expect(shortcutLabelForCommand(DEFAULT_RESOLVED_KEYBINDINGS, "no.such.command", { platform: "Linux" })).toBeNull();
  });
});
