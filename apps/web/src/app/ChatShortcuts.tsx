// The window's chat shortcuts, mounted by the chat routes' layout (the settings pages have none): a new thread (Mod+N
// asks for the project when the sidebar shows several, the local variant starts at once from the current context),
// Escape to drop the sidebar's multi-selection, and the in-app browser's keys (sent to the preview as actions). Keys
// pressed while the search overlay is open belong to it. Keys resolve against the route's shortcut context.
import { resolveShortcutCommand } from "@kavri/shared/keybindings";
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import { onCleanup, untrack } from "solid-js";
import { startNewThreadFromContext, type ThreadSelectionStore } from "../features/thread/index.ts";
import type { ChatThreadActionContext } from "../features/thread/actions/threadActions.ts";
import { decidePreviewShortcut, dispatchPreviewAction, isPreviewSupportedInRuntime, PREVIEW_DESKTOP_ONLY_TOAST } from "../features/preview/index.ts";
import { toastManager } from "../ui/toast/toast.ts";
import { isCommandPaletteOpen } from "../state/commandPaletteState.logic.ts";
import { decideChatShortcut } from "./chatShortcuts.logic.ts";
import { shortcutContextNow, type RouteShortcutContext } from "./routeShortcutContext.ts";

export interface ChatShortcutsProps {
  readonly keybindings: () => ReadonlyArray<ResolvedKeybindingRule>;
  readonly route: RouteShortcutContext;
  /** Read when the key is pressed: where a new thread goes without a choice. */
  readonly newThreadContext: () => ChatThreadActionContext;
  readonly projectGroupCount: () => number;
  readonly selection: ThreadSelectionStore | null;
  readonly openNewThreadIn: () => void;
}

export function ChatShortcuts(props: ChatShortcutsProps) {
  const onKeyDown = (event: KeyboardEvent) => {
    untrack(() => {
      if (event.defaultPrevented || isCommandPaletteOpen()) return;
      const modified = event.ctrlKey || event.metaKey || event.altKey;
      const command = modified
        ? resolveShortcutCommand(event, props.keybindings(), {
            platform: typeof navigator === "undefined" ? "" : navigator.platform,
            context: shortcutContextNow(props.route),
          })
        : null;
      // The panel toggle opens the route's thread's browser: without a thread it does nothing.
      const preview = command === "preview.toggle" && props.route.serverThreadRef() === null ? null : decidePreviewShortcut(command, isPreviewSupportedInRuntime());
      if (preview) {
        event.preventDefault();
        event.stopPropagation();
        if (preview.kind === "action") dispatchPreviewAction(preview.action);
        else toastManager.add({ type: "info", ...PREVIEW_DESKTOP_ONLY_TOAST });
        return;
      }
      if (event.key !== "Escape" && command === null) return;
      const action = decideChatShortcut({
        key: event.key,
        defaultPrevented: event.defaultPrevented,
        paletteOpen: false,
        command,
        hasSelection: props.selection?.hasSelection() ?? false,
        projectGroupCount: command === "chat.new" ? props.projectGroupCount() : 0,
      });
      if (action.kind === "ignore") return;
      event.preventDefault();
      event.stopPropagation();
      if (action.kind === "clear-selection") props.selection?.clearSelection();
      else if (action.kind === "new-thread-in") props.openNewThreadIn();
      else
        void startNewThreadFromContext(props.newThreadContext()).catch((error: unknown) =>
          console.error("A new thread could not be started.", error),
        );
    });
  };
  window.addEventListener("keydown", onKeyDown);
  onCleanup(() => window.removeEventListener("keydown", onKeyDown));
  return null;
}
