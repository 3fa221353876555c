// The route tree in the address fragment. Views that later work fills in render a quiet placeholder for now.
import { HashRouter, Navigate, Route, useLocation, useNavigate, useParams, type RouteSectionProps } from "@solidjs/router";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { type Accessor, createEffect, createMemo, createSignal, ErrorBoundary, onCleanup, Show, untrack, type JSX } from "solid-js";
import { EventRouter } from "./EventRouter.tsx";
import { useRouteViewTransitions } from "../app/viewTransitions.ts";
import { createOpenKeybindingsFile } from "../app/openKeybindingsFile.ts";
import {
  AccountSyncHost,
  AppearanceSync,
  ChatLayoutShortcuts,
  CommandPaletteShell,
  DocumentTitleSync,
  FontAppearanceSync,
  GlassAppearanceSync,
  PairingRefusedNotices,
  ProviderUpdateNotification,
  QlixWorkspaceScope,
  SlowRequestToasts,
  SshPasswordPrompt,
  ToastViewports,
  TurnCompletionChime,
} from "../app/shellHosts.tsx";
import { anchoredToastStore, toastStore } from "../ui/toast/toast.ts";
import { createAtomValue } from "../lib/atomRegistry.tsx";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../state/environmentAccessors.ts";
import { AppShell } from "../app/AppShell.tsx";
import { App as EnvironmentStatusList } from "../app/EnvironmentStatusList.tsx";
import { ShellThreadServicesProvider, useShellThreadServices } from "../features/thread/actions/shellThreadServices.tsx";
import { HomeIndex, NoActiveThreadState, type HomeNavigation } from "../features/home/index.ts";
import { useOptionalSidebar } from "../ui/sidebar/sidebarLayout.tsx";
import { QlixHome, useQlixWorkspace } from "../features/qlix/index.ts";
import { PageActionDialogs } from "../ui/popups/pageActionDialogs.tsx";
import { createShellThreadActions } from "../app/shellThreadActions.tsx";
import { composerDraftStore } from "../features/composer/drafts/composerDraftStore.ts";
import type { DraftSessionState } from "../features/composer/drafts/composerDraftState.ts";
import {
  type ThreadRouteTarget,
  resolveActiveThreadRouteRef,
  resolveThreadRouteRef,
  resolveThreadRouteRenderState,
  resolveThreadRouteTarget,
  resolveUnknownThreadEnvironment,
  threadRouteTargetOfPath,
} from "../lib/threadRouteResolution.ts";
import { draftRouteStep, threadRouteFinalizes } from "../features/composer/drafts/draftPromotion.logic.ts";
import { waitForDraftHeroTransition } from "../features/composer/draftHeroTransition.ts";
import { promotedDraftThread, rememberPromotedDraft } from "../features/composer/drafts/promotedDraftAddresses.ts";
import { agentTimelineHref, threadRoutePath } from "../lib/threadRoutePath.ts";
import { createOptionalThreadRef, sameThreadRef } from "../lib/reactive.ts";
import { SettingsFrame, SettingsPageHost } from "../features/settings/SettingsFrame.tsx";
import { SETTINGS_PAGES } from "./settingsPages.tsx";
import { SETTINGS_SECTION_KEYS } from "../features/settings/layout/settingsCatalog.ts";
import { LazyBrowserHost, LazyPreviewAutomationHosts, previewBridge } from "../features/preview/index.ts";
import { LazyAgentThreadView, LazyChatView } from "../app/lazyThreadViews.ts";

// Each settings section with a page of its own, loaded on first visit; the others read "not available yet".

function Placeholder(props: { readonly title: string; readonly children?: JSX.Element }) {
  return (
    <section class="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center opacity-70" data-testid="route-placeholder">
      <h2 class="text-lg font-medium">{props.title}</h2>
      {props.children}
    </section>
  );
}

