// The preview chrome's small rules: the loading bar's progress, when the zoom pill shows, the preview actions that
// shortcuts send as a window event, and the coalescing of the desktop view's bounds to one update per frame.
import type { DesktopPreviewBounds } from "@kavri/contracts";

export const LOADING_PROGRESS_TICK_INTERVAL_MS = 120;
export const LOADING_PROGRESS_FADE_OUT_DELAY_MS = 220;
export const LOADING_PROGRESS_START = 4;
export const LOADING_PROGRESS_CEILING = 90;
export const ZOOM_INDICATOR_VISIBLE_MS = 1500;
export const ZOOM_INDICATOR_MIN_CHANGE = 0.001;

export const seedLoadingProgress = (current: number): number => (current > 0 && current < 95 ? current : LOADING_PROGRESS_START);

export const advanceLoadingProgress = (current: number): number =>
  current >= LOADING_PROGRESS_CEILING ? current : Math.min(LOADING_PROGRESS_CEILING, current + Math.max(0.5, (LOADING_PROGRESS_CEILING - current) * 0.08));

export const shouldShowZoomIndicator = (lastShown: number, next: number): boolean => Math.abs(next - lastShown) >= ZOOM_INDICATOR_MIN_CHANGE;

export const formatZoomPercent = (zoomFactor: number): string => `${Math.round(zoomFactor * 100)}%`;

export const PREVIEW_ACTION_EVENT = "kavricode:preview-action";
export type PreviewAction = "toggle-panel" | "refresh" | "focus-url" | "zoom-in" | "zoom-out" | "reset-zoom";
const PREVIEW_ACTIONS: ReadonlySet<string> = new Set<PreviewAction>(["toggle-panel", "refresh", "focus-url", "zoom-in", "zoom-out", "reset-zoom"]);

export const dispatchPreviewAction = (action: PreviewAction, target: EventTarget = window): void => {
  target.dispatchEvent(new CustomEvent(PREVIEW_ACTION_EVENT, { detail: action }));
};

export function subscribePreviewAction(listener: (action: PreviewAction) => void, target: EventTarget = window): () => void {
  const handle = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail === "string" && PREVIEW_ACTIONS.has(detail)) listener(detail as PreviewAction);
  };
  target.addEventListener(PREVIEW_ACTION_EVENT, handle);
  return () => target.removeEventListener(PREVIEW_ACTION_EVENT, handle);
}

const SHORTCUT_ACTIONS: Readonly<Record<string, PreviewAction>> = {
  "preview.toggle": "toggle-panel",
  "preview.refresh": "refresh",
  "preview.focusUrl": "focus-url",
  "preview.zoomIn": "zoom-in",
  "preview.zoomOut": "zoom-out",
  "preview.resetZoom": "reset-zoom",
};

export const PREVIEW_DESKTOP_ONLY_TOAST = { title: "Preview is desktop-only", description: "Open KavriCode in the desktop app to use the in-app preview." } as const;

/**
 * What a resolved shortcut command means for the preview: an action to send, the desktop-only notice (only the panel
 * toggle is offered outside the desktop), or nothing when the command is not the preview's.
 */
export function decidePreviewShortcut(command: string | null, desktop: boolean): { readonly kind: "action"; readonly action: PreviewAction } | { readonly kind: "desktop-only" } | null {
  const action = command !== null && Object.hasOwn(SHORTCUT_ACTIONS, command) ? SHORTCUT_ACTIONS[command]! : null;
  if (action === null) return null;
  if (desktop) return { kind: "action", action };
  return action === "toggle-panel" ? { kind: "desktop-only" } : null;
}

const PAGE_KEY_ACTIONS: ReadonlySet<string> = new Set<PreviewAction>(["refresh", "focus-url", "zoom-in", "zoom-out", "reset-zoom"]);

/**
 * The action of a preview key the desktop took from a focused page: only for the tab this view shows, and only the
 * keys a page gives up (the panel toggle stays with the window's own shortcuts).
 */
export const decidePreviewPageKey = (shownTab: string | null, tabId: string, action: string): PreviewAction | null =>
  shownTab !== null && tabId === shownTab && PAGE_KEY_ACTIONS.has(action) ? (action as PreviewAction) : null;

/** Whether keyboard focus is inside a preview (a web view, or a panel tab the right panel marks as a preview). */
export const isPreviewFocused = (doc: Document = document): boolean => {
  const active = doc.activeElement;
  if (!active || !active.isConnected) return false;
  return active.tagName.toLowerCase() === "webview" || active.closest("[data-preview-panel-mode]") !== null;
};

export type PreviewBounds = DesktopPreviewBounds;

type Rect = Pick<DesktopPreviewBounds, "x" | "y" | "width" | "height">;
const sameRect = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
const sameCutouts = (a: ReadonlyArray<Rect> = [], b: ReadonlyArray<Rect> = []) => a.length === b.length && a.every((rect, index) => sameRect(rect, b[index]!));

export const sameBounds = (a: PreviewBounds | null, b: PreviewBounds | null): boolean =>
  a === b || (a !== null && b !== null && sameRect(a, b) && a.scale === b.scale && sameCutouts(a.cutouts, b.cutouts));

/**
 * Layout reports arrive for every resize, scroll and drag step; the desktop gets at most one placement per frame,
 * the newest, and none when it equals the last one sent.
 */
export function createBoundsScheduler(
  send: (bounds: PreviewBounds | null) => void,
  frames: { readonly request: (run: () => void) => number; readonly cancel: (handle: number) => void } = {
    request: (run) => requestAnimationFrame(run),
    cancel: (handle) => cancelAnimationFrame(handle),
  },
) {
  let pending: PreviewBounds | null | undefined;
  let sent: PreviewBounds | null | undefined;
  let frame: number | null = null;
  const flush = () => {
    frame = null;
    if (pending === undefined) return;
    const next = pending;
    pending = undefined;
    if (sent !== undefined && sameBounds(sent, next)) return;
    sent = next;
    send(next);
  };
  return {
    schedule(bounds: PreviewBounds | null) {
      pending = bounds;
      if (frame === null) frame = frames.request(flush);
    },
    /** Sends what is pending now (hiding must not wait for a frame that may never come). */
    flush() {
      if (frame !== null) frames.cancel(frame);
      flush();
    },
    dispose() {
      if (frame !== null) frames.cancel(frame);
      frame = null;
      pending = undefined;
    },
  };
}
