import type { KavriProjectFileScript, ProjectScript, ResolvedKeybindingRule } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import {
  buildProjectScriptPayload,
  choosePrimaryScript,
  decodeProjectScriptKeybindingRule,
  draftFromScript,
  EMPTY_PROJECT_SCRIPT_DRAFT,
  importableFileScripts,
  importFileScript,
  importPayloadForFileScript,
  keybindingTextFromEvent,
  keybindingValueForCommand,
  projectScriptFailureMessage,
} from "./projectScriptsControl.logic.ts";

const script = (id: string, overrides: Partial<ProjectScript> = {}): ProjectScript => ({
  id,
  name: id,
  command: `run ${id}`,
  icon: "play",
  runOnWorktreeCreate: false,
  ...overrides,
});
const rule = (command: string, shortcut: Partial<ResolvedKeybindingRule["shortcut"]>): ResolvedKeybindingRule =>
  ({ command, shortcut: { key: "t", metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, modKey: false, ...shortcut } }) as ResolvedKeybindingRule;

describe("the primary script and importable shared scripts", () => {
  it("runs the preferred script while it exists, else the first that is not the setup script", () => {
    const scripts = [script("setup", { runOnWorktreeCreate: true }), script("dev"), script("test")];
    expect(choosePrimaryScript(scripts, "test")?.id).toBe("test");
    expect(choosePrimaryScript(scripts, "deleted")?.id).toBe("dev");
    expect(choosePrimaryScript([], "dev")).toBeNull();
  });

  it("offers only shared scripts whose command and name (ignoring case) the project does not have", () => {
    const scripts = [script("dev", { name: "Dev Server", command: "npm run dev" })];
    const file: ReadonlyArray<KavriProjectFileScript> = [
      { name: "dev server", command: "npm start" },
      { name: "Start", command: "npm run dev" },
      { name: "Lint", command: "npm run lint", icon: "lint" },
    ];
    expect(importableFileScripts(file, scripts).map((item) => item.name)).toEqual(["Lint"]);
  });

  it("prefills an imported script from the file, keeping its setup flag for the user to see", () => {
    expect(importPayloadForFileScript({ name: "Setup", command: "npm ci", runOnWorktreeCreate: true, autoOpenPreview: true })).toEqual({
      name: "Setup",
      command: "npm ci",
      icon: "play",
      runOnWorktreeCreate: true,
      keybinding: null,
      previewUrl: null,
      autoOpenPreview: false,
    });
  });
});

describe("keybindings of scripts", () => {
  it("reads the later of two rules, modifiers in a fixed order and the space key by name", () => {
    const rules = [rule("script.dev.run", { key: "d", modKey: true }), rule("script.dev.run", { key: " ", shiftKey: true, ctrlKey: true })];
    expect(keybindingValueForCommand(rules, "script.dev.run")).toBe("ctrl+shift+space");
    expect(keybindingValueForCommand(rules, "script.other.run")).toBeNull();
    expect(draftFromScript(script("dev", { previewUrl: "http://localhost:3000" }), rules)).toMatchObject({
      keybinding: "ctrl+shift+space",
      previewUrl: "http://localhost:3000",
      autoOpenPreview: false,
    });
  });

  it.each([
    ["Ctrl+Shift+T on Linux", { key: "T", ctrlKey: true, shiftKey: true }, "Linux x86_64", "mod+shift+t"],
    ["Cmd+K on a Mac", { key: "k", metaKey: true }, "MacIntel", "mod+k"],
    ["Ctrl+Alt+Space on a Mac", { key: " ", ctrlKey: true, altKey: true }, "MacIntel", "ctrl+alt+space"],
    ["Escape", { key: "Escape" }, "Linux", "esc"],
    ["Shift alone", { key: "Shift", shiftKey: true }, "Linux", null],
  ])("records %s", (_name, event, platform, expected) => {
    expect(keybindingTextFromEvent({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...event }, platform)).toBe(expected);
  });

  it("decodes a rule, nothing for blank text, and refuses one the server would refuse", () => {
    expect(decodeProjectScriptKeybindingRule({ keybinding: "  mod+t ", command: "script.dev.run" })).toEqual({ key: "mod+t", command: "script.dev.run" });
    expect(decodeProjectScriptKeybindingRule({ keybinding: "   ", command: "script.dev.run" })).toBeNull();
    expect(() => decodeProjectScriptKeybindingRule({ keybinding: "x".repeat(65), command: "script.dev.run" })).toThrow("Invalid keybinding.");
  });
});

describe("the dialog's payload", () => {
  const build = (draft: Partial<typeof EMPTY_PROJECT_SCRIPT_DRAFT>, existingScriptIds: ReadonlyArray<string> = [], editingScriptId: string | null = null) =>
    buildProjectScriptPayload({ draft: { ...EMPTY_PROJECT_SCRIPT_DRAFT, ...draft }, editingScriptId, existingScriptIds });

  it.each([
    ["a blank name", { name: "  ", command: "x" }, "Name is required."],
    ["a blank command", { name: "Test", command: " \n" }, "Command is required."],
    ["a key the rule schema refuses", { name: "Test", command: "x", keybinding: "k".repeat(70) }, "Invalid keybinding."],
  ])("refuses %s", (_name, draft, message) => {
    expect(build(draft)).toEqual({ kind: "invalid", message });
  });

  it("trims, and turns automatic preview off without a preview URL", () => {
    expect(build({ name: " Dev ", command: " npm run dev ", previewUrl: "  ", autoOpenPreview: true, keybinding: "mod+d" })).toEqual({
      kind: "valid",
      payload: { name: "Dev", command: "npm run dev", icon: "play", runOnWorktreeCreate: false, keybinding: "mod+d", previewUrl: null, autoOpenPreview: false },
    });
  });

  it.each([
    [{ kind: "success" } as const, null],
    [{ kind: "interrupted" } as const, null],
    [{ kind: "failure", message: "disk full" } as const, "disk full"],
    [{ kind: "failure", message: null } as const, "Failed to save action."],
  ])("shows for %o: %s", (result, expected) => {
    expect(projectScriptFailureMessage(result, "Failed to save action.")).toBe(expected);
  });
});

describe("importFileScript", () => {
  const shared: KavriProjectFileScript = { name: "Dev", command: "npm run dev", previewUrl: "http://localhost:5173", autoOpenPreview: true };

  it("adds the shared script at once and asks nothing more", async () => {
    const add = vi.fn(async () => ({ kind: "success" as const }));
    expect(await importFileScript(shared, add)).toBeNull();
    expect(add).toHaveBeenCalledWith({ name: "Dev", command: "npm run dev", icon: "play", runOnWorktreeCreate: false, keybinding: null, previewUrl: "http://localhost:5173", autoOpenPreview: true });
  });

  it("opens the Add dialog prefilled with the failure's text when adding fails", async () => {
    const failed = await importFileScript(shared, async () => ({ kind: "failure", message: null }));
    expect(failed).toEqual({ message: "Failed to import action.", draft: expect.objectContaining({ name: "Dev", command: "npm run dev", previewUrl: "http://localhost:5173", keybinding: "" }) });
    expect((await importFileScript(shared, async () => ({ kind: "failure", message: "Project not found." })))?.message).toBe("Project not found.");
    expect(await importFileScript(shared, async () => ({ kind: "interrupted" }))).toBeNull();
  });
});