/** The index route: the start page the user chose, starting new threads through the shell's handler. */
function Home(props: { readonly connectForm?: JSX.Element }) {
  const atoms = useAppAtoms();
  const services = useShellThreadServices();
  const navigate = useNavigate();
  const primaryId = createPrimaryEnvironmentId();
  const workspace = useQlixWorkspace();
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const catalogEmpty = () => catalog().isReady && catalog().entries.size === 0;
  // The pool workspace's environment, else the primary one when there is no workspace.
  const qlixEnvironmentId = () => (workspace ? workspace.contextValue().environmentId : primaryId());
  const navigation: HomeNavigation = {
    startThread: (projectRef, options) =>
      services.threadLifecycle?.handleNewThread(projectRef, options) ?? Promise.reject(new Error("Threads cannot be started here.")),
    navigate: (to) => navigate(to),
  };
  return (
    <HomeIndex
      qlixEnvironmentId={qlixEnvironmentId()}
      navigation={navigation}
      dashboard={() => (
        // A plain browser paired with nothing yet has no history to chart: it offers the pairing form instead.
        <Show when={!catalogEmpty()} fallback={<PairingHome connectForm={props.connectForm} />}>
          <QlixHome environmentId={qlixEnvironmentId()} navigation={navigation} />
        </Show>
      )}
    />
  );
}

/** No environment known yet: the environment list (empty), and in a plain browser a way to pair. */
function PairingHome(props: { readonly connectForm?: JSX.Element }) {
  return (
    <section class="flex flex-1 flex-col overflow-y-auto">
      <Show when={props.connectForm}>{props.connectForm}</Show>
      <EnvironmentStatusList />
    </section>
  );
}

/** Sends a thread URL naming another device's environment id to the environment holding that thread, once. */
function createUnknownThreadEnvironmentRedirect(ref: () => { environmentId: string; threadId: string } | null, suffix: () => string) {
  const atoms = useAppAtoms();
  const navigate = useNavigate();
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const knownRefs = createAtomValue(atoms.environmentThreadShells.threadRefsAtom);
  const loaded = createAtomValue(atoms.knownEnvironmentsLoadedAtom);
  const handled = new Set<string>();
  createEffect(() => {
    const threadRef = ref();
    if (!threadRef) return;
    const key = `${threadRef.environmentId}/${threadRef.threadId}`;
    const verdict = resolveUnknownThreadEnvironment({
      catalogReady: catalog().isReady,
      knownEnvironmentIds: [...catalog().entries.keys()],
      threadRef,
      knownThreadRefs: knownRefs(),
      allEnvironmentsLoaded: loaded(),
    });
    if ((verdict.kind !== "redirect" && verdict.kind !== "missing") || handled.has(key)) return;
    handled.add(key);
    if (verdict.kind === "redirect") {
      navigate(threadRoutePath({ environmentId: verdict.environmentId, threadId: threadRef.threadId }) + suffix(), { replace: true });
    } else navigate("/", { replace: true });
  });
}

/** The draft store's version: bumped on every change, so a reader that asks the store again follows it. */
function createDraftStoreVersion(): Accessor<number> {
  const [version, setVersion] = createSignal(0);
  onCleanup(composerDraftStore.subscribe(() => setVersion((value) => value + 1)));
  return version;
}

