// A thread's in-app browser tabs as this window knows them: the server's sessions (guarded by the server process's
// epoch and a revision that only grows), the tab the user looks at, the desktop's live state per tab, the tabs this
// window is closing, the tabs it opened that the server has not yet reported, and the addresses seen lately. Every transition returns the same object when nothing changes.
import type { PreviewEvent, PreviewListResult, PreviewSessionSnapshot } from "@kavri/contracts";

export const PREVIEW_RECENT_URL_LIMIT = 10;

export type BrowserController = "human" | "agent" | "none";

export interface DesktopPreviewOverlay {
  readonly hasWebContents: boolean;
  readonly canGoBack: boolean;
  readonly canGoForward: boolean;
  readonly loading: boolean;
  readonly zoomFactor: number;
  readonly pictureInPicture: boolean;
  readonly colorScheme: "system" | "light" | "dark";
  readonly controller: BrowserController;
}

export interface ThreadPreviewState {
  readonly snapshot: PreviewSessionSnapshot | null;
  readonly sessions: Readonly<Record<string, PreviewSessionSnapshot>>;
  readonly suppressedTabIds: ReadonlyArray<string>;
  readonly activeTabId: string | null;
  readonly desktopOverlay: DesktopPreviewOverlay | null;
  readonly desktopByTabId: Readonly<Record<string, DesktopPreviewOverlay>>;
  readonly recentlySeenUrls: ReadonlyArray<string>;
  readonly serverEpoch: string | null;
  readonly serverRevision: number;
  /**
   * Tabs this window learned from a command's answer before any list or event of the server named them, each with the
   * revision known when it was stored: a list of that revision or older was read before the tab existed.
   */
  readonly unconfirmedTabs: Readonly<Record<string, number>>;
}

export const EMPTY_THREAD_PREVIEW_STATE: ThreadPreviewState = Object.freeze({
  snapshot: null,
  sessions: Object.freeze({}),
  suppressedTabIds: Object.freeze([]) as ReadonlyArray<string>,
  activeTabId: null,
  desktopOverlay: null,
  desktopByTabId: Object.freeze({}),
  recentlySeenUrls: Object.freeze([]) as ReadonlyArray<string>,
  serverEpoch: null,
  serverRevision: 0,
  unconfirmedTabs: Object.freeze({}),
});

/** The desktop's name of a tab: it lives across environments and server restarts, so all four parts are in it. */
export const previewRuntimeTabId = (environmentId: string, threadId: string, serverEpoch: string | null, tabId: string): string =>
  JSON.stringify([environmentId, threadId, serverEpoch, tabId]);

export const isCurrentPreviewRuntimeTab = (runtimeTabId: string, environmentId: string, threadId: string, state: ThreadPreviewState, tabId: string): boolean =>
  state.sessions[tabId] !== undefined && runtimeTabId === previewRuntimeTabId(environmentId, threadId, state.serverEpoch, tabId);

export const snapshotUrl = (snapshot: PreviewSessionSnapshot): string | null => (snapshot.navStatus._tag === "Idle" ? null : snapshot.navStatus.url);

export const rememberUrl = (urls: ReadonlyArray<string>, url: string | null): ReadonlyArray<string> => {
  if (url === null || url.trim() === "") return urls;
  if (urls[0] === url) return urls;
  return [url, ...urls.filter((candidate) => candidate !== url)].slice(0, PREVIEW_RECENT_URL_LIMIT);
};

export const rememberPreviewUrl = (state: ThreadPreviewState, url: string): ThreadPreviewState => {
  const recentlySeenUrls = rememberUrl(state.recentlySeenUrls, url);
  return recentlySeenUrls === state.recentlySeenUrls ? state : { ...state, recentlySeenUrls };
};

const withActive = (state: ThreadPreviewState, activeTabId: string | null): ThreadPreviewState => {
  const snapshot = activeTabId === null ? null : (state.sessions[activeTabId] ?? null);
  const id = snapshot?.tabId ?? null;
  return { ...state, snapshot, activeTabId: id, desktopOverlay: id === null ? null : (state.desktopByTabId[id] ?? null) };
};

const latestSession = (sessions: Readonly<Record<string, PreviewSessionSnapshot>>): PreviewSessionSnapshot | null => {
  let latest: PreviewSessionSnapshot | null = null;
  for (const session of Object.values(sessions)) if (latest === null || session.updatedAt > latest.updatedAt) latest = session;
  return latest;
};

const without = <V>(record: Readonly<Record<string, V>>, key: string): Readonly<Record<string, V>> => {
  if (!(key in record)) return record;
  const next = { ...record };
  delete next[key];
  return next;
};

