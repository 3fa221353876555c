import { environmentScopesOver } from "../../testing/environmentScopes.ts";
import { Atom, Registry } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  EMPTY_ENVIRONMENT_SHELL_STATE,
  type ConnectionCatalogEntry,
  type EnvironmentShellState,
  type EnvironmentStateRuntime,
} from "@kavri/client-runtime";
import { HashRouter, Route } from "@solidjs/router";
import { createSignal } from "solid-js";
import { cleanup, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createAppAtomSets, type CatalogValue } from "../../state/appAtoms.ts";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { AppAtomsProvider } from "../../state/appAtomsContext.tsx";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { terminalUiStateStore } from "../terminal/index.ts";
import { ShellThreadServicesProvider } from "./actions/shellThreadServices.tsx";
import { ChatView } from "./ChatView.tsx";
import type { NotificationSink } from "./syncNotifications.ts";

const timelineFails = vi.hoisted(() => ({ current: false }));
const timelineProps = vi.hoisted(() => ({ current: null as null | { readonly timestampFormat?: unknown; readonly autoExpandToolDetails?: unknown } }));
vi.mock("../timeline/ChatTimeline.tsx", async (importOriginal) => {
  const original = await importOriginal<typeof import("../timeline/ChatTimeline.tsx")>();
  return {
    ...original,
    ChatTimeline: (props: Parameters<typeof original.ChatTimeline>[0]) => {
      if (timelineFails.current) throw new Error("timeline exploded");
      timelineProps.current = props;
      return original.ChatTimeline(props);
    },
  };
});

const entry = { target: { _tag: "PrimaryConnectionTarget", environmentId: "primary", label: "primary", httpBaseUrl: "http://x/", wsBaseUrl: "ws://x/" } };

