// The shell's hosts and scopes around the routed view. The window title follows the primary server's release;
// the command palette's host keeps the search overlay; the chat routes' layout mounts the chat shortcuts; the finished chime, the
// slow-request toast and the provider update prompt come from their features; the others hold the places of later
// features (SSH password prompts, the account-pool workspace and its status bar): each renders nothing, or just its
// children, until its feature arrives.
import { useLocation, useNavigate } from "@solidjs/router";
import { selectProjectGroupingSettings, type ScopedProjectRef } from "@kavri/client-runtime";
import { resolveShortcutCommand } from "@kavri/shared/keybindings";
import { createEffect, createMemo, createSignal, on, onCleanup, onMount, Show, type Accessor, type JSX } from "solid-js";
import {
  actionForOpenDetail,
  INITIAL_COMMAND_PALETTE_UI_STATE,
  onOpenCommandPalette,
  openCommandPalette,
  overlayModeForCommand,
  reduceCommandPaletteUiState,
  type CommandPaletteUiAction,
  type CommandPaletteUiState,
} from "../state/commandPaletteState.logic.ts";
import { paletteSourcesFor } from "../features/palette/paletteSources.ts";
import type { NewThreadHandler } from "../features/thread/actions/newThreadHandler.ts";
import { composerDraftStore } from "../features/composer/drafts/composerDraftStore.ts";
import { loadChunk } from "../ui/boundary/chunkLoading.ts";
import { useOptionalShellThreadServices } from "../features/thread/actions/shellThreadServices.tsx";
import { startNewThreadFromContext } from "../features/thread/actions/threadActions.ts";
import { applyAppearanceFontVariables, type AppearanceFontPreferences } from "../state/theme/appearanceFonts.ts";
import { createClientSetting } from "../state/settingsAccessors.ts";
import { startClientPreferenceSync } from "../state/clientPreferenceSync.ts";
import { resolveSidebarV2Status } from "../features/sidebar/index.ts";
import { createQlixWorkspace, publishQlixWorkspace, QlixStatusBar as QlixStatusBarView, QlixWorkspaceProvider, useQlixWorkspace } from "../features/qlix/index.ts";
import {
  applyStoredTheme,
  getThemeSnapshot,
  setThemeAppearanceMode,
  setThemePreference,
  subscribeToThemePreferenceChanges,
  syncBrowserChromeTheme,
} from "../state/theme/theme.ts";
import {
  resolveThemeAppearance,
  type ThemeAppearance,
  type ThemeHalves,
  type ThemePreference,
  type ThemePreferenceMode,
} from "../state/theme/themePalette.logic.ts";
import { createAtomValue, useAtomRegistry } from "../lib/atomRegistry.tsx";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProjects } from "../state/environmentAccessors.ts";
import { APP_BASE_NAME, APP_DISPLAY_NAME, APP_STAGE_LABEL, resolveServerBackedAppDisplayName } from "../lib/branding.ts";
import { buildSidebarProjectSnapshots } from "../features/projects/index.ts";
import { ChatShortcuts } from "./ChatShortcuts.tsx";
import { createRouteShortcutContext, shortcutContextNow } from "./routeShortcutContext.ts";
import { lazyChunk } from "../ui/boundary/lazyChunk.ts";
import type { SshPasswordPromptDialog } from "../features/settings/connections/SshPasswordPromptDialog.tsx";
import type { ProviderUpdateLaunchNotification } from "../features/updates/ProviderUpdateLaunchNotification.tsx";
import type { PairingRefusedNotices as PairingRefusedNoticesView } from "../features/settings/connections/PairingRefusedNotices.tsx";
import type { ToastViewports as ToastViewportsView } from "../ui/toast/toast-viewport.tsx";
import { SafeBoundary } from "../ui/boundary/index.ts";

/** The document title: the product's name, naming a nightly server's stage once the primary's config is known. */
export function DocumentTitleSync() {
  const atoms = useAppAtoms();
  const config = createAtomValue(atoms.primaryServerConfigAtom);
  createEffect(() => {
    const version = config()?.environment?.serverVersion ?? null;
    document.title = resolveServerBackedAppDisplayName(APP_BASE_NAME, APP_DISPLAY_NAME, APP_STAGE_LABEL, version);
  });
  return null;
}

