// A web address activated in a terminal: a local one may open in the thread's browser tab (the user chooses in a
// native menu); anything the preview cannot take, or a preview that refuses it, goes to the system browser.
import type { ContextMenuItem, PreviewSessionSnapshot } from "@kavri/contracts";
import { isPreviewableUrl } from "@kavri/shared/preview";
import { Cause, Exit } from "effect";

export const TERMINAL_LINK_MENU: ReadonlyArray<ContextMenuItem> = [
  { id: "open-in-preview", label: "Open in preview" },
  { id: "open-in-browser", label: "Open in browser" },
];

interface TerminalLinkScope {
  readonly environmentId: string;
  readonly threadId: string;
  readonly targetOrigin: string;
}

export class TerminalLinkContextMenuShowError extends Error {
  readonly _tag = "TerminalLinkContextMenuShowError";
  constructor(readonly scope: TerminalLinkScope, override readonly cause: unknown) {
    super(`Failed to show the context menu for terminal link ${scope.targetOrigin}.`);
    this.name = "TerminalLinkContextMenuShowError";
  }
}

export class TerminalLinkPreviewOpenError extends Error {
  readonly _tag = "TerminalLinkPreviewOpenError";
  constructor(readonly scope: TerminalLinkScope, override readonly cause: unknown) {
    super(`Failed to open terminal link ${scope.targetOrigin} in preview for thread ${scope.threadId}.`);
    this.name = "TerminalLinkPreviewOpenError";
  }
}

export interface TerminalLinkDeps {
  readonly previewSupported: boolean;
  readonly showMenu: ((items: ReadonlyArray<ContextMenuItem>, position: { readonly x: number; readonly y: number }) => Promise<string | null>) | null;
  readonly openPreview: (url: string) => Promise<Exit.Exit<PreviewSessionSnapshot, unknown>>;
  /** Brings the thread's browser tab to the front of the right panel. */
  readonly showTab: (tabId: string) => void;
  readonly openInSystemBrowser: (url: string) => void;
  readonly log?: (error: Error) => void;
}

const originOf = (url: string): string => {
  try {
    return new URL(url).origin;
  } catch {
    return url;
  }
};

export async function openTerminalLinkInPreview(
  url: string,
  position: { readonly x: number; readonly y: number },
  thread: { readonly environmentId: string; readonly threadId: string },
  deps: TerminalLinkDeps,
): Promise<void> {
  const log = deps.log ?? ((error: Error) => console.error(error));
  if (!isPreviewableUrl(url) || !deps.previewSupported || thread.threadId === "" || !deps.showMenu) {
    deps.openInSystemBrowser(url);
    return;
  }
  const scope = { environmentId: thread.environmentId, threadId: thread.threadId, targetOrigin: originOf(url) };
  let choice: string | null;
  try {
    choice = await deps.showMenu(TERMINAL_LINK_MENU, position);
  } catch (cause) {
    log(new TerminalLinkContextMenuShowError(scope, cause));
    deps.openInSystemBrowser(url);
    return;
  }
  if (choice === "open-in-browser") deps.openInSystemBrowser(url);
  if (choice !== "open-in-preview") return;
  let exit: Exit.Exit<PreviewSessionSnapshot, unknown>;
  try {
    exit = await deps.openPreview(url);
  } catch (cause) {
    exit = Exit.fail(cause);
  }
  if (Exit.isSuccess(exit)) {
    deps.showTab(exit.value.tabId);
    return;
  }
  if (Cause.isInterruptedOnly(exit.cause)) return;
  log(new TerminalLinkPreviewOpenError(scope, Cause.squash(exit.cause)));
  deps.openInSystemBrowser(url);
}
