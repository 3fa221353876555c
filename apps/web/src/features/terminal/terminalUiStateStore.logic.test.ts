import type { ScopedThreadRef } from "@kavri/client-runtime";
import { describe, expect, it } from "vitest";
import { createMemoryStorage, type StateStorage } from "../../lib/storage.ts";
import { DEFAULT_THREAD_TERMINAL_UI_STATE } from "./terminalUiState.logic.ts";
import {
  TERMINAL_UI_STATE_STORAGE_KEY,
  createTerminalUiStateStore,
  migratePersistedTerminalUiState,
  selectThreadTerminalUiState,
  type TerminalUiStateStore,
} from "./terminalUiStateStore.logic.ts";

const ref = (threadId: string) => ({ environmentId: "env", threadId }) satisfies ScopedThreadRef;
const thread = ref("t1");
const other = ref("t2");

const setup = (storage: StateStorage = createMemoryStorage()) => {
  const store = createTerminalUiStateStore(storage);
  const read = (ref = thread) => selectThreadTerminalUiState(store.store.getState().terminalUiStateByThreadKey, ref);
  return { store, storage, read };
};

const stored = (storage: StateStorage): unknown => JSON.parse(storage.getItem(TERMINAL_UI_STATE_STORAGE_KEY) as string);

const openWith = (store: TerminalUiStateStore, ...more: Array<string>) => {
  store.setTerminalOpen(thread, true);
  for (const id of more) store.splitTerminal(thread, id);
};

