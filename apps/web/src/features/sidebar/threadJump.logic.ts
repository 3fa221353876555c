// The thread jump and traversal shortcuts of the sidebar: which command jumps to which row, when the rows show their
// jump labels (only while the held modifiers are exactly those of a jump binding, so chords such as the modifier
// with Shift and a digit do not flash them), and which row a shortcut lands on.
import type { KeybindingShortcut } from "@kavri/contracts";
import { resolveAdjacentThreadId } from "./Sidebar.logic.ts";

export const THREAD_JUMP_COUNT = 9;

/** "thread.jump.1" for row 0 up to "thread.jump.9" for row 8. */
export const threadJumpCommandForIndex = (index: number): string | null =>
  Number.isInteger(index) && index >= 0 && index < THREAD_JUMP_COUNT ? `thread.jump.${index + 1}` : null;

export const threadJumpIndexFromCommand = (command: string | null): number | null => {
  const match = command === null ? null : /^thread\.jump\.([1-9])$/.exec(command);
  return match ? Number(match[1]) - 1 : null;
};

export const threadTraversalDirectionFromCommand = (command: string | null): "previous" | "next" | null =>
  command === "thread.previous" ? "previous" : command === "thread.next" ? "next" : null;

export interface HeldModifiers {
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

const isApplePlatform = (platform: string): boolean => /mac|iphone|ipad|ipod/i.test(platform);

/** True when the held modifiers are exactly those of some thread-jump binding ("mod" per platform). */
export const shouldShowThreadJumpHintsForModifiers = (
  held: HeldModifiers,
  keybindings: ReadonlyArray<{ readonly command: string; readonly shortcut: KeybindingShortcut }>,
  options: { readonly platform: string },
): boolean => {
  if (!held.metaKey && !held.ctrlKey && !held.altKey && !held.shiftKey) return false;
  const apple = isApplePlatform(options.platform);
  return keybindings.some(({ command, shortcut }) => {
    if (threadJumpIndexFromCommand(command) === null) return false;
    const meta = shortcut.metaKey || (shortcut.modKey && apple);
    const ctrl = shortcut.ctrlKey || (shortcut.modKey && !apple);
    return held.metaKey === meta && held.ctrlKey === ctrl && held.altKey === shortcut.altKey && held.shiftKey === shortcut.shiftKey;
  });
};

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
