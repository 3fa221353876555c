import type { KeybindingRule } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  DEFAULT_KEYBINDINGS,
  DEFAULT_RESOLVED_KEYBINDINGS,
  compileResolvedKeybindingRule,
  compileResolvedKeybindingsConfig,
  formatShortcutLabel,
  isChatNewShortcut,
  isDiffToggleShortcut,
  isOpenFavoriteEditorShortcut,
  isTerminalClearShortcut,
  isTerminalSplitShortcut,
  modelPickerJumpCommandForIndex,
  modelPickerJumpIndexFromCommand,
  parseKeybindingShortcut,
  parseKeybindingWhenExpression,
  resolveShortcutCommand,
  shortcutLabelForCommand,
  shouldShowModelPickerJumpHints,
  shouldShowThreadJumpHints,
  shouldShowThreadJumpHintsForModifiers,
  terminalDeleteShortcutData,
  terminalNavigationShortcutData,
  threadJumpCommandForIndex,
  threadJumpIndexFromCommand,
  threadTraversalDirectionFromCommand,
  type ShortcutEventLike,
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
    ["()", undefined],
    ["a b", undefined],
    ["!", undefined],
    ["(a)(b)", undefined],
    ["a && b && c", { type: "and", left: { type: "and", left: id("a"), right: id("b") }, right: id("c") }],
    ["!a && (b || !c)", { type: "and", left: { type: "not", node: id("a") }, right: { type: "or", left: id("b"), right: { type: "not", node: id("c") } } }],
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
    expect(parseKeybindingWhenExpression(`${"!".repeat(64)}(${"!".repeat(64)}a)`)).toBeDefined();
  });

  it("reads conditions of up to 256 characters, however long a chain they hold", () => {
    const chain = (terms: number) => Array.from({ length: terms }, () => "a").join("&&");
    let depth = 0;
    for (let node = parseKeybindingWhenExpression(chain(85)); node?.type === "and"; node = node.left) depth++;
    expect(depth).toBe(84);
    expect(parseKeybindingWhenExpression(`${"a".repeat(255)}b`)).toEqual(id(`${"a".repeat(255)}b`));
    expect(parseKeybindingWhenExpression(`${"a".repeat(256)}b`)).toBeUndefined();
    expect(parseKeybindingWhenExpression(chain(100_000))).toBeUndefined();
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


const press = (key: string, mods: Partial<Omit<ShortcutEventLike, "key">> = {}): ShortcutEventLike => ({
  key,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const rules = (...items: Array<[string, string, string?]>) =>
  compileResolvedKeybindingsConfig(items.map(([key, command, when]) => ({ key, command, ...(when ? { when } : {}) }) as KeybindingRule));

describe("matching by physical key", () => {
  const bracket = rules(["mod+shift+[", "thread.previous"], ["mod+k", "commandPalette.toggle"], ["mod+1", "thread.jump.1"]);
  it.each([
    ["Shift with the bracket key produces {", press("{", { code: "BracketLeft", ctrlKey: true, shiftKey: true }), "thread.previous"],
    ["a letter on another layout matches by its code", press("л", { code: "KeyK", ctrlKey: true }), "commandPalette.toggle"],
    ["a digit row key under Shift matches by its code", press("!", { code: "Digit1", ctrlKey: true }), "thread.jump.1"],
    ["the produced character alone still matches", press("k", { ctrlKey: true }), "commandPalette.toggle"],
    ["a numpad code adds no alias", press("End", { code: "Numpad1", ctrlKey: true }), null],
  ])("%s", (_name, event, expected) => {
    expect(resolveShortcutCommand(event, bracket, { platform: "Linux x86_64" })).toBe(expected);
  });

  it("reads Esc as escape", () => {
    expect(resolveShortcutCommand(press("Esc"), rules(["escape", "sidebar.toggle"]), { platform: "Linux" })).toBe("sidebar.toggle");
  });
});

describe("rules sharing a chord", () => {
  const split = rules(["mod+d", "diff.toggle", "!terminalFocus"], ["mod+d", "terminal.split", "terminalFocus"]);
  it("lets the context pick between conditional rules", () => {
    const ctrlD = press("d", { ctrlKey: true });
    expect(resolveShortcutCommand(ctrlD, split, { platform: "Win32", context: { terminalFocus: true } })).toBe("terminal.split");
    expect(resolveShortcutCommand(ctrlD, split, { platform: "Win32" })).toBe("diff.toggle");
    expect(isTerminalSplitShortcut(ctrlD, split, { platform: "Win32", context: { terminalFocus: true } })).toBe(true);
    expect(isDiffToggleShortcut(ctrlD, split, { platform: "Win32", context: { terminalFocus: true } })).toBe(false);
    expect(resolveShortcutCommand(press("d", { ctrlKey: true, shiftKey: true }), split, { platform: "Win32" })).toBeNull();
  });

  it("gives a shadowed command no label and never fires it", () => {
    const shadowed = rules(["mod+o", "editor.openFavorite"], ["mod+o", "chat.new"]);
    const ctrlO = press("o", { ctrlKey: true });
    expect(shortcutLabelForCommand(shadowed, "editor.openFavorite", "Linux")).toBeNull();
    expect(isOpenFavoriteEditorShortcut(ctrlO, shadowed, { platform: "Linux" })).toBe(false);
    expect(shortcutLabelForCommand(shadowed, "chat.new", "Linux")).toBe("Ctrl+O");
    expect(isChatNewShortcut(ctrlO, shadowed, { platform: "Linux" })).toBe(true);
  });

  it("labels a command by a chord that only shadows it on the other platform", () => {
    // meta+o and mod+o are one chord on a Mac only.
    const platformShadow = rules(["mod+o", "editor.openFavorite"], ["meta+o", "chat.new"]);
    expect(shortcutLabelForCommand(platformShadow, "editor.openFavorite", "Linux")).toBe("Ctrl+O");
    expect(shortcutLabelForCommand(platformShadow, "editor.openFavorite", "MacIntel")).toBeNull();
  });

  it("labels a rebound command by its newest binding", () => {
    const rebound = compileResolvedKeybindingsConfig([...DEFAULT_KEYBINDINGS, { key: "mod+alt+s", command: "composer.stash" } as KeybindingRule]);
    expect(shortcutLabelForCommand(rebound, "composer.stash", { platform: "MacIntel" })).toBe("⌥⌘S");
    expect(shortcutLabelForCommand(DEFAULT_RESOLVED_KEYBINDINGS, "no.such.command", { platform: "Linux" })).toBeNull();
  });
});

describe("shortcut labels", () => {
  it.each([
    ["mod+alt+shift+t", "Linux x86_64", "Ctrl+Alt+Shift+T"],
    ["mod+alt+shift+t", "MacIntel", "⌥⇧⌘T"],
    ["mod+k", "MacIntel", "⌘K"],
    ["mod+k", "Win32", "Ctrl+K"],
    ["ctrl+meta+alt+shift+x", "Linux", "Ctrl+Alt+Shift+Meta+X"],
    ["ctrl+meta+alt+shift+x", "iPad", "⌃⌥⇧⌘X"],
    ["ctrl+alt+space", "Win32", "Ctrl+Alt+Space"],
    ["mod+esc", "Linux", "Ctrl+Esc"],
    ["alt+arrowup", "Linux", "Alt+Up"],
    ["arrowdown", "Linux", "Down"],
    ["shift+arrowleft", "MacIntel", "⇧Left"],
    ["arrowright", "Linux", "Right"],
    ["enter", "Linux", "Enter"],
    ["f5", "Linux", "F5"],
    ["mod+[", "Linux", "Ctrl+["],
  ])("%s on %s reads %s", (text, platform, label) => {
    expect(formatShortcutLabel(parseKeybindingShortcut(text)!, platform)).toBe(label);
  });
});

describe("jump commands and hints", () => {
  it("maps indexes 0 to 8 to the jump commands and back", () => {
    expect([-1, 0, 8, 9, 1.5].map(threadJumpCommandForIndex)).toEqual([null, "thread.jump.1", "thread.jump.9", null, null]);
    expect([0, 9].map(modelPickerJumpCommandForIndex)).toEqual(["modelPicker.jump.1", null]);
    expect(["thread.jump.3", "thread.jump.0", "thread.jump.10", "modelPicker.jump.3", null].map(threadJumpIndexFromCommand)).toEqual([2, null, null, null, null]);
    expect(["modelPicker.jump.9", "thread.jump.1"].map(modelPickerJumpIndexFromCommand)).toEqual([8, null]);
    expect(["thread.previous", "thread.next", "chat.new", null].map(threadTraversalDirectionFromCommand)).toEqual(["previous", "next", null, null]);
  });

  const held = (mods: Partial<Omit<ShortcutEventLike, "key">>) => ({ metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
  it.each([
    ["Ctrl alone on Windows", held({ ctrlKey: true }), "Win32", true],
    ["Command alone on a Mac", held({ metaKey: true }), "MacIntel", true],
    ["Ctrl on a Mac", held({ ctrlKey: true }), "MacIntel", false],
    ["Ctrl and Shift (another chord)", held({ ctrlKey: true, shiftKey: true }), "Linux x86_64", false],
    ["nothing held", held({}), "Linux x86_64", false],
  ])("thread hints for %s", (_name, modifiers, platform, expected) => {
    expect(shouldShowThreadJumpHintsForModifiers(modifiers, DEFAULT_RESOLVED_KEYBINDINGS, { platform })).toBe(expected);
  });

  it("shows model picker hints only with the picker open, where they take the digits from the thread jumps", () => {
    const ctrl = press("Control", { ctrlKey: true });
    const open = { platform: "Linux", context: { modelPickerOpen: true } };
    expect(shouldShowModelPickerJumpHints(ctrl, DEFAULT_RESOLVED_KEYBINDINGS, { platform: "Linux" })).toBe(false);
    expect(shouldShowModelPickerJumpHints(ctrl, DEFAULT_RESOLVED_KEYBINDINGS, open)).toBe(true);
    expect(shouldShowThreadJumpHints(ctrl, DEFAULT_RESOLVED_KEYBINDINGS, open)).toBe(false);
    expect(shortcutLabelForCommand(DEFAULT_RESOLVED_KEYBINDINGS, "thread.jump.1", open)).toBeNull();
  });

  it("hides thread hints whose every jump was rebound away from the held modifiers", () => {
    const moved = compileResolvedKeybindingsConfig([
      ...DEFAULT_KEYBINDINGS,
      ...Array.from({ length: 9 }, (_, index) => ({ key: `alt+${index + 1}`, command: `thread.jump.${index + 1}` }) as KeybindingRule),
      ...Array.from({ length: 9 }, (_, index) => ({ key: `mod+${index + 1}`, command: "sidebar.toggle" }) as KeybindingRule),
    ]);
    expect(shouldShowThreadJumpHintsForModifiers(held({ ctrlKey: true }), moved, { platform: "Linux" })).toBe(false);
    expect(shouldShowThreadJumpHintsForModifiers(held({ altKey: true }), moved, { platform: "Linux" })).toBe(true);
  });
});

describe("terminal keys", () => {
  it.each([
    ["Ctrl+L on Linux", press("l", { ctrlKey: true }), "Linux x86_64", true],
    ["Ctrl+L on a Mac", press("L", { ctrlKey: true }), "MacIntel", true],
    ["Command+K on a Mac", press("k", { metaKey: true }), "MacIntel", true],
    ["Command+K elsewhere", press("k", { metaKey: true }), "Linux x86_64", false],
    ["Ctrl+Shift+L", press("L", { ctrlKey: true, shiftKey: true }), "Linux x86_64", false],
    ["Ctrl+L released", press("l", { ctrlKey: true, type: "keyup" }), "Linux x86_64", false],
    ["Ctrl+L pressed", press("l", { ctrlKey: true, type: "keydown" }), "Linux x86_64", true],
  ])("clear: %s", (_name, event, platform, expected) => {
    expect(isTerminalClearShortcut(event, platform)).toBe(expected);
  });

  it.each([
    ["Command+Backspace on a Mac", press("Backspace", { metaKey: true }), "MacIntel", "\u0015"],
    ["Command+Shift+Backspace", press("Backspace", { metaKey: true, shiftKey: true }), "MacIntel", null],
    ["Ctrl+Backspace elsewhere", press("Backspace", { ctrlKey: true }), "Linux", null],
    ["released", press("Backspace", { metaKey: true, type: "keyup" }), "MacIntel", null],
  ])("delete: %s", (_name, event, platform, expected) => {
    expect(terminalDeleteShortcutData(event, platform)).toBe(expected);
  });

  it.each([
    ["Ctrl+Left on Linux", press("ArrowLeft", { ctrlKey: true }), "Linux x86_64", "\u001bb"],
    ["Alt+Right on Linux", press("ArrowRight", { altKey: true }), "Linux x86_64", "\u001bf"],
    ["Shift+Alt+Left", press("ArrowLeft", { altKey: true, shiftKey: true }), "Linux x86_64", null],
    ["Ctrl+Alt+Left", press("ArrowLeft", { altKey: true, ctrlKey: true }), "Linux x86_64", null],
    ["Meta+Left on Linux (no line moves)", press("ArrowLeft", { metaKey: true }), "Linux x86_64", null],
    ["Option+Left on a Mac", press("ArrowLeft", { altKey: true }), "MacIntel", "\u001bb"],
    ["Command+Left on a Mac", press("ArrowLeft", { metaKey: true }), "MacIntel", "\u0001"],
    ["Command+Right on a Mac", press("ArrowRight", { metaKey: true }), "MacIntel", "\u0005"],
    ["Ctrl+Left on a Mac", press("ArrowLeft", { ctrlKey: true }), "MacIntel", null],
    ["Ctrl+Up", press("ArrowUp", { ctrlKey: true }), "Linux x86_64", null],
    ["released", press("ArrowLeft", { ctrlKey: true, type: "keyup" }), "Linux x86_64", null],
  ])("movement: %s", (_name, event, platform, expected) => {
    expect(terminalNavigationShortcutData(event, platform)).toBe(expected);
  });
});
