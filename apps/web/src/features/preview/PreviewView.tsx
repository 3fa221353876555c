// The right panel's browser tab for a thread: the chrome row over the tab's slot, with the empty state and the
// unreachable page over it. The root's browser host lays the page (with the device toolbar and rails) over the slot,
// and the desktop draws the page itself as a native view; outside the desktop the panel says it needs the desktop app.
import { Result } from "@effect-atom/atom";
import { scopedThreadKey, type ScopedThreadRef } from "@kavri/client-runtime";
import type { DiscoveredLocalServerList, PreviewViewportSetting } from "@kavri/contracts";
import { normalizePreviewUrl } from "@kavri/shared/preview";
import { Either } from "effect";
import { createEffect, createMemo, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { createExternalStore } from "../../lib/reactive.ts";
import { BrowserSurfaceSlot } from "./BrowserSurfaceSlot.tsx";
import { browserSurfaceStore, resolveBrowserSurfacePanelRect } from "./browserSurfaceStore.ts";
import { desktopTabsReady } from "./previewDesktopTabs.ts";
import { PreviewChromeRow, ZoomIndicator } from "./PreviewChrome.tsx";
import { PreviewEmptyState, PreviewUnreachable } from "./PreviewEmptyState.tsx";
import { previewBridge } from "./previewBridge.ts";
import { deliverPreviewPick, type PreviewPickSink } from "./previewPicks.ts";
import { advanceLoadingProgress, LOADING_PROGRESS_FADE_OUT_DELAY_MS, LOADING_PROGRESS_TICK_INTERVAL_MS, seedLoadingProgress, subscribePreviewAction, decidePreviewPageKey, type PreviewAction } from "./previewChrome.logic.ts";
import { mergeServers, type PreviewableServer } from "./previewLocalServers.logic.ts";
import { browserControlBadge } from "./previewMirror.logic.ts";
import { setPanelBadge } from "./nativeOcclusion.ts";
import { BROWSER_DEVICE_TOOLBAR_HEIGHT } from "./previewViewport.logic.ts";
import { closePreviewSession, createPreviewSessionSync, openPreviewSession } from "./previewSession.ts";
import { previewRuntimeTabId, rememberPreviewUrl, setActivePreviewTab, snapshotUrl } from "./previewState.logic.ts";
import { createThreadPreviewState, updateThreadPreviewState } from "./previewStateStore.ts";
import { resolveDiscoveredServerUrl } from "./previewUrlResolution.logic.ts";
import { commitBrowserViewportChange } from "./previewViewportQueue.ts";
import {
  RESPONSIVE_DEFAULT_VIEWPORT,
  resolveResponsiveBrowserViewportSize,
  effectiveZoom,
  type FixedViewportSetting,
} from "./previewViewport.logic.ts";

export interface PreviewPanelProps {
  readonly thread: ScopedThreadRef;
  /** The panel tab's server tab; the thread's active tab when absent. */
  readonly tabId?: string | null | undefined;
  readonly configuredUrls?: ReadonlyArray<string> | undefined;
  readonly visible: boolean;
  /** Opens (or closes) the mini player on this tab and hands the panel back; absent: no float button. */
  readonly onFloat?: ((tabId: string) => void) | undefined;
  readonly floating?: boolean | undefined;
  /** The thread's draft and send path, which a finished pick feeds; absent: picks are dropped. */
  readonly picks?: PreviewPickSink | undefined;
}

const errorMessage = (cause: unknown): string => (cause instanceof Error && cause.message !== "" ? cause.message : "An error occurred.");
const ignore = (promise: Promise<unknown> | undefined) => void promise?.catch(() => undefined);

export function PreviewPanel(props: PreviewPanelProps): JSX.Element {
  return (
    <Show
      when={previewBridge()}
      fallback={
        <div class="flex h-full items-center justify-center p-6 text-center text-sm text-muted-foreground" data-testid="preview-unavailable">
          Preview is only available in the KavriCode desktop app.
        </div>
      }
    >
      <PreviewView {...props} />
    </Show>
  );
}

function PreviewView(props: PreviewPanelProps): JSX.Element {
  const bridge = previewBridge()!;
  const registry = useAtomRegistry();
  const atoms = useAppAtoms();
  const threadKey = () => scopedThreadKey(props.thread);
  createPreviewSessionSync(registry, atoms, () => props.thread);
  const state = createThreadPreviewState(threadKey);
  const tabId = () => props.tabId ?? state().activeTabId;
  const snapshot = () => {
    const id = tabId();
    return id === null ? null : (state().sessions[id] ?? null);
  };
  const overlay = () => {
    const id = tabId();
    return id === null ? null : (state().desktopByTabId[id] ?? null);
  };
  // Named only once the server process is known: a tab opened before the first list answer would otherwise get a
  // desktop tab under a null epoch and a second one as soon as the epoch arrives.
  const runtimeTabId = createMemo(() => {
    const id = tabId();
    const epoch = state().serverEpoch;
    return id === null || epoch === null || !snapshot() ? null : previewRuntimeTabId(props.thread.environmentId, props.thread.threadId, epoch, id);
  });
  // The tab the user looks at is the thread's active one: agents that name no tab, and the next view, find it.
  createEffect(() => {
    const id = props.tabId;
    if (props.visible && id !== null && id !== undefined && state().sessions[id]) updateThreadPreviewState(threadKey(), (current) => setActivePreviewTab(current, id));
  });
  const navStatus = () => snapshot()?.navStatus ?? ({ _tag: "Idle" } as const);
  const address = () => (snapshot() ? (snapshotUrl(snapshot()!) ?? "") : "");
  const loading = () => overlay()?.loading ?? navStatus()._tag === "Loading";
  const unreachable = () => navStatus()._tag === "LoadFailed";
  const empty = () => navStatus()._tag === "Idle";
  const viewport = (): PreviewViewportSetting => snapshot()?.viewport ?? { _tag: "fill" };
  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(props.thread));
  const turnRunning = () => {
    const session = (shell() as { session?: { status?: string; activeTurnId?: string | null } | null } | null)?.session;
    return session?.status === "running" && !!session.activeTurnId;
  };
  const badge = () => browserControlBadge(overlay()?.controller ?? "none", turnRunning());
  const zoom = () => effectiveZoom(overlay()?.zoomFactor ?? 1);

  // Local servers for the empty state.
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const readAddress = (environmentId: string) => (catalog().entries.get(environmentId)?.target as { httpBaseUrl?: string } | undefined)?.httpBaseUrl ?? null;
  const discovered = createAtomValue(() => atoms.previewEnvironment.discoveredServers({ environmentId: props.thread.environmentId, input: {} }) as never);
  const servers = createMemo(() => {
    const result = discovered() as Result.Result<DiscoveredLocalServerList, unknown>;
    const scanned = Result.isSuccess(result) ? result.value.servers : [];
    const resolved = scanned.map((server) => ({ ...server, url: resolveDiscoveredServerUrl(props.thread.environmentId, server.url, readAddress) }));
    return mergeServers(resolved, props.configuredUrls ?? [], state().recentlySeenUrls);
  }, [], { equals: false });
  // Every scan answers with new objects: unchanged entries keep theirs, so their rows (and a click in progress on
  // one) survive the rescan.
  let kept = new Map<string, PreviewableServer>();
  const stableServers = createMemo(() => {
    const next = new Map<string, PreviewableServer>();
    const list = servers().map((server) => {
      const key = JSON.stringify(server);
      const same = kept.get(key) ?? server;
      next.set(key, same);
      return same;
    });
    kept = next;
    return list;
  });

  // The desktop tab lives in the root's browser host; the panel only presents it and talks to it once it exists.
  const readyTabs = createExternalStore(desktopTabsReady.subscribe, desktopTabsReady.getState);
  const tabReady = () => {
    const runtime = runtimeTabId();
    return runtime !== null && readyTabs().has(runtime) ? runtime : null;
  };
  const surfaces = createExternalStore(browserSurfaceStore.subscribe, browserSurfaceStore.getState);

  const commit = async (setting: PreviewViewportSetting): Promise<boolean> => {
    const runtime = runtimeTabId();
    if (runtime === null) return false;
    try {
      await commitBrowserViewportChange(runtime, setting);
      return true;
    } catch {
      return false;
    }
  };

  // The menu toggles between fill and a responsive size; the device toolbar shows over a fixed viewport.
  const fixed = (): FixedViewportSetting | null => {
    const setting = viewport();
    return setting._tag === "fill" ? null : setting;
  };
  const showPage = () => props.visible && !unreachable() && !empty();

  // Loading bar.
  const [progress, setProgress] = createSignal(0);
  createEffect(
    on(loading, (isLoading) => {
      if (isLoading) {
        setProgress((current) => seedLoadingProgress(current));
        const timer = setInterval(() => setProgress((current) => advanceLoadingProgress(current)), LOADING_PROGRESS_TICK_INTERVAL_MS);
        onCleanup(() => clearInterval(timer));
        return;
      }
      if (progress() <= 0) return;
      setProgress(100);
      const timer = setTimeout(() => setProgress(0), LOADING_PROGRESS_FADE_OUT_DELAY_MS);
      onCleanup(() => clearTimeout(timer));
    }),
  );

  // Navigation.
  const navigateTo = async (url: string) => {
    const runtime = tabReady();
    if (runtime !== null) {
      try {
        await bridge.navigate(runtime, url);
        updateThreadPreviewState(threadKey(), (current) => rememberPreviewUrl(current, url));
      } catch {
        // A page that fails to load comes back as the unreachable page; a refused call changes nothing.
      }
      return;
    }
    await openPreviewSession(registry, atoms, props.thread, url);
  };
  const submitAddress = (text: string) => {
    const normalized = normalizePreviewUrl(text);
    if (Either.isRight(normalized)) void navigateTo(normalized.right);
  };
  let urlInput: HTMLInputElement | undefined;
  const onRuntime = (run: (runtime: string) => Promise<unknown> | undefined) => {
    const runtime = tabReady();
    if (runtime !== null) ignore(run(runtime));
  };
  const runAction = (action: PreviewAction) => {
    if (action === "refresh") onRuntime((runtime) => bridge.refresh(runtime));
    else if (action === "zoom-in") onRuntime((runtime) => bridge.zoomIn(runtime));
    else if (action === "zoom-out") onRuntime((runtime) => bridge.zoomOut(runtime));
    else if (action === "reset-zoom") onRuntime((runtime) => bridge.resetZoom(runtime));
    else if (action === "focus-url") {
      urlInput?.focus();
      urlInput?.select();
    }
  };
  createEffect(() => {
    if (!props.visible) return;
    onCleanup(subscribePreviewAction(runAction));
    // The same keys pressed inside the desktop's own page view never reach this window; the desktop sends them.
    onCleanup(
      bridge.onKey((tabId, key) => {
        const action = decidePreviewPageKey(runtimeTabId(), tabId, key);
        if (action !== null) runAction(action);
      }),
    );
  });

  const toggleDeviceToolbar = () => {
    if (fixed()) {
      void commit({ _tag: "fill" });
      return;
    }
    const runtime = runtimeTabId();
    const box = runtime === null ? null : resolveBrowserSurfacePanelRect(surfaces(), runtime);
    const size = box ? resolveResponsiveBrowserViewportSize(box, zoom()) : RESPONSIVE_DEFAULT_VIEWPORT;
    void commit({ _tag: "freeform", ...size });
  };
  const pictureInPicture = () => {
    const runtime = tabReady();
    if (runtime === null) return;
    const action = overlay()?.pictureInPicture ? bridge.pictureInPicture.close(runtime) : bridge.pictureInPicture.open(runtime);
    action.catch((error: unknown) => toastManager.add({ type: "error", title: "Unable to update popped-out preview", description: errorMessage(error) } as never));
  };
  // The tab a pick runs in; null while none runs.
  const [picking, setPickingTab] = createSignal<string | null>(null);
  let pickRun = 0;
  const annotate = () => {
    const runtime = tabReady();
    if (runtime === null) return;
    if (picking() !== null) {
      ignore(bridge.cancelPickElement(picking()!));
      return;
    }
    const focused = document.activeElement as HTMLElement | null;
    const run = ++pickRun;
    setPickingTab(runtime);
    bridge
      .pickElement(runtime)
      .catch(() => null)
      .then((result) => {
        // A pick abandoned because its tab went away delivers nothing.
        if (result && run === pickRun && props.picks) return deliverPreviewPick(result, props.picks);
      })
      .catch(() => undefined)
      .finally(() => {
        if (run !== pickRun) return;
        setPickingTab(null);
        if (focused?.isConnected) focused.focus({ preventScroll: true });
      });
  };
  // The tab closed or the thread changed under a running pick: cancel it and release the button.
  createEffect(
    on(runtimeTabId, (runtime) => {
      const running = picking();
      if (running === null || running === runtime) return;
      pickRun += 1;
      setPickingTab(null);
      ignore(bridge.cancelPickElement(running));
    }),
  );

  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="preview-panel" data-preview-thread={props.thread.threadId}>
      <PreviewChromeRow
        address={address()}
        canGoBack={overlay()?.canGoBack ?? snapshot()?.canGoBack ?? false}
        canGoForward={overlay()?.canGoForward ?? snapshot()?.canGoForward ?? false}
        idle={empty()}
        loading={loading()}
        progress={progress()}
        hasTab={runtimeTabId() !== null}
        hasBridge
        hasPage={overlay()?.hasWebContents ?? false}
        unreachable={unreachable()}
        picking={picking() !== null}
        floating={props.floating ?? false}
        fixedViewport={fixed() !== null}
        deviceToolbarShown={fixed() !== null}
        pictureInPicture={overlay()?.pictureInPicture ?? false}
        colorScheme={overlay()?.colorScheme ?? "system"}
        zoomFactor={zoom()}
        zoomIndicator={
          <Show when={snapshot() && overlay()}>
            <ZoomIndicator zoomFactor={zoom()} />
          </Show>
        }
        setUrlInput={(element) => (urlInput = element)}
        onBack={() => onRuntime((runtime) => bridge.goBack(runtime))}
        onForward={() => onRuntime((runtime) => bridge.goForward(runtime))}
        onReload={() => onRuntime((runtime) => bridge.refresh(runtime))}
        onSubmit={submitAddress}
        onOpenExternal={runtimeTabId() !== null && address() !== "" ? () => void window.open(address(), "_blank", "noopener") : null}
        onAnnotate={annotate}
        onFloat={() => {
          const id = tabId();
          if (id !== null) props.onFloat?.(id);
        }}
        onHardReload={() => onRuntime((runtime) => bridge.hardReload(runtime))}
        onDevTools={() => onRuntime((runtime) => bridge.openDevTools(runtime))}
        onPictureInPicture={pictureInPicture}
        onToggleDeviceToolbar={toggleDeviceToolbar}
        onColorScheme={(scheme) => onRuntime((runtime) => bridge.setColorScheme(runtime, scheme))}
        onZoomIn={() => onRuntime((runtime) => bridge.zoomIn(runtime))}
        onZoomOut={() => onRuntime((runtime) => bridge.zoomOut(runtime))}
        onResetZoom={() => onRuntime((runtime) => bridge.resetZoom(runtime))}
        onClearCookies={() => ignore(bridge.clearCookies())}
        onClearCache={() => ignore(bridge.clearCache())}
      />
      <div class="relative min-h-0 flex-1 overflow-hidden" data-testid="preview-body">
        <Show
          when={!empty()}
          fallback={<PreviewEmptyState servers={stableServers()} onOpen={(url) => void navigateTo(url)} />}
        >
          <Show when={runtimeTabId()} keyed>
            {(runtime) => <BrowserSurfaceSlot runtimeTabId={runtime} visible={showPage()} />}
          </Show>
        </Show>
        <Show when={badge()}>
          {(who) => <ControlBadge who={who()} runtimeTabId={runtimeTabId()} belowToolbar={viewport()._tag !== "fill"} />}
        </Show>
        <Show when={navStatus()._tag === "LoadFailed" ? (navStatus() as Extract<ReturnType<typeof navStatus>, { _tag: "LoadFailed" }>) : null}>
          {(failed) => <PreviewUnreachable url={failed().url} code={failed().code} errorName={failed().description} onReload={() => onRuntime((runtime) => bridge.refresh(runtime))} />}
        </Show>
      </div>
    </div>
  );
}

/**
 * Who drives the tab, at the top left of the page (below the device toolbar while it shows). The desktop draws the
 * page over the panel, so the badge's box is cut out of the page for it to be seen.
 */
function ControlBadge(props: { readonly who: "agent" | "human"; readonly runtimeTabId: string | null; readonly belowToolbar: boolean }) {
  let element: HTMLDivElement | undefined;
  createEffect(() => {
    const runtime = props.runtimeTabId;
    void props.who;
    void props.belowToolbar;
    if (runtime === null || !element) return;
    setPanelBadge(runtime, { x: element.offsetLeft, y: element.offsetTop, width: element.offsetWidth, height: element.offsetHeight });
    onCleanup(() => setPanelBadge(runtime, null));
  });
  return (
    <div
      ref={element}
      class="pointer-events-none absolute start-2 z-30 rounded-full bg-foreground/80 px-2 py-0.5 text-xs text-background"
      style={{ top: `${props.belowToolbar ? BROWSER_DEVICE_TOOLBAR_HEIGHT + 8 : 8}px` }}
      data-testid="preview-control-badge"
    >
      {props.who === "agent" ? "Agent controlling browser" : "Human control"}
    </div>
  );
}

export { closePreviewSession };
