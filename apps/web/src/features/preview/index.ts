// The in-app browser: a thread's preview tabs shown beside the chat or floating over it, the device toolbar, the
// local servers an empty tab offers, element picks and annotations written into prompts, and the host that lets
// agents drive the tabs. The rules load with the thread view; the views load when a tab is first shown.
export {
  appendElementContextsToPrompt,
  buildElementContextBlock,
  elementContextDedupKey,
  extractTrailingElementContexts,
  formatElementContextLabel,
  formatElementContextSourceLabel,
  isElementContextSelection,
  newElementContextId,
  normalizeElementContextSelection,
  type ElementContextSelection,
  type ParsedElementContextEntry,
} from "./elementContext.logic.ts";
export {
  buildPreviewAnnotationPrompt,
  extractTrailingPreviewAnnotations,
  isPreviewAnnotationPayload,
  PREVIEW_ANNOTATION_FILE_PREFIX,
  previewAnnotationScreenshotFile,
  type ParsedPreviewAnnotation,
} from "./previewAnnotation.logic.ts";
export { isBrowserPreviewFile } from "./previewLocalServers.logic.ts";
export { ComposerPendingElementContexts, ComposerPreviewAnnotationCards, SentPreviewPicks, type PendingElementContext } from "./PreviewPickChips.tsx";
export { isPreviewSupportedInRuntime, previewBridge } from "./previewBridge.ts";
export { clearPreviewThread, createThreadPreviewState, readThreadPreviewState } from "./previewStateStore.ts";
export { closePreviewMiniPlayer, openPreviewMiniPlayer, previewMiniPlayerStore } from "./previewMiniPlayerStore.ts";
export {
  PREVIEW_MINI_PLAYER_CORNER_OFFSET,
  PREVIEW_MINI_PLAYER_DEFAULT_SIZE,
  PREVIEW_MINI_PLAYER_EDGE_GAP,
  selectThreadPreviewMiniPlayer,
  type PreviewMiniPlayerState,
} from "./previewMiniPlayer.logic.ts";
export { closePreviewSession, createPreviewSessionSync, openPreviewSession, type PreviewAtoms } from "./previewSession.ts";
export { snapshotUrl } from "./previewState.logic.ts";
export { type PreviewAnnotationImage, type PreviewPickSink } from "./previewPicks.ts";
export { openTerminalLinkInPreview, TerminalLinkContextMenuShowError, TerminalLinkPreviewOpenError } from "./previewTerminalLinks.ts";
export { getConfiguredPreviewUrls } from "./previewLocalServers.logic.ts";
export {
  decidePreviewShortcut,
  dispatchPreviewAction,
  isPreviewFocused,
  PREVIEW_DESKTOP_ONLY_TOAST,
  subscribePreviewAction,
  type PreviewAction,
} from "./previewChrome.logic.ts";

import { lazyChunk } from "../../ui/boundary/index.ts";
import type { PreviewPanelProps } from "./PreviewView.tsx";
export type { PreviewPanelProps };
/** A thread's browser tab in the right panel, loaded the first time one shows. */
export const LazyPreviewPanel = lazyChunk<PreviewPanelProps>(() => import("./PreviewView.tsx").then((module) => ({ default: module.PreviewPanel })));
/** Agents' access to the preview tabs, mounted once at the root when the desktop offers preview automation. */
export const LazyPreviewAutomationHosts = lazyChunk<Record<string, never>>(() =>
  import("./PreviewAutomationHosts.tsx").then((module) => ({ default: module.PreviewAutomationHosts })),
);
/** The desktop tabs of every thread's live previews, laid over whichever slot shows them; mounted once at the root. */
export const LazyBrowserHost = lazyChunk<Record<string, never>>(() => import("./BrowserHost.tsx").then((module) => ({ default: module.BrowserHost })));
import type { ThreadPreviewMiniPlayerProps } from "./ThreadPreviewMiniPlayer.tsx";
/** A thread's browser tab floating over the chat, loaded the first time one floats. */
export const LazyThreadPreviewMiniPlayer = lazyChunk<ThreadPreviewMiniPlayerProps>(() =>
  import("./ThreadPreviewMiniPlayer.tsx").then((module) => ({ default: module.ThreadPreviewMiniPlayer })),
);