/** Drops a tab; an active tab hands over to the most recently updated one left. */
export const removePreviewSession = (state: ThreadPreviewState, tabId: string): ThreadPreviewState => {
  if (!(tabId in state.sessions) && !(tabId in state.desktopByTabId)) return state;
  const next = {
    ...state,
    sessions: without(state.sessions, tabId),
    desktopByTabId: without(state.desktopByTabId, tabId),
    unconfirmedTabs: without(state.unconfirmedTabs, tabId),
  };
  const keep = state.activeTabId !== null && state.activeTabId !== tabId && state.activeTabId in next.sessions;
  return withActive(next, keep ? state.activeTabId : (latestSession(next.sessions)?.tabId ?? null));
};

const isSuppressed = (state: ThreadPreviewState, tabId: string) => state.suppressedTabIds.includes(tabId);

function storeSnapshot(state: ThreadPreviewState, snapshot: PreviewSessionSnapshot, focus: "always" | "when-none"): ThreadPreviewState {
  const next: ThreadPreviewState = {
    ...state,
    sessions: { ...state.sessions, [snapshot.tabId]: snapshot },
    recentlySeenUrls: rememberUrl(state.recentlySeenUrls, snapshotUrl(snapshot)),
  };
  const active = focus === "always" || state.activeTabId === null || !(state.activeTabId in next.sessions) ? snapshot.tabId : state.activeTabId;
  return withActive(next, active);
}

export function applyPreviewServerEvent(state: ThreadPreviewState, event: PreviewEvent): ThreadPreviewState {
  if (state.serverEpoch !== null && event.serverEpoch !== state.serverEpoch) return state;
  if (event.revision < state.serverRevision) return state;
  // the server has now spoken of the tab: from here on its lists and events decide
  let next = event.tabId in state.unconfirmedTabs ? { ...state, unconfirmedTabs: without(state.unconfirmedTabs, event.tabId) } : state;
  switch (event.type) {
    case "opened":
    case "navigated":
    case "resized":
      if (!isSuppressed(next, event.tabId)) next = storeSnapshot(next, event.snapshot, event.type === "opened" ? "always" : "when-none");
      break;
    case "failed": {
      const known = next.sessions[event.tabId];
      if (known) {
        const snapshot: PreviewSessionSnapshot = {
          ...known,
          navStatus: { _tag: "LoadFailed", url: event.url, title: event.title, code: event.code, description: event.description },
          updatedAt: event.createdAt,
        };
        next = { ...next, sessions: { ...next.sessions, [event.tabId]: snapshot } };
        if (next.activeTabId === event.tabId) next = { ...next, snapshot };
      }
      break;
    }
    case "closed":
      next = removePreviewSession(next, event.tabId);
      if (isSuppressed(next, event.tabId)) next = { ...next, suppressedTabIds: next.suppressedTabIds.filter((id) => id !== event.tabId) };
      break;
  }
  if (next.serverEpoch === event.serverEpoch && next.serverRevision === event.revision) return next;
  return { ...next, serverEpoch: event.serverEpoch, serverRevision: event.revision };
}

export function reconcilePreviewServerSessions(state: ThreadPreviewState, list: PreviewListResult): ThreadPreviewState {
  const sameServer = state.serverEpoch === list.serverEpoch;
  if (sameServer && list.revision < state.serverRevision) return state;
  const suppressed = sameServer ? state.suppressedTabIds : [];
  const sessions: Record<string, PreviewSessionSnapshot> = {};
  let recentlySeenUrls = state.recentlySeenUrls;
  const listed = new Set<string>();
  for (const session of list.sessions) {
    listed.add(session.tabId);
    if (suppressed.includes(session.tabId)) continue;
    const stored = sameServer ? state.sessions[session.tabId] : undefined;
    const kept = stored && stored.updatedAt > session.updatedAt ? stored : session;
    sessions[session.tabId] = kept;
  }
  for (const session of list.sessions) {
    const kept = sessions[session.tabId];
    if (kept) recentlySeenUrls = rememberUrl(recentlySeenUrls, snapshotUrl(kept));
  }
  // A tab this window just opened is missing from a list read before it existed (an answer overtaken by the open's
  // own): it stays until a newer list or an event of the server speaks of it.
  const unconfirmedTabs: Record<string, number> = {};
  if (sameServer || state.serverEpoch === null) {
    for (const [tabId, since] of Object.entries(state.unconfirmedTabs)) {
      const stored = state.sessions[tabId];
      if (listed.has(tabId) || list.revision > since || !stored) continue;
      unconfirmedTabs[tabId] = since;
      if (!suppressed.includes(tabId)) sessions[tabId] = stored;
    }
  }
  const desktopByTabId: Record<string, DesktopPreviewOverlay> = {};
  if (sameServer) for (const tabId of Object.keys(sessions)) if (state.desktopByTabId[tabId]) desktopByTabId[tabId] = state.desktopByTabId[tabId];
  const suppressedTabIds = suppressed.filter((id) => listed.has(id));
  const base: ThreadPreviewState = {
    ...state,
    sessions,
    desktopByTabId,
    recentlySeenUrls,
    suppressedTabIds: suppressedTabIds.length === suppressed.length && sameServer ? state.suppressedTabIds : suppressedTabIds,
    serverEpoch: list.serverEpoch,
    serverRevision: list.revision,
    unconfirmedTabs: Object.keys(unconfirmedTabs).length === 0 && Object.keys(state.unconfirmedTabs).length === 0 ? state.unconfirmedTabs : unconfirmedTabs,
  };
  const active = state.activeTabId !== null && state.activeTabId in sessions ? state.activeTabId : (latestSession(sessions)?.tabId ?? null);
  return withActive(base, active);
}

