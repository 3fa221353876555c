// The rules behind the project scripts control: which script the Run button runs, which shared scripts can be
// imported, the Add/Edit dialog's draft and its validation into a save payload, and the keybinding text of a script.
import { KeybindingRule, type KavriProjectFileScript, type ProjectScript, type ProjectScriptIcon, type ResolvedKeybindingRule } from "@kavri/contracts";
import { Either, Schema } from "effect";
import { shortcutToKeybindingInput } from "@kavri/shared/keybindings";
import { commandForProjectScript, nextProjectScriptId, primaryProjectScript } from "./projectScripts.logic.ts";

export interface NewProjectScriptInput {
  readonly name: string;
  readonly command: string;
  readonly icon: ProjectScriptIcon;
  readonly runOnWorktreeCreate: boolean;
  readonly keybinding: string | null;
  readonly previewUrl: string | null;
  readonly autoOpenPreview: boolean;
}

export interface ProjectScriptDraft {
  readonly name: string;
  readonly command: string;
  readonly icon: ProjectScriptIcon;
  readonly runOnWorktreeCreate: boolean;
  readonly keybinding: string;
  readonly previewUrl: string;
  readonly autoOpenPreview: boolean;
}

export const EMPTY_PROJECT_SCRIPT_DRAFT: ProjectScriptDraft = {
  name: "",
  command: "",
  icon: "play",
  runOnWorktreeCreate: false,
  keybinding: "",
  previewUrl: "",
  autoOpenPreview: false,
};

export const SCRIPT_ICONS: ReadonlyArray<{ readonly id: ProjectScriptIcon; readonly label: string }> = [
  { id: "play", label: "Play" },
  { id: "test", label: "Test" },
  { id: "lint", label: "Lint" },
  { id: "configure", label: "Configure" },
  { id: "build", label: "Build" },
  { id: "debug", label: "Debug" },
];

export const PROJECT_SCRIPT_KEYBINDING_INVALID_MESSAGE = "Invalid keybinding.";

export const buildProjectScript = (id: string, input: NewProjectScriptInput): ProjectScript => ({
  id,
  name: input.name,
  command: input.command,
  icon: input.icon,
  runOnWorktreeCreate: input.runOnWorktreeCreate,
  ...(input.previewUrl !== null ? { previewUrl: input.previewUrl, autoOpenPreview: input.autoOpenPreview } : {}),
});

const decodeRule = Schema.decodeUnknownEither(KeybindingRule);

/** The rule binding `keybinding` to `command`, null for blank text; throws "Invalid keybinding." for a bad one. */
export const decodeProjectScriptKeybindingRule = (input: { readonly keybinding: string | null; readonly command: string }): KeybindingRule | null => {
  const key = input.keybinding?.trim() ?? "";
  if (key === "") return null;
  const decoded = decodeRule({ key, command: input.command });
  if (Either.isLeft(decoded)) throw new Error(PROJECT_SCRIPT_KEYBINDING_INVALID_MESSAGE);
  return decoded.right;
};

/** The key text of the last rule bound to `command` ("mod+shift+t"), or null when none is. */
export const keybindingValueForCommand = (keybindings: ReadonlyArray<ResolvedKeybindingRule>, command: string): string | null => {
  for (let index = keybindings.length - 1; index >= 0; index--) {
    const rule = keybindings[index]!;
    if (rule.command !== command) continue;
    return shortcutToKeybindingInput(rule.shortcut);
  }
  return null;
};

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "OS", "AltGraph", "CapsLock", "Fn"]);

/**
 * The keybinding text a key press records: "mod" for the platform's command key (Cmd on Apple, Ctrl elsewhere),
 * the other modifiers, then the key; null for a press of a modifier alone.
 */
export const keybindingTextFromEvent = (
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">,
  platform: string,
): string | null => {
  if (MODIFIER_KEYS.has(event.key) || event.key === "Dead" || event.key === "Unidentified") return null;
  const apple = /mac|iphone|ipad/i.test(platform);
  const parts: Array<string> = [];
  if (apple ? event.metaKey : event.ctrlKey) parts.push("mod");
  if (apple && event.ctrlKey) parts.push("ctrl");
  if (!apple && event.metaKey) parts.push("meta");
  if (event.altKey) parts.push("alt");
  if (event.shiftKey) parts.push("shift");
  const key = event.key === " " ? "space" : event.key === "Escape" ? "esc" : event.key.toLowerCase();
  parts.push(key);
  return parts.join("+");
};

/** The preferred script when it still exists, else the primary one. */
export const choosePrimaryScript = (scripts: ReadonlyArray<ProjectScript>, preferredScriptId: string | null | undefined): ProjectScript | null =>
  scripts.find((script) => script.id === preferredScriptId) ?? primaryProjectScript(scripts);

