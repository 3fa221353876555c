// The thread view's right panel: the thread's surfaces from the window's panel store, sheet or inline by the
// window's width, the maximised thread, what may be added, and the handlers the frame and the shortcuts call.
import type { ScopedThreadRef } from "@kavri/contracts";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createEffect, createMemo, createSignal, on, onCleanup, type Accessor, type JSX } from "solid-js";
import { subscribePreviewAction } from "../preview/index.ts";
import { MAX_TERMINALS_PER_GROUP } from "../../lib/types.ts";
import { createMediaQuery } from "../../lib/reactive.ts";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import {
  activateSurface,
  activateTerminal,
  activeRightPanelSurface,
  closeAllSurfaces,
  closeOtherSurfaces,
  closePanel,
  closeSurface,
  closeSurfacesToRight,
  closeTerminal,
  createThreadRightPanelState,
  diffPanelGitStatusResolutionKey,
  openBrowser,
  openFile,
  reconcileBrowserSurfaces,
  reconcileFileSurfaces,
  pendingFileSurfaceIds,
  withFilePendingMark,
  openSurfaceKind,
  openTerminal,
  resolveInitialDiffPanelGitScope,
  resolveIsGitRepo,
  resolveRightPanelAvailability,
  resolveRightPanelLayout,
  RIGHT_PANEL_SHEET_QUERY,
  RIGHT_PANEL_TOGGLE_COMMAND,
  rightPanelStore,
  splitTerminal,
  toggleMaximizedThreadKey,
  togglePanelVisibility,
  toggleSurfaceKind,
  type DiffPanelGitScope,
  type RightPanelAddKind,
  type RightPanelGitStatus,
  type RightPanelStore,
  type RightPanelSurface,
  type RightPanelSurfaceContent,
  type RightPanelTabsProps,
  type TerminalSurface,
  type ThreadRightPanelState,
} from "../rightPanel/index.ts";
import type { PanelTerminalActions } from "./createChatTerminals.tsx";
import { collectPanelTerminalIds } from "./chatTerminals.logic.ts";

export interface ChatRightPanelInput {
  readonly routeThreadKey: string | null;
  readonly activeThreadRef: ScopedThreadRef | null;
  readonly isServerThread: boolean;
  readonly projectActive: boolean;
  /** The active project's id, or null: file tabs are reconciled whenever it changes. */
  readonly activeProjectId?: string | null;
  /** Whether the environment's shell snapshot has loaded (before it, no project counts as gone). */
  readonly shellSnapshotLoaded?: boolean;
  /** The checkout the file tabs belong to (environment ":" workspace root); its unsaved marks are its own. */
  readonly fileCheckoutKey?: string | null;
  readonly gitStatus: RightPanelGitStatus | null;
  readonly keybindings: Parameters<typeof shortcutLabelForCommand>[0];
  readonly onDiffPanelOpen?: (() => void) | undefined;
}

/** The diff surface's view, built by the thread view (it knows the thread, the project and the composer). */
export type DiffSurfaceRenderer = (input: { readonly initialGitScope: DiffPanelGitScope }) => RightPanelSurfaceContent["render"];

// One maximised thread per window, kept across thread switches.
const [maximizedThreadKey, setMaximizedThreadKey] = createSignal<string | null>(null);
// Unsaved edits of file tabs per checkout, for the window's life: another thread of the same checkout shows them too.
const [pendingFileMarks, setPendingFileMarks] = createSignal<ReadonlyMap<string, ReadonlySet<string>>>(new Map());

/** The panel's terminals: server terminals opened and ended by the thread's terminals, shown by their view. */
export interface PanelTerminals {
  readonly open: () => string | null;
  readonly close: (terminalId: string) => void;
  readonly render: (surface: Accessor<TerminalSurface>, actions: PanelTerminalActions) => JSX.Element;
}

/** What the files surfaces show: the open file (null for the tree alone) and the line asked for. */
export interface FileSurfaceView {
  readonly relativePath: string | null;
  readonly revealLine: number | null;
  readonly revealRequestId: number;
}

