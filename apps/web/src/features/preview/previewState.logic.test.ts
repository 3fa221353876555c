import type { PreviewEvent, PreviewSessionSnapshot } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  applyPreviewDesktopState,
  applyPreviewServerEvent,
  applyPreviewServerSnapshot,
  beginPreviewSessionClose,
  cancelPreviewSessionClose,
  EMPTY_THREAD_PREVIEW_STATE,
  isCurrentPreviewRuntimeTab,
  previewRuntimeTabId,
  reconcilePreviewServerSessions,
  rememberPreviewUrl,
  setActivePreviewTab,
  updatePreviewServerSnapshot,
  type DesktopPreviewOverlay,
  type ThreadPreviewState,
} from "./previewState.logic.ts";

const session = (tabId: string, updatedAt: string, url: string | null = `http://localhost:5173/${tabId}`): PreviewSessionSnapshot => ({
  threadId: "thread-1",
  tabId,
  navStatus: url === null ? { _tag: "Idle" } : { _tag: "Success", url, title: tabId },
  canGoBack: false,
  canGoForward: false,
  updatedAt,
});

const event = (type: "opened" | "navigated" | "resized", snapshot: PreviewSessionSnapshot, revision: number, serverEpoch = "epoch-a"): PreviewEvent => ({
  type,
  threadId: "thread-1",
  tabId: snapshot.tabId,
  createdAt: snapshot.updatedAt,
  serverEpoch,
  revision,
  snapshot,
});
const closed = (tabId: string, revision: number, serverEpoch = "epoch-a"): PreviewEvent => ({ type: "closed", threadId: "thread-1", tabId, createdAt: "t", serverEpoch, revision });

const overlay: DesktopPreviewOverlay = {
  hasWebContents: true,
  canGoBack: true,
  canGoForward: false,
  loading: false,
  zoomFactor: 1,
  pictureInPicture: false,
  colorScheme: "system",
  controller: "none",
};

const listed = (sessions: ReadonlyArray<PreviewSessionSnapshot>, revision: number, serverEpoch = "epoch-a") => ({ sessions, serverEpoch, revision });

const withTabs = (...tabs: ReadonlyArray<PreviewSessionSnapshot>): ThreadPreviewState =>
  reconcilePreviewServerSessions(EMPTY_THREAD_PREVIEW_STATE, listed(tabs, 5));

describe("server events", () => {
  it("an equal revision is applied, a lower one dropped", () => {
    const state = withTabs(session("a", "2026-01-01T00:00:01Z"));
    const equal = applyPreviewServerEvent(state, event("navigated", session("a", "2026-01-01T00:00:02Z", "http://localhost:5173/next"), 5));
    expect(equal.snapshot?.navStatus).toMatchObject({ url: "http://localhost:5173/next" });
    const lower = applyPreviewServerEvent(equal, event("navigated", session("a", "2026-01-01T00:00:03Z", "http://localhost:5173/old"), 4));
    expect(lower).toBe(equal);
  });

  it("before any list the first event is applied and sets the epoch", () => {
    const state = applyPreviewServerEvent(EMPTY_THREAD_PREVIEW_STATE, event("opened", session("a", "t1"), 3, "epoch-b"));
    expect([state.serverEpoch, state.serverRevision, state.activeTabId]).toEqual(["epoch-b", 3, "a"]);
  });

  it("an event of another server process is ignored", () => {
    const state = withTabs(session("a", "t1"));
    expect(applyPreviewServerEvent(state, event("opened", session("b", "t2"), 9, "epoch-z"))).toBe(state);
  });

  it("opened comes to the front; navigated keeps the active tab", () => {
    const state = withTabs(session("a", "t1"));
    const opened = applyPreviewServerEvent(state, event("opened", session("b", "t2"), 6));
    expect(opened.activeTabId).toBe("b");
    const navigated = applyPreviewServerEvent(opened, event("navigated", session("a", "t3", "http://localhost:5173/a2"), 7));
    expect(navigated.activeTabId).toBe("b");
    expect(navigated.sessions.a?.updatedAt).toBe("t3");
    expect(navigated.recentlySeenUrls[0]).toBe("http://localhost:5173/a2");
  });

  it("an opened event for a tab being closed is ignored but advances the revision; its closed event lifts the guard", () => {
    const state = beginPreviewSessionClose(withTabs(session("a", "t1"), session("b", "t2")), "a");
    const opened = applyPreviewServerEvent(state, event("opened", session("a", "t3"), 6));
    expect(opened.sessions.a).toBeUndefined();
    expect(opened.serverRevision).toBe(6);
    const done = applyPreviewServerEvent(opened, closed("a", 7));
    expect(done.suppressedTabIds).toEqual([]);
    expect(Object.keys(done.sessions)).toEqual(["b"]);
  });

  it("a failed load marks a known tab and ignores an unknown one", () => {
    const state = withTabs(session("a", "t1"));
    const failed = applyPreviewServerEvent(state, {
      type: "failed",
      threadId: "thread-1",
      tabId: "a",
      createdAt: "t9",
      serverEpoch: "epoch-a",
      revision: 6,
      url: "http://localhost:1/",
      title: "",
      code: -102,
      description: "ERR_CONNECTION_REFUSED",
    });
    expect(failed.snapshot?.navStatus).toEqual({ _tag: "LoadFailed", url: "http://localhost:1/", title: "", code: -102, description: "ERR_CONNECTION_REFUSED" });
    expect(failed.snapshot?.updatedAt).toBe("t9");
    const unknown = applyPreviewServerEvent(failed, { ...(failedEvent("zzz")), revision: 7 });
    expect(unknown.sessions).toBe(failed.sessions);
  });
});

