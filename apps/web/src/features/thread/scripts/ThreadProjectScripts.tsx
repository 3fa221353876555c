// The project scripts control bound to the app: the active project's scripts, the shared ones read from the
// project's kavricode.json, the last-run script, and saving through the project's metadata and the server's
// keybindings file.
import { Atom, Result } from "@effect-atom/atom";
import { runAtomCommand, type AtomCommand } from "@kavri/client-runtime";
import type { KeybindingRule, ProjectScript, ResolvedKeybindingRule } from "@kavri/contracts";
import type { Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createClientSetting } from "../../../state/settingsAccessors.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { commandOutcome } from "../header/commandOutcome.ts";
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
  readonly onRunScript: (script: ProjectScript) => void;
}

type FileResult = Result.Result<{ readonly contents: string; readonly truncated: boolean }, unknown>;
const NO_FILE: Atom.Atom<FileResult> = Atom.make<FileResult>(Result.initial());

export function ThreadProjectScripts(props: ThreadProjectScriptsProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();

  const fileQuery: ProjectFileQuery = (environmentId, workspacePath, relativePath, enabled) => {
    const file = createAtomValue(() => {
      const environment = environmentId();
      const cwd = workspacePath();
      if (!enabled() || environment === null || cwd === null) return NO_FILE;
      return atoms.projectEnvironment.readFile({ environmentId: environment, input: { cwd, relativePath } }) as typeof NO_FILE;
    });
    return () => {
      const result = file();
      return Result.isSuccess(result) ? { contents: result.value.contents, truncated: result.value.truncated } : null;
    };
  };
  const fileScripts = createKavriProjectFileScripts(
    () => props.environmentId,
    () => props.project.workspaceRoot,
    fileQuery,
  );
  const preferredScriptId: Accessor<string | null> = createClientSetting(
    (settings) => settings.lastInvokedScriptByProjectId?.[props.project.id] ?? null,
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
      preferredScriptId={preferredScriptId()}
      wide={props.wide}
      onRunScript={props.onRunScript}
      onAddScript={persistence.saveProjectScript}
      onUpdateScript={persistence.updateProjectScript}
      onDeleteScript={(id) => void persistence.deleteProjectScript(id)}
    />
  );
}
