import { environmentScopesOver } from "../testing/environmentScopes.ts";
import { Atom, Registry, Result } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  EMPTY_ENVIRONMENT_SHELL_STATE,
  EMPTY_ENVIRONMENT_THREAD_STATE,
  type EnvironmentThreadState,
  type ConnectionCatalogEntry,
  type EnvironmentShellState,
  type EnvironmentStateRuntime,
} from "@kavri/client-runtime";
import { cleanup, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createAppAtomSets, type AppAtomSources, type CatalogValue } from "../state/appAtoms.ts";
import { AppAtomsProvider } from "../state/appAtomsContext.tsx";
import { AppAtomRegistryProvider } from "../lib/atomRegistry.tsx";
import { useShellThreadServices } from "../features/thread/actions/shellThreadServices.tsx";
import { AppRoutes } from "./AppRoutes.tsx";
import { LazyChatView } from "../app/lazyThreadViews.ts";
import { toastManager } from "../ui/toast/toast.ts";
import { composerDraftStore } from "../features/composer/drafts/composerDraftStore.ts";

const entry = (environmentId: string): ConnectionCatalogEntry =>
  ({ target: { _tag: "PrimaryConnectionTarget", environmentId, label: environmentId, httpBaseUrl: "http://x", wsBaseUrl: "ws://x" } }) as ConnectionCatalogEntry;

const shellWith = (projects: ReadonlyArray<{ id: string; title: string }>, threads: ReadonlyArray<{ id: string; projectId: string; title: string }>) =>
  ({
    ...EMPTY_ENVIRONMENT_SHELL_STATE,
    status: "live",
    snapshot: {
      projects: projects.map((project) => ({
        ...project,
        workspaceRoot: `/work/${project.id}`,
        defaultModelSelection: null,
        scripts: [],
        createdAt: "2026-01-01T00:00:00.000Z",
        updatedAt: "2026-01-01T00:00:00.000Z",
      })),
      threads: threads.map((thread) => ({
        ...thread,
        archivedAt: null,
        modelSelection: { instanceId: "codex", model: "gpt-5.2" },
        runtimeMode: "full-access",
        interactionMode: "default",
        branch: null,
        worktreePath: null,
        latestTurn: null,
        session: null,
        createdAt: "2026-01-01T00:00:00.000Z",
        updatedAt: "2026-01-01T00:00:00.000Z",
      })),
      updatedAt: "2026-01-01T00:00:00.000Z",
    },
  }) as unknown as EnvironmentShellState;

