// The project scripts control bound to the app: the active project's scripts, the shared ones read from the
// project's kavricode.json, the last-run script, and saving through the project's metadata and the server's
// keybindings file.
import { runAtomCommand, type AtomCommand } from "@kavri/client-runtime";
import type { KeybindingRule, ProjectScript, ResolvedKeybindingRule } from "@kavri/contracts";
import { useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { commandOutcome } from "../header/commandOutcome.ts";
import { createProjectFileQuery } from "../../files/index.ts";
import { createKavriProjectFileScripts, type ProjectFileQuery } from "../parts/createKavriProjectFileScripts.ts";
import { createProjectScriptPersistence, type ScriptProject } from "./projectScriptPersistence.ts";
import type { ProjectScriptActionResult } from "./projectScriptsControl.logic.ts";
import { ProjectScriptsControl } from "./ProjectScriptsControl.tsx";

export interface ThreadProjectScriptsProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly project: ScriptProject;
  readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>;
  readonly wide?: boolean | undefined;
  /** The script last run in this project. */
  readonly preferredScriptId: string | null;
  /** Whether a script's preview address can open in the in-app browser. */
  readonly previewAvailable?: boolean | undefined;
  readonly onRunScript: (script: ProjectScript) => void;
  readonly onOpenScriptPreview?: ((script: ProjectScript) => void) | undefined;
}


export function ThreadProjectScripts(props: ThreadProjectScriptsProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();

  // The same read as the file preview's, so an open editor's unsaved text counts at once.
  const fileQuery: ProjectFileQuery = (environmentId, workspacePath, relativePath, enabled) => {
    const file = createProjectFileQuery(environmentId, workspacePath, () => relativePath, enabled);
    return () => (file.data ? { contents: file.data.contents, truncated: file.data.truncated } : null);
  };
  const fileScripts = createKavriProjectFileScripts(
    () => props.environmentId,
    () => props.project.workspaceRoot,
    fileQuery,
  );

  const run = async (command: unknown, input: unknown): Promise<ProjectScriptActionResult> => {
    if (!command) return { kind: "failure", message: "Saving actions is unavailable here." };
    const result = await runAtomCommand(registry, command as AtomCommand<unknown, unknown, unknown>, { environmentId: props.environmentId, input }, {
      reportFailure: false,
    });
    const outcome = commandOutcome(result);
    return outcome.kind === "ok" ? { kind: "success" } : outcome.kind === "interrupted" ? { kind: "interrupted" } : { kind: "failure", message: outcome.message };
  };
  const persistence = createProjectScriptPersistence({
    project: () => props.project,
    updateProject: (input) => run(atoms.projectEnvironment.update, input),
    upsertKeybinding: (rule: KeybindingRule) => run(atoms.serverEnvironment?.upsertKeybinding, rule),
    toast: (type, title, description) =>
      toastManager.add(
        stackedThreadToast({
          type,
          title,
          ...(description ? { description } : {}),
          data: { threadRef: { environmentId: props.environmentId, threadId: props.threadId } },
        }),
      ),
  });

  return (
    <ProjectScriptsControl
      scripts={props.project.scripts}
      fileScripts={fileScripts()}
      keybindings={props.keybindings}
      preferredScriptId={props.preferredScriptId}
      wide={props.wide}
      previewAvailable={props.previewAvailable}
      onRunScript={props.onRunScript}
      onOpenScriptPreview={props.onOpenScriptPreview}
      onAddScript={persistence.saveProjectScript}
      onUpdateScript={persistence.updateProjectScript}
      onDeleteScript={(id) => void persistence.deleteProjectScript(id)}
    />
  );
}