/**
 * Keeps the page's appearance in step with the settings: the theme and sidebar mirror into the client settings, and
 * the browser chrome colour follows one frame after every route change.
 */
export function AppearanceSync() {
  const location = useLocation();
  onCleanup(startClientPreferenceSync());
  createEffect(
    on(
      () => location.pathname,
      () => {
        // read once the new route's first frame is painted, so the reads do not lengthen that frame
        let timer: ReturnType<typeof setTimeout> | undefined;
        const frame = requestAnimationFrame(() => {
          timer = setTimeout(syncBrowserChromeTheme, 0);
        });
        onCleanup(() => {
          cancelAnimationFrame(frame);
          clearTimeout(timer);
        });
      },
    ),
  );
  return null;
}

/** How solid the glass surfaces (menus, popovers, dialogs, toasts) are: the setting's whole percent on the root. */
export function GlassAppearanceSync() {
  const opacity = createClientSetting((settings) => settings.glassOpacity);
  createEffect(() => document.documentElement.style.setProperty("--glass-opacity", `${opacity()}%`));
  return null;
}

/** The font variables, whenever a font setting changes. */
export function FontAppearanceSync() {
  const fonts = createClientSetting(
    (settings): AppearanceFontPreferences => ({
      sans: settings.fontFamilySans,
      code: settings.fontFamilyCode,
      composer: settings.fontFamilyComposer,
      sizeInterface: settings.fontSizeInterface,
      sizePrompt: settings.fontSizePrompt,
      sizeCode: settings.fontSizeCode,
      smoothing: settings.fontSmoothing,
    }),
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );
  createEffect(() => applyAppearanceFontVariables(document.documentElement, fonts()));
  return null;
}

// The root's hosts that show nothing until something happens (a turn's chime, an SSH password asked for, a provider
// update, a refused pairing, a toast) or work out of sight (the account's settings sync) are chunks of their own,
// fetched as the shell first renders: the first screen neither waits for their code nor evaluates it before its title.
export const AccountSyncHost = lazyChunk<Record<string, never>>(() =>
  import("../features/account/accountSyncHost.ts").then((module) => ({ default: module.AccountSyncHost })),
);
export const TurnCompletionChime = lazyChunk<Record<string, never>>(() =>
  import("../features/sounds/TurnCompletionChimeHost.tsx").then((module) => ({ default: module.TurnCompletionChime })),
);
const LazySshPasswordPromptDialog = lazyChunk<Parameters<typeof SshPasswordPromptDialog>[0]>(() =>
  import("../features/settings/connections/SshPasswordPromptDialog.tsx").then((module) => ({ default: module.SshPasswordPromptDialog })),
);
/** The SSH password dialog at the app's root; a failure while drawing it only hides it. */
export const SshPasswordPrompt = (): JSX.Element => (
  <SafeBoundary name="SSH password prompt" silent>
    <LazySshPasswordPromptDialog />
  </SafeBoundary>
);
export { SlowRpcRequestToasts as SlowRequestToasts } from "../features/notices/index.ts";
export const ProviderUpdateNotification = lazyChunk<Parameters<typeof ProviderUpdateLaunchNotification>[0]>(() =>
  import("../features/updates/ProviderUpdateLaunchNotification.tsx").then((module) => ({ default: module.ProviderUpdateLaunchNotification })),
);
export const PairingRefusedNotices = lazyChunk<Parameters<typeof PairingRefusedNoticesView>[0]>(() =>
  import("../features/settings/connections/PairingRefusedNotices.tsx").then((module) => ({ default: module.PairingRefusedNotices })),
);
/** Both toast stacks: their regions join the page with their chunk, a moment after the shell's first render. */
export const ToastViewports = lazyChunk<Parameters<typeof ToastViewportsView>[0]>(() => import("../ui/toast/toast-viewport.tsx").then((module) => ({ default: module.ToastViewports })));

type CommandPaletteDialogComponent = typeof import("../features/palette/CommandPaletteDialog.tsx").CommandPaletteDialog;
let paletteDialogLoad: Promise<CommandPaletteDialogComponent> | null = null;
/** The palette's code, loaded once; a failed load is forgotten so the next opening tries again. */
const loadPaletteDialog = (): Promise<CommandPaletteDialogComponent> =>
  (paletteDialogLoad ??= loadChunk(() => import("../features/palette/CommandPaletteDialog.tsx")).then(
    (module) => module.CommandPaletteDialog,
    (error: unknown) => {
      paletteDialogLoad = null;
      throw error;
    },
  ));

