// The thread screen: resolves the routed thread or draft, builds its units once in a fixed order and wires them
// together (errors, pending requests, the draft hero, sending, the timeline, layout, keys, parking and notices),
// and renders the header, the timeline and the docked or centred prompt, each region failing on its own.
import { hasEnvironmentCapability } from "@kavri/contracts";
import { runAtomCommand, scopedThreadKey, type AtomCommand } from "@kavri/client-runtime";
import { createExternalStore } from "../../lib/reactive.ts";
import type { ProjectScript, ScopedThreadRef, ServerProvider } from "@kavri/contracts";
import { useNavigate } from "@solidjs/router";
import { Exit } from "effect";
import { Atom } from "@effect-atom/atom";
import { createEffect, createMemo, createSignal, on, onCleanup, Show, untrack, type JSX } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../state/environmentAccessors.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { APP_VERSION } from "../../lib/branding.ts";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { uiStateStore } from "../../state/uiStateStore.ts";
import { createClaudeModelCatalog } from "../settings/index.ts";
import { isCommandPaletteOpen } from "../../state/commandPaletteState.logic.ts";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import {
  agentTimelineHref,
  ChatTimeline,
  type ChatTimelineApi,
  chatTimelineKey,
  createThreadTimeline,
  derivePhase,
  type FailedStartRetry,
  registerChatTimelineApi,
} from "../timeline/index.ts";
import { resolveThreadSyncPhase, type ThreadLoadStatus } from "./threadViewParts.logic.ts";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import { restBeamMotion, restBeamsWhileScrolling } from "../../ui/effects/beam/beamMotion.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { getNowMinute, subscribeNowMinute } from "../../lib/nowMinute.ts";
import { newMessageId, randomHex } from "../../lib/random.ts";
import { drawsOwnWindowControls } from "../../platform/DesktopWindowControls.tsx";
import { pageConfirm, readConfirmDialog } from "../../ui/popups/pageActionDialogs.tsx";
import {
  ComposerBoundary,
  composerDraftStore,
  ComposerFrame,
  type ComposerTurnControls,
  DraftHeroHeadline,
  MOBILE_COMPOSER_VIEW_TRANSITION_NAME,
  MOBILE_DRAFT_HEADLINE_VIEW_TRANSITION_NAME,
  runMobileComposerTransition,
  shakeComposerHost,
  startDraftHeroLayoutTransition,
} from "../composer/index.ts";
import { useOptionalSidebar } from "../../ui/sidebar/sidebarLayout.tsx";
import { createActiveProviderStatus, createChatNotifications } from "./createChatNotifications.ts";
import { describeUnavailableEnvironment } from "./chatNotifications.logic.ts";
import { createChatPending } from "./createChatPending.ts";
import { createChatSend, type SendDraftStore, type SendThread } from "./createChatSend.ts";
import { createChatViewContext, type ChatViewRouteProps } from "./createChatViewContext.ts";
import { createChatViewErrors } from "./createChatViewErrors.ts";
import { createChatKeyboard, createComposerOverlayHeight, createDraftHero } from "./createChatViewLayout.ts";
import { createThreadAssetUrls, workspaceFileAssetUrl } from "./createThreadAssetUrls.ts";
import { createThreadParking } from "./createThreadParking.ts";
import { ThreadComposerRegion, type ThreadComposerUnits, type ThreadViewComposerHandle } from "./interim/composerRegion.tsx";
import { createConfirmDialog } from "./parts/ConfirmDialog.tsx";
import { ExpandedImageDialog, type ExpandedImagePreview } from "../imageViewer/index.ts";
import { NoActiveThreadState } from "../home/index.ts";
import { createDraftHeroLayoutTransition } from "./parts/createDraftHeroLayoutTransition.ts";
import { ThreadSyncStatusPill } from "./parts/ThreadSyncStatusPill.tsx";
import { TurnScoreboard } from "./parts/TurnScoreboard.tsx";
import { createToastNotificationSink, type NotificationSink } from "./syncNotifications.ts";
import type { RunThreadCommand } from "./threadCommands.ts";
import { ThreadBranchToolbar } from "./header/ThreadBranchToolbar.tsx";
import { ThreadHeader, type ThreadBranchFields } from "./header/ThreadHeader.tsx";
import { createThreadBranchMismatch } from "./header/BranchRestoreDialog.tsx";
import { createSourceControlActions, createVcsStatus, sameScope } from "./header/headerState.ts";
import { holdWhileHidden, KeptThreadTimelines } from "./KeptThreadTimelines.tsx";
import { deriveRevertTurnCountByUserMessageId } from "./turnControls.logic.ts";
import { createFollowAfterPaint } from "./followAfterPaint.ts";
import type { LocalDispatchClock } from "./createLocalDispatchState.ts";
import { useOptionalShellThreadServices } from "./actions/shellThreadServices.tsx";
import { resolveShortcutCommand } from "@kavri/shared/keybindings";
import { createQlixModelGuard, createQlixWorkspaceValue, QlixAccountSurface } from "../qlix/index.ts";
import { fileCheckoutKey, RightPanel } from "../rightPanel/index.ts";
import { createChatRightPanel } from "./createChatRightPanel.ts";
import { resolvePanelLayoutControlsPlacement, shouldShowRightPanelMaximizeControl, type PanelTerminalSurfaceLike } from "./chatViewLayout.logic.ts";
import { PanelLayoutControls, RightPanelMaximizeControl } from "./parts/PanelLayoutControls.tsx";
import { renderThreadDiffSurface } from "./threadDiffSurface.tsx";
import { renderThreadFilesSurface, renderThreadMcpSurface } from "./threadFileSurfaces.tsx";
import { createChatTerminals } from "./createChatTerminals.tsx";
import { liveTerminalThreadKeys } from "./chatTerminals.logic.ts";
import { createChatScripts } from "./scripts/createChatScripts.ts";
import { isPreviewSupportedInRuntime, openPreviewSession } from "../preview/index.ts";
import { ThreadProjectScripts } from "./scripts/ThreadProjectScripts.tsx";
import { ThreadPreviewMiniPlayerMount, threadMiniPlayerPlacement, threadPanelPreviews, threadPreviewActions, threadTerminalLinks } from "./threadPreviewSurfaces.tsx";
import { timelineInsetsForMiniPlayer } from "./miniPlayerClearance.logic.ts";
import { createOpenInPreferredEditor } from "./createOpenInPreferredEditor.ts";
import { threadMarkdownServices } from "./threadMarkdownServices.ts";
import { ChatMarkdownServicesProvider } from "../markdown/index.ts";
import { getTerminalFocusOwner } from "../terminal/index.ts";
import { diffPanelStore, selectDiffPanelTurn, warmDiffHighlightingWhenIdle, type TurnDiffSummary } from "../diff/index.ts";
import { createServerUpdateHandle, ServerUpdateProgress } from "../updates/index.ts";

