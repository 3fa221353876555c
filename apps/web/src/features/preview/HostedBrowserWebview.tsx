// One live preview tab of any thread, kept while its session lives whatever is on screen: it holds the desktop tab,
// mirrors the desktop's state into the thread's preview state and reports navigation to the server, and places the
// page over whichever slot presents the tab (or hides it, still running, when none does). The device toolbar and the
// resize rails sit around the page here, since they move with it.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { scopedThreadKey } from "@kavri/client-runtime";
import type { DesktopPreviewNavStatus, PreviewViewportSetting } from "@kavri/contracts";
import { Result } from "@effect-atom/atom";
import { Exit, Option } from "effect";
import { createEffect, createMemo, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { createExternalStore, createStoreSelector } from "../../lib/reactive.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { AgentBrowserCursor } from "./AgentBrowserCursor.tsx";
import { BrowserDeviceToolbar } from "./BrowserDeviceToolbar.tsx";
import { BrowserViewportRails } from "./BrowserViewportRails.tsx";
import { browserPointerStore } from "./browserPointerStore.ts";
import { browserSurfaceStore } from "./browserSurfaceStore.ts";
import { acquireDesktopTab } from "./desktopTabLease.ts";
import { previewBridge } from "./previewBridge.ts";
import { previewWebviewConfigAtom } from "./previewWebviewConfig.ts";
import { createBoundsScheduler } from "./previewChrome.logic.ts";
import { coversPage, noticeCutouts, overlayBoxStore, panelBadgeStore, watchOverlayBoxes } from "./nativeOcclusion.ts";
import { markDesktopTabReady } from "./previewDesktopTabs.ts";
import { buildReportInput, NO_STATUS_REPORT, projectDesktopState } from "./previewMirror.logic.ts";
import { reportPreviewStatus, resizePreviewSession } from "./previewSession.ts";
import { applyPreviewDesktopState, updatePreviewServerSnapshot, type BrowserController } from "./previewState.logic.ts";
import { updateThreadPreviewState } from "./previewStateStore.ts";
import { commitBrowserViewportChange, subscribeBrowserViewportChange } from "./previewViewportQueue.ts";
import {
  browserViewportSettingKey,
  effectiveZoom,
  FITTED_DEFAULT_VIEWPORT,
  resolveBrowserDeviceViewportLayout,
  resolveBrowserViewportLayout,
  resolveFittedBrowserViewport,
  type FixedViewportSetting,
} from "./previewViewport.logic.ts";

export const HIDDEN_OFFSET = -100_000;

export interface HostedBrowserWebviewProps {
  readonly thread: ScopedThreadRef;
  readonly serverTabId: string;
  readonly runtimeTabId: string;
  readonly initialAddress: string | null;
  readonly viewport: PreviewViewportSetting;
  readonly zoomFactor: number;
  readonly controller: BrowserController;
}

const ignore = (promise: Promise<unknown> | undefined) => void promise?.catch(() => undefined);
const errorMessage = (cause: unknown): string => (cause instanceof Error && cause.message !== "" ? cause.message : "An error occurred.");

/** Where the wrapper sits: over the presenting slot, or far off screen at the page's own size so it keeps rendering. */
export function resolveHostedBrowserWebviewWrapperStyle(
  active: boolean,
  cornerRadius: number,
  rect: { x: number; y: number; width: number; height: number } | null,
  hidden: { width: number; height: number },
): JSX.CSSProperties {
  if (active && rect) {
    return {
      left: `${rect.x}px`,
      top: `${rect.y}px`,
      width: `${rect.width}px`,
      height: `${rect.height}px`,
      "z-index": 30,
      "pointer-events": "auto",
      ...(cornerRadius > 0 ? { "border-radius": `${cornerRadius}px` } : {}),
    };
  }
  return { left: `${HIDDEN_OFFSET}px`, top: `${HIDDEN_OFFSET}px`, width: `${hidden.width}px`, height: `${hidden.height}px`, "z-index": -1, "pointer-events": "none", visibility: "visible" };
}

export function HostedBrowserWebview(props: HostedBrowserWebviewProps): JSX.Element {
  const bridge = previewBridge()!;
  // The runtime tab whose desktop tab exists and has had its address: only then is its page placed.
  const [placeable, setPlaceable] = createSignal<string | null>(null);
  const registry = useAtomRegistry();
  const atoms = useAppAtoms();
  const threadKey = () => scopedThreadKey(props.thread);

  // The desktop tab, its state mirrored into the store and reported to the server.
  createEffect(
    on(
      () => [props.runtimeTabId, props.serverTabId] as const,
      ([runtime, serverTab]) => {
        const lease = acquireDesktopTab(bridge, runtime);
        setPlaceable(null);
        let alive = true;
        let previous: DesktopPreviewNavStatus | null = null;
        let last = NO_STATUS_REPORT;
        const stop = bridge.onStateChange((changedTab, tabState) => {
          if (changedTab !== runtime) return;
          if (previous !== null && tabState.navStatus.kind === "Loading" && previous.kind !== "Loading") browserPointerStore.clear(runtime);
          else if (previous !== null && previous.kind !== "Idle" && tabState.navStatus.kind !== "Idle" && "url" in previous && "url" in tabState.navStatus && previous.url !== tabState.navStatus.url)
            browserPointerStore.clear(runtime);
          previous = tabState.navStatus;
          updateThreadPreviewState(threadKey(), (current) => applyPreviewDesktopState(current, serverTab, projectDesktopState(tabState)));
          const report = buildReportInput(props.thread.threadId, serverTab, tabState, last);
          if (report) {
            last = report.last;
            void reportPreviewStatus(registry, atoms, props.thread.environmentId, report.input);
          }
        });
        void lease.ready.then(async () => {
          if (!alive) return;
          markDesktopTabReady(runtime, true);
          // A tab opened with an address (a link, a file, an agent) loads it once its desktop tab exists, whether or
          // not anything shows it: the desktop makes the page with the navigation. A page the desktop made blank
          // (placed before it had an address) is no page of the tab's yet; one that was somewhere already (this
          // window reloaded over a live desktop) stays where it is.
          const initial = props.initialAddress;
          if (initial !== null && initial !== "") {
            // Unknown (the desktop could not say) counts as blank: loading the address again does no harm.
            const status = await Promise.resolve()
              .then(() => bridge.automation.status(runtime))
              .catch(() => null);
            const blank = status === null || !status.available || status.url === null || status.url === "about:blank";
            if (alive && blank) await bridge.navigate(runtime, initial).catch(() => undefined);
          }
          // Placed only now: bounds before the navigation would make the page blank first, and an agent waiting for
          // the tab's page would find that one.
          if (alive) setPlaceable(runtime);
        });
        // Viewport changes from the toolbar, the rails, the menu and agents go through the tab's queue to the server.
        const unsubscribe = subscribeBrowserViewportChange(runtime, async (setting) => {
          const exit = await resizePreviewSession(registry, atoms, props.thread, serverTab, setting);
          if (Exit.isFailure(exit)) {
            const cause = exit.cause as { error?: unknown; defect?: unknown };
            const error = cause?.error ?? cause?.defect ?? null;
            toastManager.add({ type: "error", title: "Unable to resize browser viewport", description: errorMessage(error) } as never);
            throw error instanceof Error ? error : new Error(errorMessage(error));
          }
          updateThreadPreviewState(threadKey(), (current) => updatePreviewServerSnapshot(current, exit.value));
        });
        onCleanup(() => {
          alive = false;
          stop();
          unsubscribe();
          markDesktopTabReady(runtime, false);
          ignore(bridge.setBounds?.(runtime, null));
          lease.release();
        });
      },
    ),
  );

  // Nothing is drawn (nor placed) until the desktop's configuration for the environment's views is known; a failed
  // load leaves the view empty while the tab keeps its desktop lease.
  const config = createAtomValue(() => previewWebviewConfigAtom(props.thread.environmentId));
  const configured = () => Option.isSome(Result.value(config()));
  return (
    <Show when={configured() && placeable() === props.runtimeTabId}>
      <HostedBrowserPage {...props} />
    </Show>
  );
}

/** The page's place: over the presenting slot (with the device toolbar and rails around it), or hidden. */
function HostedBrowserPage(props: HostedBrowserWebviewProps): JSX.Element {
  const bridge = previewBridge()!;
  // Presentation, from whichever slot holds the tab.
  const surface = createStoreSelector(browserSurfaceStore, (surfaces) => surfaces[props.runtimeTabId] ?? null);
  const rect = createMemo(() => surface()?.rect ?? null, null, { equals: (a, b) => a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height) });
  const fit = () => surface()?.fitSourceContent ?? false;
  const active = () => (surface()?.visible ?? false) && rect() !== null;
  const zoom = () => effectiveZoom(props.zoomFactor);
  const fixed = (): FixedViewportSetting | null => (props.viewport._tag === "fill" ? null : props.viewport);
  const hiddenSize = () => {
    const setting = fixed();
    if (setting) return { width: setting.width * zoom(), height: setting.height * zoom() };
    const content = surface()?.content;
    if (content && content.scale > 0) return { width: content.width / content.scale, height: content.height / content.scale };
    return rect() ?? FITTED_DEFAULT_VIEWPORT;
  };
  const container = () => (active() ? rect()! : hiddenSize());
  const toolbarShown = () => active() && fixed() !== null && !fit();

  const [locked, setLocked] = createSignal(false);
  const [dragSize, setDragSize] = createSignal<{ width: number; height: number } | null>(null);
  const layout = createMemo(() => {
    const box = container();
    if (fit() && rect()) return resolveBrowserViewportLayout(rect()!, resolveFittedBrowserViewport(props.viewport, surface()?.fittedSourceContent ?? null, zoom()), zoom());
    const setting = fixed();
    const dragged = dragSize();
    const effective: PreviewViewportSetting = dragged && setting ? { _tag: "freeform", ...dragged } : props.viewport;
    if (effective._tag !== "fill" && toolbarShown()) return resolveBrowserDeviceViewportLayout(box, effective, zoom());
    return resolveBrowserViewportLayout(box, effective, zoom());
  });

  // Where the page ended up, for the cursor, the mini player's fit and the agents' status.
  let wrapper: HTMLDivElement | undefined;
  const [scroll, setScroll] = createSignal({ left: 0, top: 0 });
  createEffect(() => {
    const placed = layout();
    const offset = scroll();
    const frame = requestAnimationFrame(() =>
      browserSurfaceStore.presentContent(props.runtimeTabId, {
        x: placed.viewportX,
        y: placed.viewportY,
        width: placed.viewportWidth,
        height: placed.viewportHeight,
        scale: placed.viewportScale,
        scrollLeft: offset.left,
        scrollTop: offset.top,
      }),
    );
    onCleanup(() => cancelAnimationFrame(frame));
  });
  createEffect(
    on([() => props.runtimeTabId, () => fixed()?.width, () => fixed()?.height], () => {
      wrapper?.scrollTo({ left: 0, top: 0 });
      setScroll({ left: 0, top: 0 });
    }),
  );

  // Where the page is drawn, in the window's CSS pixels; null while no slot shows it.
  const pageBox = createMemo(
    () => {
      const box = rect();
      const placed = layout();
      const offset = scroll();
      if (!active() || !box) return null;
      return { x: box.x + placed.viewportX - offset.left, y: box.y + placed.viewportY - offset.top, width: placed.viewportWidth, height: placed.viewportHeight, scale: placed.viewportScale };
    },
    null,
    { equals: (a, b) => a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height && a.scale === b.scale) },
  );
  // The native page would cover any menu, dialog or toast of the interface over it: it steps aside while a menu,
  // dialog or popover is open; a notice is no reason to take the page away, so the desktop cuts the notices' boxes
  // out of the page instead. The overlays are measured only while the page is on screen (off screen it covers nothing).
  const onScreen = createMemo(() => pageBox() !== null);
  createEffect(() => {
    if (onScreen()) onCleanup(watchOverlayBoxes());
  });
  const overlayBoxes = createExternalStore(overlayBoxStore.subscribe, overlayBoxStore.getState);
  const covered = createMemo(() => {
    const page = pageBox();
    return page !== null && overlayBoxes().some((box) => coversPage(box, page, props.runtimeTabId));
  });
  const panelBadges = createExternalStore(panelBadgeStore.subscribe, panelBadgeStore.getState);
  const cutouts = createMemo(() => {
    const page = pageBox();
    if (page === null) return [];
    // The panel's badge lies over the page only where the panel presents it (not in the mini player).
    const badge = fit() ? undefined : panelBadges()[props.runtimeTabId];
    const box = rect();
    const badgeBoxes = badge && box ? [{ ...badge, x: box.x + badge.x, y: box.y + badge.y }] : [];
    return noticeCutouts([...overlayBoxes(), ...badgeBoxes], page);
  });

  // Bounds to the desktop, once per frame. The scale already holds the tab's zoom; the desktop draws at this scale
  // alone. A page no slot shows, or one an overlay covers, goes off screen at its own size rather than being hidden:
  // a hidden native view keeps no viewport (one never shown lays its page out in 1 x 1), and agents working in it
  // need the page as a slot would show it.
  const bounds = createBoundsScheduler((next) => ignore(bridge.setBounds?.(props.runtimeTabId, next)));
  onCleanup(() => bounds.dispose());
  createEffect(() => {
    const page = pageBox();
    if (page !== null && !covered()) {
      const cut = cutouts();
      bounds.schedule({ x: page.x, y: page.y, width: page.width, height: page.height, scale: page.scale * zoom(), ...(cut.length > 0 ? { cutouts: cut } : {}) });
      return;
    }
    const size = page ?? { ...hiddenSize(), scale: 1 };
    bounds.schedule({ x: HIDDEN_OFFSET, y: HIDDEN_OFFSET, width: size.width, height: size.height, scale: size.scale * zoom() });
    bounds.flush();
  });

  const commit = async (setting: PreviewViewportSetting): Promise<boolean> => {
    try {
      await commitBrowserViewportChange(props.runtimeTabId, setting);
      return true;
    } catch {
      return false;
    }
  };

  return (
    <div
      ref={wrapper}
      class="fixed overflow-auto overscroll-contain"
      style={resolveHostedBrowserWebviewWrapperStyle(active(), surface()?.cornerRadius ?? 0, rect(), hiddenSize())}
      onScroll={(event) => setScroll({ left: event.currentTarget.scrollLeft, top: event.currentTarget.scrollTop })}
      data-hosted-browser={props.runtimeTabId}
      data-page-covered={covered() ? "" : undefined}
    >
      <div class="relative" style={{ width: `${layout().canvasWidth}px`, height: `${layout().canvasHeight}px` }}>
        <Show when={toolbarShown() && fixed()}>
          {(setting) => (
            <BrowserDeviceToolbar
              setting={setting()}
              width={layout().canvasWidth}
              locked={locked()}
              onLockChange={setLocked}
              onChange={async (next, lock) => {
                const ok = await commit(next);
                if (ok && lock !== undefined) setLocked(lock);
                return ok;
              }}
            />
          )}
        </Show>
        <div
          class={active() && !layout().fillsPanel ? "absolute rounded-sm shadow-lg ring-1 ring-border" : "absolute"}
          style={{ left: `${layout().viewportX}px`, top: `${layout().viewportY}px`, width: `${layout().viewportWidth}px`, height: `${layout().viewportHeight}px` }}
          aria-hidden={active() ? undefined : "true"}
          data-preview-tab={props.runtimeTabId}
          data-preview-server-tab={props.serverTabId}
          data-preview-viewport-key={browserViewportSettingKey(props.viewport)}
          data-preview-css-width={fixed()?.width ?? Math.round(layout().viewportWidth / layout().viewportScale / zoom())}
          data-preview-css-height={fixed()?.height ?? Math.round(layout().viewportHeight / layout().viewportScale / zoom())}
        >
          <AgentBrowserCursor tabId={props.runtimeTabId} zoomFactor={zoom()} scale={layout().viewportScale} controller={props.controller} />
        </div>
        <Show when={active() && fixed() && !fit() && !layout().fillsPanel}>
          <BrowserViewportRails
            layout={layout()}
            setting={fixed()!}
            zoom={zoom() * layout().viewportScale}
            available={toolbarShown() ? { width: layout().canvasWidth - 20, height: layout().canvasHeight - 42 } : { width: layout().canvasWidth, height: layout().canvasHeight }}
            aspectRatio={locked() ? fixed()!.width / fixed()!.height : null}
            onPreview={setDragSize}
            onCommit={async (size) => {
              await commit({ _tag: "freeform", ...size });
              setDragSize(null);
            }}
          />
        </Show>
        <Show when={dragSize()}>
          {(size) => (
            <div class="pointer-events-none absolute start-1/2 -translate-x-1/2 rounded bg-foreground/80 px-1.5 py-0.5 font-mono text-xs text-background" style={{ top: `${layout().viewportY + 10}px` }}>
              {size().width} × {size().height}
            </div>
          )}
        </Show>
      </div>
    </div>
  );
}