/** The files and file surfaces' view, built by the thread view (it knows the checkout and the composer). */
export type FilesSurfaceRenderer = (
  view: Accessor<FileSurfaceView>,
  handlers: { readonly openFile: (relativePath: string) => void; readonly pendingChange: (relativePath: string, pending: boolean) => void },
) => RightPanelSurfaceContent["render"];

/** The thread's browser tabs: whether this runtime has them, opening a new one, and the tab's view. */
export interface PanelPreviews {
  readonly supported: () => boolean;
  /** Opens a new empty tab on the server; its tab id, or null when refused. */
  readonly open: () => Promise<string | null>;
  /** The thread's tabs on the server, in their order; null until the server has answered. */
  readonly sessionTabIds: () => ReadonlyArray<string> | null;
  /** The thread's current tab, or null. */
  readonly activeTabId: () => string | null;
  /** What each tab's panel tab is called after: its page's title or address. */
  readonly titles: () => Readonly<Record<string, { readonly title?: string | null; readonly url?: string | null; readonly idle?: boolean }>>;
  /** Ends a tab on the server (its panel tab was closed). */
  readonly close: (tabId: string) => void;
  /** The thread's tab floating over the chat, or null. */
  readonly floatingTabId: () => string | null;
  readonly closeFloating: () => void;
  readonly render: (tabId: Accessor<string | null>) => RightPanelSurfaceContent["render"];
}

const collectBrowserTabIds = (surfaces: ReadonlyArray<RightPanelSurface>): ReadonlyArray<string> =>
  surfaces.flatMap((surface) => (surface.kind === "preview" && surface.resourceId !== null ? [surface.resourceId] : []));

/** The surfaces this build can show; the others are not offered until they exist. */
const offeredKinds = (terminals: boolean, browser: boolean, qlix: boolean): ReadonlySet<RightPanelAddKind> =>
  new Set<RightPanelAddKind>([
    ...(browser ? (["browser"] as const) : []),
    ...(terminals ? (["terminal"] as const) : []),
    "files",
    "diff",
    "mcp",
    ...(qlix ? (["qlix"] as const) : []),
  ]);

