import { expect, test } from "vitest";
import { previewMiniPlayerStore, openPreviewMiniPlayer } from "./previewMiniPlayerStore.ts";
import { EMPTY_THREAD_PREVIEW_STATE, reconcilePreviewServerSessions } from "./previewState.logic.ts";
import { clearPreviewThread, previewStateStore, readThreadPreviewState, updateThreadPreviewState } from "./previewStateStore.ts";

test("a deleted thread's tabs and floating player are forgotten; other threads keep theirs", () => {
  const session = { threadId: "t", tabId: "tab_1", navStatus: { _tag: "Idle" }, canGoBack: false, canGoForward: false, updatedAt: "2026-01-01T00:00:00.000Z" } as never;
  for (const key of ["env:gone", "env:kept"]) {
    updateThreadPreviewState(key, (state) => reconcilePreviewServerSessions(state, { sessions: [session], serverEpoch: "e", revision: 1 }));
    openPreviewMiniPlayer(key, "tab_1");
  }
  clearPreviewThread("env:gone");
  expect(readThreadPreviewState("env:gone")).toBe(EMPTY_THREAD_PREVIEW_STATE);
  expect("env:gone" in previewStateStore.getState()).toBe(false);
  expect(previewMiniPlayerStore.getState()["env:gone"]).toBeUndefined();
  expect(readThreadPreviewState("env:kept").activeTabId).toBe("tab_1");
  expect(previewMiniPlayerStore.getState()["env:kept"]?.tabId).toBe("tab_1");
  clearPreviewThread("env:kept");
});
