// The sidebar's New thread button: its tooltip names the shortcut that does the same, and with several project
// groups it asks which project (the palette's "new-thread-in" picker) instead of guessing one.
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";

export const newThreadButtonTooltip = (bindings: ReadonlyArray<ResolvedKeybindingRule>, platform: string): string => {
  const shortcut = shortcutLabelForCommand(bindings, "chat.new", { platform }) ?? shortcutLabelForCommand(bindings, "chat.newLocal", { platform });
  return shortcut === null ? "New thread" : `New thread (${shortcut})`;
};

export type NewThreadButtonAction = "pick-project" | "from-context";

export const newThreadButtonAction = (projectGroupCount: number): NewThreadButtonAction => (projectGroupCount > 1 ? "pick-project" : "from-context");
