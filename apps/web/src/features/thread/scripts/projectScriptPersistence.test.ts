import type { KeybindingRule, ProjectScript } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { createProjectScriptPersistence, type ScriptProject } from "./projectScriptPersistence.ts";
import type { NewProjectScriptInput, ProjectScriptActionResult } from "./projectScriptsControl.logic.ts";

const input = (overrides: Partial<NewProjectScriptInput> = {}): NewProjectScriptInput => ({
  name: "Run Tests!",
  command: "npm test",
  icon: "test",
  runOnWorktreeCreate: false,
  keybinding: null,
  previewUrl: null,
  autoOpenPreview: false,
  ...overrides,
});

const setup = (scripts: ReadonlyArray<ProjectScript>, answers: { update?: ProjectScriptActionResult; keybinding?: ProjectScriptActionResult } = {}) => {
  const sent: Array<{ kind: string; payload: unknown }> = [];
  const toasts: Array<[string, string, string | undefined]> = [];
  const project: ScriptProject = { id: "p1", workspaceRoot: "/w", scripts };
  const persistence = createProjectScriptPersistence({
    project: () => project,
    updateProject: async (payload) => (sent.push({ kind: "project.meta.update", payload }), answers.update ?? { kind: "success" }),
    upsertKeybinding: async (rule: KeybindingRule) => (sent.push({ kind: "server.upsertKeybinding", payload: rule }), answers.keybinding ?? { kind: "success" }),
    toast: (type, title, description) => void toasts.push([type, title, description]),
  });
  return { persistence, sent, toasts };
};

const setupScript: ProjectScript = { id: "setup", name: "Setup", command: "npm ci", icon: "configure", runOnWorktreeCreate: true };

describe("saving project scripts", () => {
  it("adds under a fresh id, moves the setup flag, and then binds the new id's run command", async () => {
    const { persistence, sent } = setup([setupScript, { id: "run-tests", name: "Run tests", command: "x", icon: "play", runOnWorktreeCreate: false }]);
    expect(await persistence.saveProjectScript(input({ runOnWorktreeCreate: true, keybinding: "mod+shift+t" }))).toEqual({ kind: "success" });
    expect(sent).toEqual([
      {
        kind: "project.meta.update",
        payload: {
          projectId: "p1",
          scripts: [
            { ...setupScript, runOnWorktreeCreate: false },
            { id: "run-tests", name: "Run tests", command: "x", icon: "play", runOnWorktreeCreate: false },
            { id: "run-tests-2", name: "Run Tests!", command: "npm test", icon: "test", runOnWorktreeCreate: true },
          ],
        },
      },
      { kind: "server.upsertKeybinding", payload: { key: "mod+shift+t", command: "script.run-tests-2.run" } },
    ]);
  });

  it("stops at a failed metadata update and sends no keybinding; answers the keybinding's own failure", async () => {
    const failedUpdate = setup([], { update: { kind: "failure", message: "offline" } });
    expect(await failedUpdate.persistence.saveProjectScript(input({ keybinding: "mod+t" }))).toEqual({ kind: "failure", message: "offline" });
    expect(failedUpdate.sent.map((item) => item.kind)).toEqual(["project.meta.update"]);
    const failedBinding = setup([], { keybinding: { kind: "failure", message: "keybindings file is read-only" } });
    expect(await failedBinding.persistence.saveProjectScript(input({ keybinding: "mod+t" }))).toEqual({ kind: "failure", message: "keybindings file is read-only" });
  });

  it("updates in place keeping the id, and refuses an id that is gone", async () => {
    const { persistence, sent } = setup([setupScript]);
    expect(await persistence.updateProjectScript("missing", input())).toEqual({ kind: "failure", message: "Script not found." });
    await persistence.updateProjectScript("setup", input({ name: "Install", runOnWorktreeCreate: true }));
    expect(sent).toEqual([
      { kind: "project.meta.update", payload: { projectId: "p1", scripts: [{ id: "setup", name: "Install", command: "npm test", icon: "test", runOnWorktreeCreate: true }] } },
    ]);
  });

  it("deletes with a toast named before the deletion, and toasts a failure with a fallback text", async () => {
    const ok = setup([setupScript]);
    await ok.persistence.deleteProjectScript("setup");
    expect(ok.sent).toEqual([{ kind: "project.meta.update", payload: { projectId: "p1", scripts: [] } }]);
    expect(ok.toasts).toEqual([["success", 'Deleted action "Setup"', undefined]]);
    const failed = setup([setupScript], { update: { kind: "failure", message: null } });
    await failed.persistence.deleteProjectScript("setup");
    expect(failed.toasts).toEqual([["error", "Could not delete action", "An unexpected error occurred."]]);
  });
});
