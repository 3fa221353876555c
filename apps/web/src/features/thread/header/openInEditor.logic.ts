// The editors a path can be opened in, which one is preferred, and opening a path in the preferred editor.
import { EDITORS, type EditorId } from "@kavri/contracts";
import { isMacPlatform, isWindowsPlatform } from "../../../lib/platform.ts";

export interface OpenInOption {
  readonly label: string;
  readonly value: EditorId;
  readonly kind: "brand" | "generic";
}

export const fileManagerLabel = (platform: string): string =>
  isMacPlatform(platform) ? "Finder" : isWindowsPlatform(platform) ? "Explorer" : "Files";

export const resolveOpenInOptions = (platform: string, availableEditors: ReadonlyArray<EditorId>): ReadonlyArray<OpenInOption> => {
  const available = new Set(availableEditors);
  return EDITORS.filter((editor) => available.has(editor.id)).map((editor) =>
    editor.id === "file-manager"
      ? { label: fileManagerLabel(platform), value: editor.id, kind: "generic" as const }
      : { label: editor.label, value: editor.id, kind: "brand" as const },
  );
};

/** The stored editor while it is available, else the first available one in the known order; null without any. */
export const resolveEffectivePreferredEditor = (stored: EditorId | null, availableEditors: ReadonlyArray<EditorId>): EditorId | null => {
  if (stored !== null && availableEditors.includes(stored)) return stored;
  return EDITORS.find((editor) => availableEditors.includes(editor.id))?.id ?? null;
};

/** Like the effective editor, but a fallback is stored so that every later opener agrees. */
export const resolveAndPersistPreferredEditor = (
  stored: EditorId | null,
  availableEditors: ReadonlyArray<EditorId>,
  store: (editor: EditorId) => void,
): EditorId | null => {
  const editor = resolveEffectivePreferredEditor(stored, availableEditors);
  if (editor !== null && editor !== stored) store(editor);
  return editor;
};

export class PreferredEditorEnvironmentRequiredError extends Error {
  readonly _tag = "PreferredEditorEnvironmentRequiredError";
  constructor(readonly targetPath: string) {
    super(`Cannot open ${targetPath} because no environment is selected.`);
  }
}

export class PreferredEditorUnavailableError extends Error {
  readonly _tag = "PreferredEditorUnavailableError";
  constructor(
    readonly environmentId: string,
    readonly targetPath: string,
    readonly availableEditorIds: ReadonlyArray<EditorId>,
  ) {
    super(`No available editor can open ${targetPath} in environment ${environmentId}.`);
  }
}

export type OpenInEditorCommand = (environmentId: string, input: { readonly cwd: string; readonly editor: EditorId }) => Promise<void>;

/** Opens the path with the preferred editor (storing a fallback); answers the editor used, or throws the failure. */
export const openInPreferredEditor = async (
  open: OpenInEditorCommand,
  environmentId: string | null,
  availableEditors: ReadonlyArray<EditorId>,
  targetPath: string,
  preference: { readonly stored: EditorId | null; readonly store: (editor: EditorId) => void },
): Promise<EditorId> => {
  if (environmentId === null) throw new PreferredEditorEnvironmentRequiredError(targetPath);
  const editor = resolveAndPersistPreferredEditor(preference.stored, availableEditors, preference.store);
  if (editor === null) throw new PreferredEditorUnavailableError(environmentId, targetPath, availableEditors);
  await open(environmentId, { cwd: targetPath, editor });
  return editor;
};
