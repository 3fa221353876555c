// The thread view's services for chat Markdown: file links open in the preferred editor through the same opener as
// terminal path links and the header, file chips open the file's preview tab, links and browser files open in the
// thread's in-app browser where the desktop offers one, and failed actions show a toast.
import type { EditorId } from "@kavri/contracts";
import { defaultChatMarkdownServices, failure, success, type ChatMarkdownServices, type MarkdownEnvironmentActions } from "../markdown/index.ts";
import { isPreviewSupportedInRuntime } from "../preview/index.ts";
import { toastManager } from "../../ui/toast/toast.ts";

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
    showToast: (toast) => toastManager.add({ type: toast.type, title: toast.title, ...(toast.description ? { description: toast.description } : {}) }),
  };
}