const setup = (
  path: string,
  catalogIds: ReadonlyArray<string>,
  shells: Record<string, EnvironmentShellState>,
  extra: Pick<AppAtomSources, "configProjectionAtom" | "welcomeAtom" | "serverConfigValueAtom"> = {},
) => {
  // every open thread's own subscription, as the server answers it: "gone" is refused, others not yet answered
  const threadStates = new Map<string, Atom.Writable<EnvironmentThreadState>>();
  const threadState = (environmentId: string, threadId: string) => {
    const key = `${environmentId}/${threadId}`;
    if (!threadStates.has(key)) {
      threadStates.set(key, Atom.make<EnvironmentThreadState>(threadId === "gone" ? { ...EMPTY_ENVIRONMENT_THREAD_STATE, error: `thread ${threadId} not found` } : EMPTY_ENVIRONMENT_THREAD_STATE));
    }
    return threadStates.get(key)!;
  };
  window.history.replaceState(null, "", `/${path ? `#${path}` : ""}`);
  const registry = Registry.make();
  const catalog = Atom.make<CatalogValue>({ isReady: true, entries: new Map(catalogIds.map((id) => [id, entry(id)])) });
  const shellAtoms = new Map(Object.keys(shells).map((id) => [id, Atom.make(shells[id]!)]));
  const atoms = createAppAtomSets({
    // No environment is ever reached: the routes only read the shells given here.
    runtime: { environments: environmentScopesOver() } as unknown as EnvironmentStateRuntime,
    catalogValueAtom: catalog,
    connectionStateAtom: () => Atom.make(AVAILABLE_CONNECTION_STATE),
    shellStateAtom: (id) => shellAtoms.get(id) ?? Atom.make(EMPTY_ENVIRONMENT_SHELL_STATE),
    threadStateAtom: threadState,
    ...extra,
  });
  render(() => (
    <AppAtomRegistryProvider registry={registry}>
      <AppAtomsProvider atoms={atoms}>
        <AppRoutes />
      </AppAtomsProvider>
    </AppAtomRegistryProvider>
  ));
  return { registry, catalog, shellAtoms, threadState };
};

const primaryShell = shellWith([{ id: "p1", title: "Alpha" }], [{ id: "t1", projectId: "p1", title: "Fix the build" }]);

// jsdom has no scrolling; the router scrolls to the top after each navigation.
beforeAll(() => {
  window.scrollTo = () => undefined;
  // the toast stack measures its toasts
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
// The thread view is a chunk of its own, which the page fetches when first idle: loaded here before any route shows it.
beforeAll(() => LazyChatView.preload(), 30_000);
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("routes", () => {
  it.each([
    ["/home", "#/"],
    ["/settings", "#/settings/general"],
    ["/settings/archived", "#/settings/general"],
    ["/settings/keybindings", "#/settings/keybindings"],
  ])("%s lands on %s without a new history entry", async (path, expected) => {
    const before = window.history.length;
    setup(path, ["primary"], { primary: primaryShell });
    await waitFor(() => expect(window.location.hash).toBe(expected));
    expect(window.history.length).toBe(before);
  });

  it("leaves a settings page opened directly for the home route on Escape", async () => {
    setup("/settings/general", ["primary"], { primary: primaryShell });
    // Opened directly, the page is the window's only history entry (the worker's shared document has more).
    vi.spyOn(window.history, "length", "get").mockReturnValue(1);
    await screen.findByTestId("settings-frame");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await waitFor(() => expect(window.location.hash).toBe("#/"));
  });

  it("shows the projects with their thread titles in the sidebar", async () => {
    setup("/", ["primary"], { primary: primaryShell });
    // The project names its section and each of its thread cards. The sidebar is the first view this worker draws:
    // beside the other suites its modules alone can take longer than the default second to load.
    expect((await screen.findAllByText("Alpha", undefined, { timeout: 10_000 })).length).toBeGreaterThan(0);
    expect(screen.getByText("Fix the build")).toBeTruthy();
  });

  it("redirects a thread URL from another device's environment to the primary holding that thread, in place", async () => {
    const before = window.history.length;
    setup("/other-device/t1", ["primary"], { primary: primaryShell });
    await waitFor(() => expect(window.location.hash).toBe("#/primary/t1"));
    expect(window.history.length).toBe(before);
    expect(await screen.findByTestId("thread-route")).toBeTruthy();
  });

  it("keeps waiting over an empty catalog", async () => {
    setup("/other-device/t1", [], {});
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(window.location.hash).toBe("#/other-device/t1");
  });

  it("leaves an unknown thread for home once the shell of an environment with threads arrives", async () => {
    const { registry, shellAtoms } = setup("/primary/gone", ["primary"], { primary: EMPTY_ENVIRONMENT_SHELL_STATE });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.location.hash).toBe("#/primary/gone");
    registry.set(shellAtoms.get("primary") as Atom.Writable<EnvironmentShellState>, primaryShell);
    await waitFor(() => expect(window.location.hash).toBe("#/"));
  });

  it("keeps a thread the live shell does not know yet until the server refuses the thread itself", async () => {
    const { registry, threadState } = setup("/primary/fresh", ["primary"], { primary: primaryShell });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.location.hash).toBe("#/primary/fresh");
    registry.set(threadState("primary", "fresh"), { ...EMPTY_ENVIRONMENT_THREAD_STATE, error: "thread fresh not found" });
    await waitFor(() => expect(window.location.hash).toBe("#/"));
  });

  it("keeps a thread unknown to a shell kept from an earlier visit until the server's shell says it is gone", async () => {
    const cached = { ...primaryShell, status: "cached" } as EnvironmentShellState;
    const { registry, shellAtoms } = setup("/primary/new", ["primary"], { primary: cached });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.location.hash).toBe("#/primary/new");
    const withNew = shellWith([{ id: "p1", title: "Alpha" }], [
      { id: "t1", projectId: "p1", title: "Fix the build" },
      { id: "new", projectId: "p1", title: "Made since" },
    ]);
    registry.set(shellAtoms.get("primary") as Atom.Writable<EnvironmentShellState>, withNew);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.location.hash).toBe("#/primary/new");
  });
});