// The shell knows the thread; its detail never arrives (no environment is reached).
const shell = {
  ...EMPTY_ENVIRONMENT_SHELL_STATE,
  status: "live",
  snapshot: {
    projects: [{ id: "p1", title: "Alpha", workspaceRoot: "/work/p1", defaultModelSelection: null, scripts: [], createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z" }],
    threads: [
      {
        id: "t1",
        projectId: "p1",
        title: "Fix the build",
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
      },
    ],
    updatedAt: "2026-01-01T00:00:00.000Z",
  },
} as unknown as EnvironmentShellState;

const quietSink = (): NotificationSink => ({ sync: () => undefined, dispose: () => undefined });

const threadShell = (id: string, title: string) => ({ ...shell.snapshot!.threads[0]!, id, title });
const withThreads = (threads: ReadonlyArray<ReturnType<typeof threadShell>>) =>
  ({ ...shell, snapshot: { ...shell.snapshot!, threads } }) as unknown as EnvironmentShellState;

/**
 * An environment whose requests are recorded and never answered, and whose streams stay silent. It reaches only
 * callers that follow it once armed: the view's thread and stream values, started at mount, stay without one.
 */
const recordingEnvironments = (requests: Array<{ readonly method: string; readonly input: unknown }>, armed: () => boolean) => {
  const session = {
    isEnded: false,
    request: (method: string, input: unknown) => (requests.push({ method, input }), new Promise(() => undefined)),
    stream: () => ({ next: () => new Promise(() => undefined), [Symbol.asyncIterator]() { return this; } }),
  };
  const scope = { target: { environmentId: "primary", label: "primary" }, session, prepared: undefined, subscribe: () => () => undefined };
  return {
    ...environmentScopesOver((_id, onScope) => (armed() && onScope(scope as never), () => undefined)),
    entries: new Map([["primary", entry]]),
  };
};

const mount = (threadId: () => string = () => "t1", shellAtom = Atom.make(shell), environments: unknown = environmentScopesOver()) => {
  window.history.replaceState(null, "", "/#/primary/t1");
  const atoms = createAppAtomSets({
    runtime: { environments } as unknown as EnvironmentStateRuntime,
    catalogValueAtom: Atom.make<CatalogValue>({ isReady: true, entries: new Map([["primary", entry as unknown as ConnectionCatalogEntry]]) }),
    connectionStateAtom: () => Atom.make({ ...AVAILABLE_CONNECTION_STATE, desired: true, phase: "connected" as const }),
    shellStateAtom: () => shellAtom,
  });
  const registry = Registry.make();
  render(() => (
    <AppAtomRegistryProvider registry={registry}>
      <AppAtomsProvider atoms={atoms}>
        <ShellThreadServicesProvider services={{ routeThreadRef: () => null }}>
          <HashRouter>
            <Route path="*" component={() => <ChatView environmentId="primary" threadId={threadId()} routeKind="server" createNotificationSink={quietSink} />} />
          </HashRouter>
        </ShellThreadServicesProvider>
      </AppAtomsProvider>
    </AppAtomRegistryProvider>
  ));
  return registry;
};

beforeAll(() => {
  window.scrollTo = () => undefined;
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  cleanup();
  timelineFails.current = false;
  timelineProps.current = null;
  settingsStore.updateClientSettings({ timestampFormat: "locale", autoExpandToolDetails: false });
});

describe("ChatView", () => {
  it("shows a thread whose detail is still loading from its shell, with the loading pill and no empty placeholder", async () => {
    mount();
    const header = await screen.findByTestId("thread-title");
    expect(header.textContent).toContain("Fix the build");
    await waitFor(() => expect(screen.getByRole("status", { name: "Loading messages..." })).toBeTruthy());
    expect(document.querySelector("[data-timeline-empty]")).toBeNull();
    expect(document.querySelector("[data-chat-timeline]")).not.toBeNull();
  });

  it("a timeline that throws shows its note with Retry while the header and the prompt stay", async () => {
    timelineFails.current = true;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mount();
    await screen.findByText("Couldn't render this conversation.");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    expect(screen.getByTestId("thread-title").textContent).toContain("Fix the build");
    expect(document.querySelector("[data-composer-overlay] [data-testid]")).not.toBeNull();
    expect(document.querySelector("[data-chat-timeline]")).toBeNull();
  });

  it("hands the transcript the user's time format and tool-detail expansion, and follows a change of either", async () => {
    settingsStore.updateClientSettings({ timestampFormat: "24-hour", autoExpandToolDetails: true });
    mount();
    await waitFor(() => expect(timelineProps.current).not.toBeNull());
    const shown = timelineProps.current!;
    expect([shown.timestampFormat, shown.autoExpandToolDetails]).toEqual(["24-hour", true]);
    settingsStore.updateClientSettings({ timestampFormat: "12-hour", autoExpandToolDetails: false });
    expect([shown.timestampFormat, shown.autoExpandToolDetails]).toEqual(["12-hour", false]);
  });

  it("keeps the timeline of the thread shown before hidden and shows it again on switching back; a deleted thread's goes", async () => {
    const shellAtom = Atom.make(withThreads([threadShell("t1", "Fix the build"), threadShell("t2", "Write the docs")]));
    const [threadId, setThreadId] = createSignal("t1");
    const registry = mount(threadId, shellAtom);
    const kept = (id: string) => document.querySelector<HTMLElement>(`[data-kept-timeline="primary:${id}"]`);
    await waitFor(() => expect(kept("t1")?.querySelector("[data-chat-timeline]")).toBeTruthy());
    const first = kept("t1")!.querySelector("[data-chat-timeline]");

    setThreadId("t2");
    await waitFor(() => expect(screen.getByTestId("thread-title").textContent).toContain("Write the docs"));
    expect(kept("t2")?.dataset.shown).toBe("true");
    expect(kept("t1")?.dataset.shown).toBe("false");
    expect(kept("t1")?.hasAttribute("inert")).toBe(true);

    setThreadId("t1");
    await waitFor(() => expect(kept("t1")?.dataset.shown).toBe("true"));
    expect(kept("t1")!.querySelector("[data-chat-timeline]")).toBe(first);
    expect(kept("t1")!.hasAttribute("inert")).toBe(false);
    expect(kept("t2")?.dataset.shown).toBe("false");

    registry.set(shellAtom, withThreads([threadShell("t1", "Fix the build")]));
    await waitFor(() => expect(kept("t2")).toBeNull());
    expect(kept("t1")!.querySelector("[data-chat-timeline]")).toBe(first);
  });
});

describe("Ctrl+J before the thread's project is known", () => {
  // The shell knows the thread before its project: the drawer has no folder to start a shell in yet.
  const withoutProject = (threads: ReadonlyArray<ReturnType<typeof threadShell>>) =>
    ({ ...shell, snapshot: { ...shell.snapshot!, projects: [], threads } }) as unknown as EnvironmentShellState;
  const drawerOf = (threadId: string) => terminalUiStateStore().store.getState().terminalUiStateByThreadKey[`primary:${threadId}`];
  const pressCtrlJ = () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", code: "KeyJ", ctrlKey: true, bubbles: true }));

  afterEach(() => {
    for (const threadId of ["t1", "t2"]) terminalUiStateStore().removeTerminalUiState({ environmentId: "primary", threadId } as never);
  });

  it("opens the drawer with its first terminal once the project arrives, its shell in the project with its variables", async () => {
    const requests: Array<{ readonly method: string; readonly input: unknown }> = [];
    const opens = () => requests.filter((request) => request.method === "terminal.open").map((request) => request.input);
    // A worktree thread: its folder is known from the thread before the project's root is.
    const worktreeThread = { ...threadShell("t1", "Fix the build"), worktreePath: "/work/wt/fix" };
    const shellAtom = Atom.make(withoutProject([worktreeThread]));
    let armed = false;
    const registry = mount(() => "t1", shellAtom, recordingEnvironments(requests, () => armed));
    await screen.findByTestId("thread-title");
    armed = true;
    pressCtrlJ();
    await Promise.resolve();
    expect(drawerOf("t1")).toBeUndefined();
    expect(opens()).toEqual([]);

    registry.set(shellAtom, withThreads([worktreeThread]));
    await waitFor(() => expect(drawerOf("t1")).toMatchObject({ terminalOpen: true, terminalIds: ["term-1"], activeTerminalId: "term-1" }));
    await waitFor(() => expect(opens().length).toBeGreaterThan(0));
    expect(opens()[0]).toEqual({
      threadId: "t1",
      terminalId: "term-1",
      cwd: "/work/wt/fix",
      worktreePath: "/work/wt/fix",
      env: { KAVRICODE_PROJECT_ROOT: "/work/p1", KAVRICODE_WORKTREE_PATH: "/work/wt/fix" },
    });
  });

  it.each([
    { name: "a second press takes the first back", act: () => pressCtrlJ(), threadId: "t1" },
    { name: "another thread shown meanwhile forgets the press", act: (setThreadId: (id: string) => void) => setThreadId("t2"), threadId: "t2" },
  ])("$name: no drawer when the project arrives", async ({ act, threadId }) => {
    const shellAtom = Atom.make(withoutProject([threadShell("t1", "Fix the build"), threadShell("t2", "Write the docs")]));
    const [routeThreadId, setThreadId] = createSignal("t1");
    const registry = mount(routeThreadId, shellAtom);
    await screen.findByTestId("thread-title");
    pressCtrlJ();
    act(setThreadId);
    await waitFor(() => expect(screen.getByTestId("thread-title").textContent).toContain(threadId === "t1" ? "Fix the build" : "Write the docs"));

    registry.set(shellAtom, withThreads([threadShell("t1", "Fix the build"), threadShell("t2", "Write the docs")]));
    await waitFor(() => expect(screen.getByTestId("thread-header-project")).toBeTruthy());
    expect(drawerOf("t1")).toBeUndefined();
    expect(drawerOf("t2")).toBeUndefined();
  });
});
