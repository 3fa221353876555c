import { describe, expect, it } from "vitest";
import type { KeybindingRule } from "@kavri/contracts";
import { DEFAULT_RESOLVED_KEYBINDINGS, compileResolvedKeybindingsConfig } from "@kavri/shared/keybindings";
import {
  builtInOverlapNote,
  buildKeybindingCommandOptions,
  buildKeybindingRows,
  buildWhenVariableOptions,
  commandLabel,
  keybindingConflictDescription,
  keybindingConflictLabels,
  keybindingFromKeyboardEvent,
  keybindingPartLabel,
  keybindingPillParts,
  normalizeUpsertInput,
  parseWhenExpressionDraft,
  resetKeybindingInput,
  rowActions,
  rowUpsertInput,
  unknownWhenVariables,
  unknownWhenVariablesLabel,
  whenAstToExpression,
  whenVariableSelectOptions,
} from "./KeybindingsSettings.logic.ts";

const rules = (...items: KeybindingRule[]) => compileResolvedKeybindingsConfig(items);
const rule = (key: string, command: string, when?: string) => (when === undefined ? { key, command } : { key, command, when }) as KeybindingRule;

describe("built-in overlaps", () => {
  const defaults = buildKeybindingRows(DEFAULT_RESOLVED_KEYBINDINGS, "");
  const row = (rows: ReturnType<typeof buildKeybindingRows>, command: string) => rows.find((candidate) => candidate.command === command)!;

  it("explains every conflict of the built-in keymap as layered on purpose", () => {
    const conflicting = defaults.filter((candidate) => candidate.conflicts.length > 0);
    expect(conflicting).toHaveLength(18);
    expect(conflicting.filter((candidate) => builtInOverlapNote(candidate, defaults) === null)).toEqual([]);
    expect(builtInOverlapNote(row(defaults, "thread.jump.1"), defaults)).toBe(
      "Shared on purpose by the built-in keybindings: Model Picker: Jump: 1 takes the shortcut while modelPickerOpen holds, and this binding everywhere else.",
    );
    expect(builtInOverlapNote(row(defaults, "modelPicker.jump.1"), defaults)).toBe(
      "Shared on purpose by the built-in keybindings: this binding takes the shortcut while modelPickerOpen holds, and Thread: Jump: 1 everywhere else.",
    );
    expect(builtInOverlapNote(row(defaults, "chat.new"), defaults)).toBeNull();
  });

  it("is a conflict again once the user's own rule takes part, or the layered rule comes first", () => {
    const custom = buildKeybindingRows(rules(rule("mod+1", "thread.jump.1"), rule("mod+1", "chat.new")), "");
    expect(custom.every((candidate) => builtInOverlapNote(candidate, custom) === null)).toBe(true);
    const reversed = buildKeybindingRows(rules(rule("mod+1", "modelPicker.jump.1", "modelPickerOpen"), rule("mod+1", "thread.jump.1")), "");
    expect(reversed.map((candidate) => builtInOverlapNote(candidate, reversed))).toEqual([null, null]);
  });
});

describe("conflicts", () => {
  const rows = buildKeybindingRows(rules(rule("mod+d", "diff.toggle", "!terminalFocus"), rule("mod+d", "terminal.split", "terminalFocus")), "");

  it("keeps rules apart whose when texts exclude each other", () => {
    expect(rows.map((row) => row.conflicts)).toEqual([[], []]);
  });

  it("warns a new rule without a clause against both, labels sorted", () => {
    const labels = keybindingConflictLabels(rows, { rowId: null, key: "mod+d", when: "" });
    expect(labels).toEqual(["Diff: Toggle", "Terminal: Split"]);
    expect(keybindingConflictDescription(labels)).toBe("Conflicts with Diff: Toggle, Terminal: Split.");
  });

  it.each([
    ["equal clauses", "terminalFocus", ["Terminal: Split"]],
    ["different variables", "previewFocus", []],
    ["blank key", "", []],
  ])("%s", (_name, when, expected) => {
    const key = when === "" ? "  " : "mod+d";
    expect(keybindingConflictLabels(rows, { rowId: null, key, when })).toEqual(expected);
  });

  it("never counts the row itself, and lists a repeated command once", () => {
    const twice = buildKeybindingRows(rules(rule("mod+e", "chat.new"), rule("mod+e", "chat.new"), rule("mod+e", "sidebar.toggle")), "");
    const sidebar = twice.find((row) => row.command === "sidebar.toggle")!;
    expect(sidebar.conflicts).toEqual(["Chat: New"]);
    expect(twice.filter((row) => row.command === "chat.new").map((row) => row.conflicts)).toEqual([
      ["Chat: New", "Sidebar: Toggle"],
      ["Chat: New", "Sidebar: Toggle"],
    ]);
  });

  it.each([
    [["A"], "Conflicts with A."],
    [["A", "B", "C"], "Conflicts with A, B, C."],
    [["A", "B", "C", "D"], "Conflicts with A, B, C, and more."],
  ])("describes %j", (labels, text) => {
    expect(keybindingConflictDescription(labels)).toBe(text);
  });
});