const PALETTE_PREFETCH_IDLE_TIMEOUT_MS = 5_000;
const PALETTE_PREFETCH_FALLBACK_MS = 2_000;

/**
 * Focuses the end of the thread's composer, if one is on screen and focus went nowhere else meanwhile: the font
 * preview in the settings is a prompt editor too, and a field the user chose since must keep its focus.
 */
const focusComposerAtEnd = (): void => {
  const active = document.activeElement;
  if (active && active !== document.body) return;
  const editor = document.querySelector<HTMLElement>("[data-chat-composer-form] [data-testid=composer-editor]");
  if (!editor) return;
  editor.focus({ preventScroll: true });
  const selection = window.getSelection();
  if (!selection || !editor.isContentEditable) return;
  selection.selectAllChildren(editor);
  selection.collapseToEnd();
};

const routeDraftIdOf = (pathname: string): string | null => {
  const [, first, second] = pathname.split("/");
  return first === "draft" && second ? decodeURIComponent(second) : null;
};

/**
 * Holds the search overlay's state around the workspace: the three overlay shortcuts, the open bus, Escape back to
 * the palette from the other surfaces, and the dialog (its code loaded on first use) while the overlay is open.
 */
/** The thread, draft and project the route shows: the palette's new-thread context and the pool's repository. */
function createShellRouteTargets(services: ReturnType<typeof useOptionalShellThreadServices>, pathname: () => string) {
  const atoms = useAppAtoms();
  const routeThreadRef = () => services?.routeThreadRef() ?? null;
  const activeThreadShell = createAtomValue(() =>
    atoms.environmentThreadShells.threadShellAtom((routeThreadRef() ?? { environmentId: "", threadId: "" }) as never),
  );
  const projects = createProjects();
  const [draftVersion, setDraftVersion] = createSignal(0);
  onCleanup(composerDraftStore.subscribe(() => setDraftVersion((value) => value + 1)));
  // A switch between threads changes the path, not the draft it names (none).
  const routeDraftId = createMemo(() => routeDraftIdOf(pathname()));
  const activeDraft = () => {
    draftVersion();
    const draftId = routeDraftId();
    return draftId === null ? null : (composerDraftStore.getDraftSession(draftId) ?? null);
  };
  const activeThread = () => {
    const shell = activeThreadShell();
    return shell ? { environmentId: shell.environmentId, projectId: shell.projectId, threadId: shell.id } : undefined;
  };
  const activeDraftThread = () => {
    const draft = activeDraft();
    return draft ? { environmentId: draft.environmentId, projectId: draft.projectId, threadId: draft.threadId } : null;
  };
  const activeProjectTarget = () => {
    const thread = activeThread() ?? activeDraftThread() ?? undefined;
    if (!thread) return null;
    const project = projects().find((each) => each.environmentId === thread.environmentId && each.id === thread.projectId);
    const worktree = activeThreadShell()?.worktreePath ?? activeDraft()?.worktreePath ?? null;
    const cwd = worktree ?? project?.workspaceRoot ?? null;
    if (!project || !cwd) return null;
    return { environmentId: project.environmentId, cwd, projectName: project.title, threadRef: { environmentId: thread.environmentId, threadId: thread.threadId } };
  };
  return { projects, activeThread, activeDraftThread, activeProjectTarget };
}

/** The new-thread handler's context as the shell sees it: the routed thread or draft, else the first project. */
function createNewThreadContext(services: ReturnType<typeof useOptionalShellThreadServices>, pathname: () => string) {
  const { projects, activeThread, activeDraftThread, activeProjectTarget } = createShellRouteTargets(services, pathname);
  const defaultProjectRef = () => {
    const first = projects()[0];
    return first ? ({ environmentId: first.environmentId, projectId: first.id } as ScopedProjectRef) : null;
  };
  const handleNewThread: NewThreadHandler = (ref, options) =>
    services?.threadLifecycle?.handleNewThread(ref, options) ?? Promise.reject(new Error("Threads cannot be started here."));
  return { projects, activeThread, activeDraftThread, activeProjectTarget, defaultProjectRef, handleNewThread };
}