function ThreadRoute() {
  const params = useParams();
  const atoms = useAppAtoms();
  const navigate = useNavigate();
  const target = createMemo(() => resolveThreadRouteTarget({ environmentId: params.environmentId, threadId: params.threadId }), undefined, {
    equals: (a, b) => sameThreadRef(a?.kind === "server" ? a.threadRef : null, b?.kind === "server" ? b.threadRef : null),
  });
  const ref = createMemo(() => {
    const current = target();
    return current?.kind === "server" ? current.threadRef : null;
  });
  createUnknownThreadEnvironmentRedirect(ref, () => "");
  const environmentId = () => ref()?.environmentId ?? "";
  const snapshot = createAtomValue(() => atoms.environmentSnapshotAtom(environmentId()));
  const thread = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(ref() ?? { environmentId: "", threadId: "" }));
  const environmentRefs = createAtomValue(() => atoms.environmentThreadShells.environmentThreadRefsAtom(environmentId()));
  const shellStatus = createAtomValue(() => atoms.environmentShell.stateValueAtom(environmentId()));
  // A started thread that a draft promoted to: the draft session, its composer content and its mapping go.
  createEffect(() => {
    const current = ref();
    const shell = thread();
    if (!current) return;
    if (untrack(() => threadRouteFinalizes(composerDraftStore.getDraftSessionByRef(current), shell))) {
      composerDraftStore.finalizePromotedDraftThreadByRef(current);
    }
  });
  const detailRef = () => ref() ?? { environmentId: "", threadId: "" };
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(detailRef()));
  const detailStatus = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(detailRef()));
  const detailError = createAtomValue(() => atoms.environmentThreadDetails.errorAtom(detailRef()));
  // The composer drafts change with every keystroke: only what the route decides on is read from them.
  const draftVersion = createDraftStoreVersion();
  const draftThreadExists = createMemo(() => {
    draftVersion();
    const current = ref();
    return current !== null && composerDraftStore.getDraftThreadByRef(current) !== null;
  });
  const environmentHasDraftThreads = createMemo(() => {
    draftVersion();
    const current = ref();
    return current !== null && composerDraftStore.hasDraftThreadsInEnvironment(current.environmentId);
  });
  const renderState = createMemo(() =>
    resolveThreadRouteRenderState({
      bootstrapComplete: snapshot() !== null,
      shellExists: thread() !== null,
      detailExists: detail() !== null,
      detailDeleted: detailStatus() === "deleted",
      draftThreadExists: draftThreadExists(),
    }),
  );
  // A missing thread leaves the route for "/" in an environment that has threads or drafts (one without either keeps
  // it). A shell kept from an earlier visit does not know threads made since, and a thread made a moment ago
  // elsewhere can be opened before the shell's event for it arrives: unless the server has said the thread is gone,
  // the verdict waits for the live shell and the server's refusal of the thread itself.
  createEffect(() => {
    if (!ref() || renderState() !== "missing") return;
    if (environmentRefs().length === 0 && !environmentHasDraftThreads()) return;
    const refused = detailStatus() === "deleted" || (shellStatus().status === "live" && detailError() !== null);
    if (refused) navigate("/", { replace: true });
  });
  const shown = () => renderState() === "ready" || (renderState() === "loading" && thread() !== null);
  const sidebar = useOptionalSidebar();
  // Each id is read on its own: a switch between threads of one environment reruns none of the view's readers of
  // its environment. Leaving the route keeps the last ids until the view goes.
  const viewEnvironmentId = createMemo((last: string) => ref()?.environmentId ?? last, "");
  const viewThreadId = createMemo((last: string) => ref()?.threadId ?? last, "");
  return (
    <Show when={ref() !== null}>
      <Show
        when={shown()}
        fallback={
          // A thread kept on its route though no server holds it shows the thread view's own empty state; one still
          // loading, an empty pane.
          <div class="flex min-h-0 min-w-0 flex-1 flex-col" data-thread-route-state={renderState()}>
            <Show when={renderState() === "missing"}>
              <NoActiveThreadState sidebarCollapsed={sidebar?.state() === "collapsed"} />
            </Show>
          </div>
        }
      >
        <LazyChatView
          environmentId={viewEnvironmentId()}
          threadId={viewThreadId()}
          routeKind="server"
          onOpenConnectionsSettings={() => navigate("/settings/connections")}
          onOpenProviderSettings={() => navigate("/settings/providers")}
        />
      </Show>
    </Show>
  );
}

function AgentRoute() {
  const params = useParams();
  const ref = createMemo(() => resolveThreadRouteRef(params));
  createUnknownThreadEnvironmentRedirect(ref, () => `/agent/${encodeURIComponent(params.taskId ?? "")}`);
  const navigate = useNavigate();
  return (
    <Show when={ref()}>
      {(current) => (
        <LazyAgentThreadView
          threadRef={current()}
          taskId={params.taskId ?? ""}
          parentHref={threadRoutePath(current())}
          onOpenParent={() => navigate(threadRoutePath(current()))}
          onOpenAgent={(threadRef, taskId) => navigate(agentTimelineHref(threadRef, taskId))}
        />
      )}
    </Show>
  );
}