describe("rows", () => {
  it("marks origins and defaults, sorts by command then key", () => {
    const rows = buildKeybindingRows(
      rules(rule("mod+n", "chat.new", "!terminalFocus"), rule("mod+shift+y", "chat.new", "!terminalFocus"), rule("mod+alt+1", "script.build-app.run")),
      "",
    );
    expect(rows.map((row) => [row.command, row.key, row.source, row.defaultKey])).toEqual([
      ["chat.new", "mod+n", "Default", "mod+n"],
      ["chat.new", "mod+shift+y", "Custom", "mod+n"],
      ["script.build-app.run", "mod+alt+1", "Project", null],
    ]);
    expect(rowActions(rows[0]!)).toEqual({ reset: false, remove: false });
    expect(rowActions(rows[1]!)).toEqual({ reset: true, remove: true });
    expect(rowActions(rows[2]!)).toEqual({ reset: false, remove: true });
  });

  it("gives each rule its own id even when two rules are the same", () => {
    const rows = buildKeybindingRows(rules(rule("mod+e", "chat.new"), rule("mod+e", "chat.new")), "");
    expect(new Set(rows.map((row) => row.id)).size).toBe(2);
  });

  it.each([
    ["custom", ["chat.new mod+e", "sidebar.toggle ctrl+b"]],
    ["ctrl", ["sidebar.toggle ctrl+b"]],
    ["  TERMINALFOCUS ", ["diff.toggle mod+d"]],
    ["", ["chat.new mod+e", "diff.toggle mod+d", "sidebar.toggle ctrl+b"]],
  ])("search %j", (search, expected) => {
    const rows = buildKeybindingRows(
      rules(rule("mod+e", "chat.new"), rule("ctrl+b", "sidebar.toggle"), rule("mod+d", "diff.toggle", "!terminalFocus")),
      search,
    );
    expect(rows.map((row) => `${row.command} ${row.key}`)).toEqual(expected);
  });

  it("reads the built-in list as all Default, with no conflicts among rules that exclude each other", () => {
    const rows = buildKeybindingRows(DEFAULT_RESOLVED_KEYBINDINGS, "");
    expect(rows).toHaveLength(DEFAULT_RESOLVED_KEYBINDINGS.length);
    expect(rows.every((row) => row.source === "Default")).toBe(true);
    expect(rows.find((row) => row.command === "diff.toggle")!.conflicts).toEqual([]);
  });
});

describe("command labels", () => {
  it.each([
    ["script.build-app.run", "Run Script: Build App"],
    ["terminal.splitVertical", "Terminal: Split Vertical"],
    ["modelPicker.jump.3", "Model Picker: Jump: 3"],
    ["chat.newLocal", "Chat: New Local"],
    ["script.lint__fix.run", "Run Script: Lint Fix"],
  ])("%s", (command, label) => {
    expect(commandLabel(command)).toBe(label);
  });

  it("offers every command once, sorted by label", () => {
    const options = buildKeybindingCommandOptions(rules(rule("mod+alt+1", "script.build-app.run")));
    expect(new Set(options).size).toBe(options.length);
    expect(options).toContain("script.build-app.run");
    const labels = options.map(commandLabel);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b)));
  });
});