const failedEvent = (tabId: string): PreviewEvent => ({
  type: "failed",
  threadId: "thread-1",
  tabId,
  createdAt: "t",
  serverEpoch: "epoch-a",
  revision: 6,
  url: "http://x.test/",
  title: "",
  code: 0,
  description: "",
});

describe("session lists", () => {
  it("a new epoch replaces sessions and overlays and empties the suppressed set", () => {
    let state = withTabs(session("a", "t1"), session("b", "t2"));
    state = applyPreviewDesktopState(state, "b", overlay);
    state = beginPreviewSessionClose(state, "a");
    const restarted = reconcilePreviewServerSessions(state, listed([session("a", "t0"), session("c", "t0")], 1, "epoch-b"));
    expect(Object.keys(restarted.sessions).sort()).toEqual(["a", "c"]);
    expect(restarted.desktopByTabId).toEqual({});
    expect(restarted.suppressedTabIds).toEqual([]);
    expect([restarted.serverEpoch, restarted.serverRevision]).toEqual(["epoch-b", 1]);
  });

  it("from the same server a stale revision is ignored and a newer local snapshot wins", () => {
    const state = applyPreviewServerEvent(withTabs(session("a", "t1")), event("navigated", session("a", "t5", "http://localhost:5173/new"), 6));
    expect(reconcilePreviewServerSessions(state, listed([session("a", "t9")], 5))).toBe(state);
    const kept = reconcilePreviewServerSessions(state, listed([session("a", "t2")], 6));
    expect(kept.sessions.a?.updatedAt).toBe("t5");
  });

  it("the active tab stays, or the most recently updated one takes over", () => {
    const state = setActivePreviewTab(withTabs(session("a", "t1"), session("b", "t2")), "a");
    expect(reconcilePreviewServerSessions(state, listed([session("a", "t1"), session("b", "t2")], 6)).activeTabId).toBe("a");
    expect(reconcilePreviewServerSessions(state, listed([session("b", "t2"), session("c", "t3")], 6)).activeTabId).toBe("c");
    expect(reconcilePreviewServerSessions(state, listed([], 7)).activeTabId).toBeNull();
  });
});

describe("closing", () => {
  it("closing the active tab hands over to the most recently updated; the last one leaves none", () => {
    const state = setActivePreviewTab(withTabs(session("a", "t1"), session("b", "t3"), session("c", "t2")), "a");
    const afterA = beginPreviewSessionClose(state, "a");
    expect(afterA.activeTabId).toBe("b");
    const afterAll = beginPreviewSessionClose(beginPreviewSessionClose(afterA, "b"), "c");
    expect([afterAll.activeTabId, afterAll.snapshot]).toEqual([null, null]);
  });

  it("a failed close restores the tab and makes it active", () => {
    const a = session("a", "t1");
    const state = setActivePreviewTab(withTabs(a, session("b", "t2")), "b");
    const closing = beginPreviewSessionClose(state, "a");
    const restored = cancelPreviewSessionClose(closing, a, "a");
    expect(restored.activeTabId).toBe("a");
    expect(restored.suppressedTabIds).toEqual([]);
    expect(restored.sessions.a).toEqual(a);
  });
});