function guardedSnapshot(state: ThreadPreviewState, snapshot: PreviewSessionSnapshot): boolean {
  if (isSuppressed(state, snapshot.tabId)) return false;
  const stored = state.sessions[snapshot.tabId];
  return !(stored && stored.updatedAt > snapshot.updatedAt);
}

/** A session this window asked for comes to the front; null clears the tabs (not the addresses or the guards). */
export function applyPreviewServerSnapshot(state: ThreadPreviewState, snapshot: PreviewSessionSnapshot | null): ThreadPreviewState {
  if (snapshot === null) {
    if (state.snapshot === null) return state;
    return { ...state, snapshot: null, sessions: {}, activeTabId: null, desktopOverlay: null, desktopByTabId: {}, unconfirmedTabs: {} };
  }
  return guardedSnapshot(state, snapshot) ? storeSnapshot(markUnconfirmed(state, snapshot.tabId), snapshot, "always") : state;
}

/** A command's answer for a tab that may be in the background: stored without focusing it. */
export const updatePreviewServerSnapshot = (state: ThreadPreviewState, snapshot: PreviewSessionSnapshot): ThreadPreviewState =>
  guardedSnapshot(state, snapshot) ? storeSnapshot(markUnconfirmed(state, snapshot.tabId), snapshot, "when-none") : state;

/** A tab known only from a command's answer (not yet from the server's lists or events) notes the revision known now. */
const markUnconfirmed = (state: ThreadPreviewState, tabId: string): ThreadPreviewState =>
  tabId in state.sessions || tabId in state.unconfirmedTabs ? state : { ...state, unconfirmedTabs: { ...state.unconfirmedTabs, [tabId]: state.serverRevision } };

export function applyPreviewDesktopState(state: ThreadPreviewState, tabId: string, overlay: DesktopPreviewOverlay | null): ThreadPreviewState {
  const current = state.desktopByTabId[tabId] ?? null;
  if (overlay === null ? current === null : current !== null && sameOverlay(current, overlay)) return state;
  const desktopByTabId = overlay === null ? without(state.desktopByTabId, tabId) : { ...state.desktopByTabId, [tabId]: overlay };
  return { ...state, desktopByTabId, desktopOverlay: state.activeTabId === tabId ? overlay : state.desktopOverlay };
}

const sameOverlay = (a: DesktopPreviewOverlay, b: DesktopPreviewOverlay): boolean =>
  a.hasWebContents === b.hasWebContents &&
  a.canGoBack === b.canGoBack &&
  a.canGoForward === b.canGoForward &&
  a.loading === b.loading &&
  a.zoomFactor === b.zoomFactor &&
  a.pictureInPicture === b.pictureInPicture &&
  a.colorScheme === b.colorScheme &&
  a.controller === b.controller;

/** Closing is optimistic: the tab goes at once and no late answer may bring it back. */
export function beginPreviewSessionClose(state: ThreadPreviewState, tabId: string): ThreadPreviewState {
  const suppressed = isSuppressed(state, tabId) ? state : { ...state, suppressedTabIds: [...state.suppressedTabIds, tabId] };
  return removePreviewSession(suppressed, tabId);
}

/** A refused close: the tab comes back and to the front. */
export function cancelPreviewSessionClose(state: ThreadPreviewState, lastSnapshot: PreviewSessionSnapshot | null, tabId: string): ThreadPreviewState {
  const lifted = isSuppressed(state, tabId) ? { ...state, suppressedTabIds: state.suppressedTabIds.filter((id) => id !== tabId) } : state;
  return lastSnapshot ? storeSnapshot(lifted, lastSnapshot, "always") : lifted;
}

export function setActivePreviewTab(state: ThreadPreviewState, tabId: string): ThreadPreviewState {
  if (state.activeTabId === tabId || !(tabId in state.sessions)) return state;
  return withActive(state, tabId);
}