/** What the sidebar's New thread button runs: a thread in the routed thread's or draft's project, else the first one. */
export function createStartNewThreadFromContext(): () => Promise<boolean> {
  const services = useOptionalShellThreadServices();
  const location = useLocation();
  const context = createNewThreadContext(services, () => location.pathname);
  return () =>
    startNewThreadFromContext({
      activeThread: context.activeThread(),
      activeDraftThread: context.activeDraftThread(),
      defaultProjectRef: context.defaultProjectRef(),
      handleNewThread: (ref) => context.handleNewThread(ref),
    });
}

export function CommandPaletteShell(props: { readonly children: JSX.Element }) {
  const atoms = useAppAtoms();
  const services = useOptionalShellThreadServices();
  const navigate = useNavigate();
  const location = useLocation();
  const [state, setState] = createSignal<CommandPaletteUiState>(INITIAL_COMMAND_PALETTE_UI_STATE);
  const dispatch = (action: CommandPaletteUiAction) => setState((current) => reduceCommandPaletteUiState(current, action));
  const [dialog, setDialog] = createSignal<CommandPaletteDialogComponent | null>(null);
  const load = () =>
    loadPaletteDialog().then(
      (component) => setDialog(() => component),
      (error: unknown) => {
        console.error("The command palette could not be loaded.", error);
        dispatch({ _tag: "SetOpen", open: false });
      },
    );
  createEffect(() => {
    if (state().open && dialog() === null) void load();
  });
  onMount(() => {
    const prefetch = () => void loadPaletteDialog().then((component) => setDialog(() => component), () => undefined);
    if (typeof window.requestIdleCallback === "function") {
      const handle = window.requestIdleCallback(prefetch, { timeout: PALETTE_PREFETCH_IDLE_TIMEOUT_MS });
      onCleanup(() => window.cancelIdleCallback(handle));
    } else {
      const timer = setTimeout(prefetch, PALETTE_PREFETCH_FALLBACK_MS);
      onCleanup(() => clearTimeout(timer));
    }
  });
  onCleanup(onOpenCommandPalette((detail) => dispatch(actionForOpenDetail(detail))));

  // The environments' connection states are followed for the whole session: read first when the palette opens,
  // they would start from "not connected" and send the add-project flow to its environment page.
  onCleanup(useAtomRegistry().mount(paletteSourcesFor(atoms).environmentsAtom));

  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const route = createRouteShortcutContext(() => services?.routeThreadRef() ?? null);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.repeat) return;
    const command = resolveShortcutCommand(event, keybindings() ?? [], {
      platform: typeof navigator === "undefined" ? "" : navigator.platform,
      context: shortcutContextNow(route),
    });
    const mode = overlayModeForCommand(command);
    if (mode === null) return;
    event.preventDefault();
    event.stopPropagation();
    dispatch({ _tag: "ToggleMode", mode });
  };
  // Capture phase: the surfaces' own inputs would otherwise take Escape first.
  const onEscapeCapture = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.isComposing) return;
    const current = state();
    if (!current.open || current.mode === "command") return;
    event.preventDefault();
    event.stopPropagation();
    dispatch({ _tag: "ToggleMode", mode: "command" });
  };
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keydown", onEscapeCapture, true);
  onCleanup(() => {
    window.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("keydown", onEscapeCapture, true);
  });

  const { activeThread, activeDraftThread, activeProjectTarget, defaultProjectRef, handleNewThread } = createNewThreadContext(services, () => location.pathname);

  return (
    <>
      {props.children}
      <Show when={state().open && dialog()}>
        {(Dialog) => {
          const Component = Dialog();
          return (
            <Component
              open={state().open}
              mode={state().mode}
              openIntent={state().openIntent}
              setOpen={(open) => dispatch({ _tag: "SetOpen", open })}
              openOverlayMode={(mode) => dispatch({ _tag: "ToggleMode", mode })}
              clearOpenIntent={() => dispatch({ _tag: "ClearOpenIntent" })}
              newThread={{
                get activeDraftThread() {
                  return activeDraftThread();
                },
                get activeThread() {
                  return activeThread();
                },
                get defaultProjectRef() {
                  return defaultProjectRef();
                },
                handleNewThread,
              }}
              activeProjectTarget={activeProjectTarget()}
              navigateToThread={(environmentId, threadId) => navigate(`/${encodeURIComponent(environmentId)}/${encodeURIComponent(threadId)}`)}
              navigateToSettings={() => navigate("/settings")}
              focusComposer={focusComposerAtEnd}
            />
          );
        }}
      </Show>
    </>
  );
}

