// What chat Markdown needs from the rest of the application, behind one small interface with do-nothing or
// plain defaults. The application shell provides the real services through `ChatMarkdownServicesProvider`;
// nothing here reads files or talks to a server by itself.
import { ensureRavuviIconSprite, resolveRavuviIconForEntry, type RavuviIcon } from "../../ui/fileIcons/fileIcons.ts";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { FAVICON_SERVICE_BASE } from "../../lib/favicon.ts";
import { createContext, createSignal, onCleanup, useContext, type Accessor } from "solid-js";

/** A settled action result: Success with a value, or Failure with its cause. */
export type MarkdownActionResult<A = void> =
  | { readonly _tag: "Success"; readonly value: A }
  | { readonly _tag: "Failure"; readonly cause: unknown; readonly interrupted?: boolean };

export const success = <A>(value: A): MarkdownActionResult<A> => ({ _tag: "Success", value });
export const failure = (cause: unknown): MarkdownActionResult<never> => ({ _tag: "Failure", cause });

export interface MarkdownEnvironmentActions {
  openInPreferredEditor(targetPath: string): Promise<MarkdownActionResult<string>>;
  openUrlInPreview(threadRef: ScopedThreadRef | undefined, url: string): Promise<MarkdownActionResult>;
  openFileInPreview(threadRef: ScopedThreadRef | undefined, path: string): Promise<MarkdownActionResult>;
}

export interface MarkdownContextMenuItem {
  id: string;
  label: string;
}

/** The desktop bridge's local API, as far as chat Markdown uses it. */
export interface MarkdownLocalApi {
  contextMenu: { show(items: readonly MarkdownContextMenuItem[], position: { x: number; y: number }): Promise<string | null> };
  shell: { openExternal(url: string): Promise<void> };
}

export interface MarkdownToast {
  type: "success" | "error";
  title: string;
  description?: string;
}

export type { RavuviIcon } from "../../ui/fileIcons/fileIcons.ts";

export interface ChatMarkdownServices {
  actions: MarkdownEnvironmentActions;
  /** Opens a workspace file in the right panel's file preview; absent: files open in the editor. */
  openFileInPanel?: ((threadRef: ScopedThreadRef, workspaceRelativePath: string, line?: number) => void) | undefined;
  isPreviewSupported(): boolean;
  readLocalApi(): MarkdownLocalApi | null;
  /** Resolves false for empty text, true after writing; throws without a clipboard or when the write fails. */
  writeTextToClipboard(text: string, target?: string): Promise<boolean>;
  showToast(toast: MarkdownToast): void;
  /** The client setting `wordWrap`, read without subscribing. */
  getWordWrap(): boolean;
  /** Base address of the favicon service ("https://host"); empty: links show a globe. */
  faviconServiceUrl: string;
  /** File icons of the icon set; absent: outline icons. */
  resolveFileIcon?: ((path: string, kind: "file" | "directory") => RavuviIcon | null) | undefined;
  ensureFileIconSprite?: (() => void) | undefined;
}

export class ClipboardApiUnavailableError extends Error {
  constructor(target: string) {
    super(`Clipboard API is unavailable while copying ${target}.`);
    this.name = "ClipboardApiUnavailableError";
  }
}

export class ClipboardWriteError extends Error {
  constructor(target: string, cause: unknown) {
    super(`Failed to copy ${target} to the clipboard.`, { cause });
    this.name = "ClipboardWriteError";
  }
}

export async function writeTextWithNavigatorClipboard(text: string, target = "text"): Promise<boolean> {
  if (text === "") return false;
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard?.writeText) throw new ClipboardApiUnavailableError(target);
  try {
    await clipboard.writeText(text);
  } catch (cause) {
    throw new ClipboardWriteError(target, cause);
  }
  return true;
}

class NoEnvironmentError extends Error {
  constructor(targetPath: string) {
    super(`Cannot open ${targetPath} because no environment is selected.`);
    this.name = "PreferredEditorEnvironmentRequiredError";
  }
}

/** Why a link or file could not open in the in-app browser. */
export class BrowserPreviewUnavailableError extends Error {
  readonly _tag = "BrowserPreviewUnavailableError";
  constructor(message: string) {
    super(message);
    this.name = "BrowserPreviewUnavailableError";
  }
}

export const PREVIEW_THREAD_REQUIRED = "Thread context is unavailable.";
export const PREVIEW_ENVIRONMENT_NOT_CONNECTED = "Environment is not connected.";
export const PREVIEW_UNAVAILABLE_IN_RUNTIME = "The integrated browser is unavailable in this runtime.";

export const defaultChatMarkdownServices: ChatMarkdownServices = {
  actions: {
    openInPreferredEditor: async (targetPath) => failure(new NoEnvironmentError(targetPath)),
    openUrlInPreview: async (threadRef) =>
      failure(new BrowserPreviewUnavailableError(threadRef ? PREVIEW_UNAVAILABLE_IN_RUNTIME : PREVIEW_THREAD_REQUIRED)),
    openFileInPreview: async () => failure(new BrowserPreviewUnavailableError(PREVIEW_ENVIRONMENT_NOT_CONNECTED)),
  },
  isPreviewSupported: () => false,
  readLocalApi: () => null,
  writeTextToClipboard: writeTextWithNavigatorClipboard,
  showToast: () => undefined,
  getWordWrap: () => true,
  faviconServiceUrl: FAVICON_SERVICE_BASE,
  resolveFileIcon: resolveRavuviIconForEntry,
  ensureFileIconSprite: () => ensureRavuviIconSprite(),
};

const ServicesContext = createContext<ChatMarkdownServices>(defaultChatMarkdownServices);
export const ChatMarkdownServicesProvider = ServicesContext.Provider;

export function useChatMarkdownServices(): ChatMarkdownServices {
  return useContext(ServicesContext);
}

export type MarkdownActionOperation =
  | "open-file-in-editor"
  | "open-file-in-browser"
  | "copy-file-path"
  | "show-file-context-menu"
  | "show-link-context-menu"
  | "open-link-in-preview"
  | "open-link-external"
  | "copy-link"
  | "copy-code-block"
  | "copy-table";

export interface MarkdownActionFailureContext {
  operation: MarkdownActionOperation;
  target?: string;
  format?: "markdown" | "csv";
  language?: string;
  fenceTitle?: string;
  copyTarget?: string;
}

export function reportMarkdownActionFailure(context: MarkdownActionFailureContext, cause: unknown): void {
  console.error("[chat-markdown] action failed", context, cause);
}

/** A `copied` flag that `showCopied` raises for 1200 ms (restarting the timer each time). */
export function createCopiedFeedback(): { copied: Accessor<boolean>; showCopied: () => void } {
  const [copied, setCopied] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  return {
    copied,
    showCopied: () => {
      setCopied(true);
      clearTimeout(timer);
      timer = setTimeout(() => setCopied(false), 1200);
    },
  };
}

/** The page appearance, from the one shared source the effects use too. */
export { resolvedAppearance } from "../../ui/effects/preferences.ts";
