// "Open keybindings.json": the primary server's keybindings file, opened like any other path in the preferred editor
// among the primary's editors (a first choice is remembered). Nothing happens without the primary's config, the
// primary itself or an editor to open it in.
import { untrack } from "solid-js";
import { createAtomValue } from "../lib/atomRegistry.tsx";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../state/environmentAccessors.ts";
import { createOpenInPreferredEditor } from "../features/thread/createOpenInPreferredEditor.ts";

/** Must run inside a reactive owner under the app's atoms; the returned opener rejects with the editor's failure. */
export function createOpenKeybindingsFile(): () => Promise<void> {
  const atoms = useAppAtoms();
  const primaryId = createPrimaryEnvironmentId();
  const path = createAtomValue(atoms.primaryServerKeybindingsConfigPathAtom);
  const editors = createAtomValue(atoms.primaryServerAvailableEditorsAtom);
  const open = createOpenInPreferredEditor(primaryId);
  return async () => {
    const target = untrack(path);
    if (untrack(primaryId) === null || target === null || untrack(editors).length === 0) return;
    await open(target);
  };
}