describe("terminal UI state store", () => {
  it("opens a fresh thread's drawer with term-1 in its own active group, and stores it as version 4", () => {
    const { store, storage, read } = setup();
    store.setTerminalOpen(thread, true);
    const expected = {
      terminalOpen: true,
      terminalHeight: 280,
      terminalIds: ["term-1"],
      activeTerminalId: "term-1",
      terminalGroups: [{ id: "group-term-1", terminalIds: ["term-1"] }],
      activeTerminalGroupId: "group-term-1",
    };
    expect(read()).toEqual(expected);
    expect(stored(storage)).toEqual({ state: { terminalUiStateByThreadKey: { "env:t1": expected } }, version: 4 });
  });

  it("comes back from storage in a new store, as after a reload", () => {
    const { store, storage } = setup();
    openWith(store, "term-2");
    store.splitTerminalVertical(thread, "term-3");
    store.setTerminalHeight(thread, 333);
    const reloaded = setup(storage);
    expect(reloaded.read()).toEqual({
      terminalOpen: true,
      terminalHeight: 333,
      terminalIds: ["term-1", "term-2", "term-3"],
      activeTerminalId: "term-3",
      terminalGroups: [{ id: "group-term-1", terminalIds: ["term-1", "term-2", "term-3"], splitDirection: "vertical" }],
      activeTerminalGroupId: "group-term-1",
    });
  });

  it.each([
    { active: "term-1", order: ["term-1", "term-3", "term-2"] },
    { active: "term-2", order: ["term-1", "term-2", "term-3"] },
  ])("splits a third terminal in right after the active $active", ({ active, order }) => {
    const { store, read } = setup();
    openWith(store, "term-2");
    store.setActiveTerminal(thread, active);
    store.splitTerminal(thread, "term-3");
    expect(read().terminalGroups).toEqual([{ id: "group-term-1", terminalIds: order }]);
    expect(read().activeTerminalId).toBe("term-3");
  });

  it("refuses a fifth terminal in a group of four without notifying anyone", () => {
    const { store, read } = setup();
    openWith(store, "term-2", "term-3", "term-4");
    const before = store.store.getState();
    let notified = 0;
    store.store.subscribe(() => notified++);
    store.splitTerminal(thread, "term-5");
    expect(store.store.getState()).toBe(before);
    expect(notified).toBe(0);
    expect(read().terminalIds).toEqual(["term-1", "term-2", "term-3", "term-4"]);
    store.newTerminal(thread, "term-5");
    expect(read().terminalGroups.map((group) => group.id)).toEqual(["group-term-1", "group-term-5"]);
    expect(read().activeTerminalGroupId).toBe("group-term-5");
  });

  it.each([
    { close: "term-2", active: "term-2", next: "term-3" },
    { close: "term-3", active: "term-3", next: "term-2" },
    { close: "term-1", active: "term-3", next: "term-3" },
  ])("closing $close while $active is active leaves $next active", ({ close, active, next }) => {
    const { store, read } = setup();
    openWith(store, "term-2", "term-3");
    store.setActiveTerminal(thread, active);
    store.closeTerminal(thread, close);
    expect(read().activeTerminalId).toBe(next);
    expect(read().terminalIds).not.toContain(close);
    expect(read().terminalOpen).toBe(true);
  });

  it("closing the only terminal returns the thread to the defaults and removes its entry", () => {
    const { store, storage, read } = setup();
    store.setTerminalOpen(thread, true);
    store.setTerminalHeight(thread, 400);
    store.closeTerminal(thread, "term-1");
    expect(read()).toBe(DEFAULT_THREAD_TERMINAL_UI_STATE);
    expect(stored(storage)).toEqual({ state: { terminalUiStateByThreadKey: {} }, version: 4 });
  });

  it("keeps a closed terminal out of later server lists until the user opens it again", () => {
    const { store, read } = setup();
    openWith(store, "term-2");
    store.closeTerminal(thread, "term-2");
    store.reconcileTerminalIds(thread, ["term-1", "term-2"]);
    expect(read().terminalIds).toEqual(["term-1"]);
    store.splitTerminal(thread, "term-2");
    store.reconcileTerminalIds(thread, ["term-1", "term-2", "term-4"]);
    expect(read().terminalIds).toEqual(["term-1", "term-2", "term-4"]);
    expect(read().terminalGroups).toEqual([
      { id: "group-term-1", terminalIds: ["term-1", "term-2"] },
      { id: "group-term-4", terminalIds: ["term-4"] },
    ]);
    expect(store.store.getState().suppressedTerminalIdsByThreadKey).toEqual({});
  });

  it("reconciling with the server's list drops missing ids and moves the active one to the list's first", () => {
    const { store, read } = setup();
    openWith(store, "term-2");
    store.reconcileTerminalIds(thread, ["term-7", "term-1"]);
    expect(read()).toMatchObject({ terminalIds: ["term-7", "term-1"], activeTerminalId: "term-7", activeTerminalGroupId: "group-term-7" });
    expect(read().terminalGroups).toEqual([
      { id: "group-term-1", terminalIds: ["term-1"] },
      { id: "group-term-7", terminalIds: ["term-7"] },
    ]);
  });

  it("ensureTerminal with active false keeps the active terminal and the drawer's open flag", () => {
    const { store, read } = setup();
    store.setTerminalOpen(thread, true);
    store.setTerminalOpen(thread, false);
    store.ensureTerminal(thread, "term-2", { active: false });
    expect(read()).toMatchObject({ terminalOpen: false, activeTerminalId: "term-1", activeTerminalGroupId: "group-term-1" });
    store.ensureTerminal(thread, "term-3", { open: true });
    expect(read()).toMatchObject({ terminalOpen: true, activeTerminalId: "term-3", terminalIds: ["term-1", "term-2", "term-3"] });
  });

  it("deleting a thread removes its entry and its closed ids; the orphan sweep keeps only live threads", () => {
    const { store, storage, read } = setup();
    openWith(store, "term-2");
    store.closeTerminal(thread, "term-2");
    store.setTerminalOpen(other, true);
    store.clearTerminalUiState(thread);
    expect(read()).toBe(DEFAULT_THREAD_TERMINAL_UI_STATE);
    expect(store.store.getState().suppressedTerminalIdsByThreadKey).toEqual({});
    expect(Object.keys((stored(storage) as { state: { terminalUiStateByThreadKey: object } }).state.terminalUiStateByThreadKey)).toEqual(["env:t2"]);
    store.removeOrphanedTerminalUiStates(new Set(["env:t9"]));
    expect(store.store.getState().terminalUiStateByThreadKey).toEqual({});
  });

  it("changes nothing for a thread with an empty id, or for a height that is not usable or unchanged", () => {
    const { store } = setup();
    store.setTerminalOpen(thread, true);
    const before = store.store.getState();
    store.setTerminalOpen(ref(""), true);
    for (const height of [Number.NaN, 0, -5, Number.POSITIVE_INFINITY, 280]) store.setTerminalHeight(thread, height);
    store.setActiveTerminal(thread, "term-9");
    store.setTerminalOpen(thread, true);
    expect(store.store.getState()).toBe(before);
    expect(selectThreadTerminalUiState(before.terminalUiStateByThreadKey, ref(""))).toBe(
      DEFAULT_THREAD_TERMINAL_UI_STATE,
    );
  });

  it("falls back to memory when local storage refuses writes", () => {
    const refusing: StateStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => undefined,
    };
    const { store, read } = setup(refusing);
    store.setTerminalOpen(thread, true);
    expect(read().terminalOpen).toBe(true);
  });
});

