// The tree row's context menu: where it opens, its entries, and what each does with the row's file mention. The
// clipboard, the composer and the toasts are handed in, so the rules run without a page.
import { composerMentionFromTreePath } from "../composer/index.ts";

export const FILE_TREE_MENU_ITEMS = [
  { id: "copy-mention", label: "Copy mention" },
  { id: "add-to-chat", label: "Add to chat" },
] as const;

export type FileTreeMenuAction = (typeof FILE_TREE_MENU_ITEMS)[number]["id"];

/** A right click this recent is where the menu opens; older (a menu key, Shift+F10) it opens under the row. */
export const RIGHT_CLICK_FRESH_MS = 1000;

export interface MenuPoint {
  readonly x: number;
  readonly y: number;
}

export function fileTreeMenuPosition(
  lastRightClick: { readonly at: number; readonly point: MenuPoint } | null,
  now: number,
  row: { readonly left: number; readonly bottom: number },
): MenuPoint {
  if (lastRightClick && now - lastRightClick.at >= 0 && now - lastRightClick.at < RIGHT_CLICK_FRESH_MS) return lastRightClick.point;
  return { x: row.left, y: row.bottom };
}

export interface FileTreeMenuDeps {
  readonly copy: (text: string) => Promise<unknown>;
  /** The thread's composer, or null when none is open for this project. */
  readonly composer: () => { readonly insertTextAtEnd: (text: string, options?: { readonly ensureLeadingBoundary?: boolean }) => boolean } | null;
  readonly toast: (toast: { readonly type: "success" | "error"; readonly title: string; readonly description: string }) => void;
}

const messageOf = (error: unknown): string => (error instanceof Error && error.message ? error.message : String(error));

export async function runFileTreeMenuAction(action: string | null, path: string, deps: FileTreeMenuDeps): Promise<void> {
  const mention = composerMentionFromTreePath(path);
  if (mention === null) return;
  if (action === "copy-mention") {
    try {
      await deps.copy(mention);
      deps.toast({ type: "success", title: "Mention copied", description: path });
    } catch (error) {
      deps.toast({ type: "error", title: "Failed to copy mention", description: messageOf(error) });
    }
  } else if (action === "add-to-chat") {
    const composer = deps.composer();
    if (!composer) deps.toast({ type: "error", title: "Unable to add to chat", description: "Open a chat for this project and try again." });
    else if (!composer.insertTextAtEnd(`${mention} `, { ensureLeadingBoundary: true }))
      deps.toast({ type: "error", title: "Unable to add to chat", description: "The chat isn't ready to accept input right now." });
  }
}