/** A draft route's session, followed as the draft store changes; null without one. */
function createDraftSession(draftId: () => string | null): Accessor<DraftSessionState | null> {
  const version = createDraftStoreVersion();
  return createMemo(() => {
    const id = draftId();
    if (id === null) return null;
    // the store changes with every keystroke in a composer: only a draft route follows it
    version();
    return composerDraftStore.getDraftSession(id);
  });
}

/** The thread a draft route shows: its draft session's reserved thread. */
function createDraftThreadRef(session: Accessor<DraftSessionState | null>): Accessor<ScopedThreadRef | null> {
  return createOptionalThreadRef<ScopedThreadRef>(() => {
    const current = session();
    return current ? { environmentId: current.environmentId, threadId: current.threadId } : null;
  });
}

function DraftRoute() {
  const params = useParams();
  const navigate = useNavigate();
  const session = createDraftSession(() => params.draftId ?? null);
  // The draft's reserved thread, which the view keeps showing when the server thread starts.
  const target = createDraftThreadRef(session);
  // A draft that no longer exists has nothing to show: one this tab handed over to its thread (a reload that raced
  // the hand-over) opens that thread; one sent and finished elsewhere, or cleared, leaves for Home.
  createEffect(() => {
    const draftId = params.draftId;
    if (!draftId || session() !== null) return;
    const became = promotedDraftThread(draftId);
    navigate(became ? threadRoutePath(became) : "/", { replace: true });
  });
  const atoms = useAppAtoms();
  const serverShell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(target() ?? { environmentId: "", threadId: "" }));
  // Once the server lists the reserved thread the draft is promoting; once that thread has started and the draft's
  // hero has come to rest, its own route takes over (and finalises the draft there).
  let opening: string | null = null;
  createEffect(() => {
    const ref = target();
    const draftId = params.draftId;
    const shell = serverShell();
    if (!ref || !draftId) return;
    const step = untrack(() => draftRouteStep(composerDraftStore.getDraftSession(draftId), shell));
    if (step === "none") return;
    if (untrack(() => composerDraftStore.getDraftSession(draftId)?.promotedTo) == null) composerDraftStore.markDraftThreadPromoting(draftId, ref);
    if (step !== "open-thread" || opening === draftId) return;
    opening = draftId;
    void waitForDraftHeroTransition().then(() => {
      if (params.draftId !== draftId) return;
      rememberPromotedDraft(draftId, ref);
      navigate(threadRoutePath(ref), { replace: true });
    });
  });
  return (
    <Show when={target()}>
      {(current) => (
        <LazyChatView
          environmentId={current().environmentId}
          threadId={current().threadId}
          routeKind="draft"
          draftId={params.draftId ?? null}
          forceExpandedMobileComposer
          onOpenConnectionsSettings={() => navigate("/settings/connections")}
          onOpenProviderSettings={() => navigate("/settings/providers")}
        />
      )}
    </Show>
  );
}

/** The layout of every route but the settings pages: the chat shortcuts live only while one of these shows. */
function ChatLayout(props: RouteSectionProps) {
  return (
    <>
      <SilentBoundary name="Chat shortcuts">
        <ChatLayoutShortcuts />
      </SilentBoundary>
      {props.children}
    </>
  );
}