describe("stored terminal layouts", () => {
  it.each([
    { name: "a value that is no object", state: "nonsense", keys: [] },
    { name: "the older field name", state: { terminalStateByThreadKey: { "env:t1": { terminalOpen: true, terminalIds: ["term-1"] } } }, keys: ["env:t1"] },
    {
      name: "keys without a colon, or with it first or last",
      state: { terminalUiStateByThreadKey: { plain: { terminalOpen: true }, ":t": { terminalOpen: true }, "env:": { terminalOpen: true }, "e:t:x": { terminalOpen: true } } },
      keys: ["e:t:x"],
    },
    { name: "entries that are no objects or equal the default", state: { terminalUiStateByThreadKey: { "env:a": 3, "env:b": { terminalHeight: 280 } } }, keys: [] },
  ])("migrates $name", ({ state, keys }) => {
    expect(Object.keys(migratePersistedTerminalUiState(state))).toEqual(keys);
  });

  it("reads a stored height of 0 as 280, duplicate group ids as g and g-2, and repairs the active ids", () => {
    const storage = createMemoryStorage();
    storage.setItem(
      TERMINAL_UI_STATE_STORAGE_KEY,
      JSON.stringify({
        state: {
          terminalUiStateByThreadKey: {
            "env:t1": {
              terminalOpen: true,
              terminalHeight: 0,
              terminalIds: [" term-1 ", "term-2", "term-2", "", "term-3", "term-4"],
              activeTerminalId: "gone",
              terminalGroups: [
                { id: "g", terminalIds: ["term-1", "term-2"], splitDirection: "diagonal" },
                { id: "g", terminalIds: ["term-2", "term-3"], splitDirection: "vertical" },
              ],
              activeTerminalGroupId: "missing",
            },
          },
        },
        version: 4,
      }),
    );
    expect(setup(storage).read()).toEqual({
      terminalOpen: true,
      terminalHeight: 280,
      terminalIds: ["term-1", "term-2", "term-3", "term-4"],
      activeTerminalId: "term-1",
      terminalGroups: [
        { id: "g", terminalIds: ["term-1", "term-2"] },
        { id: "g-2", terminalIds: ["term-3"], splitDirection: "vertical" },
        { id: "group-term-4", terminalIds: ["term-4"] },
      ],
      activeTerminalGroupId: "g",
    });
  });

  it("starts empty from a document that is not JSON", () => {
    const storage = createMemoryStorage();
    storage.setItem(TERMINAL_UI_STATE_STORAGE_KEY, "{not json");
    expect(setup(storage).store.store.getState().terminalUiStateByThreadKey).toEqual({});
  });
});
