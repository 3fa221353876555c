// Arrow Down, Arrow Up, Enter and Tab go to the composer first (menus, submit); what it leaves reaches the editor.
import {
  COMMAND_PRIORITY_HIGH,
  KEY_ARROW_DOWN_COMMAND,
  KEY_ARROW_UP_COMMAND,
  KEY_ENTER_COMMAND,
  KEY_TAB_COMMAND,
  type LexicalCommand,
  type LexicalEditor,
  mergeRegister,
} from "lexical";

export type ComposerCommandKey = "ArrowDown" | "ArrowUp" | "Enter" | "Tab";
export type ComposerCommandKeyHandler = (key: ComposerCommandKey, event: KeyboardEvent) => boolean;

/** Keys pressed while an input method composes (composing flag, or key code 229 on some platforms). */
export const isImeComposingKey = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

export function registerComposerCommandKeys(editor: LexicalEditor, getHandler: () => ComposerCommandKeyHandler | undefined): () => void {
  const route = (command: LexicalCommand<KeyboardEvent | null>, key: ComposerCommandKey) =>
    editor.registerCommand(
      command,
      (event) => {
        if (!event) return false;
        // Enter confirms the input method's text: it neither submits nor breaks the line.
        if (key === "Enter" && isImeComposingKey(event)) {
          event.stopPropagation();
          return true;
        }
        const handler = getHandler();
        if (!handler) return false;
        if (!handler(key, event)) return false;
        event.preventDefault();
        event.stopPropagation();
        return true;
      },
      COMMAND_PRIORITY_HIGH,
    );
  return mergeRegister(
    route(KEY_ARROW_DOWN_COMMAND as LexicalCommand<KeyboardEvent | null>, "ArrowDown"),
    route(KEY_ARROW_UP_COMMAND as LexicalCommand<KeyboardEvent | null>, "ArrowUp"),
    route(KEY_ENTER_COMMAND, "Enter"),
    route(KEY_TAB_COMMAND as LexicalCommand<KeyboardEvent | null>, "Tab"),
  );
}