function RootLayout(props: RouteSectionProps) {
  useRouteViewTransitions();
  const location = useLocation();
  const navigate = useNavigate();
  const routeTarget = createMemo(() => threadRouteTargetOfPath(location.pathname), undefined, {
    equals: (a, b) =>
      a?.kind === b?.kind &&
      (a?.kind === "server" ? sameThreadRef(a.threadRef, b?.kind === "server" ? b.threadRef : null) : a?.draftId === (b?.kind === "draft" ? b.draftId : null)),
  });
  const draftSession = createDraftSession(() => {
    const current = routeTarget();
    return current?.kind === "draft" ? current.draftId : null;
  });
  // The server thread the route shows: the route's own, or the one its draft was promoted to.
  const routeThreadRef = createOptionalThreadRef(() => resolveActiveThreadRouteRef(routeTarget(), draftSession()));
  // A draft route shows its reserved thread once that starts on the server: that thread's toasts (its errors) show
  // there too, before the draft records its promotion.
  const draftThreadRef = createDraftThreadRef(draftSession);
  const toastThreadRef = () => routeThreadRef() ?? draftThreadRef();
  const threadLifecycle = createShellThreadActions(routeThreadRef);
  const openKeybindingsFile = createOpenKeybindingsFile();
  return (
    <ShellThreadServicesProvider services={{ routeThreadRef, threadLifecycle }}>
      <DocumentTitleSync />
      <AppearanceSync />
      <SilentBoundary name="Glass appearance sync">
        <GlassAppearanceSync />
      </SilentBoundary>
      <SilentBoundary name="Font appearance sync">
        <FontAppearanceSync />
      </SilentBoundary>
      <AccountSyncHost />
      <SilentBoundary name="Turn completion chime">
        <TurnCompletionChime />
      </SilentBoundary>
      <SilentBoundary name="SSH password prompt">
        <SshPasswordPrompt />
      </SilentBoundary>
      <SilentBoundary name="Slow request toasts">
        <SlowRequestToasts />
      </SilentBoundary>
      <SilentBoundary name="Event router">
        <EventRouter openKeybindingsFile={openKeybindingsFile} />
      </SilentBoundary>
      <Show when={previewBridge()}>
        <SilentBoundary name="Browser host">
          <LazyBrowserHost />
        </SilentBoundary>
      </Show>
      <Show when={previewBridge()?.automation}>
        <SilentBoundary name="Preview automation hosts">
          <LazyPreviewAutomationHosts />
        </SilentBoundary>
      </Show>
      <SilentBoundary name="Refused pairings">
        <PairingRefusedNotices routeEnvironmentId={() => routeThreadRef()?.environmentId ?? null} onOpenConnections={() => navigate("/settings/connections")} />
      </SilentBoundary>
      <SilentBoundary name="Provider update notification">
        <ProviderUpdateNotification onOpenProviderSettings={() => navigate("/settings/providers")} />
      </SilentBoundary>
      <QlixWorkspaceScope>
        <CommandPaletteShell>
          <AppShell>{props.children}</AppShell>
        </CommandPaletteShell>
      </QlixWorkspaceScope>
      <SilentBoundary name="Toasts">
        <ToastViewports toastStore={toastStore} anchoredToastStore={anchoredToastStore} activeThreadRef={toastThreadRef()} />
      </SilentBoundary>
      <SilentBoundary name="Page dialogs">
        <PageActionDialogs />
      </SilentBoundary>
    </ShellThreadServicesProvider>
  );
}

/** A host that fails renders nothing and takes nothing else down. */
function SilentBoundary(props: { readonly name: string; readonly children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error) => {
        console.error(`[${props.name}]`, error);
        return null;
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}

export function AppRoutes(props: { readonly connectForm?: JSX.Element; readonly environmentStatus?: boolean }) {
  return (
    <HashRouter root={RootLayout}>
      <Route component={ChatLayout}>
        <Route path="/" component={() => <Home connectForm={props.connectForm} />} />
        <Route path="/home" component={() => <Navigate href="/" />} />
        <Route path="/draft/:draftId" component={DraftRoute} />
        <Route path="/:environmentId/:threadId" component={ThreadRoute} />
        <Route path="/:environmentId/:threadId/agent/:taskId" component={AgentRoute} />
      </Route>
      <Route path="/settings" component={SettingsFrame}>
        <Route path="/" component={() => <Navigate href="/settings/general" />} />
        <Route path="/archived" component={() => <Navigate href="/settings/general" />} />
        <Route path="/:section" component={() => <SettingsPageHost pages={SETTINGS_PAGES} />} matchFilters={{ section: [...SETTINGS_SECTION_KEYS] }} />
      </Route>
    </HashRouter>
  );
}
