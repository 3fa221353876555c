// Opens a path (with an optional ":line:column") in the user's preferred editor on the thread's environment; the
// first available editor becomes the preferred one when none is stored. Terminal path links use it.
import type { AtomCommand } from "@kavri/client-runtime";
import type { EditorId } from "@kavri/contracts";
import { untrack, type Accessor } from "solid-js";
import { createAtomCommand, createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { commandOutcome } from "./header/commandOutcome.ts";
import { openInPreferredEditor } from "./header/openInEditor.logic.ts";

export function createOpenInPreferredEditor(environmentId: Accessor<string | null>): (targetPath: string) => Promise<EditorId> {
  const atoms = useAppAtoms();
  const openInEditor = createAtomCommand(atoms.editorEnvironment.openInEditor as AtomCommand<unknown, unknown, unknown>, { reportFailure: false });
  const editors = createAtomValue(atoms.primaryServerAvailableEditorsAtom);
  const storedEditor = createClientSetting((settings) => settings.preferredEditor ?? null);
  return (targetPath) =>
    openInPreferredEditor(
      async (environment, input) => {
        const result = await openInEditor({ environmentId: environment, input });
        const outcome = commandOutcome(result);
        if (outcome.kind === "failed") throw outcome.error;
      },
      untrack(environmentId),
      untrack(editors),
      targetPath,
      { stored: untrack(storedEditor), store: (editor) => updateClientSettings({ preferredEditor: editor } as never) },
    );
}
