import type { EnvironmentProject, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { createSignal, Show } from "solid-js";
import { searchSidebarThreadsByTitle } from "../../src/components/sidebar/Sidebar.logic.ts";
import { AppSidebar, type SidebarBridges } from "../../src/solid/sidebar/AppSidebar.tsx";
import { createSidebarLayoutState, SidebarProvider, SidebarWrapper } from "../../src/solid/sidebar/sidebarLayout.tsx";

// A sidebar of 2,000 threads in 40 projects for the sidebar benchmark: `window.sidebarBench.mount()` renders it and
// `filter(query)` narrows it by title, each answering the time until the next frame.
declare global {
  interface Window {
    sidebarBench: { mount(): Promise<number>; unmount(): void; filter(query: string): Promise<number> };
  }
}

const NOW = Date.now();
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const HOUR = 3_600_000;
const projects = Array.from({ length: 40 }, (_, index) => ({
  id: `project-${index}`,
  environmentId: "env",
  title: `Project ${index}`,
  workspaceRoot: `/src/project-${index}`,
  createdAt: iso(-1000 * HOUR),
  updatedAt: iso(-HOUR),
})) as unknown as Array<EnvironmentProject>;
const allThreads = Array.from({ length: 2_000 }, (_, index) => {
  const kind = index % 10;
  const age = (index % 200) * HOUR;
  return {
    id: `thread-${index}`,
    environmentId: "env",
    projectId: `project-${index % 40}`,
    title: `Thread ${index} about the ${["parser", "ledger", "cache", "login", "exporter"][index % 5]}`,
    modelSelection: { instanceId: "claude", model: "sonnet" },
    branch: "main",
    worktreePath: null,
    createdAt: iso(-age - HOUR),
    updatedAt: iso(-age),
    latestUserMessageAt: iso(-age),
    latestTurn: { turnId: "t", state: "completed", requestedAt: iso(-age), startedAt: iso(-age), completedAt: iso(-age + 60_000) },
    session: { threadId: "x", status: kind === 1 ? "running" : kind === 2 ? "error" : "ready", updatedAt: iso(-age), lastError: null },
    hasPendingApprovals: kind === 3,
    hasPendingUserInput: false,
    settledOverride: kind === 4 ? "settled" : null,
    settledAt: kind === 4 ? iso(-age) : null,
    archivedAt: null,
    snoozedUntil: kind === 6 ? iso(4 * HOUR) : null,
    snoozedAt: kind === 6 ? iso(-HOUR) : null,
  };
}) as unknown as Array<EnvironmentThreadShell>;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

export default function BenchSidebarPage() {
  const [mounted, setMounted] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [open, setOpen] = createSignal(true);
  const layout = createSidebarLayoutState({ open, setOpen });
  const threads = () => (query() === "" ? allThreads : searchSidebarThreadsByTitle(allThreads, query()));
  const noop = () => undefined;
  const bridges: SidebarBridges = {
    router: { pathname: () => "/", navigate: noop },
    thread: {
      routeThreadRef: () => null as ScopedThreadRef | null,
      routeAgentTaskId: () => null,
      threadPath: () => "/",
      agentPath: () => "/",
      actions: { settleThread: noop, unsettleThread: noop, snoozeThread: noop, unsnoozeThread: noop, unpinThread: noop, renameThread: noop },
    },
    data: { projects: () => projects, threads, primaryEnvironmentId: () => "env", supports: () => true, timestampFormat: () => "locale" },
    visits: { lastVisitedAt: () => iso(-500 * HOUR), markThreadVisited: noop },
    agents: {
      collapsedByThreadKey: () => ({}),
      runningOnly: () => false,
      clearedByThreadKey: () => ({}),
      setCollapsed: noop,
      setRunningOnly: noop,
      setCleared: noop,
    },
  };
  window.sidebarBench = {
    async mount() {
      const start = performance.now();
      setMounted(true);
      await nextFrame();
      return performance.now() - start;
    },
    unmount: () => setMounted(false),
    async filter(next) {
      const start = performance.now();
      setQuery(next);
      await nextFrame();
      return performance.now() - start;
    },
  };
  return (
    <Show when={mounted()}>
      <SidebarProvider value={layout}>
        <SidebarWrapper style={{ "--sidebar-width": "300px" }} class="h-screen">
          <AppSidebar sidebar={layout} isOnSettings={false} bridges={bridges} resizable={{ minWidth: 208 }} />
        </SidebarWrapper>
      </SidebarProvider>
    </Show>
  );
}
