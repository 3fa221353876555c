// The thread view's right panel: the thread's surfaces from the window's panel store, sheet or inline by the
// window's width, the maximised thread, what may be added, and the handlers the frame and the shortcuts call.
import type { ScopedThreadRef } from "@kavri/contracts";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createMemo, createSignal, type Accessor } from "solid-js";
import { createMediaQuery } from "../../lib/reactive.ts";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import {
  activateSurface,
  activeRightPanelSurface,
  closeAllSurfaces,
  closeOtherSurfaces,
  closePanel,
  closeSurface,
  closeSurfacesToRight,
  createThreadRightPanelState,
  diffPanelGitStatusResolutionKey,
  openSurfaceKind,
  resolveInitialDiffPanelGitScope,
  resolveIsGitRepo,
  resolveRightPanelAvailability,
  resolveRightPanelLayout,
  RIGHT_PANEL_SHEET_QUERY,
  RIGHT_PANEL_TOGGLE_COMMAND,
  rightPanelStore,
  toggleMaximizedThreadKey,
  togglePanelVisibility,
  toggleSurfaceKind,
  type DiffPanelGitScope,
  type RightPanelAddKind,
  type RightPanelGitStatus,
  type RightPanelStore,
  type RightPanelSurfaceContent,
  type RightPanelTabsProps,
  type ThreadRightPanelState,
} from "../rightPanel/index.ts";

export interface ChatRightPanelInput {
  readonly routeThreadKey: string | null;
  readonly activeThreadRef: ScopedThreadRef | null;
  readonly isServerThread: boolean;
  readonly projectActive: boolean;
  readonly gitStatus: RightPanelGitStatus | null;
  readonly keybindings: Parameters<typeof shortcutLabelForCommand>[0];
  readonly onDiffPanelOpen?: (() => void) | undefined;
}

/** The diff surface's view, built by the thread view (it knows the thread, the project and the composer). */
export type DiffSurfaceRenderer = (input: { readonly initialGitScope: DiffPanelGitScope }) => RightPanelSurfaceContent["render"];

// One maximised thread per window, kept across thread switches.
const [maximizedThreadKey, setMaximizedThreadKey] = createSignal<string | null>(null);

/** The surfaces this build can show; the others are not offered until they exist. */
const OFFERED_KINDS: ReadonlySet<RightPanelAddKind> = new Set(["diff"]);

export function createChatRightPanel(input: ChatRightPanelInput, options: { readonly store?: RightPanelStore; readonly renderDiff: DiffSurfaceRenderer }) {
  const store = options.store ?? rightPanelStore();
  const state: Accessor<ThreadRightPanelState> = createThreadRightPanelState(store, () => input.activeThreadRef);
  const useSheet = createMediaQuery(RIGHT_PANEL_SHEET_QUERY);
  const update = (operation: (state: ThreadRightPanelState) => ThreadRightPanelState) => {
    const ref = input.activeThreadRef;
    if (ref) store.update(ref, operation);
  };
  const open = () => state().isOpen;
  const activeSurface = createMemo(() => activeRightPanelSurface(state()));
  const activeKind = () => (open() ? (activeSurface()?.kind ?? null) : null);
  const layout = createMemo(() =>
    resolveRightPanelLayout({ open: open(), useSheet: useSheet(), maximizedThreadKey: maximizedThreadKey(), routeThreadKey: input.routeThreadKey }),
  );
  const isGitRepo = () => resolveIsGitRepo(input.gitStatus);
  const availability = createMemo(() =>
    resolveRightPanelAvailability({
      previewsSupported: false,
      isServerThread: input.isServerThread,
      isGitRepo: isGitRepo(),
      projectActive: input.projectActive,
    }),
  );
  const diffOpen = () => activeKind() === "diff";

  const closeRightPanel = () => {
    setMaximizedThreadKey(null);
    update(closePanel);
  };
  const addDiffSurface = () => {
    if (!availability().diff) return;
    const wasShown = diffOpen();
    update((current) => openSurfaceKind(current, "diff"));
    if (!wasShown) input.onDiffPanelOpen?.();
  };
  const onToggleDiff = () => {
    if (!input.isServerThread) return;
    if (!diffOpen()) input.onDiffPanelOpen?.();
    update((current) => toggleSurfaceKind(current, "diff"));
  };
  const toggleRightPanel = () => (open() ? closeRightPanel() : update(togglePanelVisibility));
  const activate = (surfaceId: string) => {
    const wasDiff = diffOpen();
    update((current) => activateSurface(current, surfaceId));
    if (!wasDiff && diffOpen()) input.onDiffPanelOpen?.();
  };
  const toggleMaximized = () => {
    if (layout().canMaximize) setMaximizedThreadKey((current) => toggleMaximizedThreadKey(current, input.routeThreadKey));
  };
  const copyFilePath = (relativePath: string) => {
    writeTextToClipboard(relativePath, "path").then(
      () => toastManager.add(stackedThreadToast({ type: "success", title: "Path copied", description: relativePath })),
      (error: unknown) =>
        toastManager.add(
          stackedThreadToast({
            type: "error",
            title: "Failed to copy path",
            description: error instanceof Error && error.name === "ClipboardApiUnavailableError" ? "Clipboard API unavailable." : error instanceof Error ? error.message : String(error),
          }),
        ),
    );
  };
  const onAdd = (kind: RightPanelAddKind) => {
    if (kind === "diff") addDiffSurface();
  };

  const initialDiffPanelGitScope = () => resolveInitialDiffPanelGitScope(input.gitStatus);
  const content = createMemo((): RightPanelSurfaceContent | null => {
    const surface = activeSurface();
    if (!surface || surface.kind !== "diff" || input.activeThreadRef === null) return null;
    const key = `${input.routeThreadKey ?? ""}:${diffPanelGitStatusResolutionKey(input.gitStatus)}`;
    return { kind: "diff", key, render: options.renderDiff({ initialGitScope: initialDiffPanelGitScope() }) };
  }, null, { equals: (a, b) => a?.key === b?.key && a?.kind === b?.kind });

  const tabsProps = (): Omit<RightPanelTabsProps, "layoutControlsContent"> => ({
    mode: useSheet() ? "sheet" : "inline",
    maximized: layout().maximized,
    surfaces: state().surfaces,
    activeSurfaceId: state().activeSurfaceId,
    onActivate: activate,
    onCloseSurface: (id) => update((current) => closeSurface(current, id)),
    onCloseOtherSurfaces: (id) => update((current) => closeOtherSurfaces(current, id)),
    onCloseSurfacesToRight: (id) => update((current) => closeSurfacesToRight(current, id)),
    onCloseAllSurfaces: () => update(closeAllSurfaces),
    onCopyFilePath: copyFilePath,
    onAdd,
    availability: availability(),
    offeredKinds: OFFERED_KINDS,
    content: content(),
  });

  return {
    state,
    useSheet,
    layout,
    availability,
    diffOpen,
    /** The panel shows: open, and a thread is active. */
    visible: () => open() && input.activeThreadRef !== null,
    sheet: () => (useSheet() ? { open: open() && input.activeThreadRef !== null, onClose: closeRightPanel } : null),
    rightPanelToggleShortcutLabel: () => shortcutLabelForCommand(input.keybindings, RIGHT_PANEL_TOGGLE_COMMAND) ?? null,
    toggleRightPanel,
    closeRightPanel,
    onToggleDiff,
    addDiffSurface,
    toggleRightPanelMaximized: toggleMaximized,
    tabsProps,
  };
}

export type ChatRightPanel = ReturnType<typeof createChatRightPanel>;