/**
 * The chat shortcuts as the chat routes' layout mounts them: a new thread goes where the route points, "new thread
 * in" asks the palette for the project, Escape clears the sidebar's selection.
 */
export function ChatLayoutShortcuts() {
  const atoms = useAppAtoms();
  const services = useOptionalShellThreadServices();
  const location = useLocation();
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const route = createRouteShortcutContext(() => services?.routeThreadRef() ?? null);
  const { projects, activeThread, activeDraftThread, defaultProjectRef, handleNewThread } = createNewThreadContext(services, () => location.pathname);
  const groupingSettings = createClientSetting(selectProjectGroupingSettings, (a, b) => JSON.stringify(a) === JSON.stringify(b));
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const projectGroupCount = () =>
    buildSidebarProjectSnapshots({
      projects: projects(),
      settings: groupingSettings(),
      primaryEnvironmentId: primaryEnvironmentId(),
      resolveEnvironmentLabel: () => null,
    }).length;
  return (
    <ChatShortcuts
      keybindings={() => keybindings() ?? []}
      route={route}
      newThreadContext={() => ({
        activeThread: activeThread(),
        activeDraftThread: activeDraftThread(),
        defaultProjectRef: defaultProjectRef(),
        handleNewThread: (ref) => handleNewThread(ref),
      })}
      projectGroupCount={projectGroupCount}
      selection={services?.threadLifecycle?.threadSelection ?? null}
      openNewThreadIn={() => openCommandPalette({ open: "new-thread-in" })}
    />
  );
}

/** The account-pool workspace around the palette and the shell: one owner, published while it lives. */
export function QlixWorkspaceScope(props: { readonly children: JSX.Element }) {
  const location = useLocation();
  const navigate = useNavigate();
  const atoms = useAppAtoms();
  const targets = createShellRouteTargets(useOptionalShellThreadServices(), () => location.pathname);
  const shells = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const workspace = createQlixWorkspace({
    pathname: () => location.pathname,
    activeProjectTarget: targets.activeProjectTarget,
    localWorkingThreads: () => shells().filter((shell) => resolveSidebarV2Status(shell as never) === "working").length,
    openAccountsSettings: () => navigate("/settings/qlix"),
    openThread: (ref) => navigate(`/${encodeURIComponent(ref.environmentId)}/${encodeURIComponent(ref.threadId)}`),
  });
  publishQlixWorkspace(workspace);
  return <QlixWorkspaceProvider workspace={workspace}>{props.children}</QlixWorkspaceProvider>;
}

/** The account pool's status bar under the routed view, drawn from the workspace's model. */
export const QlixStatusBar = (): JSX.Element => {
  const workspace = useQlixWorkspace();
  return workspace ? <QlixStatusBarView model={workspace.statusBarProps()} /> : null;
};

export interface ThemeState {
  readonly theme: Accessor<ThemePreference>;
  readonly appearanceMode: Accessor<ThemePreferenceMode>;
  readonly resolvedTheme: Accessor<ThemeAppearance>;
  readonly themeHalves: Accessor<ThemeHalves | null>;
  readonly setThemePreference: (preference: ThemePreference) => boolean;
  readonly setThemeAppearanceMode: (mode: ThemePreferenceMode) => boolean;
}

/** The theme store as accessors for the views (the appearance settings, the shell); it follows every change. */
export const createThemeState = (): ThemeState => {
  const [snapshot, setSnapshot] = createSignal(getThemeSnapshot());
  onCleanup(subscribeToThemePreferenceChanges(() => setSnapshot(getThemeSnapshot())));
  // A preference or mode change made elsewhere (another window, account sync) is painted here too.
  createEffect(on([() => snapshot().theme, () => snapshot().appearanceMode], () => applyStoredTheme(), { defer: true }));
  return {
    theme: () => snapshot().theme,
    appearanceMode: () => snapshot().appearanceMode,
    resolvedTheme: () => {
      const current = snapshot();
      return resolveThemeAppearance(current.theme, current.systemDark, current.followSystem, current.appearanceMode, current.themeHalves);
    },
    themeHalves: () => snapshot().themeHalves,
    setThemePreference,
    setThemeAppearanceMode,
  };
};