const EMPTY_PROVIDERS: ReadonlyArray<ServerProvider> = [];
const EMPTY_REVERT_COUNTS: ReadonlyMap<string, number> = new Map();

const browserClock: LocalDispatchClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Frames of a thread switch in which the page's beams hold still. */
const SWITCH_BEAM_REST_FRAMES = 2;
// While the column scrolls the composer's beam holds still, for this many frames after each scroll: a wheel's steps
// come a few frames apart.
const SCROLL_BEAM_REST_FRAMES = 6;

export interface ChatViewProps extends ChatViewRouteProps {
  readonly reserveTitleBarControlInset?: boolean | undefined;
  readonly forceExpandedMobileComposer?: boolean | undefined;
  readonly composerHandleRef?: { current: ThreadViewComposerHandle | null } | undefined;
  readonly onOpenConnectionsSettings?: (() => void) | undefined;
  readonly onOpenProviderSettings?: (() => void) | undefined;
  /** Where the notices go; the toast stack by default. */
  readonly createNotificationSink?: (() => NotificationSink) | undefined;
}

const isEditable = (element: Element | null): boolean =>
  element instanceof HTMLElement && (element.isContentEditable || element.tagName === "INPUT" || element.tagName === "TEXTAREA");

/** Where the user has put the focus for now: a field of their own or an open menu, which a thread change leaves be. */
const holdsUserFocus = (element: Element | null): boolean => isEditable(element) || element?.closest('[role="menu"]') != null;

