import { describe, expect, it } from "vitest";
import {
  EMPTY_RIGHT_PANEL_STATE,
  activateSurface,
  activateTerminal,
  closeOtherSurfaces,
  closeSurface,
  closeSurfacesToRight,
  closeTerminal,
  openBrowser,
  openFile,
  openSurfaceKind,
  openTerminal,
  reconcileBrowserSurfaces,
  reconcileFileSurfaces,
  splitTerminal,
  toggleSurfaceKind,
  type ThreadRightPanelState,
} from "./rightPanelSurfaces.logic.ts";

const ids = (state: ThreadRightPanelState) => state.surfaces.map((surface) => surface.id);
const three = [openSurfaceKind, openSurfaceKind, openSurfaceKind].reduce(
  (state, open, index) => open(state, (["diff", "files", "mcp"] as const)[index]!),
  EMPTY_RIGHT_PANEL_STATE,
);

describe("right panel surfaces", () => {
  it("opening a file again keeps one tab in place and counts the request; lines are whole and at least 1", () => {
    const once = openFile(openSurfaceKind(EMPTY_RIGHT_PANEL_STATE, "diff"), "src/x.ts", 12.7);
    const twice = openFile(openSurfaceKind(once, "mcp"), "src/x.ts", 12.7);
    expect(ids(twice)).toEqual(["diff", "file:src/x.ts", "mcp"]);
    expect(twice.surfaces[1]).toMatchObject({ revealLine: 12, revealRequestId: 2 });
    expect(twice).toMatchObject({ isOpen: true, activeSurfaceId: "file:src/x.ts" });
    for (const [line, expected] of [
      [0, 1],
      [-3, 1],
      [undefined, null],
      [Number.NaN, null],
      [Number.POSITIVE_INFINITY, null],
    ] as const) {
      expect(openFile(EMPTY_RIGHT_PANEL_STATE, "a", line).surfaces[0], String(line)).toMatchObject({ revealLine: expected, revealRequestId: 1 });
    }
    // the explorer gives way to the file it opened
    expect(ids(openFile(openSurfaceKind(EMPTY_RIGHT_PANEL_STATE, "files"), "a"))).toEqual(["file:a"]);
  });

  it("closing the active tab activates the one now at its index, the new last when it was last; the panel closes with the last tab", () => {
    const middle = closeSurface(activateSurface(three, "files"), "files");
    expect(middle).toMatchObject({ activeSurfaceId: "mcp", isOpen: true });
    expect(closeSurface(three, "mcp")).toMatchObject({ activeSurfaceId: "files" });
    expect(closeSurface(closeSurface(closeSurface(three, "mcp"), "files"), "diff")).toEqual({ isOpen: false, activeSurfaceId: null, surfaces: [] });
    expect(closeSurface(three, "missing")).toBe(three);
  });

  it("closes others and to the right, and leaves the state as it is when there is nothing to close", () => {
    expect(closeOtherSurfaces(three, "files")).toEqual({ isOpen: true, activeSurfaceId: "files", surfaces: [three.surfaces[1]] });
    expect(closeOtherSurfaces(closeOtherSurfaces(three, "files"), "files").surfaces).toHaveLength(1);
    expect(closeOtherSurfaces(three, "missing")).toBe(three);
    // the active mcp is cut: the given tab becomes active; a kept active one stays
    expect(closeSurfacesToRight(three, "diff")).toMatchObject({ activeSurfaceId: "diff", surfaces: [three.surfaces[0]] });
    expect(closeSurfacesToRight(activateSurface(three, "diff"), "files")).toMatchObject({ activeSurfaceId: "diff" });
    expect(closeSurfacesToRight(three, "mcp")).toBe(three);
  });

  it("opening a kind that is there activates it without reordering; toggling closes it only when it is the one shown", () => {
    const again = openSurfaceKind(three, "diff");
    expect(ids(again)).toEqual(["diff", "files", "mcp"]);
    expect(again.activeSurfaceId).toBe("diff");
    expect(toggleSurfaceKind(again, "diff")).toMatchObject({ isOpen: false, activeSurfaceId: "diff" });
    expect(toggleSurfaceKind(three, "diff")).toMatchObject({ isOpen: true, activeSurfaceId: "diff" });
    expect(openSurfaceKind(again, "diff")).toBe(again);
  });

  it("browser tabs: the placeholder gives way to the first real tab; reconciling follows the preview sessions", () => {
    const placeholder = openSurfaceKind(openSurfaceKind(EMPTY_RIGHT_PANEL_STATE, "diff"), "preview");
    expect(ids(placeholder)).toEqual(["diff", "browser:new"]);
    const real = openBrowser(placeholder, "t1");
    expect(ids(real)).toEqual(["diff", "browser:t1"]);
    expect(openSurfaceKind(openBrowser(real, "t2"), "preview").activeSurfaceId).toBe("browser:t1");

    const mixed = openSurfaceKind(openBrowser(openBrowser(real, "t2"), "t3"), "files");
    const reconciled = reconcileBrowserSurfaces(activateSurface(mixed, "browser:t2"), ["t4", "t3", "t1"]);
    expect(ids(reconciled)).toEqual(["diff", "files", "browser:t1", "browser:t3", "browser:t4"]);
    expect(reconciled.activeSurfaceId).toBe("browser:t1");
    expect(reconcileBrowserSurfaces(reconciled, ["t1", "t3", "t4"])).toBe(reconciled);
    expect(ids(reconcileBrowserSurfaces(placeholder, []))).toEqual(["diff"]);
  });

  it("without a workspace the file tabs go, the last remaining tab becomes active, and an empty panel closes", () => {
    const files = openFile(openSurfaceKind(openSurfaceKind(EMPTY_RIGHT_PANEL_STATE, "diff"), "mcp"), "a.ts");
    expect(reconcileFileSurfaces(files, false)).toMatchObject({ activeSurfaceId: "mcp", isOpen: true, surfaces: files.surfaces.slice(0, 2) });
    expect(reconcileFileSurfaces(files, true)).toBe(files);
    expect(reconcileFileSurfaces(openFile(EMPTY_RIGHT_PANEL_STATE, "a.ts"), false)).toEqual({ isOpen: false, activeSurfaceId: null, surfaces: [] });
  });

  it("terminals: split adds and activates, vertical is remembered and horizontal drops it; closing the last terminal closes the tab", () => {
    const one = openTerminal(openSurfaceKind(EMPTY_RIGHT_PANEL_STATE, "diff"), "t1");
    const vertical = splitTerminal(closeSurface(one, "diff"), "terminal:t1", "t2", "vertical");
    expect(vertical.surfaces[0]).toEqual({ kind: "terminal", id: "terminal:t1", resourceId: "t1", terminalIds: ["t1", "t2"], activeTerminalId: "t2", splitDirection: "vertical" });
    const horizontal = splitTerminal(vertical, "terminal:t1", "t3");
    expect(horizontal.surfaces[0]).not.toHaveProperty("splitDirection");
    expect(activateTerminal(horizontal, "terminal:t1", "unknown")).toBe(horizontal);
    const closedPanel = { ...horizontal, isOpen: false };
    expect(activateTerminal(closedPanel, "terminal:t1", "t1")).toMatchObject({ isOpen: false });
    // the active one closes: the last remaining becomes active
    expect(closeTerminal(activateTerminal(horizontal, "terminal:t1", "t3"), "terminal:t1", "t3").surfaces[0]).toMatchObject({ terminalIds: ["t1", "t2"], activeTerminalId: "t2" });
    const gone = ["t1", "t2", "t3"].reduce((state, id) => closeTerminal(state, "terminal:t1", id), horizontal);
    expect(gone).toEqual({ isOpen: false, activeSurfaceId: null, surfaces: [] });
  });
});
