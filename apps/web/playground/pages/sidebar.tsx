import type { EnvironmentProject, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { createSignal, Show } from "solid-js";
import { AppSidebar } from "../../src/features/sidebar/AppSidebar.tsx";
import { SidebarRegion } from "../../src/features/sidebar/ShellSidebar.tsx";
import type { SidebarBridges } from "../../src/features/sidebar/sidebarBridges.tsx";
import {
  createSidebarLayoutState,
  SidebarInset,
  SidebarProvider,
  SidebarTrigger,
  SidebarWrapper,
} from "../../src/ui/sidebar/sidebarLayout.tsx";
import { acceptThreadSidebarWidth, resolveThreadSidebarMaximumWidth } from "../../src/features/sidebar/threadSidebarWidth.ts";

// A sidebar over synthetic threads, one per status, so rows, the frame and the agent group can be checked without a
// server. Every handler call lands in `window.sidebarEvents`. With `?fail=sidebar` the sidebar throws while it renders
// until `window.repairSidebar()` is called, inside the shell's own sidebar region.
declare global {
  interface Window {
    sidebarEvents: Array<{ name: string; args: unknown[] }>;
    sidebarResized: Array<number>;
    repairSidebar: () => void;
  }
}

function BrokenSidebar(): never {
  throw new Error("The sidebar broke on purpose.");
}
window.sidebarEvents = [];
window.sidebarResized = [];

const ENV = "env-local";
const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();
const minutesAhead = (minutes: number) => new Date(Date.now() + minutes * 60_000).toISOString();

const project: EnvironmentProject = {
  id: "project-1",
  environmentId: ENV,
  title: "Payments service",
  workspaceRoot: "/src/payments",
  repositoryIdentity: null,
  defaultModelSelection: null,
  scripts: [],
  createdAt: minutesAgo(10_000),
  updatedAt: minutesAgo(10),
} as unknown as EnvironmentProject;

let created = 0;
const thread = (id: string, title: string, extra: Record<string, unknown> = {}): EnvironmentThreadShell =>
  ({
    id,
    environmentId: ENV,
    projectId: project.id,
    title,
    modelSelection: { instanceId: "claude", model: "claude-sonnet-4-5", options: [{ id: "effort", value: "high" }] },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: "main",
    worktreePath: null,
    latestTurn: null,
    createdAt: minutesAgo(100 - created++),
    updatedAt: minutesAgo(30),
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    session: null,
    latestUserMessageAt: minutesAgo(30),
    hasPendingApprovals: false,
    hasPendingUserInput: false,
    hasActionableProposedPlan: false,
    ...extra,
  }) as unknown as EnvironmentThreadShell;

const session = (status: string, updatedAt = minutesAgo(2)) => ({
  threadId: "x",
  status,
  providerName: "Claude",
  runtimeMode: "full-access",
  activeTurnId: null,
  lastError: status === "error" ? "The agent exited." : null,
  updatedAt,
});
const turn = (completedAt: string | null, startedAt = minutesAgo(3)) => ({
  turnId: "turn-1",
  state: completedAt ? "completed" : "running",
  requestedAt: startedAt,
  startedAt,
  completedAt,
  assistantMessageId: null,
});
const agent = (taskId: string, title: string, status: string, parentAgentId: string | null = null, extra: Record<string, unknown> = {}) => ({
  taskId,
  title,
  role: null,
  model: "opus",
  kind: "subagent",
  status,
  parentAgentId,
  startedAt: minutesAgo(2),
  endedAt: status === "running" ? null : minutesAgo(1),
  ...extra,
});

const initialThreads: Array<EnvironmentThreadShell> = [
  thread("t-working", "Refactor the ledger", {
    session: session("running"),
    latestTurn: turn(null),
    workingPhase: { phase: "tool", label: "Running tools", detail: "npm test -- --run src/features/sidebar/threadList.logic.test.ts", since: minutesAgo(1) },
    agents: [
      agent("a-1", "Survey the files", "running", null, { usage: { totalTokens: 193_000, toolUses: 19 }, effort: "medium" }),
      agent("a-2", "Check the migrations", "completed"),
      agent("a-3", "Lint the schema", "failed"),
    ],
  }),
  thread("t-deep", "Fan out the audit", {
    agents: [
      agent("d-0", "Root agent", "completed"),
      agent("d-1", "Depth one", "completed", "d-0"),
      agent("d-2", "Depth two", "completed", "d-1"),
      agent("d-3", "Depth three", "completed", "d-2"),
      agent("d-4", "Depth four", "completed", "d-3"),
      agent("d-5", "Depth five", "completed", "d-4"),
    ],
  }),
  thread("t-approval", "Rotate the API keys", { hasPendingApprovals: true, session: session("running"), latestTurn: turn(null) }),
  thread("t-input", "Choose a retry policy", { hasPendingUserInput: true, session: session("ready") }),
  thread("t-failed", "Upgrade the ORM", { session: session("error"), backgroundLiveness: "working", latestTurn: turn(minutesAgo(4)) }),
  thread("t-done", "Write the release notes", { session: session("ready"), latestTurn: turn(minutesAgo(5)) }),
  thread("t-unvisited", "Tidy the README", { session: session("ready"), latestTurn: turn(minutesAgo(6)), latestUserMessageAt: minutesAgo(7) }),
  thread("t-woke", "Check the nightly export", { snoozedUntil: minutesAgo(20), snoozedAt: minutesAgo(200) }),
  thread("t-pinned", "Keep an eye on costs", { pinnedAt: minutesAgo(50), pinOrderKey: "m" }),
  thread("t-snoozed", "Revisit the cache sizes", { snoozedUntil: minutesAhead(90), snoozedAt: minutesAgo(10) }),
  thread("t-settled", "Fix the flaky login test", { settledOverride: "settled", settledAt: minutesAgo(150) }),
];

export default function SidebarPage() {
  const params = new URLSearchParams(location.search);
  const withoutSettlement = params.get("settlement") === "off";
  const [threads, setThreads] = createSignal(initialThreads);
  const [visits, setVisits] = createSignal<Record<string, string>>({
    [`${ENV}:t-done`]: minutesAgo(10),
    [`${ENV}:t-woke`]: minutesAgo(300),
  });
  const [route, setRoute] = createSignal<ScopedThreadRef | null>(null);
  const [collapsed, setCollapsed] = createSignal<Record<string, boolean>>({});
  const [runningOnly, setRunningOnly] = createSignal(false);
  const [cleared, setCleared] = createSignal<Record<string, ReadonlyArray<string>>>({});
  const [open, setOpen] = createSignal(true);
  const [width, setWidth] = createSignal(320);
  const [viewport, setViewport] = createSignal(window.innerWidth);
  window.addEventListener("resize", () => setViewport(window.innerWidth));
  const log =
    (name: string) =>
    (...args: unknown[]) => {
      window.sidebarEvents.push({ name, args });
    };
  const layout = createSidebarLayoutState({ open, setOpen });
  (window as unknown as { setSidebarThreads: typeof setThreads }).setSidebarThreads = setThreads;
  const bridges: SidebarBridges = {
    router: { pathname: () => "/", navigate: log("navigate") },
    thread: {
      routeThreadRef: route,
      routeAgentTaskId: () => null,
      threadPath: (ref) => `/${ref.environmentId}/${ref.threadId}`,
      agentPath: (ref, taskId) => `/${ref.environmentId}/${ref.threadId}/agent/${taskId}`,
      actions: {
        settleThread: log("settle"),
        unsettleThread: log("unsettle"),
        snoozeThread: log("snooze"),
        unsnoozeThread: log("unsnooze"),
        unpinThread: log("unpin"),
        renameThread: log("rename"),
      },
    },
    data: {
      projects: () => [project],
      threads,
      primaryEnvironmentId: () => ENV,
      supports: (_environmentId, capability) => !(withoutSettlement && capability === "threadSettlement"),
      timestampFormat: () => "12-hour",
    },
    visits: {
      lastVisitedAt: (key) => visits()[key] ?? null,
      markThreadVisited: (key, at) => {
        log("visited")(key, at);
        setVisits((current) => ({ ...current, [key]: at }));
        const [, threadId] = key.split(":");
        setRoute({ environmentId: ENV, threadId: threadId! } as ScopedThreadRef);
      },
    },
    agents: {
      collapsedByThreadKey: collapsed,
      runningOnly,
      clearedByThreadKey: cleared,
      setCollapsed: (key, value) => setCollapsed((current) => ({ ...current, [key]: value })),
      setRunningOnly,
      setCleared: (key, ids) => setCleared((current) => ({ ...current, [key]: ids })),
    },
  };
  const [broken, setBroken] = createSignal(new URLSearchParams(location.search).get("fail") === "sidebar");
  window.repairSidebar = () => setBroken(false);
  return (
    <SidebarProvider value={layout}>
      <SidebarWrapper style={{ "--sidebar-width": `${width()}px` }} class="h-screen">
        <SidebarRegion>
        <Show when={!broken()} fallback={<BrokenSidebar />}>
        <AppSidebar
          sidebar={layout}
          isOnSettings={false}
          bridges={bridges}
          resizable={{
            minWidth: 208,
            get maxWidth() {
              return resolveThreadSidebarMaximumWidth(viewport());
            },
            shouldAcceptWidth: ({ currentWidth, nextWidth, wrapper }) =>
              acceptThreadSidebarWidth({ currentWidth, nextWidth, wrapperWidth: wrapper.clientWidth }),
            onResize: (next) => {
              window.sidebarResized.push(next);
              setWidth(next);
            },
          }}
        />
        </Show>
        </SidebarRegion>
        <SidebarInset class="p-6">
          <SidebarTrigger id="trigger" />
          <p id="main-content" class="mt-4 text-sm text-muted-foreground">
            Routed view
          </p>
        </SidebarInset>
      </SidebarWrapper>
    </SidebarProvider>
  );
}