describe("the chat shortcuts", () => {
  const newLocal = () =>
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "N", code: "KeyN", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));

  it("start a new thread from a thread's route", async () => {
    setup("/primary/t1", ["primary"], { primary: primaryShell });
    await screen.findByTestId("thread-route");
    expect(newLocal()).toBe(false);
    await waitFor(() => expect(window.location.hash).toMatch(/^#\/draft\//));
    // the draft would make later routes of this environment think it has drafts
    composerDraftStore.clearDraftThread(decodeURIComponent(window.location.hash.slice("#/draft/".length)));
  });

  it("are not mounted on the settings pages", async () => {
    setup("/settings/general", ["primary"], { primary: primaryShell });
    await screen.findByTestId("settings-frame");
    expect(newLocal()).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(window.location.hash).toBe("#/settings/general");
  });
});

describe("thread route states", () => {
  const noThreads = shellWith([{ id: "p1", title: "Alpha" }], []);
  afterEach(() => composerDraftStore.clearDraftThread("d-only"));

  it("waits while the environment has no shell, then shows the thread the shell knows", async () => {
    const { registry, shellAtoms } = setup("/primary/t1", ["primary"], { primary: EMPTY_ENVIRONMENT_SHELL_STATE });
    const waiting = await waitFor(() => {
      const element = document.querySelector("[data-thread-route-state]");
      expect(element).not.toBeNull();
      return element!;
    });
    expect(waiting.getAttribute("data-thread-route-state")).toBe("loading");
    expect(screen.queryByTestId("thread-route")).toBeNull();
    registry.set(shellAtoms.get("primary") as Atom.Writable<EnvironmentShellState>, primaryShell);
    expect(await screen.findByTestId("thread-route")).toBeTruthy();
    expect(document.querySelector("[data-thread-route-state]")).toBeNull();
  });

  it("keeps the route of a missing thread in an environment with neither threads nor drafts", async () => {
    const { registry, threadState } = setup("/primary/gone", ["primary"], { primary: noThreads });
    registry.set(threadState("primary", "gone"), { ...EMPTY_ENVIRONMENT_THREAD_STATE, error: "thread gone not found" });
    await waitFor(() => expect(document.querySelector('[data-thread-route-state="missing"]')).not.toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.location.hash).toBe("#/primary/gone");
    expect(screen.queryByTestId("thread-route")).toBeNull();
  });

  it("leaves a missing thread for home in an environment whose only thread is a draft", async () => {
    composerDraftStore.setProjectDraftThreadId({ environmentId: "primary", projectId: "p1" } as never, "d-only" as never, { threadId: "t-draft" } as never);
    setup("/primary/gone", ["primary"], { primary: noThreads });
    await waitFor(() => expect(window.location.hash).toBe("#/"));
  });

  // The browser reloads the address it last heard of while the page, still running, can let the draft go: the
  // reload then finds the draft's address without its draft, and must open the thread it became.
  it("opens the thread a draft became when a reload comes to the draft's address after the draft has gone", async () => {
    composerDraftStore.setProjectDraftThreadId({ environmentId: "primary", projectId: "p1" } as never, "d-only" as never, { threadId: "t-started" } as never);
    const started = shellWith([{ id: "p1", title: "Alpha" }], [{ id: "t-started", projectId: "p1", title: "Write the marker", latestUserMessageAt: "2026-01-01T00:00:01.000Z" } as never]);
    setup("/draft/d-only", ["primary"], { primary: started });
    await waitFor(() => expect(composerDraftStore.getDraftSession("d-only")).toBeNull());
    expect(window.location.hash).toBe("#/primary/t-started");
    cleanup();
    setup("/draft/d-only", ["primary"], { primary: started });
    await waitFor(() => expect(window.location.hash).toBe("#/primary/t-started"));
    expect(await screen.findByTestId("thread-route")).toBeTruthy();
  });

  it("leaves a draft route whose draft no longer exists for home", async () => {
    setup("/draft/d-missing", ["primary"], { primary: primaryShell });
    await waitFor(() => expect(window.location.hash).toBe("#/"));
  });
});