describe("snapshots, overlays and addresses", () => {
  it("an applied snapshot is focused, an update is not, and an older one is refused", () => {
    const state = setActivePreviewTab(withTabs(session("a", "t1"), session("b", "t2")), "a");
    expect(updatePreviewServerSnapshot(state, session("b", "t3")).activeTabId).toBe("a");
    expect(applyPreviewServerSnapshot(state, session("b", "t3")).activeTabId).toBe("b");
    expect(applyPreviewServerSnapshot(state, session("b", "t1"))).toBe(state);
    const cleared = applyPreviewServerSnapshot(state, null);
    expect([cleared.snapshot, cleared.sessions, cleared.serverEpoch]).toEqual([null, {}, "epoch-a"]);
    expect(applyPreviewServerSnapshot(cleared, null)).toBe(cleared);
  });

  it("the desktop overlay follows only the active tab and an equal one changes nothing", () => {
    const state = setActivePreviewTab(withTabs(session("a", "t1"), session("b", "t2")), "a");
    const background = applyPreviewDesktopState(state, "b", overlay);
    expect(background.desktopOverlay).toBeNull();
    expect(applyPreviewDesktopState(background, "b", { ...overlay })).toBe(background);
    expect(setActivePreviewTab(background, "b").desktopOverlay).toEqual(overlay);
    expect(applyPreviewDesktopState(background, "b", null).desktopByTabId).toEqual({});
  });

  it("an eleventh address drops the oldest; a known one moves to the front; blanks are not kept", () => {
    let state = EMPTY_THREAD_PREVIEW_STATE;
    for (let index = 0; index < 11; index += 1) state = rememberPreviewUrl(state, `http://localhost:${3000 + index}/`);
    expect(state.recentlySeenUrls).toHaveLength(10);
    expect(state.recentlySeenUrls.at(-1)).toBe("http://localhost:3001/");
    state = rememberPreviewUrl(state, "http://localhost:3005/");
    expect(state.recentlySeenUrls[0]).toBe("http://localhost:3005/");
    expect(state.recentlySeenUrls).toHaveLength(10);
    expect(rememberPreviewUrl(state, "   ")).toBe(state);
  });

  it("the runtime tab id names environment, thread, epoch and tab, and changes with the epoch", () => {
    const state = withTabs(session("a", "t1"));
    const id = previewRuntimeTabId("env", "thread-1", "epoch-a", "a");
    expect(JSON.parse(id)).toEqual(["env", "thread-1", "epoch-a", "a"]);
    expect(isCurrentPreviewRuntimeTab(id, "env", "thread-1", state, "a")).toBe(true);
    const restarted = reconcilePreviewServerSessions(state, listed([session("a", "t1")], 1, "epoch-b"));
    expect(isCurrentPreviewRuntimeTab(id, "env", "thread-1", restarted, "a")).toBe(false);
  });
});

// A list asked before this window opened a tab can be answered after the open's own answer: it must not take the tab
// away (the panel would drop the tab the user just opened and show another surface).
describe("a tab known only from the open's answer", () => {
  const opened = () => applyPreviewServerSnapshot(withTabs(session("a", "t1")), session("b", "t2"));
  it.each([
    ["a list of the revision known at the open, without the tab, keeps it in front", listed([session("a", "t1")], 5), ["a", "b"], "b"],
    ["an older list is ignored as before", listed([], 4), ["a", "b"], "b"],
    ["a newer list without the tab ends it", listed([session("a", "t1")], 6), ["a"], "a"],
    ["a newer list with the tab keeps it", listed([session("a", "t1"), session("b", "t2")], 6), ["a", "b"], "b"],
    ["a restarted server's list ends it", listed([session("a", "t1")], 1, "epoch-b"), ["a"], "a"],
  ] as const)("%s", (_name, list, tabs, active) => {
    const next = reconcilePreviewServerSessions(opened(), list);
    expect(Object.keys(next.sessions).sort()).toEqual(tabs);
    expect(next.activeTabId).toBe(active);
  });

  it("once the server's event names it, a list of that revision without it ends it", () => {
    const confirmed = applyPreviewServerEvent(opened(), event("opened", session("b", "t2"), 6));
    expect(confirmed.unconfirmedTabs).toEqual({});
    expect(Object.keys(reconcilePreviewServerSessions(confirmed, listed([session("a", "t1")], 6)).sessions)).toEqual(["a"]);
  });

  it("before the server's first list it survives a list of revision 0, and a tab being closed is not brought back", () => {
    const first = applyPreviewServerSnapshot(EMPTY_THREAD_PREVIEW_STATE, session("b", "t2"));
    expect(Object.keys(reconcilePreviewServerSessions(first, listed([], 0)).sessions)).toEqual(["b"]);
    const closing = beginPreviewSessionClose(opened(), "b");
    expect(Object.keys(reconcilePreviewServerSessions(closing, listed([session("a", "t1")], 5)).sessions)).toEqual(["a"]);
  });
});
