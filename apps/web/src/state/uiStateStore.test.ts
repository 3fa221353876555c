import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  LEGACY_PERSISTED_STATE_KEYS,
  PERSISTED_STATE_KEY,
  createUiStateStore,
  parsePersistedState,
  reorderProjectKeys,
  resolveProjectExpanded,
} from "./uiStateStore.ts";

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const store = () => createRoot(() => createUiStateStore(localStorage));

test.each([
  [["A"], ["C"], ["B", "C", "A", "D"]],
  [["D"], ["B"], ["A", "D", "B", "C"]],
  [["A", "B"], ["D"], ["C", "D", "A", "B"]],
  [[], ["C"], null],
  [["A"], ["A"], null],
  [["A"], ["X"], null],
  [["X"], ["C"], null],
])("reordering A,B,C,D dragging %j onto %j", (dragged, targets, expected) => {
  expect(reorderProjectKeys(["A", "B", "C", "D"], dragged, targets)).toEqual(expected);
});

describe("markThreadVisited", () => {
  test("an earlier visit than the stored one is ignored, a later one replaces it, an unparsable one is ignored", () => {
    const s = store();
    s.markThreadVisited("t", "2026-01-02T00:00:00.000Z");
    const before = s.state();
    s.markThreadVisited("t", "2026-01-01T00:00:00.000Z");
    s.markThreadVisited("t", "yesterday-ish");
    expect(s.state()).toBe(before);
    s.markThreadVisited("t", "2026-01-03T00:00:00.000Z");
    expect(s.state().threadLastVisitedAtById["t"]).toBe("2026-01-03T00:00:00.000Z");
  });

  test("marking unread puts the visit 1 ms before the completion", () => {
    const s = store();
    s.markThreadUnread("t", "2026-01-02T00:00:00.000Z");
    expect(s.state().threadLastVisitedAtById["t"]).toBe("2026-01-01T23:59:59.999Z");
  });
});

test("a legacy key alone is used, and the first write stores the current key and removes every legacy key", () => {
  localStorage.setItem("kavricode:renderer-state:v5", JSON.stringify({ projectOrder: ["p2", "p1"] }));
  localStorage.setItem("brindle:renderer-state:v1", JSON.stringify({ projectOrder: ["old"] }));
  const s = store();
  expect(s.state().projectOrder).toEqual(["p2", "p1"]);
  s.setSidebarAgentsRunningOnly(true);
  expect(localStorage.getItem(PERSISTED_STATE_KEY)).toBeNull();
  vi.advanceTimersByTime(500);
  const stored = JSON.parse(localStorage.getItem(PERSISTED_STATE_KEY)!);
  expect(stored.projectOrder).toEqual(["p2", "p1"]);
  expect(stored.sidebarAgentsRunningOnly).toBe(true);
  expect(stored.threadChangedFilesExpansionVersion).toBe(1);
  expect(LEGACY_PERSISTED_STATE_KEYS.filter((key) => localStorage.getItem(key) !== null)).toEqual([]);
});

test("a burst of changes is written once after 500 ms; an unchanged operation writes nothing", () => {
  const setItem = vi.spyOn(Storage.prototype, "setItem");
  const s = store();
  s.setProjectExpanded(["a", "b"], false);
  s.setProjectExpanded("a", false);
  s.setSidebarShelfExpanded("settled", true);
  vi.advanceTimersByTime(499);
  expect(setItem).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(setItem).toHaveBeenCalledTimes(1);
  setItem.mockRestore();
});

test("an older document with expanded directories only starts unknown projects collapsed", () => {
  const state = parsePersistedState({ expandedProjectCwds: ["/home/me/app/"] });
  expect(state.projectExpandedById).toEqual({
    "legacy-project-cwd:/home/me/app": true,
    "legacy-project-expansion-default": false,
  });
  expect(resolveProjectExpanded(state.projectExpandedById, ["p:unknown"])).toBe(false);
  expect(resolveProjectExpanded(state.projectExpandedById, ["p:x", "legacy-project-cwd:/home/me/app"])).toBe(true);
});

test("sanitising drops malformed members and a changed-files map without version 1", () => {
  const state = parsePersistedState({
    projectExpandedById: { "": true, a: "yes", b: false },
    projectOrder: ["a", "a", "", 3, "b"],
    threadLastVisitedAtById: { t1: "2026-01-01T00:00:00Z", t2: "never", "": "2026-01-01T00:00:00Z" },
    threadChangedFilesExpandedById: { t1: { turn: true } },
    defaultAdvertisedEndpointKey: "",
    sidebarSnoozedShelfExpanded: "true",
    sidebarAgentsClearedByThreadKey: { k: ["x", "x", ""], empty: [] },
  });
  expect(state).toMatchObject({
    projectExpandedById: { b: false },
    projectOrder: ["a", "b"],
    threadLastVisitedAtById: { t1: "2026-01-01T00:00:00Z" },
    threadChangedFilesExpandedById: {},
    defaultAdvertisedEndpointKey: null,
    sidebarSnoozedShelfExpanded: false,
    sidebarAgentsClearedByThreadKey: { k: ["x"] },
  });
  expect(parsePersistedState({ threadChangedFilesExpansionVersion: 1, threadChangedFilesExpandedById: { t: { u: true } } })
    .threadChangedFilesExpandedById).toEqual({ t: { u: true } });
});

test("malformed stored text gives the defaults", () => {
  localStorage.setItem(PERSISTED_STATE_KEY, "{not json");
  expect(store().state().projectOrder).toEqual([]);
});
