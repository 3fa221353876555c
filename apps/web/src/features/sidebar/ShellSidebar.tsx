// The shell's side of the sidebar: the open flag, the width rules, and the bridges over the app atoms, the router,
// the thread commands and the device's UI state. The shell renders `ShellSidebarFrame` around its routed view.
import { Atom } from "@effect-atom/atom";
import {
  isAtomCommandInterrupted,
  runAtomCommand,
  type AtomCommand,
  type AtomCommandResult,
  type EnvironmentTarget,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { Exit } from "effect";
import type { ThreadId } from "@kavri/contracts";
import { useLocation, useNavigate } from "@solidjs/router";
import { batch, createEffect, createMemo, createSignal, on, onCleanup, onMount, type JSX } from "solid-js";
import {
  acceptThreadSidebarWidth,
  readLegacyThreadSidebarWidth,
  resolveInitialThreadSidebarWidth,
  resolveThreadSidebarMaximumWidth,
  THREAD_SIDEBAR_MIN_WIDTH,
} from "./threadSidebarWidth.ts";
import { resolveAgentRouteTaskId } from "./SidebarAgentRows.logic.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProjects } from "../../state/environmentAccessors.ts";
import { serverProviderKey, type ThreadCapability } from "../../state/primaryServerAtoms.ts";
import { resultError, type ThreadActions, useShellThreadServices } from "../thread/index.ts";
import { uiStateStore } from "../../state/uiStateStore.ts";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { threadRoutePath } from "../../lib/threadRoutePath.ts";
import { createKeyedLookup } from "../../lib/reactive.ts";
import { AppSidebar } from "./AppSidebar.tsx";
import type { SidebarBridges } from "./sidebarBridges.tsx";
import { createSidebarLayoutState, SidebarInset, SidebarTrigger, SidebarWrapper, SidebarProvider } from "../../ui/sidebar/sidebarLayout.tsx";
import { SafeBoundary } from "../../ui/boundary/index.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { resolveShortcutCommand, shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createEnvironmentIdentificationMode } from "./SidebarHeader.tsx";
import { createEnvironmentStageLabel } from "./SidebarStage.tsx";
import { resolveStageIdentification } from "./sidebarStageBackdrop.logic.ts";

const CAPABILITIES: ReadonlyArray<ThreadCapability> = ["threadSettlement", "threadSnooze", "threadPinning"];

export function ShellSidebarFrame(props: { readonly children: JSX.Element; readonly startNewThreadFromContext?: () => Promise<boolean> }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const navigate = useNavigate();
  const location = useLocation();
  const services = useShellThreadServices();
  const ui = uiStateStore();
  const storage = typeof localStorage === "undefined" ? undefined : localStorage;

  const sidebarOpen = createClientSetting((settings) => settings.sidebarOpen);
  const open = () => sidebarOpen();
  const setOpen = (next: boolean) => updateClientSettings({ sidebarOpen: next });
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const autoSettleAfterDays = createClientSetting((settings) => settings.sidebarAutoSettleAfterDays);
  const widthSetting = createClientSetting((settings) => settings.sidebarWidth);
  const layout = createSidebarLayoutState({ open, setOpen });
  const [viewport, setViewport] = createSignal(typeof window === "undefined" ? 1280 : window.innerWidth);
  // The setting wins; while it is unset, the width earlier versions kept is read once.
  const legacyWidth = readLegacyThreadSidebarWidth(storage);
  const width = () => resolveInitialThreadSidebarWidth(widthSetting() ?? legacyWidth, viewport());
  onMount(() => {
    const resized = () => setViewport(window.innerWidth);
    window.addEventListener("resize", resized);
    onCleanup(() => window.removeEventListener("resize", resized));
  });

  // One readable per environment and capability, so the rows read a stable map.
  const supportAtoms = new Map<string, Atom.Atom<boolean>>();
  const supportAtom = (environmentId: string, capability: ThreadCapability) => {
    const key = `${environmentId}\u0000${capability}`;
    let atom = supportAtoms.get(key);
    if (!atom) {
      atom = atoms.environmentSupportsAtom(environmentId, capability);
      supportAtoms.set(key, atom);
    }
    return atom;
  };
  const capabilities = createAtomValue(
    Atom.readable((get) => {
      const table = new Map<string, boolean>();
      for (const environmentId of get(atoms.catalogIdsAtom)) {
        for (const capability of CAPABILITIES) table.set(`${environmentId}\u0000${capability}`, get(supportAtom(environmentId, capability)));
      }
      return table;
    }),
  );
  const projects = createProjects();
  const threads = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  // Each environment's providers: a thread's agents are labelled with the models of its own server.
  const providerIndex = createAtomValue(atoms.serverProviderIndexAtom);

  const run = <I,>(command: AtomCommand<EnvironmentTarget<I>, unknown>, ref: ScopedThreadRef, input: I) =>
    runAtomCommand(registry, command, { environmentId: ref.environmentId, input });
  const threadCommands = atoms.threadEnvironment;
  const act = async (
    title: string,
    ref: ScopedThreadRef,
    viaShell: (actions: ThreadActions) => Promise<AtomCommandResult<unknown, unknown>>,
    direct: () => Promise<AtomCommandResult<unknown, unknown>>,
  ) => {
    const lifecycle = services.threadLifecycle;
    if (!lifecycle) return direct();
    const result = await viaShell(lifecycle.threadActions);
    if (Exit.isFailure(result) && !isAtomCommandInterrupted(result)) {
      lifecycle.threadActionToasts.threadActionFailureToast(title, resultError(result), ref.environmentId);
    }
    return result;
  };
  const routeAgentTaskId = () => {
    const parts = location.pathname.split("/");
    return parts[3] === "agent" ? resolveAgentRouteTaskId({ taskId: decodeURIComponent(parts[4] ?? "") }) : null;
  };

  // Of the route, the sidebar's frame reads only whether it is on settings: a thread switch reruns none of its parts.
  const onSettings = createMemo(() => location.pathname.startsWith("/settings"));

  // Leaving a thread counts as a visit: its finished turn is read, and what completes later shows as new.
  createEffect(
    on(services.routeThreadRef, (current, previous) => {
      const at = new Date().toISOString();
      // One change of the stored visits for both: its readers (every row shown) rerun once per switch.
      batch(() => {
        if (previous) ui.markThreadVisited(`${previous.environmentId}:${previous.threadId}`, at);
        if (current) ui.markThreadVisited(`${current.environmentId}:${current.threadId}`, at);
      });
    }),
  );

  // Each row reads its own thread's last visit: a switch writes two visits, and only those two rows rerun for them.
  const lastVisitedAt = createKeyedLookup(() => ui.state().threadLastVisitedAtById);
  const bridges: SidebarBridges = {
    router: {
      pathname: () => location.pathname,
      hash: () => location.hash,
      navigate: (options) => navigate(options.to, { replace: options.replace ?? false, ...(options.scroll === false ? { scroll: false } : {}) }),
    },
    thread: {
      routeThreadRef: services.routeThreadRef,
      routeAgentTaskId,
      threadPath: threadRoutePath,
      agentPath: (ref, taskId) => `${threadRoutePath(ref)}/agent/${encodeURIComponent(taskId)}`,
      startNewThreadFromContext: () => props.startNewThreadFromContext?.() ?? Promise.resolve(false),
      actions: {
        // The shell's thread actions refuse unsupported servers and threads that need attention; their refusals are
        // told in a toast. Without them (outside the app root) the commands go out directly.
        settleThread: (ref) => act("Couldn't settle the thread", ref, (a) => a.settleThread(ref), () => run(threadCommands.settle, ref, { threadId: ref.threadId as ThreadId })),
        unsettleThread: (ref) =>
          act("Couldn't un-settle the thread", ref, (a) => a.unsettleThread(ref), () =>
            run(threadCommands.unsettle, ref, { threadId: ref.threadId as ThreadId, reason: "user" as const }),
          ),
        snoozeThread: (ref, snoozedUntil) =>
          act("Couldn't snooze the thread", ref, (a) => a.snoozeThread(ref, snoozedUntil), () =>
            run(threadCommands.snooze, ref, { threadId: ref.threadId as ThreadId, snoozedUntil }),
          ),
        unsnoozeThread: (ref) =>
          act("Couldn't wake the thread", ref, (a) => a.unsnoozeThread(ref), () =>
            run(threadCommands.unsnooze, ref, { threadId: ref.threadId as ThreadId, reason: "user" as const }),
          ),
        unpinThread: (ref) => act("Couldn't unpin the thread", ref, (a) => a.unpinThread(ref), () => run(threadCommands.unpin, ref, { threadId: ref.threadId as ThreadId })),
        renameThread: (ref, title) => run(threadCommands.updateMetadata, ref, { threadId: ref.threadId as ThreadId, title }),
        openContextMenu: (ref, position) => {
          const project = projects().find((entry) => entry.environmentId === ref.environmentId && entry.id === threads().find((t) => t.environmentId === ref.environmentId && t.id === ref.threadId)?.projectId);
          return services.threadLifecycle?.openThreadActionMenu({ threadRef: ref, projectCwd: project?.workspaceRoot ?? null, onStartRename: () => undefined }, position);
        },
      },
    },
    data: {
      projects,
      threads,
      primaryEnvironmentId,
      supports: (environmentId, capability) => capabilities().get(`${environmentId}\u0000${capability}`) === true,
      timestampFormat,
      autoSettleAfterDays,
      providerModels: (environmentId, instanceId) =>
        providerIndex().get(serverProviderKey(environmentId, instanceId))?.models ?? [],
    },
    visits: {
      lastVisitedAt: (threadKey) => lastVisitedAt(threadKey) ?? null,
      markThreadVisited: (threadKey, visitedAt) => ui.markThreadVisited(threadKey, visitedAt),
    },
    agents: {
      collapsedByThreadKey: () => ui.state().sidebarAgentGroupCollapsedByThreadKey,
      runningOnly: () => ui.state().sidebarAgentsRunningOnly,
      clearedByThreadKey: () => ui.state().sidebarAgentsClearedByThreadKey,
      setCollapsed: ui.setSidebarAgentGroupCollapsed,
      setRunningOnly: ui.setSidebarAgentsRunningOnly,
      setCleared: ui.setSidebarAgentsCleared,
    },
  };

  // The sidebar toggle: its shortcut, pressed anywhere (before a focused editor takes Mod+B), and its label.
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const platform = typeof navigator === "undefined" ? "" : navigator.platform;
  onMount(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (event.target instanceof Element && event.target.closest("[data-keybinding-capture]")) return;
      if (resolveShortcutCommand(event, keybindings(), { platform }) !== "sidebar.toggle") return;
      event.preventDefault();
      event.stopPropagation();
      layout.toggleSidebar();
    };
    window.addEventListener("keydown", onKeyDown, true);
    onCleanup(() => window.removeEventListener("keydown", onKeyDown, true));
  });
  const toggleTooltip = () => {
    const shortcut = shortcutLabelForCommand(keybindings(), "sidebar.toggle", platform);
    return shortcut === null ? TOGGLE_MAIN_SIDEBAR : `${TOGGLE_MAIN_SIDEBAR} (${shortcut})`;
  };
  // Over the stage artwork of the header the toggle is drawn light on dark.
  const identification = createEnvironmentIdentificationMode();
  const stageLabel = createEnvironmentStageLabel();
  const overArt = () =>
    !layout.isMobile() && layout.open() && resolveStageIdentification(identification(), stageLabel()).backdrop !== null;

  return (
    <SidebarProvider value={layout}>
      <SidebarWrapper class="kavri-app h-screen" data-testid="workspace-shell" style={{ "--sidebar-width": `${width()}px` }}>
        {/* Drawn in the title bar's top-left corner, so it comes first in the Tab order, before the sidebar's header. */}
        <Tooltip>
          <TooltipTrigger
            render={(trigger) => (
              <SidebarTrigger
                {...trigger}
                aria-label={TOGGLE_MAIN_SIDEBAR}
                data-over-art={overArt() ? "" : undefined}
                class="fixed z-30 data-over-art:text-white/85 data-over-art:hover:bg-white/15 data-over-art:hover:text-white"
                style={{ left: "var(--workspace-controls-left, 0.5rem)", top: "var(--workspace-controls-top, 0.5rem)" }}
              />
            )}
          />
          <TooltipPopup side="bottom">{toggleTooltip()}</TooltipPopup>
        </Tooltip>
        <SidebarRegion>
          <AppSidebar
            sidebar={layout}
            isOnSettings={onSettings()}
            bridges={bridges}
            resizable={{
              minWidth: THREAD_SIDEBAR_MIN_WIDTH,
              get maxWidth() {
                return resolveThreadSidebarMaximumWidth(viewport());
              },
              shouldAcceptWidth: ({ currentWidth, nextWidth, wrapper }) =>
                acceptThreadSidebarWidth({ currentWidth, nextWidth, wrapperWidth: wrapper.clientWidth }),
              onResize: (next) => updateClientSettings({ sidebarWidth: next }),
            }}
          />
        </SidebarRegion>
        {/* The routed pane: a route change's view transition captures it alone (routeTransitions.css). */}
        <SidebarInset data-route-pane>{props.children}</SidebarInset>
      </SidebarWrapper>
    </SidebarProvider>
  );
}

const TOGGLE_MAIN_SIDEBAR = "Toggle main sidebar";

/**
 * The sidebar's region of the shell: a sidebar that fails to render leaves its note (with Retry) in the column, and
 * the routed view beside it stays.
 */
export function SidebarRegion(props: { readonly children: JSX.Element }) {
  return (
    <SafeBoundary name="Sidebar" message="Couldn't render the sidebar." fallbackClass="w-(--sidebar-width) shrink-0 self-start pt-12 max-md:hidden">
      {props.children}
    </SafeBoundary>
  );
}
