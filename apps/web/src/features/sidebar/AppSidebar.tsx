// The sidebar the application shell mounts: the column (or sheet) with its rail, and the list of threads with their
// rows and agent groups, over the bridges through which the shell hands over its router and thread commands.
import {
  effectiveSettled,
  effectiveSnoozed,
  scopedThreadKey,
  snoozeWakeLabel,
  threadWokeAt,
  type EnvironmentProject,
  type EnvironmentThreadShell,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS } from "@kavri/contracts";
import { createMemo, createSignal, For, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { isTrailingDoubleClick, sortPinnedThreadsForSidebarV2, sortSettledThreadsForSidebarV2, sortThreadsForSidebarV2 } from "./Sidebar.logic.ts";
import { parentThreadEffort } from "./SidebarAgentRows.logic.ts";
import { type SnoozePreset, useOptionalShellThreadServices } from "../thread/index.ts";
import { createNowMinute } from "./clocks.tsx";
import {
  isPlainLeftClick,
  Sidebar,
  SidebarContent,
  SidebarProvider,
  SidebarRail,
  type SidebarLayoutState,
  type SidebarResizableOptions,
} from "../../ui/sidebar/sidebarLayout.tsx";
import { SidebarAgentRows } from "./SidebarAgentRows.tsx";
import { ThreadRow, type ThreadRowHandlers } from "./ThreadRow.tsx";
import { ThreadSidebar as ThreadInbox } from "./ThreadSidebar.tsx";
import { SidebarChromeHeader } from "./SidebarHeader.tsx";
import { SidebarChromeFooter } from "./SidebarFooter.tsx";
import { SidebarUpdatePills } from "../updates/index.ts";
import { SettingsSidebarNav, SidebarSettingsEntry } from "./SettingsSidebarNav.tsx";
import { SettingsSearchShortcut } from "./SettingsSidebarSearch.tsx";
import { SidebarBridgesProvider, useSidebarBridges, type SidebarBridges } from "./sidebarBridges.tsx";
import { afterFrameInTurn, listJobOrder } from "./SidebarWindow.tsx";
import { WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";
import { cn } from "../../lib/cn.ts";

export interface AppSidebarProps {
  readonly sidebar: SidebarLayoutState;
  readonly resizable: SidebarResizableOptions;
  readonly isOnSettings: boolean;
  readonly bridges: SidebarBridges;
}

export function AppSidebar(props: AppSidebarProps) {
  const shellServices = useOptionalShellThreadServices();
  // The first frame shows the column alone (the first layout of the page with it; the header's backdrop holds its
  // place), the header comes in the next, the thread list with its search field in the one after, then (once the
  // list's own first build is through) the footer and the rail, each in a turn of its own: building everything at once
  // (the first run of each part's code) made the first frame miss its refresh, and so did the column with its header,
  // or the footer with the rail, on a cold page.
  // the parts built so far, in the order they come: header, list, footer, rail
  const [built, setBuilt] = createSignal(0);
  onMount(() => {
    // the list's mount builds its first screen of rows: over a large list, a turn of its own
    const order = (part: number) => (part > 2 ? "after" : part === 2 ? listJobOrder(untrack(props.bridges.data.threads).length) : "first");
    for (let part = 1; part <= 4; part += 1) onCleanup(afterFrameInTurn(() => setBuilt(part), order(part)));
  });
  const headerBuilt = () => built() >= 1;
  const listBuilt = () => built() >= 2;
  const footerBuilt = () => built() >= 3;
  const railBuilt = () => built() >= 4;
  return (
    <SidebarProvider value={props.sidebar}>
      <SidebarBridgesProvider bridges={props.bridges}>
        <Show when={props.isOnSettings}>
          <SettingsSearchShortcut />
        </Show>
        <Sidebar resizable={props.resizable} data-app-sidebar="" data-sidebar-version="v2" data-testid="sidebar" class="border-r">
          <Show when={headerBuilt()} fallback={<div aria-hidden="true" class={cn("sidebar-chrome-header h-12 shrink-0", WINDOW_DRAG_REGION_CLASS)} />}>
            <SidebarChromeHeader navigate={(to) => props.bridges.router.navigate({ to })} />
          </Show>
          <Show when={!props.isOnSettings} fallback={<SettingsSidebarNav pathname={props.bridges.router.pathname} hash={props.bridges.router.hash} navigate={props.bridges.router.navigate} />}>
            <Show when={listBuilt()}>
              {/* The inbox runs its commands through the shell; a page that mounts the sidebar alone lists the rows. */}
              <Show when={shellServices} fallback={<ThreadSidebar />}>
                <ThreadInbox />
              </Show>
            </Show>
          </Show>
          <Show when={footerBuilt()}>
            <SidebarChromeFooter
              updatePills={<SidebarUpdatePills navigate={(to) => props.bridges.router.navigate({ to })} />}
              settingsEntry={<SidebarSettingsEntry navigate={props.bridges.router.navigate} />}
            />
          </Show>
          <Show when={railBuilt()}>
            <SidebarRail />
          </Show>
        </Sidebar>
      </SidebarBridgesProvider>
    </SidebarProvider>
  );
}

type RowKind = "pinned" | "active" | "snoozed" | "settled";
interface ListedThread {
  readonly thread: EnvironmentThreadShell;
  readonly kind: RowKind;
}

/** The threads of one project in the sidebar's order: pinned, live, snoozed, then settled. */
export const partitionProjectThreads = (
  threads: ReadonlyArray<EnvironmentThreadShell>,
  options: { readonly now: string; readonly autoSettleAfterDays: number | null },
): Array<ListedThread> => {
  const pinned: Array<EnvironmentThreadShell> = [];
  const active: Array<EnvironmentThreadShell> = [];
  const snoozed: Array<EnvironmentThreadShell> = [];
  const settled: Array<EnvironmentThreadShell> = [];
  for (const thread of threads) {
    if (effectiveSettled(thread, { now: options.now, autoSettleAfterDays: options.autoSettleAfterDays, changeRequestState: null })) {
      settled.push(thread);
    } else if (effectiveSnoozed(thread, { now: options.now })) snoozed.push(thread);
    else if (thread.pinnedAt) pinned.push(thread);
    else active.push(thread);
  }
  return [
    ...sortPinnedThreadsForSidebarV2(pinned).map((thread) => ({ thread, kind: "pinned" as const })),
    ...sortThreadsForSidebarV2(active).map((thread) => ({ thread, kind: "active" as const })),
    ...sortThreadsForSidebarV2(snoozed).map((thread) => ({ thread, kind: "snoozed" as const })),
    ...sortSettledThreadsForSidebarV2(settled).map((thread) => ({ thread, kind: "settled" as const })),
  ];
};

const rowKey = (thread: EnvironmentThreadShell) => `${thread.environmentId}:${thread.id}`;
const sameKeys = (a: ReadonlyArray<string>, b: ReadonlyArray<string>) => a.length === b.length && a.every((key, index) => key === b[index]);
const pairKey = (environmentId: string, projectId: string) => `${environmentId}\u0000${projectId}`;

function ThreadSidebar() {
  const bridges = useSidebarBridges();
  const nowMinute = createNowMinute();
  const now = () => `${nowMinute()}:00.000Z`;
  const [renaming, setRenaming] = createSignal<{ key: string; title: string } | null>(null);
  const threadsByProject = createMemo(() => {
    const grouped = new Map<string, Array<EnvironmentThreadShell>>();
    for (const thread of bridges.data.threads()) {
      const key = pairKey(thread.environmentId, thread.projectId);
      const list = grouped.get(key);
      if (list) list.push(thread);
      else grouped.set(key, [thread]);
    }
    return grouped;
  });
  const open = (ref: ScopedThreadRef) => {
    bridges.visits.markThreadVisited(scopedThreadKey(ref), new Date().toISOString());
    bridges.router.navigate({ to: bridges.thread.threadPath(ref) });
  };
  const handlers: ThreadRowHandlers = {
    onThreadClick: (event, ref) => {
      // The second click of a double click renames; it must not open the thread again.
      if (!isPlainLeftClick(event) || isTrailingDoubleClick(event.detail)) return;
      open(ref);
    },
    onThreadActivate: open,
    onStartRename: (ref, title) => setRenaming({ key: scopedThreadKey(ref), title }),
    onRenameTitleChange: (title) => setRenaming((current) => (current ? { ...current, title } : current)),
    onCommitRename: (ref, title, originalTitle) => {
      setRenaming(null);
      const next = title.trim();
      if (next.length > 0 && next !== originalTitle) void bridges.thread.actions.renameThread(ref, next);
    },
    onCancelRename: () => setRenaming(null),
    onContextMenu: (ref, position) => void bridges.thread.actions.openContextMenu?.(ref, position),
    onSettle: (ref) => void bridges.thread.actions.settleThread(ref),
    onUnsettle: (ref) => void bridges.thread.actions.unsettleThread(ref),
    onSnooze: (ref, preset: SnoozePreset) => void bridges.thread.actions.snoozeThread(ref, preset.snoozedUntil),
    onUnsnooze: (ref) => void bridges.thread.actions.unsnoozeThread(ref),
    onUnpin: (ref) => void bridges.thread.actions.unpinThread(ref),
    onAcknowledgeWoke: (ref, visitedAt) => bridges.visits.markThreadVisited(scopedThreadKey(ref), visitedAt),
  };
  return (
    <SidebarContent class="gap-3 px-2 pt-2 pb-3">
      <nav aria-label="Projects">
        <Show when={bridges.data.projects().length > 0} fallback={<p class="px-2 text-sm text-muted-foreground">No projects yet.</p>}>
          <ul class="flex flex-col gap-3" data-testid="project-list">
            <For each={bridges.data.projects()}>
              {(project) => {
                const listed = createMemo(() =>
                  partitionProjectThreads(threadsByProject().get(pairKey(project.environmentId, project.id)) ?? [], {
                    now: now(),
                    autoSettleAfterDays: bridges.data.autoSettleAfterDays?.() ?? DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS,
                  }),
                );
                // Rows are keyed by thread: a republished shell updates a row instead of remounting it.
                const byKey = createMemo(() => new Map(listed().map((entry) => [rowKey(entry.thread), entry])));
                const keys = createMemo(() => listed().map((entry) => rowKey(entry.thread)), undefined, { equals: sameKeys });
                return (
                  <li data-project-id={project.id}>
                    <span class="block truncate px-2 text-xs font-medium text-secondary-label">{project.title}</span>
                    <ul class="mt-1 flex flex-col" aria-label={`${project.title} threads`}>
                      <For each={keys()}>
                        {(key) => (
                          <ListedRow
                            entry={byKey().get(key)!}
                            project={project}
                            nowMinute={nowMinute()}
                            now={now()}
                            renaming={renaming()}
                            handlers={handlers}
                          />
                        )}
                      </For>
                    </ul>
                  </li>
                );
              }}
            </For>
          </ul>
        </Show>
      </nav>
    </SidebarContent>
  );
}

function ListedRow(props: {
  readonly entry: ListedThread;
  readonly project: EnvironmentProject;
  readonly nowMinute: string;
  readonly now: string;
  readonly renaming: { key: string; title: string } | null;
  readonly handlers: ThreadRowHandlers;
}) {
  const bridges = useSidebarBridges();
  const thread = () => props.entry.thread;
  const key = () => `${thread().environmentId}:${thread().id}`;
  const ref = () => ({ environmentId: thread().environmentId, threadId: thread().id }) as ScopedThreadRef;
  const isActive = () => {
    const route = bridges.thread.routeThreadRef();
    return route !== null && route.environmentId === thread().environmentId && route.threadId === thread().id;
  };
  const slim = () => props.entry.kind === "snoozed" || props.entry.kind === "settled";
  const snoozeLabel = () =>
    props.entry.kind === "snoozed" && thread().snoozedUntil ? snoozeWakeLabel(thread().snoozedUntil!, { now: props.now }) : null;
  const supportsAgents = () => (thread().agents?.length ?? 0) > 0;
  return (
    <ThreadRow
      thread={thread()}
      variant={slim() ? "slim" : "card"}
      variantAction={props.entry.kind === "snoozed" ? "unsnooze" : props.entry.kind === "settled" ? "unsettle" : "settle"}
      settlementSupported={bridges.data.supports(thread().environmentId, "threadSettlement")}
      snoozeSupported={bridges.data.supports(thread().environmentId, "threadSnooze")}
      pinningSupported={bridges.data.supports(thread().environmentId, "threadPinning")}
      isPinned={Boolean(thread().pinnedAt)}
      snoozeWakeLabelText={snoozeLabel()}
      wokeAt={threadWokeAt(thread(), { now: props.now })}
      lastVisitedAt={bridges.visits.lastVisitedAt(key())}
      isSelected={false}
      isActive={isActive()}
      jumpLabel={null}
      currentEnvironmentId={bridges.data.primaryEnvironmentId()}
      environmentLabel={null}
      projectCwd={thread().worktreePath ?? props.project.workspaceRoot}
      projectTitle={props.project.title}
      timestampFormat={bridges.data.timestampFormat()}
      nowMinute={props.nowMinute}
      isRenaming={props.renaming?.key === key()}
      renamingTitle={props.renaming?.key === key() ? props.renaming.title : ""}
      handlers={props.handlers}
    >
      <Show when={!slim() && supportsAgents()}>
        <SidebarAgentRows
          environmentId={thread().environmentId}
          threadId={thread().id}
          threadKey={key()}
          agents={thread().agents ?? []}
          activeTaskId={isActive() ? bridges.thread.routeAgentTaskId() : null}
          providerModels={bridges.data.providerModels?.(thread().environmentId, thread().session?.providerInstanceId ?? thread().modelSelection.instanceId) ?? []}
          parentEffort={parentThreadEffort(thread().modelSelection)}
          preferences={bridges.agents}
          onOpenAgent={(_environmentId, _threadId, taskId) => bridges.router.navigate({ to: bridges.thread.agentPath(ref(), taskId) })}
        />
      </Show>
    </ThreadRow>
  );
}