export function ChatView(props: ChatViewProps): JSX.Element {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const navigate = useNavigate();
  const run: RunThreadCommand = (name, environmentId, input, options) =>
    runAtomCommand(registry, atoms.threadEnvironment[name] as unknown as AtomCommand<unknown, unknown>, { environmentId, input }, options ?? {});

  // 1. The context, then the errors unit.
  const ctx = createChatViewContext(props);
  const errors = createChatViewErrors({
    get routeThreadRef() {
      return ctx.routeThreadRef();
    },
    get routeThreadKey() {
      return ctx.routeThreadKey();
    },
    get draftId() {
      return ctx.draftId();
    },
    get activeServerThread() {
      return ctx.serverThreadFields();
    },
  });

  // 2. The composer handle and the composer's references.
  const composerHandleRef = props.composerHandleRef ?? { current: null };
  const readPrompt = () => composerDraftStore.getComposerDraft(ctx.composerDraftTarget() as never)?.prompt ?? "";
  const [prompt, setPrompt] = createSignal(untrack(readPrompt));
  onCleanup(composerDraftStore.subscribe(() => setPrompt(readPrompt())));
  createEffect(on(ctx.composerDraftTarget, () => setPrompt(readPrompt()), { defer: true }));
  const refs = {
    promptRef: {
      get current() {
        return prompt();
      },
      set current(value: string) {
        setPrompt(value);
      },
    },
    composerImagesRef: { current: [] },
    composerTerminalContextsRef: { current: [] },
    composerElementContextsRef: { current: [] },
  };
  let composerHost: HTMLElement | undefined;
  let composerGlassHost: HTMLElement | undefined;
  const focusComposer = () => composerHandleRef.current?.focusAtEnd();
  const scheduleComposerFocus = () => requestAnimationFrame(() => focusComposer());
  const shakeComposer = () => {
    shakeComposerHost(composerGlassHost ?? composerHost);
  };

  // 3. The expanded image, cleared when the routed thread or draft changes.
  const [expandedImage, setExpandedImage] = createSignal<ExpandedImagePreview | null>(null);
  createEffect(on([ctx.draftId, () => props.threadId], () => setExpandedImage(null), { defer: true }));
  // Moving to another image mounts a fresh dialog, so its paging starts there.
  const expandedImageKey = createMemo(() => {
    const preview = expandedImage();
    return preview ? `${preview.images[preview.index]?.src ?? "image"}:${preview.index}` : null;
  });

  // 4. Pending approvals and questions.
  const pending = createChatPending(
    {
      get environmentId() {
        return props.environmentId;
      },
      get activeThread() {
        return ctx.thread();
      },
      get composer() {
        return composerHandleRef.current;
      },
      promptRef: refs.promptRef,
      setThreadError: errors.setThreadError,
    },
    run,
  );

  // 5. The draft hero; the timeline and its scrolling interface are bound late.
  const [timelineModel, setTimelineModel] = createSignal<ReturnType<typeof createThreadTimeline> | null>(null);
  // Each kept timeline's scrolling interface by thread key; the send unit uses the shown one's.
  const [timelineApis, setTimelineApis] = createSignal<ReadonlyMap<string, ChatTimelineApi>>(new Map());
  const setTimelineApiOf = (key: string, api: ChatTimelineApi | null) =>
    setTimelineApis((current) => {
      if ((current.get(key) ?? null) === api) return current;
      const next = new Map(current);
      if (api) next.set(key, api);
      else next.delete(key);
      return next;
    });
  const timelineApi = createMemo(() => {
    const key = ctx.activeThreadKey();
    return key === null ? null : (timelineApis().get(key) ?? null);
  });
  let captureComposerRect = () => undefined as void;
  const shellServices = useOptionalShellThreadServices();
  // The hero reads how many entries there are, which seldom changes while an answer streams.
  const timelineEntryCount = createMemo(() => timelineModel()?.timelineEntries().length ?? 0);
  const hero = createDraftHero(
    {
      get isLocalDraftThread() {
        return ctx.isLocalDraftThread();
      },
      get timelineEntryCount() {
        return timelineEntryCount();
      },
      get isWorking() {
        return timelineModel()?.isWorking() ?? false;
      },
      get activeThreadKey() {
        return ctx.activeThreadKey();
      },
    },
    () => captureComposerRect(),
  );
  const heroTransition = createDraftHeroLayoutTransition(hero.isDraftHeroState, startDraftHeroLayoutTransition);
  captureComposerRect = heroTransition.captureComposerRect;

  // 6. Sending, on the checkout the repository status reports.
  const gitScope = createMemo(() => ({ environmentId: props.environmentId, cwd: ctx.gitCwd() }), undefined, { equals: sameScope });
  const gitStatus = createVcsStatus(gitScope);
  // A working tree with changes has a diff to show: its highlighting starts once the page is in use and idle, not at
  // the panel's opening.
  let diffWarmed = false;
  let cancelDiffWarm = () => undefined as void;
  createEffect(() => {
    const status = gitStatus();
    if (diffWarmed || !status?.hasWorkingTreeChanges) return;
    diffWarmed = true;
    const paths = status.workingTree.files.map((file) => file.path);
    cancelDiffWarm = warmDiffHighlightingWhenIdle(resolveDiffThemeName(untrack(resolvedAppearance)), paths);
  });
  onCleanup(() => cancelDiffWarm());
  const connection = createAtomValue(() => atoms.connectionStateAtom(props.environmentId));
  const catalog = createAtomValue(atoms.catalogValueAtom);
  // The thread's own environment answers for its providers and settings (a paired browser has no primary).
  const providers = createAtomValue(() => atoms.serverProvidersAtom(props.environmentId));
  const settings = createAtomValue(() => atoms.serverSettingsAtom(props.environmentId));
  const serverConfig = createServerConfig(() => props.environmentId);
  const environmentLabel = () => catalog().entries.get(props.environmentId)?.target.label ?? null;
  const unavailable = () => connection().phase !== "connected";
  const session = () => ctx.thread()?.session ?? null;
  const phase = createMemo(() => derivePhase(session()));
  const selectedProvider = createMemo(() => {
    const selection = ctx.thread()?.modelSelection;
    if (!selection) return null;
    return (providers() ?? EMPTY_PROVIDERS).find((provider) => provider.instanceId === selection.instanceId) ?? null;
  });
  let acknowledgeWoke: () => void = () => undefined;
  const dialog = createConfirmDialog({ confirmLabel: "Revert" });
  // The host's native dialog where it has one; else this view's own, whose button reads "Revert".
  const confirm = (message: string) => {
    const host = readConfirmDialog();
    return host === pageConfirm ? dialog.confirm(message) : host(message);
  };
  const sendThread = () => ctx.thread() as unknown as SendThread | null;
  const send = createChatSend(
    {
      get environmentId() {
        return props.environmentId;
      },
      get threadId() {
        return props.threadId;
      },
      get draftId() {
        return ctx.draftId();
      },
      get composerDraftTarget() {
        return ctx.composerDraftTarget();
      },
      get threadDetailLoading() {
        return ctx.threadDetailLoading();
      },
      get activeThread() {
        return sendThread();
      },
      get serverThread() {
        return ctx.serverThreadFields() as unknown as SendThread | null;
      },
      get draftThread() {
        return ctx.isLocalDraftThread() ? ctx.draftSession() : null;
      },
      get isServerThread() {
        return ctx.isServerThread();
      },
      get isLocalDraftThread() {
        return ctx.isLocalDraftThread();
      },
      get activeThreadKey() {
        return ctx.activeThreadKey();
      },
      get activeProject() {
        return ctx.activeProject();
      },
      get providerStatuses() {
        return providers() ?? EMPTY_PROVIDERS;
      },
      get newWorktreesStartFromOrigin() {
        return (settings() as { newWorktreesStartFromOrigin?: boolean }).newWorktreesStartFromOrigin ?? false;
      },
      get phase() {
        return phase();
      },
      get runtimeMode() {
        return (ctx.thread()?.runtimeMode ?? "full-access") as never;
      },
      // What the view sends: the default mode; a draft's own mode is not carried into the turn.
      interactionMode: "default",
      get lockedProvider() {
        return ctx.lockedProvider();
      },
      get selectedProvider() {
        return selectedProvider()?.driver ?? null;
      },
      get threadError() {
        return errors.threadError();
      },
      setThreadError: errors.setThreadError,
      get environmentUnavailable() {
        return unavailable();
      },
      get environmentUnavailableLabel() {
        return environmentLabel();
      },
      get unavailableEnvironment() {
        return describeUnavailableEnvironment(connection(), environmentLabel() ?? "");
      },
      get isGitRepo() {
        return gitStatus()?.isRepo ?? true;
      },
      get currentGitBranch() {
        return gitStatus()?.refName ?? null;
      },
      get composer() {
        return composerHandleRef.current;
      },
      composerRefs: refs as never,
      scheduleComposerFocus,
      shakeComposer,
      pending: {
        get activePendingApprovalId() {
          return pending.activePendingApproval()?.requestId ?? null;
        },
        get activePendingUserInputId() {
          return pending.activePendingUserInput()?.requestId ?? null;
        },
        get hasActivePendingProgress() {
          return pending.activePendingProgress() !== null;
        },
        onAdvanceActivePendingUserInput: pending.onAdvanceActivePendingUserInput,
      },
      get timeline() {
        return timelineApi();
      },
      handoffAttachmentPreviews: (messageId, previewUrls) => timelineModel()?.handoffAttachmentPreviews(messageId, previewUrls),
      get revertTurnCountByUserMessageId() {
        return timelineModel()?.revertTurnCountByUserMessageId() ?? EMPTY_REVERT_COUNTS;
      },
      acknowledgeActiveThreadWoke: () => acknowledgeWoke(),
      get isDraftHeroState() {
        return hero.isDraftHeroState();
      },
      dockDraftHero: hero.dockDraftHero,
      releaseDraftHeroDock: hero.releaseDraftHeroDock,
    },
    {
      run,
      toast: (toast) =>
        toastManager.add(
          stackedThreadToast({ type: toast.type, title: toast.title, ...(toast.description ? { description: toast.description } : {}) }),
        ),
      drafts: composerDraftStore as unknown as SendDraftStore,
      confirm,
      newMessageId,
      randomHex,
      runComposerTransition: runMobileComposerTransition,
    },
  );

  // 7. The timeline, fed by the send unit.
  const timeline = createThreadTimeline(
    {
      get thread() {
        return ctx.thread() as never;
      },
      // The thread's own server decides, as for every server setting; until its configuration arrives, stream.
      get streamAssistantMessages() {
        return serverConfig()?.settings.enableAssistantStreaming ?? true;
      },
      get environmentId() {
        return props.environmentId;
      },
      get serverThreadRef() {
        return props.routeKind === "server" ? ctx.routeThreadRef() : null;
      },
      get optimisticMessages() {
        return send.optimisticMessages();
      },
      get isSendBusy() {
        return send.isSendBusy();
      },
      get localDispatchStartedAt() {
        return send.localDispatchStartedAt();
      },
      get hasPendingApproval() {
        return pending.activePendingApproval() !== null;
      },
      get hasPendingUserInput() {
        return pending.activePendingUserInput() !== null;
      },
      get isRevertingCheckpoint() {
        return send.isRevertingCheckpoint();
      },
      get isConnecting() {
        return send.isConnecting();
      },
    },
    { createAssetUrls: createThreadAssetUrls(atoms), deriveRevertTurnCountByUserMessageId },
  );
  setTimelineModel(timeline);

  // 8. The composer overlay's height.
  const overlay = createComposerOverlayHeight();
  // The chat column the floating player moves in, measured the same way: a player low in it takes room at the
  // timeline's end, so the newest rows can scroll out from under it.
  const chatColumn = createComposerOverlayHeight();

  // 9. The right panel beside the chat, then keys: type-to-focus and the shortcuts that resolve today.
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const fileSurfaces = {
    environmentId: () => props.environmentId,
    threadId: () => (ctx.isServerThread() ? props.threadId : null),
    cwd: () => (ctx.thread() as { worktreePath?: string | null } | null)?.worktreePath ?? ctx.activeProject()?.workspaceRoot ?? null,
    projectName: () => ctx.activeProject()?.title ?? "",
    composerDraftTarget: () => ctx.composerDraftTarget(),
    composer: () => composerHandleRef.current,
    canReloadTools: () => send.showReloadTools(),
    reloadToolsPending: () => send.reloadToolsPending(),
    onReloadTools: () => void send.handleReloadTools(),
    workspaceImageUrl: () => {
      const thread = ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null;
      return thread ? (path: string) => workspaceFileAssetUrl(registry, atoms, thread, path) : null;
    },
    openFileInBrowser: () => {
      const thread = ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null;
      return thread && markdownServices.isPreviewSupported() ? (path: string) => markdownServices.actions.openFileInPreview(thread, path) : null;
    },
  };
  const qlixWorkspace = createQlixWorkspaceValue();
  const shellSnapshot = createAtomValue(() => atoms.environmentSnapshotAtom(props.environmentId));
  const rightPanel = createChatRightPanel(
    {
      get routeThreadKey() {
        return ctx.routeThreadKey();
      },
      get activeThreadRef() {
        return ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null;
      },
      get isServerThread() {
        return ctx.isServerThread();
      },
      get projectActive() {
        return ctx.activeProject() !== null;
      },
      get activeProjectId() {
        return ctx.activeProject()?.id ?? null;
      },
      get shellSnapshotLoaded() {
        return shellSnapshot() !== null;
      },
      get fileCheckoutKey() {
        const cwd = fileSurfaces.cwd();
        return cwd === null ? null : fileCheckoutKey(props.environmentId, cwd);
      },
      get gitStatus() {
        return gitStatus();
      },
      get keybindings() {
        return keybindings() ?? [];
      },
    },
    {
      renderDiff: (diff) =>
        renderThreadDiffSurface({
          environmentId: props.environmentId,
          threadId: ctx.isServerThread() ? props.threadId : null,
          initialGitScope: diff.initialGitScope,
          turnSummaries: () => (ctx.thread() as { checkpoints?: ReadonlyArray<TurnDiffSummary> } | null)?.checkpoints ?? [],
          isGitRepo: () => gitStatus()?.isRepo ?? true,
          activeCwd: () => ctx.gitCwd() ?? ctx.activeProject()?.workspaceRoot ?? null,
          composerDraftTarget: () => ctx.composerDraftTarget(),
          openFileSurface: (path) => rightPanel.openFileSurface(path),
          openInEditor: (path) => openInPreferredEditor(path),
        }),
      renderFiles: renderThreadFilesSurface(fileSurfaces),
      renderMcp: renderThreadMcpSurface(fileSurfaces),
      renderQlix: () => <QlixAccountSurface workspace={qlixWorkspace()} />,
      previews: threadPanelPreviews({
        registry,
        atoms,
        thread: () => (ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null),
        scripts: () => ctx.activeProject()?.scripts ?? null,
        visible: () => rightPanel.visible(),
        closePanel: () => rightPanel.closeRightPanel(),
        draftTarget: () => ctx.composerDraftTarget() as never,
        sendAnnotation: (annotation, image) => void send.onSend(null, { annotation, image }),
      }),
      terminals: {
        open: () => terminals.openPanelTerminal(),
        close: (terminalId) => terminals.closeServerTerminal(terminalId),
        render: (surface, actions) => terminals.panelTerminal(surface, actions),
      },
    },
  );
  // The changed-files card opens its turn's diff, scrolled to the file.
  const openTurnDiff = (turnId: string, filePath?: string) => {
    const ref = ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null;
    if (!ref) return;
    diffPanelStore().apply((state) => selectDiffPanelTurn(state, ref, turnId, filePath));
    rightPanel.addDiffSurface();
  };
  const panelPlacement = () => resolvePanelLayoutControlsPlacement({ rightPanelOpen: rightPanel.visible(), useSheet: rightPanel.useSheet() });
  const openInPreferredEditor = createOpenInPreferredEditor(() => props.environmentId);
  const markdownServices = threadMarkdownServices(
    openInPreferredEditor,
    (_ref, path, line) => rightPanel.openFileSurface(path, line),
    threadPreviewActions({ registry, atoms }, (tabId) => rightPanel.openBrowserSurface(tabId)),
  );
  // Every thread that exists, once every environment has loaded: server threads, drafts and the one shown.
  // Live, not a snapshot cached on the device: a cached one can predate threads made since.
  const catalogIds = createAtomValue(atoms.catalogIdsAtom);
  const liveShellsAtom = createMemo(() => {
    const ids = catalogIds();
    return Atom.readable((get) => ids.every((id) => get(atoms.environmentShell.stateValueAtom(id)).status === "live"));
  });
  const environmentsLoaded = createAtomValue(() => liveShellsAtom());
  const serverThreadRefs = createAtomValue(atoms.environmentThreadShells.threadRefsAtom);
  const draftState = createExternalStore(composerDraftStore.subscribe, composerDraftStore.getState);
  const liveThreadKeys = createMemo(() =>
    liveTerminalThreadKeys({
      catalogReady: catalog().isReady,
      environmentCount: catalog().entries.size,
      environmentsLoaded: environmentsLoaded(),
      serverThreadKeys: serverThreadRefs().map((ref) => scopedThreadKey(ref)),
      draftThreads: Object.values(draftState().draftThreadsByThreadKey),
      activeThreadKey: ctx.activeThreadKey() ?? scopedThreadKey({ environmentId: props.environmentId, threadId: props.threadId } as ScopedThreadRef),
    }),
  );
  const terminals = createChatTerminals({
    environmentId: () => props.environmentId,
    activeThreadRef: () => ctx.activeThreadRef() as ScopedThreadRef | null,
    panelTerminalIds: () => rightPanel.panelTerminalIds(),
    worktreePath: () => (ctx.thread() as { worktreePath?: string | null } | null)?.worktreePath ?? null,
    workspaceRoot: () => ctx.activeProject()?.workspaceRoot ?? null,
    gitCwd: () => ctx.gitCwd(),
    keybindings: () => keybindings() ?? [],
    addTerminalContext: (selection) => composerHandleRef.current?.addTerminalContext?.(selection),
    focusComposerAtEnd: focusComposer,
    openInEditor: openInPreferredEditor,
    openWebLink: threadTerminalLinks({ registry, atoms }, () => (ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null), (tabId) => rightPanel.openBrowserSurface(tabId)),
    setThreadError: (threadId, message) => errors.setThreadError(threadId, message),
    liveThreadKeys: () => liveThreadKeys(),
  });
  const serverThreadRef = () => (ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null);
  const scripts = createChatScripts({
    activeThreadRef: serverThreadRef,
    activeProjectId: () => ctx.activeProject()?.id ?? null,
    runInTerminal: (script, options) => terminals.runProjectScript(script, options),
    previewSupported: () => isPreviewSupportedInRuntime(),
    openPreview: (thread, url) => openPreviewSession(registry, atoms, thread, url),
    showPreviewTab: (tabId) => rightPanel.openBrowserSurface(tabId),
    errorToast: (title, description) => toastManager.add(stackedThreadToast({ type: "error", title, description, data: { threadRef: ctx.activeThreadRef() } } as never)),
  });
  const panelControls = () => (
    <PanelLayoutControls
      terminalAvailable={ctx.activeProject() !== null}
      terminalOpen={terminals.terminalOpen()}
      terminalShortcutLabel={terminals.terminalToggleShortcutLabel()}
      rightPanelAvailable={ctx.isServerThread()}
      rightPanelOpen={rightPanel.visible()}
      rightPanelShortcutLabel={rightPanel.rightPanelToggleShortcutLabel()}
      onToggleTerminal={terminals.toggleTerminalVisibility}
      onToggleRightPanel={rightPanel.toggleRightPanel}
    />
  );
  const projectScripts = createMemo(() => ctx.activeProject()?.scripts ?? null);
  const projectActions = (wide: () => boolean) => (
    <Show when={ctx.activeProject()}>
      {(project) => (
        <ThreadProjectScripts
          environmentId={props.environmentId}
          threadId={props.threadId}
          project={project()}
          keybindings={keybindings() ?? []}
          wide={wide()}
          preferredScriptId={scripts.preferredScriptId()}
          previewAvailable={scripts.scriptPreviewAvailable()}
          onRunScript={(script) => scripts.runProjectScript(script)}
          onOpenScriptPreview={(script) => void scripts.openScriptPreview(script)}
        />
      )}
    </Show>
  );
  createChatKeyboard({
    get activeThreadId() {
      return ctx.activeThreadId();
    },
    get paletteOpen() {
      return isCommandPaletteOpen();
    },
    get projectScripts() {
      return projectScripts();
    },
    get composer() {
      return composerHandleRef.current;
    },
    resolveCommand: (event) =>
      resolveShortcutCommand(event, keybindings() ?? [], {
        platform: typeof navigator === "undefined" ? "" : navigator.platform,
        context: {
          terminalFocus: getTerminalFocusOwner() !== null,
          terminalOpen: terminals.terminalOpen(),
          modelPickerOpen: composerHandleRef.current?.isModelPickerOpen?.() ?? false,
        },
      }),
    terminals: {
      focusOwner: () => getTerminalFocusOwner(),
      open: terminals.terminalOpen,
      activeTerminalId: () => terminals.terminalUiState().activeTerminalId,
      rightPanelActiveSurface: (): PanelTerminalSurfaceLike | null => rightPanel.activeSurface(),
    },
    handlers: {
      toggleTerminalVisibility: terminals.toggleTerminalVisibility,
      splitDrawerTerminal: (direction, openDrawer) => {
        if (openDrawer) terminals.setTerminalOpen(true);
        terminals.splitTerminal(direction);
      },
      newDrawerTerminal: (openDrawer) => {
        if (openDrawer) terminals.setTerminalOpen(true);
        terminals.createNewTerminal();
      },
      closeDrawerTerminal: terminals.closeTerminal,
      splitPanelTerminal: rightPanel.splitPanelTerminal,
      newPanelTerminal: rightPanel.addTerminalSurface,
      closePanelTerminal: rightPanel.closePanelTerminal,
      toggleRightPanel: rightPanel.toggleRightPanel,
      onToggleDiff: rightPanel.onToggleDiff,
      toggleModelPicker: () => composerHandleRef.current?.toggleModelPicker?.(),
      runProjectScript: (script) => scripts.runProjectScript(script as ProjectScript),
    },
  });

  // 10. Focus on thread change, parking and the notices.
  createEffect(
    on(ctx.activeThreadId, (threadId) => {
      if (threadId === null) return;
      const frame = requestAnimationFrame(() => {
        const focused = document.activeElement;
        // A draft becoming its thread mounts the view again while the user may already be in a menu.
        if (focused && !composerHost?.contains(focused) && holdsUserFocus(focused)) return;
        focusComposer();
      });
      onCleanup(() => cancelAnimationFrame(frame));
    }),
  );

  // A finished turn stamps the thread visited at its completion time, once per pair.
  const ui = uiStateStore();
  let lastVisitStamp = "";
  createEffect(() => {
    const current = ctx.serverThreadFields();
    const completedAt = current?.latestTurn?.completedAt;
    const key = ctx.activeThreadKey();
    if (!current || !completedAt || key === null) return;
    const stamp = `${key}\u0000${completedAt}`;
    if (stamp === lastVisitStamp) return;
    lastVisitStamp = stamp;
    ui.markThreadVisited(key, completedAt);
  });

  // The transcript's own preferences: how message times read and whether tool details open as they arrive.
  const timestampFormat = createClientSetting((client) => client.timestampFormat);
  const autoExpandToolDetails = createClientSetting((client) => client.autoExpandToolDetails);
  const autoSettleAfterDays = createClientSetting((client) => (client as { sidebarAutoSettleAfterDays?: number | null }).sidebarAutoSettleAfterDays ?? null);
  const dismissedVersionKeys = createClientSetting(
    (client) => (client as { dismissedVersionMismatchKeys?: ReadonlyArray<string> }).dismissedVersionMismatchKeys ?? [],
  );
  const capabilities = () => serverConfig()?.environment.capabilities;
  const errorToast = (title: string, description: string) => toastManager.add(stackedThreadToast({ type: "error", title, description }));
  // The notices are toasts over the view, and the parking serves only them and a send's acknowledgement of a woken
  // thread: a switched-to thread's follow once the frame that shows its rows is painted.
  const noticesFollow = createFollowAfterPaint(ctx.activeThreadKey);
  const parking = createThreadParking(
    holdWhileHidden(noticesFollow, {
      get activeThread() {
        return ctx.thread();
      },
      get activeThreadRef() {
        return ctx.activeThreadRef();
      },
      get activeThreadKey() {
        return ctx.activeThreadKey();
      },
      get activeThreadShell() {
        return ctx.isServerThread() ? (ctx.shell() as never) : null;
      },
      get supportsSnooze() {
        return hasEnvironmentCapability(capabilities(), "threadSnooze");
      },
      get supportsSettlement() {
        return hasEnvironmentCapability(capabilities(), "threadSettlement");
      },
      get autoSettleAfterDays() {
        return autoSettleAfterDays();
      },
      get lastVisitedAt() {
        const key = ctx.activeThreadKey();
        return key ? (ui.state().threadLastVisitedAtById[key] ?? null) : null;
      },
    }),
    {
      clock: browserClock,
      subscribeNowMinute,
      getNowMinute,
      markThreadVisited: ui.markThreadVisited,
      revive: (kind, ref) =>
        runAtomCommand(
          registry,
          (kind === "unsettle" ? atoms.threadEnvironment.unsettle : atoms.threadEnvironment.unsnooze) as unknown as AtomCommand<unknown, unknown>,
          { environmentId: ref.environmentId, input: { threadId: ref.threadId, reason: "user" } },
          {},
        ),
      errorToast,
    },
  );
  acknowledgeWoke = parking.acknowledgeActiveThreadWoke;

  const branchMismatch = createThreadBranchMismatch({
    environmentId: () => props.environmentId,
    threadId: () => (ctx.isServerThread() ? ctx.activeThreadId() : null),
    threadBranch: () => (ctx.thread() as ThreadBranchFields | null)?.branch ?? null,
    projectCwd: () => ctx.activeProject()?.workspaceRoot ?? null,
    mismatch: send.localCheckoutBranchMismatch,
    composerDraftTarget: ctx.composerDraftTarget,
    status: gitStatus,
    actions: createSourceControlActions(gitScope),
    errorToast,
    scheduleComposerFocus,
  });
  const environmentCount = () => catalog().entries.size;
  const claudeCatalog = createClaudeModelCatalog(() => props.environmentId);
  const serverUpdate = createServerUpdateHandle(() => props.environmentId);
  const qlixGuard = createQlixModelGuard(
    () => props.environmentId,
    () => (selectedProvider()?.driver === "claudeAgent" ? (ctx.thread()?.modelSelection?.model ?? null) : null),
  );
  // The composer's own provider choice for this thread (its draft), read apart from the prompt's keystrokes.
  const readComposerActiveProvider = () => composerDraftStore.getComposerDraft(ctx.composerDraftTarget() as never)?.activeProvider ?? null;
  const [composerActiveProvider, setComposerActiveProvider] = createSignal<string | null>(untrack(readComposerActiveProvider));
  onCleanup(composerDraftStore.subscribe(() => setComposerActiveProvider(readComposerActiveProvider())));
  createEffect(on(ctx.composerDraftTarget, () => setComposerActiveProvider(readComposerActiveProvider()), { defer: true }));
  const activeProviderStatus = createActiveProviderStatus({
    providers: () => providers() ?? EMPTY_PROVIDERS,
    selectedProviderInstanceId: composerActiveProvider,
    thread: () => ctx.thread() as never,
    projectDefaultInstanceId: () => ctx.activeProject()?.defaultModelSelection?.instanceId ?? null,
    selectedDriver: () => selectedProvider()?.driver ?? null,
  });
  const notifications = createChatNotifications(
    holdWhileHidden(noticesFollow, {
      get environmentId() {
        return props.environmentId;
      },
      get activeThread() {
        return ctx.thread() as never;
      },
      get activeThreadRef() {
        return ctx.activeThreadRef();
      },
      get backgroundLiveness() {
        return (ctx.shell() as { backgroundLiveness?: "working" | "monitoring" | null } | null)?.backgroundLiveness ?? null;
      },
      get environmentCount() {
        return environmentCount();
      },
      get environmentLabel() {
        return environmentLabel();
      },
      get unavailableEnvironment() {
        return ctx.thread() === null ? null : describeUnavailableEnvironment(connection(), environmentLabel() ?? "");
      },
      clientVersion: APP_VERSION,
      get serverVersion() {
        return serverConfig()?.environment.serverVersion ?? null;
      },
      get configLabel() {
        return serverConfig()?.environment.label ?? null;
      },
      get updateState() {
        return serverUpdate.state();
      },
      get serverSelfUpdate() {
        return serverUpdate.capability();
      },
      get dismissedVersionMismatchKeys() {
        return dismissedVersionKeys();
      },
      get threadError() {
        return errors.threadError();
      },
      setThreadError: errors.setThreadError,
      get isWorking() {
        return timeline.isWorking();
      },
      get liveAgentCount() {
        return timeline.agentPanelModel().liveCount;
      },
      parking,
      get branchMismatch() {
        return branchMismatch.notification();
      },
      get claudeCatalog() {
        return claudeCatalog();
      },
      get qlixGuard() {
        return qlixGuard();
      },
      get activeProviderStatus() {
        return activeProviderStatus();
      },
    }),
    {
      interrupt: (environmentId, input) => run("interruptTurn", environmentId, input as never, { reportFailure: false }),
      reconnect: (environmentId) => runAtomCommand(registry, atoms.environmentCatalog.retryNow, environmentId, { reportFailure: false }),
      dismissVersionMismatch: (key) =>
        updateClientSettings({ dismissedVersionMismatchKeys: [...untrack(dismissedVersionKeys), key] } as never),
      navigate: (route) => (route === "/settings/connections" ? props.onOpenConnectionsSettings?.() : props.onOpenProviderSettings?.()) ?? navigate(route),
      errorToast,
      sink: (props.createNotificationSink ?? (() => createToastNotificationSink(toastManager)))(),
      serverUpdate: serverUpdate.services,
      serverUpdateProgress: () => <ServerUpdateProgress state={serverUpdate.update()} />,
    },
  );

  // Built once: the prompt region reads each unit through its own accessors.
  const composerUnits: ThreadComposerUnits = {
    errors,
    pending,
    send,
    refs,
    composerDraftTarget: ctx.composerDraftTarget,
    composerHandleRef,
    phase,
    activeThread: ctx.thread,
    lockedProvider: ctx.lockedProvider,
    run,
    onExpandImage: setExpandedImage,
    // a new draft's headline state keeps the composer open on a narrow screen, focused or not
    forceExpandedOnMobile: () => (props.forceExpandedMobileComposer ?? false) && hero.isDraftHeroState(),
  };

  const miniPlayer = threadMiniPlayerPlacement(() => (ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null));
  const timelineInsets = createMemo(() =>
    hero.isDraftHeroState()
      ? { start: 0, end: overlay.composerOverlayHeight() }
      : timelineInsetsForMiniPlayer(miniPlayer(), chatColumn.composerOverlayHeight(), overlay.composerOverlayHeight()),
  );

  // What the composer's failure note offers in its place: the turn can still be answered or stopped.
  const composerTurnControls: ComposerTurnControls = {
    key: () => chatTimelineKey(props.environmentId, props.threadId),
    activePendingApproval: pending.activePendingApproval,
    respondingRequestIds: pending.respondingRequestIds,
    onRespondToApproval: (requestId, decision) => pending.onRespondToApproval(requestId as never, decision),
    isRunning: () => phase() === "running",
    isConnecting: send.isConnecting,
    onInterrupt: () => void send.onInterrupt(),
    onStopSession: () => void send.onStopSession(),
  };

  const syncPhase = createMemo(() =>
    props.routeKind === "server"
      ? resolveThreadSyncPhase({ detailExists: ctx.serverThreadExists(), shellExists: ctx.shell() !== null, status: ctx.detailStatus() as ThreadLoadStatus })
      : null,
  );
  const threadKey = () => chatTimelineKey(props.environmentId, props.threadId);
  // A switch's first two frames restyle, lay out and paint the view shown (the second measures the composer's footer):
  // the composer's beam takes its next step after them, not adding its restyle and repaint to theirs.
  createEffect(on(threadKey, () => restBeamMotion(SWITCH_BEAM_REST_FRAMES), { defer: true }));
  // The send flow finds the column on screen through the registry: only the shown one is registered.
  createEffect(() => {
    const key = ctx.activeThreadKey();
    const api = timelineApi();
    if (key !== null && api !== null) onCleanup(registerChatTimelineApi(key, api));
  });
  // The timeline shown: the routed thread's, once the view's thread is that thread. It is taken when an update has
  // settled (a switch brings the thread's detail and project in later waves of the same update), so a kept timeline
  // never reads another thread's values on the way, and the one shown reads its own once.
  const routedKey = createMemo(() => {
    const key = ctx.activeThreadKey();
    return key !== null && key === threadKey() ? key : null;
  });
  const [settledKey, setSettledKey] = createSignal(untrack(routedKey));
  createEffect(() => setSettledKey(routedKey()));
  const shownTimelineKey = () => (settledKey() === routedKey() ? settledKey() : null);
  const threadRefs = createAtomValue(atoms.environmentThreadShells.threadRefsAtom);
  const existingThreadKeys = createMemo(() => new Set(threadRefs().map((ref) => chatTimelineKey(ref.environmentId, ref.threadId))));
  const title = () => ctx.thread()?.title ?? "Loading thread…";
  const sidebar = useOptionalSidebar();
  const sidebarCollapsed = () => sidebar !== null && sidebar.state() === "collapsed";

  return (
    <Show
      when={ctx.thread() !== null || ctx.shell() !== null}
      fallback={<NoActiveThreadState sidebarCollapsed={sidebarCollapsed()} />}
    >
      <section
        class="flex min-h-0 min-w-0 flex-1 overflow-hidden"
        data-testid="thread-route"
        data-route-kind={props.routeKind}
        data-local-draft={ctx.isLocalDraftThread() ? "true" : "false"}
        data-draft-hero={hero.isDraftHeroState() ? "true" : "false"}
        data-notice-ids={notifications.appNotifications().map((notice) => notice.id).join(" ")}
      >
        <div class="relative flex min-h-0 min-w-0 flex-1 flex-col" classList={{ hidden: rightPanel.visible() && rightPanel.layout().maximized }} data-chat-column>
          <SafeBoundary name="Thread header" message="Couldn't render the thread header.">
            <ThreadHeader
              environmentId={props.environmentId}
              threadId={props.threadId}
              draftId={ctx.draftId()}
              isServerThread={ctx.isServerThread()}
              title={title()}
              project={ctx.activeProject()}
              gitCwd={ctx.gitCwd()}
              thread={ctx.thread() as ThreadBranchFields | null}
              rightPanelOpen={rightPanel.visible()}
              panelControls={panelPlacement() === "header" ? panelControls() : undefined}
              projectActions={projectActions}
              class="transition-[padding-left] duration-200 ease-linear"
              classList={{
                // Room for the caption buttons the page draws over this corner; a shell with its own frame draws none here,
                // and while the inline right panel is open they sit over its tab strip instead.
                "pe-[140px]": (props.reserveTitleBarControlInset ?? true) && drawsOwnWindowControls() && !rightPanel.layout().inlineOwnsTitleBar,
                // The shell's sidebar toggle floats over this corner while the sidebar is away.
                "ps-12": sidebarCollapsed(),
              }}
            />
          </SafeBoundary>
          <div
            class="relative flex min-h-0 flex-1 flex-col"
            ref={(element) => {
              heroTransition.setTransitionGroup(element);
              chatColumn.setComposerOverlayElement(element);
            }}
          >
            <ThreadPreviewMiniPlayerMount
              thread={ctx.isServerThread() ? (ctx.activeThreadRef() as ScopedThreadRef | null) : null}
              bottomInset={hero.isDraftHeroState() ? 0 : overlay.composerOverlayHeight()}
              onOpenInPanel={(tabId) => rightPanel.openBrowserSurface(tabId)}
            />
            {/* The scoreboard places itself by this column's width; the prompt stays outside the container. */}
            <div ref={(element) => onCleanup(restBeamsWhileScrolling(element, SCROLL_BEAM_REST_FRAMES))} class="@container/thread relative flex min-h-0 flex-1 flex-col" data-thread-main>
              <SafeBoundary name="Turn scoreboard" silent>
                {/* Kept from thread to thread: its numbers count up within a thread, and change at once to another's. */}
                <Show when={!hero.isDraftHeroState() && timeline.threadTotals()}>
                  {(totals) => <TurnScoreboard totals={totals()} threadKey={ctx.activeThreadKey() ?? ""} isWorking={timeline.isWorking()} />}
                </Show>
              </SafeBoundary>
              <KeptThreadTimelines activeKey={shownTimelineKey()} exists={(key) => existingThreadKeys().has(key)}>
                {(key, shown) => {
                  // Each kept timeline holds what it last showed while another thread is shown.
                  const held = holdWhileHidden(shown, {
                    get threadId() {
                      return ctx.activeThreadId();
                    },
                    routeThreadKey: key,
                    get composerOverlayHeight() {
                      return timelineInsets().end;
                    },
                    get contentInsetStart() {
                      return timelineInsets().start;
                    },
                    get hideEmptyPlaceholder() {
                      return hero.isDraftHeroState() || ctx.threadDetailLoading();
                    },
                    get agentPanelModel() {
                      return timeline.agentPanelModel();
                    },
                    get isWorking() {
                      return timeline.isWorking();
                    },
                    get workingStepLabel() {
                      return timeline.workingStepLabel();
                    },
                    get workingPhase() {
                      return timeline.workingPhase();
                    },
                    get workingStats() {
                      return timeline.workingStats();
                    },
                    get turnStatsByTurnId() {
                      return timeline.turnStatsByTurnId();
                    },
                    get activeTurnInProgress() {
                      return timeline.activeTurnInProgress();
                    },
                    get activeTurnStartedAt() {
                      return timeline.activeWorkStartedAt();
                    },
                    get timelineEntries() {
                      return timeline.timelineEntries();
                    },
                    get latestTurn() {
                      return timeline.latestTurn();
                    },
                    get runningTurnId() {
                      return timeline.runningTurnId();
                    },
                    get turnDiffSummaryByAssistantMessageId() {
                      return timeline.turnDiffSummaryByAssistantMessageId();
                    },
                    get revertTurnCountByUserMessageId() {
                      return timeline.revertTurnCountByUserMessageId();
                    },
                    get isRevertingCheckpoint() {
                      return send.isRevertingCheckpoint();
                    },
                    get activeThreadEnvironmentId() {
                      return props.environmentId;
                    },
                    get markdownCwd() {
                      return ctx.gitCwd() ?? undefined;
                    },
                    get workspaceRoot() {
                      // paths read relative to the checkout the agent works in, a worktree's included
                      return ctx.gitCwd() ?? undefined;
                    },
                    get resolvedTheme() {
                      return resolvedAppearance();
                    },
                    get timestampFormat() {
                      return timestampFormat();
                    },
                    get autoExpandToolDetails() {
                      return autoExpandToolDetails();
                    },
                    get loadEarlier() {
                      return timeline.loadEarlier();
                    },
                    get failedStartRetry() {
                      return timeline.failedStartRetry();
                    },
                    onRetryFailedStart: (retry: FailedStartRetry) => void send.retryFailedStart(retry),
                  });
                  return (
                    <SafeBoundary name="Timeline" message="Couldn't render this conversation.">
                      <ChatMarkdownServicesProvider value={markdownServices}>
                        <ChatTimeline
                          shown={shown()}
                          {...held}
                          onApi={(api) => {
                            setTimelineApiOf(key, api);
                            onCleanup(() => setTimelineApiOf(key, null));
                          }}
                          onOpenAgent={(threadRef, taskId) => navigate(agentTimelineHref(threadRef, taskId))}
                          onOpenTurnDiff={openTurnDiff}
                          onRevertUserMessage={send.onRevertUserMessage}
                          onImageExpand={(images, index) => setExpandedImage({ images, index })}
                        />
                      </ChatMarkdownServicesProvider>
                    </SafeBoundary>
                  );
                }}
              </KeptThreadTimelines>
            </div>
            <div
              ref={(element) => overlay.setComposerOverlayElement(element)}
              class="pointer-events-none absolute inset-x-0 bottom-0 flex"
              classList={{
                "flex-col": !hero.isDraftHeroState(),
                // The hero centres in its column (auto margins) while it fits. In a short column (a tall terminal
                // drawer, a small window) it scrolls instead of spilling over the header and the drawer, and, the
                // column being reversed, it shows its bottom: the composer stays in view, the headline scrolls away.
                "top-0 flex-col-reverse overflow-y-auto": hero.isDraftHeroState(),
              }}
              data-composer-overlay
            >
              <div
                class="pointer-events-auto mx-auto w-full max-w-[48rem] px-[calc(0.75rem+env(safe-area-inset-left))] sm:px-[calc(1.25rem+env(safe-area-inset-left))]"
                classList={{ "my-auto": hero.isDraftHeroState() }}
              >
                <Show when={hero.isDraftHeroState()}>
                  <SafeBoundary name="Draft headline" silent>
                    <DraftHeroHeadline
                      class="mb-8"
                      transitionPart={props.forceExpandedMobileComposer ? MOBILE_DRAFT_HEADLINE_VIEW_TRANSITION_NAME : undefined}
                      activeProjectRef={ctx.activeProject() ? ({ environmentId: props.environmentId, projectId: ctx.activeProject()!.id } as never) : null}
                      activeProjectTitle={ctx.activeProject()?.title ?? null}
                      startThread={(projectRef, options) => shellServices?.threadLifecycle?.handleNewThread(projectRef, options) ?? Promise.resolve()}
                    />
                  </SafeBoundary>
                </Show>
                <Show when={!unavailable() && syncPhase()}>{(current) => <ThreadSyncStatusPill phase={current()} />}</Show>
                {/* No backdrop blur: under a 95% opaque background it does not show, and a browser compositing without a GPU
                    redraws it whenever anything else on the page changes (every frame of a streaming terminal). */}
                <div
                  ref={(element) => {
                    composerHost = element;
                    heroTransition.setComposerAnchor(element);
                  }}
                  class="bg-background/95"
                  data-mobile-composer-part={props.forceExpandedMobileComposer ? MOBILE_COMPOSER_VIEW_TRANSITION_NAME : undefined}
                  data-working={timeline.isWorking() ? "true" : "false"}
                  data-awaiting-reply={timeline.awaitingUserReply() ? "true" : "false"}
                >
                  <ComposerFrame
                    resolvedTheme={resolvedAppearance()}
                    threadKey={`${props.environmentId}\n${props.threadId}`}
                    isWorking={timeline.isWorking()}
                    awaitingUserReply={timeline.awaitingUserReply()}
                    latestTurnCompleted={timeline.latestTurn()?.state === "completed"}
                    hostRef={(element) => (composerGlassHost = element)}
                  >
                    <ComposerBoundary controls={composerTurnControls}>
                      <ThreadComposerRegion environmentId={props.environmentId} threadId={props.threadId} units={composerUnits} />
                    </ComposerBoundary>
                  </ComposerFrame>
                </div>
                <SafeBoundary name="Composer context strip" silent>
                  <ThreadBranchToolbar
                    environmentId={props.environmentId}
                    threadId={props.threadId}
                    draftId={ctx.draftId()}
                    isServerThread={ctx.isServerThread()}
                    project={ctx.activeProject()}
                    thread={ctx.thread() as never}
                    envMode={send.envMode()}
                    activeThreadBranch={send.activeThreadBranch()}
                    startFromOrigin={send.startFromOrigin()}
                    onEnvModeChange={send.onEnvModeChange}
                    onStartFromOriginChange={send.onStartFromOriginChange}
                    onActiveThreadBranchOverrideChange={send.setPendingServerThreadBranch}
                    onComposerFocusRequest={scheduleComposerFocus}
                    availableEnvironments={ctx.logicalProjectEnvironments()}
                  />
                </SafeBoundary>
                <div class="h-[calc(env(safe-area-inset-bottom)+1rem)] sm:h-[calc(env(safe-area-inset-bottom)+1.25rem)]" />
              </div>
            </div>
          </div>
          {terminals.drawer()}
        </div>
        <Show when={ctx.isServerThread() && (rightPanel.visible() || rightPanel.sheet() !== null)}>
          <SafeBoundary name="Right panel" message="Couldn't render the side panel.">
            <RightPanel
              {...rightPanel.tabsProps()}
              sheet={rightPanel.sheet()}
              layoutControlsContent={
                <>
                  <Show when={shouldShowRightPanelMaximizeControl({ rightPanelOpen: rightPanel.visible(), useSheet: rightPanel.useSheet() })}>
                    <RightPanelMaximizeControl maximized={rightPanel.layout().maximized} onToggle={rightPanel.toggleRightPanelMaximized} />
                  </Show>
                  <Show when={panelPlacement() !== "header"}>{panelControls()}</Show>
                </>
              }
            />
          </SafeBoundary>
        </Show>
        {dialog.view()}
        {branchMismatch.dialog()}
        <SafeBoundary name="Image preview" silent>
          <Show when={expandedImageKey()} keyed>
            {(_key) => <ExpandedImageDialog preview={untrack(expandedImage)!} onClose={() => setExpandedImage(null)} />}
          </Show>
        </SafeBoundary>
      </section>
    </Show>
  );
}
