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

/** What was last reported for a tab; nothing yet is all null. */
export interface LastStatusReport {
  readonly url: string | null;
  readonly kind: DesktopPreviewNavStatus["kind"] | null;
  readonly title: string | null;
}

export const NO_STATUS_REPORT: LastStatusReport = { url: null, kind: null, title: null };

export interface PreviewStatusReport {
  readonly input: {
    readonly threadId: string;
    readonly tabId: string;
    readonly canGoBack: boolean;
    readonly canGoForward: boolean;
    readonly navStatus: PreviewNavStatus;
  };
  readonly last: LastStatusReport;
}

/**
 * Idle is never reported, a repeated Loading or Success is not, a failure always is. WebKit tells a page's title
 * after its load has finished, so a Success whose title changed is reported again: the server's tab is named after it.
 */
export function buildReportInput(threadId: string, tabId: string, state: DesktopPreviewTabState, last: LastStatusReport): PreviewStatusReport | null {
  const status = state.navStatus;
  if (status.kind === "Idle") return null;
  const repeated = status.kind === last.kind && status.url === last.url;
  if (status.kind === "Loading" && repeated) return null;
  if (status.kind === "Success" && repeated && status.title === last.title) return null;
  const navStatus = (
    status.kind === "LoadFailed"
      ? { _tag: "LoadFailed", url: status.url, title: status.title, code: status.code, description: status.description }
      : { _tag: status.kind, url: status.url, title: status.title }
  ) as PreviewNavStatus;
  return {
    input: { threadId, tabId, canGoBack: state.canGoBack, canGoForward: state.canGoForward, navStatus },
    last: { url: status.url, kind: status.kind, title: status.title },
  };
}

export const agentBrowserCursorOpacity = (active: boolean, controller: BrowserController): number => (active ? 1 : controller === "human" ? 0.18 : 0.35);

/**
 * Who the badge over a tab names. The desktop marks a tab as the agent's from its first action on and never takes
 * that back; the agent controls the browser only while its thread's turn runs.
 */
export const browserControlBadge = (controller: BrowserController, turnRunning: boolean): "agent" | "human" | null =>
  controller === "human" ? "human" : controller === "agent" && turnRunning ? "agent" : null;
