// The thread view's services for chat Markdown: file links open in the preferred editor through the same opener as
// terminal path links and the header, file chips open the file's preview tab, links and browser files open in the
// thread's in-app browser where the desktop offers one, failed actions show a toast, right-clicks on links and chips
// open the desktop's menu (the page's own where the shell has none), and code and tables start from the `wordWrap`
// setting.
import type { EditorId } from "@kavri/contracts";
import {
  defaultChatMarkdownServices,
  failure,
  success,
  type ChatMarkdownServices,
  type MarkdownEnvironmentActions,
  type MarkdownLocalApi,
} from "../markdown/index.ts";
import { isPreviewSupportedInRuntime } from "../preview/index.ts";
import { readLocalApi } from "../../platform/localApi.ts";
import { readContextMenu } from "../../ui/popups/pageActionDialogs.tsx";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { toastManager } from "../../ui/toast/toast.ts";

/** The local API as chat Markdown uses it: the desktop's native menu, or the page's own where the host has none. */
export const readMarkdownLocalApi = (): MarkdownLocalApi | null => {
  const api = readLocalApi();
  if (!api) return null;
  const show = readContextMenu();
  return { contextMenu: { show: (items, position) => show(items, position) }, shell: { openExternal: (url) => api.shell.openExternal(url) } };
};

export function threadMarkdownServices(
  openInEditor: (targetPath: string) => Promise<EditorId>,
  openFileInPanel?: ChatMarkdownServices["openFileInPanel"],
  previewActions?: Pick<MarkdownEnvironmentActions, "openUrlInPreview" | "openFileInPreview">,
): ChatMarkdownServices {
  return {
    ...defaultChatMarkdownServices,
    ...(openFileInPanel ? { openFileInPanel } : {}),
    ...(previewActions ? { isPreviewSupported: isPreviewSupportedInRuntime } : {}),
    actions: {
      ...defaultChatMarkdownServices.actions,
      ...previewActions,
      openInPreferredEditor: async (targetPath) => {
        try {
          return success(await openInEditor(targetPath));
        } catch (cause) {
          return failure(cause);
        }
      },
    },
    readLocalApi: readMarkdownLocalApi,
    getWordWrap: () => settingsStore.getClientSettings().wordWrap,
    showToast: (toast) => toastManager.add({ type: toast.type, title: toast.title, ...(toast.description ? { description: toast.description } : {}) }),
  };
}
