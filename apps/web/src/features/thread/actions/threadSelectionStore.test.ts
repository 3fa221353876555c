import { expect, test, vi } from "vitest";
import { createThreadSelectionStore } from "./threadSelectionStore.ts";

const keys = (store: ReturnType<typeof createThreadSelectionStore>) => [...store.getState().selectedThreadKeys].sort();

test("toggling selects and anchors, toggling again removes but keeps the anchor", () => {
  const store = createThreadSelectionStore();
  store.toggleThread("e:a");
  store.toggleThread("e:b");
  expect(keys(store)).toEqual(["e:a", "e:b"]);
  expect(store.getState().anchorThreadKey).toBe("e:b");
  store.toggleThread("e:b");
  expect(keys(store)).toEqual(["e:a"]);
  expect(store.getState().anchorThreadKey).toBe("e:b");
  expect(store.hasSelection()).toBe(true);
});

test("range selection spans the anchor's list only; an anchor in another list restarts at the clicked key", () => {
  const store = createThreadSelectionStore();
  const listA = ["e:a1", "e:a2", "e:a3", "e:a4"];
  const listB = ["e:b1", "e:b2", "e:b3"];
  store.toggleThread("e:a3");
  store.rangeSelectTo("e:a1", listA);
  expect(keys(store)).toEqual(["e:a1", "e:a2", "e:a3"]);
  expect(store.getState().anchorThreadKey).toBe("e:a3");

  store.rangeSelectTo("e:b2", listB);
  expect(keys(store)).toEqual(["e:a1", "e:a2", "e:a3", "e:b2"]);
  expect(store.getState().anchorThreadKey).toBe("e:b2");
  store.rangeSelectTo("e:b3", listB);
  expect(keys(store)).toEqual(["e:a1", "e:a2", "e:a3", "e:b2", "e:b3"]);
  expect(store.getState().anchorThreadKey).toBe("e:b2");
});

test("calls that change nothing notify nobody and keep the state object", () => {
  const store = createThreadSelectionStore();
  const listener = vi.fn();
  store.subscribe(listener);
  store.clearSelection();
  store.toggleThread("e:a");
  listener.mockClear();
  const before = store.getState();
  store.removeFromSelection(["e:x", "e:y"]);
  store.setAnchor("e:a");
  expect(listener).not.toHaveBeenCalled();
  expect(store.getState()).toBe(before);

  store.removeFromSelection(["e:a"]);
  expect(listener).toHaveBeenCalledTimes(1);
  expect(store.getState()).toEqual({ selectedThreadKeys: new Set(), anchorThreadKey: null });
  store.setAnchor("e:z");
  expect(store.getState().anchorThreadKey).toBe("e:z");
  expect(store.hasSelection()).toBe(false);
  store.clearSelection();
  expect(store.getState().anchorThreadKey).toBeNull();
});
