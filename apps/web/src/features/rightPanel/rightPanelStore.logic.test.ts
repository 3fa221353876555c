import type { ScopedThreadRef } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../lib/storage.ts";
import {
  RIGHT_PANEL_STORAGE_KEY,
  createRightPanelStore,
  migratePersistedRightPanelState,
  selectThreadRightPanelState,
} from "./rightPanelStore.logic.ts";
import { closeSurface, openFile, openSurfaceKind } from "./rightPanelSurfaces.logic.ts";

const ref = { environmentId: "env", threadId: "t1" } as unknown as ScopedThreadRef;

describe("migratePersistedRightPanelState", () => {
  it("keeps valid surfaces and drops each malformed one", () => {
    const migrated = migratePersistedRightPanelState({
      byThreadKey: {
        thread: {
          isOpen: true,
          activeSurfaceId: "file:a.ts",
          surfaces: [
            { kind: "diff", id: "diff" },
            { kind: "files", id: "explorer" }, // a singleton's id is its kind
            { kind: "plan", id: "plan" }, // kinds of older versions
            { kind: "agents", id: "agents" },
            "not an object",
            { kind: "preview", id: "browser:new", resourceId: null },
            { kind: "preview", id: "browser:x", resourceId: "y" },
            { kind: "preview", id: "browser:", resourceId: "" },
            { kind: "file", id: "file:a.ts", relativePath: "a.ts", revealLine: -4.5, revealRequestId: 2.5 },
            { kind: "file", id: "file:b.ts", relativePath: "c.ts" },
            { kind: "terminal", id: "terminal:t1", resourceId: "t1", terminalIds: ["t2", 3, "t2"], activeTerminalId: "t9", splitDirection: "diagonal" },
            { kind: "terminal", id: "terminal:t5", resourceId: "t5", terminalIds: "t5" },
          ],
        },
      },
    });
    expect(migrated.byThreadKey["thread"]).toEqual({
      isOpen: true,
      activeSurfaceId: "file:a.ts",
      surfaces: [
        { kind: "diff", id: "diff" },
        { kind: "preview", id: "browser:new", resourceId: null },
        { kind: "file", id: "file:a.ts", relativePath: "a.ts", revealLine: 1, revealRequestId: 0 },
        { kind: "terminal", id: "terminal:t1", resourceId: "t1", terminalIds: ["t2"], activeTerminalId: "t2" },
        { kind: "terminal", id: "terminal:t5", resourceId: "t5", terminalIds: ["t5"], activeTerminalId: "t5" },
      ],
    });
  });

  it("decides open and active from what survived", () => {
    const cases: Array<{ name: string; stored: Record<string, unknown>; expected: unknown }> = [
      { name: "only a dropped plan: no entry", stored: { isOpen: true, activeSurfaceId: "plan", surfaces: [{ kind: "plan", id: "plan" }] }, expected: undefined },
      {
        name: "open, its active surface gone: the first is active",
        stored: { isOpen: true, activeSurfaceId: "plan", surfaces: [{ kind: "plan", id: "plan" }, { kind: "mcp", id: "mcp" }] },
        expected: { isOpen: true, activeSurfaceId: "mcp" },
      },
      { name: "no open flag, an active surface: open", stored: { activeSurfaceId: "mcp", surfaces: [{ kind: "mcp", id: "mcp" }] }, expected: { isOpen: true, activeSurfaceId: "mcp" } },
      { name: "no open flag, nothing active: closed", stored: { surfaces: [{ kind: "mcp", id: "mcp" }] }, expected: { isOpen: false, activeSurfaceId: null } },
      { name: "stored closed stays closed", stored: { isOpen: false, activeSurfaceId: "mcp", surfaces: [{ kind: "mcp", id: "mcp" }] }, expected: { isOpen: false, activeSurfaceId: "mcp" } },
    ];
    for (const { name, stored, expected } of cases) {
      const entry = migratePersistedRightPanelState({ byThreadKey: { thread: stored } }).byThreadKey["thread"];
      if (expected === undefined) expect(entry, name).toBeUndefined();
      else expect(entry, name).toMatchObject(expected as object);
    }
    for (const garbage of [null, 3, "x", [], { byThreadKey: [] }, { byThreadKey: "x" }]) {
      expect(migratePersistedRightPanelState(garbage)).toEqual({ byThreadKey: {} });
    }
  });
});

describe("createRightPanelStore", () => {
  it("writes the versioned document, reads it back through the migration, and removes a thread that ends empty", () => {
    const storage = createMemoryStorage();
    const panel = createRightPanelStore(storage);
    panel.update(ref, (state) => openFile(openSurfaceKind(state, "diff"), "src/x.ts", 3));
    const written = JSON.parse(storage.getItem(RIGHT_PANEL_STORAGE_KEY) as string);
    expect(written).toMatchObject({ version: 10, state: { byThreadKey: { "env:t1": { isOpen: true, activeSurfaceId: "file:src/x.ts" } } } });
    expect(Object.keys(written.state)).toEqual(["byThreadKey"]);

    const reloaded = createRightPanelStore(storage);
    expect(selectThreadRightPanelState(reloaded.store.getState(), ref)).toEqual(selectThreadRightPanelState(panel.store.getState(), ref));

    panel.update(ref, (state) => closeSurface(closeSurface(state, "diff"), "file:src/x.ts"));
    expect(panel.store.getState().byThreadKey).toEqual({});
    expect(selectThreadRightPanelState(panel.store.getState(), ref)).toEqual({ isOpen: false, activeSurfaceId: null, surfaces: [] });
  });

  it("starts empty from an unreadable document and keeps working in memory when the storage refuses", () => {
    const broken = createMemoryStorage();
    void broken.setItem(RIGHT_PANEL_STORAGE_KEY, "{not json");
    expect(createRightPanelStore(broken).store.getState()).toEqual({ byThreadKey: {} });

    const refusing = { getItem: () => null, setItem: () => { throw new Error("SecurityError"); }, removeItem: () => {} };
    const panel = createRightPanelStore(refusing);
    panel.update(ref, (state) => openSurfaceKind(state, "mcp"));
    expect(selectThreadRightPanelState(panel.store.getState(), ref).activeSurfaceId).toBe("mcp");
  });
});
