// The thread operations, the new-thread handler and the thread action menu, built once over the router and the
// app's stores and handed to the sidebar, the palette and the thread views through the shell's services.
import { useLocation, useNavigate } from "@solidjs/router";
import {
  runAtomCommand,
  scopedThreadKey,
  selectProjectGroupingSettings,
  type AtomCommand,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { onCleanup, type Accessor } from "solid-js";
import { toastManager } from "../ui/toast/toast.ts";
import { writeTextToClipboard } from "../lib/clipboard.ts";
import { newDraftId, newThreadId } from "../lib/random.ts";
import { createNewThreadHandler } from "../features/thread/actions/newThreadHandler.ts";
import { threadRouteTargetOfPath } from "../lib/threadRouteResolution.ts";
import { createCopyActions, createThreadActionToasts, runThreadActionMenu } from "../features/thread/actions/threadActionMenu.ts";
import { createThreadActions, type ThreadCapability } from "../features/thread/actions/threadActions.ts";
import { threadSelectionStore } from "../features/thread/actions/threadSelectionStore.ts";
import { isDesktopLocalConnectionTarget } from "../platform/desktopBridgeGlue.ts";
import { settingsStore } from "../state/clientSettingsStore.ts";
import { composerDraftStore } from "../features/composer/drafts/composerDraftStore.ts";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../lib/atomRegistry.tsx";
import { readConfirmDialog, readContextMenu } from "../ui/popups/pageActionDialogs.tsx";
import type { ShellThreadActionServices } from "../features/thread/actions/shellThreadServices.tsx";
import { uiStateStore } from "../state/uiStateStore.ts";
import { terminalUiStateStore } from "../features/terminal/terminalUiState.ts";
import { clearPreviewThread } from "../features/preview/index.ts";

/** Builds the services; call once inside the router, beside the route's thread ref. */
export function createShellThreadActions(routeThreadRef: Accessor<ScopedThreadRef | null>): ShellThreadActionServices {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const navigateTo = useNavigate();
  const location = useLocation();
  // Reading the settings once subscribed keeps them loaded from the host for the page's lifetime.
  onCleanup(settingsStore.subscribeClientSettings(() => undefined));
  const readClientSettings = () => settingsStore.getClientSettings();

  // The callers word their own failures; only the clean-up commands log theirs here.
  const bind =
    <I, A>(command: AtomCommand<I, A, unknown>, reportFailure = false) =>
    (target: I) =>
      runAtomCommand(registry, command, target, { reportFailure });
  const thread = atoms.threadEnvironment;
  const readThreadShell = (ref: ScopedThreadRef) => registry.get(atoms.environmentThreadShells.threadShellAtom(ref));
  const supports = (environmentId: string, capability: ThreadCapability) => registry.get(atoms.environmentSupportsAtom(environmentId, capability));
  const addToast = (options: Parameters<typeof toastManager.add>[0]) => void toastManager.add(options);
  const now = () => new Date();

  const threadActions = createThreadActions(
    {
      getCurrentRouteThreadRef: routeThreadRef,
      navigate: async (options) => {
        navigateTo(
          options.to === "/" || !options.params
            ? "/"
            : `/${encodeURIComponent(options.params.environmentId)}/${encodeURIComponent(options.params.threadId)}`,
          { replace: options.replace },
        );
      },
    },
    {
      commands: {
        stopSession: bind(thread.stopSession as AtomCommand<never, unknown>, true),
        closeTerminal: bind(atoms.terminalEnvironment.close as AtomCommand<never, unknown>, true),
        deleteThread: bind(thread.delete as AtomCommand<never, unknown>),
        settle: bind(thread.settle as AtomCommand<never, unknown>),
        unsettle: bind(thread.unsettle as AtomCommand<never, unknown>),
        snooze: bind(thread.snooze as AtomCommand<never, unknown>),
        unsnooze: bind(thread.unsnooze as AtomCommand<never, unknown>),
        pin: bind(thread.pin as AtomCommand<never, unknown>),
        unpin: bind(thread.unpin as AtomCommand<never, unknown>),
        reorderPin: bind(thread.reorderPin as AtomCommand<never, unknown>),
        removeWorktree: bind(atoms.vcsEnvironment.removeWorktree as AtomCommand<never, unknown>),
        refreshStatus: bind(atoms.vcsEnvironment.refreshStatus as AtomCommand<never, unknown>),
      } as never,
      readThreadShell,
      readThreadShells: () => registry.get(atoms.environmentThreadShells.threadShellsAtom),
      readEnvironmentThreadRefs: (environmentId) => registry.get(atoms.environmentThreadShells.environmentThreadRefsAtom(environmentId)),
      readProject: (ref) => registry.get(atoms.environmentProjects.projectAtom(ref)),
      supports,
      confirmDialog: readConfirmDialog,
      getClientSettings: readClientSettings,
      clearDraftThread: (ref) => composerDraftStore.clearDraftThread(ref),
      clearProjectDraftThreadById: (projectRef, ref) => composerDraftStore.clearProjectDraftThreadById(projectRef, ref),
      clearTerminalUiState: (ref) => terminalUiStateStore().clearTerminalUiState(ref),
      clearPreviewThread: (ref) => clearPreviewThread(scopedThreadKey(ref)),
      markThreadVisited: (key, at) => uiStateStore().markThreadVisited(key, at),
      addToast,
      now,
      logError: (message, attributes) => console.error(message, attributes),
    },
  );

  const handleNewThread = createNewThreadHandler(
    {
      getCurrentRouteTarget: () => threadRouteTargetOfPath(location.pathname),
      navigateToDraft: async (draftId, replace) => navigateTo(`/draft/${encodeURIComponent(draftId)}`, { replace }),
    },
    {
      readProjects: () => registry.get(atoms.environmentProjects.projectsAtom),
      readPrimaryServerSettings: () => registry.get(atoms.homeServerSettingsAtom),
      readProjectGroupingSettings: () => selectProjectGroupingSettings(readClientSettings()),
      readThreadShell,
      drafts: composerDraftStore,
      newDraftId,
      newThreadId,
      now,
    },
  );

  const threadActionToasts = createThreadActionToasts({
    readEnvironmentPresentation: (environmentId) => {
      const entry = registry.get(atoms.catalogValueAtom).entries.get(environmentId);
      if (!entry) return null;
      return { target: entry.target, connected: registry.get(atoms.connectionStateAtom(environmentId)).phase === "connected" };
    },
    countEnvironmentThreadRefs: (environmentId) => registry.get(atoms.environmentThreadShells.environmentThreadRefsAtom(environmentId)).length,
    isDesktopLocalConnectionTarget,
    confirmDialog: readConfirmDialog,
    removeEnvironment: (environmentId) => runAtomCommand(registry, atoms.environmentCatalog.remove, environmentId, { reportFailure: false }),
    addToast,
  });

  const copy = createCopyActions(writeTextToClipboard, threadActionToasts.threadActionFailureToast, addToast);
  const updateThreadMetadata = bind(thread.updateMetadata as AtomCommand<never, unknown>);

  const openThreadActionMenu: ShellThreadActionServices["openThreadActionMenu"] = (request, position) => {
    const settings = readClientSettings();
    return runThreadActionMenu(
      {
        threadRef: request.threadRef,
        projectCwd: request.projectCwd,
        // The thread view shows no pull request yet.
        changeRequestState: null,
        onStartRename: request.onStartRename,
        actions: threadActions,
        handleNewThread,
        updateThreadMetadata: updateThreadMetadata as never,
        markThreadUnread: (key, at) => uiStateStore().markThreadUnread(key, at),
        settings: {
          sidebarAutoSettleAfterDays: settings.sidebarAutoSettleAfterDays,
          confirmThreadDelete: settings.confirmThreadDelete,
          timestampFormat: settings.timestampFormat,
        },
        copyPath: copy.copyPath,
        copyBranch: copy.copyBranch,
      },
      position,
      {
        contextMenu: readContextMenu,
        confirmDialog: readConfirmDialog,
        readThreadShell,
        supports,
        now,
        addToast,
        failureToast: threadActionToasts.threadActionFailureToast,
      },
    );
  };

  return { threadActions, handleNewThread, threadActionToasts, threadSelection: threadSelectionStore, openThreadActionMenu };
}

