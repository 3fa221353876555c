// How a desktop tab's state reaches the interface: the per-tab overlay, when the agent's cursor goes away on
// navigation, which state changes are reported to the server, and how visible the agent's cursor is.
import type { DesktopPreviewNavStatus, DesktopPreviewTabState, PreviewNavStatus } from "@kavri/contracts";
import type { BrowserController, DesktopPreviewOverlay } from "./previewState.logic.ts";

export const AGENT_CURSOR_ACTIVE_MS = 700;
export const AGENT_CURSOR_EASE_MS = 150;

export function shouldClearBrowserPointer(previous: DesktopPreviewNavStatus | null, next: DesktopPreviewNavStatus): boolean {
  if (previous === null) return false;
  if (next.kind === "Loading" && previous.kind !== "Loading") return true;
  if (previous.kind === "Idle" || next.kind === "Idle") return false;
  return previous.url !== next.url;
}

export const projectDesktopState = (state: DesktopPreviewTabState): DesktopPreviewOverlay => ({
  hasWebContents: state.webContentsId !== null,
  canGoBack: state.canGoBack,
  canGoForward: state.canGoForward,
  loading: state.navStatus.kind === "Loading",
  zoomFactor: state.zoomFactor,
  pictureInPicture: state.pictureInPicture,
  colorScheme: state.colorScheme,
  controller: state.controller,
});

export interface PreviewStatusReport {
  readonly input: {
    readonly threadId: string;
    readonly tabId: string;
    readonly canGoBack: boolean;
    readonly canGoForward: boolean;
    readonly navStatus: PreviewNavStatus;
  };
  readonly lastUrl: string;
  readonly lastKind: DesktopPreviewNavStatus["kind"];
}

/** Idle is never reported, a repeated Loading or Success is not, a failure always is. */
export function buildReportInput(
  threadId: string,
  tabId: string,
  state: DesktopPreviewTabState,
  lastUrl: string | null,
  lastKind: DesktopPreviewNavStatus["kind"] | null,
): PreviewStatusReport | null {
  const status = state.navStatus;
  if (status.kind === "Idle") return null;
  if (status.kind !== "LoadFailed" && status.kind === lastKind && status.url === lastUrl) return null;
  const navStatus = (
    status.kind === "LoadFailed"
      ? { _tag: "LoadFailed", url: status.url, title: status.title, code: status.code, description: status.description }
      : { _tag: status.kind, url: status.url, title: status.title }
  ) as PreviewNavStatus;
  return {
    input: { threadId, tabId, canGoBack: state.canGoBack, canGoForward: state.canGoForward, navStatus },
    lastUrl: status.url,
    lastKind: status.kind,
  };
}

export const agentBrowserCursorOpacity = (active: boolean, controller: BrowserController): number => (active ? 1 : controller === "human" ? 0.18 : 0.35);
