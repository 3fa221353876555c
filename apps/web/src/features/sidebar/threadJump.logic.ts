// Which sidebar row a thread jump or traversal shortcut lands on (the command itself is resolved by the shared
// keybinding engine).
import { threadJumpIndexFromCommand, threadTraversalDirectionFromCommand } from "@kavri/shared/keybindings";
import { resolveAdjacentThreadId } from "./Sidebar.logic.ts";

/** The row a jump or traversal command opens, or null (the key event then passes on). */
export const threadShortcutTarget = (input: {
  readonly command: string | null;
  readonly orderedKeys: ReadonlyArray<string>;
  readonly routeKey: string | null;
}): string | null => {
  const jump = threadJumpIndexFromCommand(input.command);
  if (jump !== null) return input.orderedKeys[jump] ?? null;
  const direction = threadTraversalDirectionFromCommand(input.command);
  if (direction === null) return null;
  return resolveAdjacentThreadId({ threadIds: input.orderedKeys, currentThreadId: input.routeKey, direction });
};
