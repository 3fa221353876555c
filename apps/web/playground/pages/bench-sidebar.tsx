import { Atom } from "@effect-atom/atom";
import type { EnvironmentProject, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { Exit } from "effect";
import { createSignal, Show } from "solid-js";
import { AppAtomRegistryProvider } from "../../src/lib/atomRegistry.tsx";
import { AppAtomsProvider } from "../../src/state/appAtomsContext.tsx";
import type { AppAtomSets } from "../../src/state/appAtoms.ts";
import { ShellThreadServicesProvider, type ShellThreadServices } from "../../src/features/thread/actions/shellThreadServices.tsx";
import { createThreadSelectionStore } from "../../src/features/thread/actions/threadSelectionStore.ts";
import { AppSidebar } from "../../src/features/sidebar/AppSidebar.tsx";
import type { SidebarBridges } from "../../src/features/sidebar/sidebarBridges.tsx";
import { createSidebarLayoutState, SidebarProvider, SidebarWrapper } from "../../src/ui/sidebar/sidebarLayout.tsx";

// The thread inbox over 2,000 threads in 50 projects for the sidebar benchmark: `window.sidebarBench.mount()` renders
// it and answers the time until the next frame; pin reorders succeed at once and are counted.
declare global {
  interface Window {
    sidebarBench: {
      mount(): Promise<number>;
      /** The script of the last mount: from the mount until the page's render and its effects had run. */
      lastMountScript(): number;
      unmount(): void;
      reorders(): number;
      /** Snoozes the thread until `untilMs` (the shells republished, as the server's snooze arrives). */
      snooze(threadId: string, untilMs: number): void;
    };
  }
}

const NOW = Date.now();
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const HOUR = 3_600_000;
const PROJECTS = 50;
const projects = Array.from({ length: PROJECTS }, (_, index) => ({
  id: `project-${index}`,
  environmentId: "env",
  title: `Project ${index}`,
  workspaceRoot: `/src/project-${index}`,
  repositoryIdentity: null,
  createdAt: iso(-1000 * HOUR),
  updatedAt: iso(-HOUR),
})) as unknown as Array<EnvironmentProject>;
const allThreads = Array.from({ length: 2_000 }, (_, index) => {
  const kind = index % 10;
  const age = (index % 200) * HOUR;
  // Six keyless pins at the top of the list, the pin drag's subjects.
  const pinned = index < 60 && kind === 7;
  return {
    id: `thread-${index}`,
    environmentId: "env",
    projectId: `project-${index % PROJECTS}`,
    title: `Thread ${index} about the ${["parser", "ledger", "cache", "login", "exporter"][index % 5]}`,
    modelSelection: { instanceId: "claude", model: "sonnet" },
    branch: "main",
    worktreePath: null,
    createdAt: iso(-age - HOUR - index),
    updatedAt: iso(-age),
    latestUserMessageAt: iso(-age),
    latestTurn: { turnId: "t", state: kind === 1 ? "running" : "completed", requestedAt: iso(-age), startedAt: iso(-age), completedAt: kind === 1 ? null : iso(-age + 60_000) },
    session: { threadId: "x", status: kind === 1 ? "running" : kind === 2 ? "error" : "ready", updatedAt: iso(-age), lastError: null },
    hasPendingApprovals: kind === 3,
    hasPendingUserInput: false,
    settledOverride: kind === 4 ? "settled" : null,
    settledAt: kind === 4 ? iso(-age) : null,
    archivedAt: null,
    snoozedUntil: kind === 6 ? iso(4 * HOUR) : null,
    snoozedAt: kind === 6 ? iso(-HOUR) : null,
    pinnedAt: pinned ? iso(-HOUR) : null,
    pinOrderKey: null,
  };
}) as unknown as Array<EnvironmentThreadShell>;

// One stored visit time, as the app's visit store answers (a fresh string per read would cost the bench page's rows).
const LAST_VISIT = iso(-500 * HOUR);
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

export default function BenchSidebarPage() {
  const [mounted, setMounted] = createSignal(false);
  const [threads, setThreads] = createSignal(allThreads);
  const [open, setOpen] = createSignal(true);
  const layout = createSidebarLayoutState({ open, setOpen });
  const noop = () => undefined;
  let reorders = 0;
  let mountScript = 0;
  const success = async () => Exit.succeed(undefined);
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
    visits: { lastVisitedAt: () => LAST_VISIT, markThreadVisited: noop },
    agents: {
      collapsedByThreadKey: () => ({}),
      runningOnly: () => false,
      clearedByThreadKey: () => ({}),
      setCollapsed: noop,
      setRunningOnly: noop,
      setCleared: noop,
    },
  };
  // Every server here supports every lifecycle action; commands answer success at once.
  // Other atoms the sidebar's chrome reads hold nothing (no server configuration, no feeds).
  const supported = Atom.make(true);
  const empty = new Map<string, Atom.Atom<null>>();
  const atoms = new Proxy({} as AppAtomSets, {
    get: (_target, name) => {
      if (name === "environmentSupportsAtom") return () => supported;
      if (typeof name !== "string" || !name.endsWith("Atom")) return undefined;
      if (!empty.has(name)) empty.set(name, Atom.make(null));
      return empty.get(name);
    },
  });
  const services: ShellThreadServices = {
    routeThreadRef: () => null,
    threadLifecycle: {
      threadActions: {
        settleThread: success,
        unsettleThread: success,
        snoozeThread: success,
        unsnoozeThread: success,
        pinThread: success,
        unpinThread: success,
        reorderPinnedThread: async () => {
          reorders += 1;
          return Exit.succeed(undefined);
        },
        deleteThread: success,
      },
      handleNewThread: async () => undefined,
      threadActionToasts: { toastThreadActionFailure: noop },
      threadSelection: createThreadSelectionStore(),
      openThreadActionMenu: async () => undefined,
    } as unknown as NonNullable<ShellThreadServices["threadLifecycle"]>,
  };
  window.sidebarBench = {
    async mount() {
      const start = performance.now();
      setMounted(true);
      mountScript = performance.now() - start;
      await nextFrame();
      return performance.now() - start;
    },
    lastMountScript: () => mountScript,
    unmount: () => setMounted(false),
    reorders: () => reorders,
    snooze: (threadId, untilMs) =>
      setThreads((list) =>
        list.map((thread) => (thread.id === threadId ? { ...thread, snoozedUntil: new Date(untilMs).toISOString(), snoozedAt: new Date().toISOString() } : thread)),
      ),
  };
  return (
    <Show when={mounted()} fallback={<p class="p-4 text-sm text-muted-foreground">The sidebar mounts on request.</p>}>
      <AppAtomRegistryProvider>
        <AppAtomsProvider atoms={atoms}>
          <ShellThreadServicesProvider services={services}>
            <SidebarProvider value={layout}>
              <SidebarWrapper style={{ "--sidebar-width": "300px" }} class="h-screen">
                <AppSidebar sidebar={layout} isOnSettings={false} bridges={bridges} resizable={{ minWidth: 208 }} />
              </SidebarWrapper>
            </SidebarProvider>
          </ShellThreadServicesProvider>
        </AppAtomsProvider>
      </AppAtomRegistryProvider>
    </Show>
  );
}
