import { createRoot, createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { dispatchPreviewAction } from "../preview/index.ts";
import { createRightPanelStore, openBrowser, type TerminalSurface } from "../rightPanel/index.ts";
import { nextTerminalId } from "@kavri/shared/smallHelpers";
import { createMemoryStorage } from "../../lib/storage.ts";
import { collectPanelTerminalIds } from "./chatTerminals.logic.ts";
import { createChatRightPanel } from "./createChatRightPanel.ts";

const thread = { environmentId: "env-1", threadId: "t1" } as never;

// The drawer already holds term-1; the panel's terminals come from the same allocator over drawer and panel ids.
const setup = () => {
  const opened: Array<string> = [];
  const closed: Array<string> = [];
  const drawerIds = ["term-1"];
  let panel!: ReturnType<typeof createChatRightPanel>;
  createRoot(() => {
    panel = createChatRightPanel(
      { routeThreadKey: "env-1:t1", activeThreadRef: thread, isServerThread: true, projectActive: true, gitStatus: null, keybindings: [] },
      {
        store: createRightPanelStore(createMemoryStorage()),
        renderDiff: () => () => null,
        terminals: {
          open: () => {
            const id = nextTerminalId([...drawerIds, ...opened, ...panel.panelTerminalIds()]);
            opened.push(id);
            return id;
          },
          close: (id) => void closed.push(id),
          render: () => null,
        },
      },
    );
  });
  const surfaces = () => panel.state().surfaces.filter((surface): surface is TerminalSurface => surface.kind === "terminal");
  return { panel, opened, closed, surfaces };
};

describe("terminals in the right panel", () => {
  it("adds a terminal surface under a fresh id, splits it up to four, and offers terminals in the add menu", () => {
    const { panel, opened, surfaces } = setup();
    expect(panel.tabsProps().offeredKinds.has("terminal")).toBe(true);
    panel.tabsProps().onAdd("terminal");
    expect(surfaces()).toEqual([{ kind: "terminal", id: "terminal:term-2", resourceId: "term-2", terminalIds: ["term-2"], activeTerminalId: "term-2" }]);
    panel.splitPanelTerminal("vertical");
    panel.splitPanelTerminal("horizontal");
    panel.splitPanelTerminal("horizontal");
    panel.splitPanelTerminal("horizontal");
    expect(surfaces()[0]).toMatchObject({ terminalIds: ["term-2", "term-3", "term-4", "term-5"], activeTerminalId: "term-5" });
    expect(opened).toEqual(["term-2", "term-3", "term-4", "term-5"]);
    expect(panel.panelTerminalIds()).toEqual(["term-2", "term-3", "term-4", "term-5"]);
    expect(panel.content()?.kind).toBe("terminal");
  });

  it("ends on the server every terminal that leaves the panel: one closed in a split, or all of a closed tab", () => {
    const { panel, closed, surfaces } = setup();
    panel.addTerminalSurface();
    panel.splitPanelTerminal("horizontal");
    panel.addTerminalSurface();
    panel.closePanelTerminal("term-3");
    expect(closed).toEqual(["term-3"]);
    expect(surfaces().map((surface) => surface.terminalIds)).toEqual([["term-2"], ["term-4"]]);
    panel.tabsProps().onCloseAllSurfaces();
    expect(closed.sort()).toEqual(["term-2", "term-3", "term-4"]);
    // A terminal that is in no surface is not the panel's to close.
    panel.closePanelTerminal("term-1");
    expect(closed).toHaveLength(3);
  });

  it("collects each panel terminal id once, ignoring other surfaces", () => {
    expect(
      collectPanelTerminalIds([
        { kind: "diff" },
        { kind: "terminal", terminalIds: ["term-3", "term-4"] },
        { kind: "terminal", terminalIds: ["term-4"] },
      ]),
    ).toEqual(["term-3", "term-4"]);
  });
});

// The server's tab list is a signal the test moves; closes the panel asks for are recorded. Each panel listens to the
// window's preview actions, so each goes away after its test.
const disposers: Array<() => void> = [];
afterEach(() => disposers.splice(0).forEach((dispose) => dispose()));

const setupBrowser = (stored: ReadonlyArray<string>) => {
  const closed: Array<string> = [];
  let opened = 0;
  let active: string | null = null;
  const [tabIds, setTabIds] = createSignal<ReadonlyArray<string> | null>(null);
  const [floating, setFloating] = createSignal<string | null>(null);
  const store = createRightPanelStore(createMemoryStorage());
  for (const id of stored) store.update(thread, (state) => openBrowser(state, id));
  let panel!: ReturnType<typeof createChatRightPanel>;
  createRoot((dispose) => {
    disposers.push(dispose);
    panel = createChatRightPanel(
      { routeThreadKey: "env-1:t1", activeThreadRef: thread, isServerThread: true, projectActive: true, gitStatus: null, keybindings: [] },
      {
        store,
        renderDiff: () => () => null,
        previews: {
          supported: () => true,
          open: async () => {
            opened += 1;
            return `new-${opened}`;
          },
          sessionTabIds: tabIds,
          activeTabId: () => active,
          titles: () => ({}),
          close: (id) => void closed.push(id),
          floatingTabId: floating,
          closeFloating: () => setFloating(null),
          render: () => () => null,
        },
      },
    );
  });
  const tabs = () => panel.state().surfaces.map((surface) => surface.id);
  return { panel, closed, setTabIds, tabs, setActive: (id: string | null) => void (active = id), opened: () => opened, floating, setFloating };
};

describe("browser tabs in the right panel", () => {
  it("follows the server's tabs once it has answered: an ended tab drops out, a new one joins at the end", () => {
    const { panel, closed, setTabIds, tabs } = setupBrowser(["a", "b"]);
    panel.addDiffSurface();
    expect(tabs()).toEqual(["browser:a", "browser:b", "diff"]);
    // Before the first answer nothing is known, so nothing is dropped.
    expect(panel.state().surfaces).toHaveLength(3);
    setTabIds(["b", "c"]);
    expect(tabs()).toEqual(["diff", "browser:b", "browser:c"]);
    setTabIds([]);
    expect(tabs()).toEqual(["diff"]);
    // The server ended those tabs itself: nothing to close.
    expect(closed).toEqual([]);
  });

  it("closing browser tabs in the panel ends them on the server, alone or with the others", () => {
    const { panel, closed, setTabIds, tabs } = setupBrowser(["a", "b", "c"]);
    setTabIds(["a", "b", "c"]);
    panel.tabsProps().onCloseSurface("browser:b");
    expect(closed).toEqual(["b"]);
    panel.tabsProps().onCloseOtherSurfaces("browser:c");
    expect(closed).toEqual(["b", "a"]);
    panel.tabsProps().onCloseAllSurfaces();
    expect(closed).toEqual(["b", "a", "c"]);
    expect(tabs()).toEqual([]);
  });
});

describe("the floating tab and the panel", () => {
  it("the player closes once the open panel shows its tab, and only then", () => {
    const { panel, setTabIds, floating, setFloating } = setupBrowser(["a", "b"]);
    setTabIds(["a", "b"]);
    panel.tabsProps().onActivate("browser:a");
    // Another tab shown, or the panel closed on this one: the player stays.
    setFloating("b");
    expect(floating()).toBe("b");
    panel.closeRightPanel();
    setFloating("a");
    expect(floating()).toBe("a");
    // The panel comes back on the floating tab, or the player floats the tab the panel shows.
    panel.tabsProps().onActivate("browser:a");
    expect(floating()).toBeNull();
    setFloating("a");
    expect(floating()).toBeNull();
    setFloating("b");
    panel.tabsProps().onActivate("browser:b");
    expect(floating()).toBeNull();
  });
});

describe("the preview's panel key", () => {
  it("shows the thread's tab, hides the browser while it shows, and opens a new tab for a thread without one", async () => {
    const { panel, setTabIds, setActive, tabs, opened } = setupBrowser([]);
    setTabIds(["a", "b"]);
    panel.closeRightPanel();
    setActive("b");
    dispatchPreviewAction("toggle-panel");
    expect(panel.state()).toMatchObject({ isOpen: true, activeSurfaceId: "browser:b" });
    dispatchPreviewAction("toggle-panel");
    expect(panel.state().isOpen).toBe(false);
    setTabIds([]);
    setActive(null);
    dispatchPreviewAction("toggle-panel");
    await vi.waitFor(() => expect(tabs()).toEqual(["browser:new-1"]));
    expect(opened()).toBe(1);
    expect(panel.state()).toMatchObject({ isOpen: true, activeSurfaceId: "browser:new-1" });
  });
});

describe("file tabs", () => {
  const setupFiles = () => {
    const [projectId, setProjectId] = createSignal<string | null>("p1");
    const [loaded, setLoaded] = createSignal(false);
    const [checkout, setCheckout] = createSignal<string | null>("env-1:/repo");
    let panel!: ReturnType<typeof createChatRightPanel>;
    let handlers: { readonly pendingChange: (path: string, pending: boolean) => void } | null = null;
    createRoot(() => {
      panel = createChatRightPanel(
        {
          routeThreadKey: "env-1:t1",
          activeThreadRef: thread,
          isServerThread: true,
          get projectActive() {
            return projectId() !== null;
          },
          get activeProjectId() {
            return projectId();
          },
          get shellSnapshotLoaded() {
            return loaded();
          },
          get fileCheckoutKey() {
            return checkout();
          },
          gitStatus: null,
          keybindings: [],
        },
        {
          store: createRightPanelStore(createMemoryStorage()),
          renderDiff: () => () => null,
          renderFiles: (_view, given) => {
            handlers = given;
            return () => null;
          },
        },
      );
    });
    return { panel, setProjectId, setLoaded, setCheckout, handlers: () => handlers };
  };

  it("drops the file tabs of a thread whose project is gone, once the shell has loaded", () => {
    const { panel, setProjectId, setLoaded } = setupFiles();
    panel.openFileSurface("src/a.ts");
    panel.tabsProps().onAdd("mcp");
    setProjectId(null);
    // before the snapshot no project counts as gone
    expect(panel.state().surfaces.map((surface) => surface.id)).toEqual(["file:src/a.ts", "mcp"]);
    setLoaded(true);
    expect(panel.state().surfaces.map((surface) => surface.id)).toEqual(["mcp"]);
    expect(panel.state().activeSurfaceId).toBe("mcp");
  });

  it("keeps unsaved marks per checkout: another checkout shows none of them", () => {
    const { panel, setCheckout, handlers } = setupFiles();
    const marks = () => [...(panel.tabsProps().pendingSurfaceIds ?? [])];
    panel.openFileSurface("src/a.ts");
    panel.content();
    handlers()!.pendingChange("src/a.ts", true);
    expect(marks()).toEqual(["file:src/a.ts"]);
    setCheckout("env-1:/worktrees/feature");
    expect(marks()).toEqual([]);
    handlers()!.pendingChange("src/b.ts", true);
    expect(marks()).toEqual(["file:src/b.ts"]);
    setCheckout("env-1:/repo");
    expect(marks()).toEqual(["file:src/a.ts"]);
    handlers()!.pendingChange("src/a.ts", false);
    expect(marks()).toEqual([]);
  });
});