export function createChatRightPanel(
  input: ChatRightPanelInput,
  options: {
    readonly store?: RightPanelStore;
    readonly renderDiff: DiffSurfaceRenderer;
    readonly renderFiles?: FilesSurfaceRenderer;
    readonly renderMcp?: RightPanelSurfaceContent["render"];
    readonly renderQlix?: RightPanelSurfaceContent["render"];
    readonly terminals?: PanelTerminals;
    readonly previews?: PanelPreviews;
  },
) {
  const offered = offeredKinds(options.terminals !== undefined, options.previews !== undefined, options.renderQlix !== undefined);
  const store = options.store ?? rightPanelStore();
  const state: Accessor<ThreadRightPanelState> = createThreadRightPanelState(store, () => input.activeThreadRef);
  const useSheet = createMediaQuery(RIGHT_PANEL_SHEET_QUERY);
  // A terminal that leaves the panel (its tab or its split closed) ends on the server too; so does a browser tab the
  // user closed (not one dropped because the server already ended it).
  const update = (operation: (state: ThreadRightPanelState) => ThreadRightPanelState, closesBrowserTabs = false) => {
    const ref = input.activeThreadRef;
    if (!ref) return;
    const removed: Array<string> = [];
    const removedTabs: Array<string> = [];
    store.update(ref, (current) => {
      const next = operation(current);
      if (next !== current) {
        const kept = new Set(collectPanelTerminalIds(next.surfaces));
        removed.push(...collectPanelTerminalIds(current.surfaces).filter((id) => !kept.has(id)));
        if (closesBrowserTabs) {
          const keptTabs = new Set(collectBrowserTabIds(next.surfaces));
          removedTabs.push(...collectBrowserTabIds(current.surfaces).filter((id) => !keptTabs.has(id)));
        }
      }
      return next;
    });
    for (const id of removed) options.terminals?.close(id);
    for (const id of removedTabs) options.previews?.close(id);
  };
  // The panel's browser tabs follow the thread's tabs on the server: one it ended drops out, one an agent opened
  // joins after the others.
  createEffect(
    on(
      () => [input.activeThreadRef, options.previews?.sessionTabIds() ?? null] as const,
      ([ref, tabIds]) => {
        if (ref && tabIds) update((current) => reconcileBrowserSurfaces(current, tabIds));
      },
    ),
  );
  const open = () => state().isOpen;
  const activeSurface = createMemo(() => activeRightPanelSurface(state()));
  // One page has one place: the panel showing the floating tab takes it from the mini player.
  createEffect(() => {
    const floating = options.previews?.floatingTabId() ?? null;
    const surface = activeSurface();
    if (floating !== null && open() && surface?.kind === "preview" && surface.resourceId === floating) options.previews?.closeFloating();
  });
  const activeKind = () => (open() ? (activeSurface()?.kind ?? null) : null);
  const layout = createMemo(() =>
    resolveRightPanelLayout({ open: open(), useSheet: useSheet(), maximizedThreadKey: maximizedThreadKey(), routeThreadKey: input.routeThreadKey }),
  );
  const isGitRepo = () => resolveIsGitRepo(input.gitStatus);
  const availability = createMemo(() =>
    resolveRightPanelAvailability({
      previewsSupported: options.previews?.supported() ?? false,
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
  const terminalSurfaceHolding = (terminalId: string) =>
    state().surfaces.find((surface): surface is TerminalSurface => surface.kind === "terminal" && surface.terminalIds.includes(terminalId)) ?? null;
  const addTerminalSurface = () => {
    const id = options.terminals?.open() ?? null;
    if (id !== null) update((current) => openTerminal(current, id));
  };
  const splitPanelTerminal = (direction: "horizontal" | "vertical", surfaceId = activeSurface()?.id) => {
    const surface = state().surfaces.find((candidate) => candidate.id === surfaceId);
    if (surface?.kind !== "terminal" || surface.terminalIds.length >= MAX_TERMINALS_PER_GROUP) return;
    const id = options.terminals?.open() ?? null;
    if (id !== null) update((current) => splitTerminal(current, surface.id, id, direction));
  };
  const closePanelTerminal = (terminalId: string) => {
    const surface = terminalSurfaceHolding(terminalId);
    if (surface) update((current) => closeTerminal(current, surface.id, terminalId));
  };
  const addFilesSurface = () => {
    if (availability().files) update((current) => openSurfaceKind(current, "files"));
  };
  const openFileSurface = (relativePath: string, line?: number) => {
    if (input.projectActive) update((current) => openFile(current, relativePath, line));
  };
  /** Shows the thread's browser tab in the panel (a new tab's placeholder when null). */
  const openBrowserSurface = (tabId: string | null) => {
    if (availability().browser) update((current) => openBrowser(current, tabId));
  };
  const addBrowserSurface = async () => {
    if (!availability().browser || !options.previews) return;
    const tabId = await options.previews.open();
    if (tabId !== null) openBrowserSurface(tabId);
  };
  // The preview's panel key: hide the browser when it shows, else show the thread's tab (a new one when it has none).
  const togglePreviewPanel = () => {
    if (activeKind() === "preview") {
      closeRightPanel();
      return;
    }
    const tabId = options.previews?.activeTabId() ?? null;
    if (tabId !== null) openBrowserSurface(tabId);
    else void addBrowserSurface();
  };
  if (options.previews) onCleanup(subscribePreviewAction((action) => action === "toggle-panel" && togglePreviewPanel()));
  const onAdd = (kind: RightPanelAddKind) => {
    if (kind === "browser") void addBrowserSurface();
    if (kind === "diff") addDiffSurface();
    else if (kind === "terminal") addTerminalSurface();
    else if (kind === "files") addFilesSurface();
    else if (kind === "mcp") update((current) => openSurfaceKind(current, "mcp"));
    else if (kind === "qlix") update((current) => openSurfaceKind(current, "qlix"));
  };
  // Unsaved edits of file tabs, one set per checkout; only while the window lives.
  const pendingSurfaceIds = () => pendingFileSurfaceIds(pendingFileMarks(), input.fileCheckoutKey ?? null);
  const handleFilePendingChange = (relativePath: string, pending: boolean) => {
    const key = input.fileCheckoutKey ?? null;
    if (key !== null) setPendingFileMarks((current) => withFilePendingMark(current, key, relativePath, pending));
  };
  // A thread whose project went away keeps no file tabs; judged once the environment's shell has loaded.
  createEffect(
    on(
      () => [input.shellSnapshotLoaded ?? true, input.activeThreadRef, input.activeProjectId ?? null, input.projectActive] as const,
      ([loaded, ref, , projectActive]) => {
        if (loaded && ref) update((current) => reconcileFileSurfaces(current, projectActive));
      },
    ),
  );
  const fileSurfaceView = createMemo(
    (): FileSurfaceView => {
      const surface = activeSurface();
      return surface?.kind === "file"
        ? { relativePath: surface.relativePath, revealLine: surface.revealLine, revealRequestId: surface.revealRequestId }
        : { relativePath: null, revealLine: null, revealRequestId: 0 };
    },
    undefined,
    { equals: (a, b) => a.relativePath === b.relativePath && a.revealLine === b.revealLine && a.revealRequestId === b.revealRequestId },
  );

  const initialDiffPanelGitScope = () => resolveInitialDiffPanelGitScope(input.gitStatus);
  const terminalContent = (surface: TerminalSurface): RightPanelSurfaceContent | null => {
    const terminals = options.terminals;
    if (!terminals) return null;
    let latest = surface;
    const current = () => {
      const found = state().surfaces.find((candidate) => candidate.id === surface.id);
      if (found?.kind === "terminal") latest = found;
      return latest;
    };
    const actions: PanelTerminalActions = {
      split: (direction) => splitPanelTerminal(direction, surface.id),
      create: addTerminalSurface,
      activate: (terminalId) => update((state) => activateTerminal(state, surface.id, terminalId)),
      close: closePanelTerminal,
    };
    return { kind: "terminal", key: `${input.routeThreadKey ?? ""}:${surface.id}`, render: () => terminals.render(current, actions) };
  };
  const content = createMemo((): RightPanelSurfaceContent | null => {
    const surface = activeSurface();
    if (surface?.kind === "terminal" && input.activeThreadRef !== null) return terminalContent(surface);
    if ((surface?.kind === "files" || surface?.kind === "file") && input.activeThreadRef !== null && options.renderFiles) {
      return {
        kind: surface.kind,
        key: `${input.routeThreadKey ?? ""}:files`,
        render: options.renderFiles(fileSurfaceView, { openFile: (path) => openFileSurface(path), pendingChange: handleFilePendingChange }),
      };
    }
    if (surface?.kind === "preview" && input.activeThreadRef !== null && options.previews) {
      const tabId = surface.resourceId;
      return { kind: "preview", key: `${input.routeThreadKey ?? ""}:${surface.id}`, render: options.previews.render(() => tabId) };
    }
    if (surface?.kind === "mcp" && input.activeThreadRef !== null && options.renderMcp) {
      return { kind: "mcp", key: `${input.routeThreadKey ?? ""}:mcp`, render: options.renderMcp };
    }
    if (surface?.kind === "qlix" && input.activeThreadRef !== null && options.renderQlix) {
      return { kind: "qlix", key: `${input.routeThreadKey ?? ""}:qlix`, render: options.renderQlix };
    }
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
    onCloseSurface: (id) => update((current) => closeSurface(current, id), true),
    onCloseOtherSurfaces: (id) => update((current) => closeOtherSurfaces(current, id), true),
    onCloseSurfacesToRight: (id) => update((current) => closeSurfacesToRight(current, id), true),
    onCloseAllSurfaces: () => update(closeAllSurfaces, true),
    onCopyFilePath: copyFilePath,
    onAdd,
    availability: availability(),
    offeredKinds: offered,
    pendingSurfaceIds: pendingSurfaceIds(),
    ...(options.previews ? { previewSessions: options.previews.titles() } : {}),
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
    addTerminalSurface,
    addFilesSurface,
    openFileSurface,
    addBrowserSurface,
    openBrowserSurface,
    togglePreviewPanel,
    splitPanelTerminal: (direction: "horizontal" | "vertical") => splitPanelTerminal(direction),
    closePanelTerminal,
    panelTerminalIds: createMemo(() => collectPanelTerminalIds(state().surfaces)),
    activeSurface,
    toggleRightPanelMaximized: toggleMaximized,
    tabsProps,
    content,
  };
}

export type ChatRightPanel = ReturnType<typeof createChatRightPanel>;
