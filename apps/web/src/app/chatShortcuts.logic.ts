// What a window key press asks of the chat shortcuts: a new thread (at once, or through the palette's project list
// when there is more than one project to choose from), or clearing the sidebar's multi-selection.

export type ChatShortcutAction =
  | { readonly kind: "ignore" }
  | { readonly kind: "clear-selection" }
  | { readonly kind: "new-thread" }
  | { readonly kind: "new-thread-in" };

export interface ChatShortcutInput {
  readonly key: string;
  readonly defaultPrevented: boolean;
  readonly paletteOpen: boolean;
  /** The command the key resolves to, or null. */
  readonly command: string | null;
  readonly hasSelection: boolean;
  /** The project groups the sidebar shows. */
  readonly projectGroupCount: number;
}

const IGNORE: ChatShortcutAction = { kind: "ignore" };

export const decideChatShortcut = (input: ChatShortcutInput): ChatShortcutAction => {
  if (input.defaultPrevented || input.paletteOpen) return IGNORE;
  if (input.key === "Escape") return input.hasSelection ? { kind: "clear-selection" } : IGNORE;
  if (input.command === "chat.newLocal") return { kind: "new-thread" };
  if (input.command === "chat.new") return input.projectGroupCount > 1 ? { kind: "new-thread-in" } : { kind: "new-thread" };
  return IGNORE;
};