describe("thread toasts", () => {
  afterEach(() => {
    toastManager.close();
    composerDraftStore.clearDraftThread("d-toast");
  });

  // A thread started from a draft stays on the draft route until its first turn starts; a session that fails before
  // that reports its error as a toast of the draft's reserved thread, which must show there.
  it("shows a draft route the toasts of its reserved thread, and not another thread's", async () => {
    composerDraftStore.setProjectDraftThreadId({ environmentId: "primary", projectId: "p1" } as never, "d-toast" as never, { threadId: "t-draft" } as never);
    setup("/draft/d-toast", ["primary"], { primary: primaryShell });
    await screen.findByTestId("thread-route");
    toastManager.add({ title: "Thread error", description: "process exited before answering initialize", timeout: 0, data: { threadRef: { environmentId: "primary", threadId: "t-draft" } } });
    toastManager.add({ title: "Other thread", description: "not this one", timeout: 0, data: { threadRef: { environmentId: "primary", threadId: "t1" } } });
    expect(await screen.findByText("process exited before answering initialize")).toBeTruthy();
    expect(screen.queryByText("not this one")).toBeNull();
  });
});

describe("shell thread services", () => {
  it("fail outside the root route", () => {
    const Probe = () => {
      useShellThreadServices();
      return null;
    };
    expect(() => render(() => <Probe />)).toThrow("Shell thread services must be inside the root route.");
  });
});

describe("the event router", () => {
  const welcome = (bootstrapThreadId?: string) =>
    ({ environment: {}, cwd: "/repo", projectName: "repo", bootstrapProjectId: "p1", ...(bootstrapThreadId ? { bootstrapThreadId } : {}) }) as never;

  it("opens the bootstrap thread of a welcome from the start page once, replacing the entry", async () => {
    const welcomeAtom = Atom.make(Result.success(welcome("t1")));
    const before = window.history.length;
    const { registry } = setup("/", ["primary"], { primary: primaryShell }, { welcomeAtom: () => welcomeAtom });
    await waitFor(() => expect(window.location.hash).toBe("#/primary/t1"));
    expect(window.history.length).toBe(before);
    window.location.hash = "#/";
    registry.set(welcomeAtom, Result.success(welcome("t1")));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(window.location.hash).toBe("#/");
  });

  it.each([
    [[], "Keybindings updated", "Keybindings configuration reloaded successfully."],
    [[{ kind: "keybindings.invalid-entry", message: "Entry 2 has no key." }], "Invalid keybindings configuration", "Entry 2 has no key."],
  ])("raises no keybindings toast for the event present at mount, and one for the next reload (issues %j)", async (issues, title, description) => {
    type Projection = { readonly latestEvent: unknown } | null;
    const event = (issues: ReadonlyArray<{ kind: string; message: string }>): Projection => ({
      latestEvent: { version: 1, type: "keybindingsUpdated", payload: { keybindings: [], issues } },
    });
    const projection = Atom.make<Projection>(event([{ kind: "keybindings.invalid-entry", message: "At mount." }]));
    const { registry } = setup("/", ["primary"], { primary: primaryShell }, { configProjectionAtom: () => projection as never });
    await screen.findByTestId("workspace-shell");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText("Invalid keybindings configuration")).toBeNull();
    registry.set(projection, event(issues));
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });
});
