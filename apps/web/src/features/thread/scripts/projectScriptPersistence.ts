// Saving a project's scripts: every edit sends the whole list as the project's metadata, then the script's
// keybinding (if one was given) to the server's keybindings file. Additions and updates answer their result to the
// dialog; a deletion toasts its own.
import type { KeybindingRule, ProjectScript } from "@kavri/contracts";
import {
  buildProjectScript,
  decodeProjectScriptKeybindingRule,
  type NewProjectScriptInput,
  type ProjectScriptActionResult,
} from "./projectScriptsControl.logic.ts";
import {
  commandForProjectScript,
  deletedProjectScriptToastTitle,
  nextProjectScriptId,
  scriptsWithAddedScript,
  scriptsWithoutScript,
  scriptsWithUpdatedScript,
} from "./projectScripts.logic.ts";

export interface ScriptProject {
  readonly id: string;
  readonly workspaceRoot: string;
  readonly scripts: ReadonlyArray<ProjectScript>;
}

export interface ProjectScriptPersistenceDeps {
  readonly project: () => ScriptProject | null;
  readonly updateProject: (input: { readonly projectId: string; readonly scripts: ReadonlyArray<ProjectScript> }) => Promise<ProjectScriptActionResult>;
  readonly upsertKeybinding: (rule: KeybindingRule) => Promise<ProjectScriptActionResult>;
  readonly toast: (type: "success" | "error", title: string, description?: string) => void;
}

const SUCCESS: ProjectScriptActionResult = { kind: "success" };

export const createProjectScriptPersistence = (deps: ProjectScriptPersistenceDeps) => {
  const persistProjectScripts = async (input: {
    readonly projectId: string;
    readonly nextScripts: ReadonlyArray<ProjectScript>;
    readonly keybinding?: string | null;
    readonly keybindingCommand: string;
  }): Promise<ProjectScriptActionResult> => {
    const updated = await deps.updateProject({ projectId: input.projectId, scripts: input.nextScripts });
    if (updated.kind !== "success") return updated;
    // A blank keybinding leaves the file alone: a binding the script already has stays.
    const rule = decodeProjectScriptKeybindingRule({ keybinding: input.keybinding ?? null, command: input.keybindingCommand });
    return rule === null ? updated : deps.upsertKeybinding(rule);
  };

  const saveProjectScript = async (input: NewProjectScriptInput): Promise<ProjectScriptActionResult> => {
    const project = deps.project();
    if (!project) return SUCCESS;
    const id = nextProjectScriptId(
      input.name,
      project.scripts.map((script) => script.id),
    );
    return persistProjectScripts({
      projectId: project.id,
      nextScripts: scriptsWithAddedScript(project.scripts, buildProjectScript(id, input), input.runOnWorktreeCreate),
      keybinding: input.keybinding,
      keybindingCommand: commandForProjectScript(id),
    });
  };

  const updateProjectScript = async (id: string, input: NewProjectScriptInput): Promise<ProjectScriptActionResult> => {
    const project = deps.project();
    if (!project) return SUCCESS;
    if (!project.scripts.some((script) => script.id === id)) return { kind: "failure", message: "Script not found." };
    return persistProjectScripts({
      projectId: project.id,
      nextScripts: scriptsWithUpdatedScript(project.scripts, id, buildProjectScript(id, input), input.runOnWorktreeCreate),
      keybinding: input.keybinding,
      keybindingCommand: commandForProjectScript(id),
    });
  };

  const deleteProjectScript = async (id: string): Promise<ProjectScriptActionResult> => {
    const project = deps.project();
    if (!project) return SUCCESS;
    const title = deletedProjectScriptToastTitle(project.scripts, id);
    const result = await persistProjectScripts({
      projectId: project.id,
      nextScripts: scriptsWithoutScript(project.scripts, id),
      keybinding: null,
      keybindingCommand: commandForProjectScript(id),
    });
    if (result.kind === "success") deps.toast("success", title);
    else if (result.kind === "failure") deps.toast("error", "Could not delete action", result.message || "An unexpected error occurred.");
    return result;
  };

  return { persistProjectScripts, saveProjectScript, updateProjectScript, deleteProjectScript };
};