describe("when text", () => {
  it.each([
    ["", { valid: true }],
    ["   ", { valid: true }],
    ["terminalFocus &&", { valid: false, message: "Use variables with !, &&, ||, and parentheses." }],
    ["(a || b", { valid: false, message: "Use variables with !, &&, ||, and parentheses." }],
  ])("%j", (text, expected) => {
    expect(parseWhenExpressionDraft(text)).toMatchObject(expected);
  });

  it("writes every nested group in parentheses and negations bare", () => {
    const draft = parseWhenExpressionDraft("a && (b || !c) && !(d && e)");
    expect(draft.valid && whenAstToExpression(draft.node)).toBe("(a && (b || !c)) && !(d && e)");
  });

  it("knows the built-in variables and warns on others", () => {
    expect(buildWhenVariableOptions()).toEqual(["terminalFocus", "terminalOpen", "true", "false", "modelPickerOpen", "previewFocus"]);
    const draft = parseWhenExpressionDraft("previewOpen && terminalFocus || zoomed");
    expect(draft.valid).toBe(true);
    const unknown = draft.valid ? unknownWhenVariables(draft.node) : [];
    expect(unknown).toEqual(["previewOpen", "zoomed"]);
    expect(unknownWhenVariablesLabel(unknown)).toBe("Unknown conditions: previewOpen, zoomed");
    expect(unknownWhenVariablesLabel(["x"])).toBe("Unknown condition: x");
    expect(whenVariableSelectOptions(["a", "b"], "zz")).toEqual(["zz", "a", "b"]);
    expect(whenVariableSelectOptions(["a", "b"], "b")).toEqual(["a", "b"]);
  });
});

describe("recording", () => {
  const press = (key: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    ["Shift alone keeps recording", press("Shift", { shiftKey: true }), "Win32", null],
    ["K alone records nothing", press("k"), "Win32", null],
    ["Ctrl+Shift+K on Windows", press("K", { ctrlKey: true, shiftKey: true }), "Win32", "mod+shift+k"],
    ["Command+Control+K on a Mac", press("k", { metaKey: true, ctrlKey: true }), "MacIntel", "mod+ctrl+k"],
    ["the Windows key", press("e", { metaKey: true }), "Linux x86_64", "meta+e"],
    ["space and escape by name", press(" ", { ctrlKey: true }), "Linux x86_64", "mod+space"],
    ["escape", press("Escape", { altKey: true }), "Linux x86_64", "alt+esc"],
    ["function key", press("F12", { ctrlKey: true }), "Linux x86_64", "mod+f12"],
    ["arrow", press("ArrowUp", { altKey: true }), "Linux x86_64", "alt+arrowup"],
    ["an unusable key", press("Unidentified", { ctrlKey: true }), "Linux x86_64", null],
  ])("%s", (_name, event, platform, expected) => {
    expect(keybindingFromKeyboardEvent(event, platform)).toBe(expected);
  });
});

describe("pills", () => {
  it.each([
    ["mod++", "Linux", ["Ctrl", "+"]],
    ["mod+shift+k", "MacIntel", ["\u2318", "\u21e7", "K"]],
    ["ctrl+alt+f5", "Linux", ["\u2303", "Alt", "f5"]],
    ["alt+space", "MacIntel", ["\u2325", "space"]],
  ])("%s on %s", (key, platform, caps) => {
    expect(keybindingPillParts(key).map((part) => keybindingPartLabel(part, platform))).toEqual(caps);
  });
});

describe("server inputs", () => {
  const [custom] = buildKeybindingRows(rules(rule("mod+shift+y", "chat.new", "!terminalFocus")), "");

  it("saves a draft in place of the row's rule", () => {
    expect(normalizeUpsertInput(rowUpsertInput(custom!, { key: " mod+y ", when: "  " }))).toEqual({
      command: "chat.new",
      key: "mod+y",
      replace: { command: "chat.new", key: "mod+shift+y", when: "!terminalFocus" },
    });
  });

  it("resets to the built-in rule, and offers nothing for a command without one", () => {
    expect(resetKeybindingInput(custom!)).toEqual({
      command: "chat.new",
      key: "mod+n",
      when: "!terminalFocus",
      replace: { command: "chat.new", key: "mod+shift+y", when: "!terminalFocus" },
    });
    const [script] = buildKeybindingRows(rules(rule("mod+alt+1", "script.x.run")), "");
    expect(resetKeybindingInput(script!)).toBeNull();
  });
});