/** The shared scripts not yet in the project: no script has the same command or (ignoring case) the same name. */
export const importableFileScripts = (
  fileScripts: ReadonlyArray<KavriProjectFileScript>,
  scripts: ReadonlyArray<ProjectScript>,
): ReadonlyArray<KavriProjectFileScript> => {
  const commands = new Set(scripts.map((script) => script.command));
  const names = new Set(scripts.map((script) => script.name.toLowerCase()));
  return fileScripts.filter((script) => !commands.has(script.command) && !names.has(script.name.toLowerCase()));
};

export const scriptMenuLabel = (script: Pick<ProjectScript, "name" | "runOnWorktreeCreate">): string =>
  script.runOnWorktreeCreate ? `${script.name} (setup)` : script.name;

export const draftFromScript = (script: ProjectScript, keybindings: ReadonlyArray<ResolvedKeybindingRule>): ProjectScriptDraft => ({
  name: script.name,
  command: script.command,
  icon: script.icon,
  runOnWorktreeCreate: script.runOnWorktreeCreate,
  keybinding: keybindingValueForCommand(keybindings, commandForProjectScript(script.id)) ?? "",
  previewUrl: script.previewUrl ?? "",
  autoOpenPreview: script.autoOpenPreview ?? false,
});

export const draftFromPayload = (payload: NewProjectScriptInput): ProjectScriptDraft => ({
  name: payload.name,
  command: payload.command,
  icon: payload.icon,
  runOnWorktreeCreate: payload.runOnWorktreeCreate,
  keybinding: "",
  previewUrl: payload.previewUrl ?? "",
  autoOpenPreview: payload.autoOpenPreview,
});

export const importPayloadForFileScript = (script: KavriProjectFileScript): NewProjectScriptInput => ({
  name: script.name,
  command: script.command,
  icon: script.icon ?? "play",
  runOnWorktreeCreate: script.runOnWorktreeCreate ?? false,
  keybinding: null,
  previewUrl: script.previewUrl ?? null,
  autoOpenPreview: script.previewUrl !== undefined ? (script.autoOpenPreview ?? false) : false,
});

export type ProjectScriptPayloadResult =
  | { readonly kind: "valid"; readonly payload: NewProjectScriptInput }
  | { readonly kind: "invalid"; readonly message: string };

export const buildProjectScriptPayload = (input: {
  readonly draft: ProjectScriptDraft;
  readonly editingScriptId: string | null;
  readonly existingScriptIds: ReadonlyArray<string>;
}): ProjectScriptPayloadResult => {
  const { draft } = input;
  const name = draft.name.trim();
  const command = draft.command.trim();
  if (name === "") return { kind: "invalid", message: "Name is required." };
  if (command === "") return { kind: "invalid", message: "Command is required." };
  // A new script's binding is checked against the id it will really get (suffixed when the name is taken).
  const id = input.editingScriptId ?? nextProjectScriptId(name, input.existingScriptIds);
  let rule: KeybindingRule | null;
  try {
    rule = decodeProjectScriptKeybindingRule({ keybinding: draft.keybinding, command: commandForProjectScript(id) });
  } catch (error) {
    return { kind: "invalid", message: error instanceof Error && error.message !== "" ? error.message : "Failed to save action." };
  }
  const previewUrl = draft.previewUrl.trim();
  return {
    kind: "valid",
    payload: {
      name,
      command,
      icon: draft.icon,
      runOnWorktreeCreate: draft.runOnWorktreeCreate,
      keybinding: rule?.key ?? null,
      previewUrl: previewUrl === "" ? null : previewUrl,
      autoOpenPreview: previewUrl === "" ? false : draft.autoOpenPreview,
    },
  };
};

/** How an add, update or delete went, as the dialog shows it. */
export type ProjectScriptActionResult =
  | { readonly kind: "success" }
  | { readonly kind: "interrupted" }
  | { readonly kind: "failure"; readonly message: string | null };

export const projectScriptFailureMessage = (result: ProjectScriptActionResult, fallback: string): string | null =>
  result.kind === "failure" ? (result.message !== null && result.message !== "" ? result.message : fallback) : null;

/**
 * Imports a shared script: adds it at once; when adding fails, answers the Add dialog's prefilled draft and the
 * failure's text, so the user can adjust and retry. Null when it was added (or the add was interrupted).
 */
export const importFileScript = async (
  script: KavriProjectFileScript,
  addScript: (input: NewProjectScriptInput) => Promise<ProjectScriptActionResult>,
): Promise<{ readonly draft: ProjectScriptDraft; readonly message: string } | null> => {
  const payload = importPayloadForFileScript(script);
  const message = projectScriptFailureMessage(await addScript(payload), "Failed to import action.");
  return message === null ? null : { draft: draftFromPayload(payload), message };
};
