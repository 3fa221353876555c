// A thread's browser tab floating over the chat: the same desktop tab through a slot of its own in fit mode, so the
// page keeps the size it had and is drawn smaller. It moves by its strip, resizes by its corner and stays inside the
// chat column above the composer.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { scopedThreadKey } from "@kavri/client-runtime";
import AppWindowIcon from "lucide-solid/icons/app-window";
import PanelRightIcon from "lucide-solid/icons/panel-right";
import XIcon from "lucide-solid/icons/x";
import { createEffect, on, onCleanup, Show, type JSX } from "solid-js";
import { createStoreSelector } from "../../lib/reactive.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { BrowserSurfaceSlot } from "./BrowserSurfaceSlot.tsx";
import { previewBridge } from "./previewBridge.ts";
import {
  clampPreviewMiniPlayerPosition,
  clampPreviewMiniPlayerSize,
  moveMiniPlayer,
  PREVIEW_MINI_PLAYER_CORNER_OFFSET,
  PREVIEW_MINI_PLAYER_DEFAULT_SIZE,
  PREVIEW_MINI_PLAYER_RADIUS,
  resizeMiniPlayer,
  selectThreadPreviewMiniPlayer,
  type MiniPlayerPoint,
  type MiniPlayerSize,
} from "./previewMiniPlayer.logic.ts";
import { closePreviewMiniPlayer, previewMiniPlayerStore } from "./previewMiniPlayerStore.ts";
import { previewRuntimeTabId } from "./previewState.logic.ts";
import { createThreadPreviewState } from "./previewStateStore.ts";

export interface ThreadPreviewMiniPlayerProps {
  readonly thread: ScopedThreadRef;
  readonly tabId: string;
  readonly bottomInset: number;
  readonly onOpenInPanel: (tabId: string) => void;
}

const stripButton = "inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50";

export function ThreadPreviewMiniPlayer(props: ThreadPreviewMiniPlayerProps): JSX.Element {
  const threadKey = () => scopedThreadKey(props.thread);
  const player = createStoreSelector(previewMiniPlayerStore, (records) => selectThreadPreviewMiniPlayer(records, threadKey()));
  const state = createThreadPreviewState(threadKey);
  const session = () => state().sessions[props.tabId] ?? null;
  const overlay = () => state().desktopByTabId[props.tabId] ?? null;
  const runtimeTabId = () => {
    const epoch = state().serverEpoch;
    return epoch === null || !session() ? null : previewRuntimeTabId(props.thread.environmentId, props.thread.threadId, epoch, props.tabId);
  };
  const shown = () => player()?.tabId === props.tabId && session() !== null;
  const position = () => (player()?.tabId === props.tabId ? player()!.position : null);
  const size = (): MiniPlayerSize => (player()?.tabId === props.tabId ? player()!.size : null) ?? PREVIEW_MINI_PLAYER_DEFAULT_SIZE;
  const hasPage = () => overlay()?.hasWebContents ?? false;

  let element: HTMLDivElement | undefined;
  const containerSize = (): MiniPlayerSize | null => {
    const parent = element?.offsetParent as HTMLElement | null | undefined;
    return parent ? { width: parent.clientWidth, height: parent.clientHeight } : null;
  };
  const storeMove = (next: MiniPlayerPoint) => previewMiniPlayerStore.set((current) => moveMiniPlayer(current, threadKey(), props.tabId, next));
  const storeResize = (next: MiniPlayerSize) => previewMiniPlayerStore.set((current) => resizeMiniPlayer(current, threadKey(), props.tabId, next));
  const keepInside = () => {
    const container = containerSize();
    if (!element || !container) return;
    const clamped = clampPreviewMiniPlayerSize(size(), container, props.bottomInset);
    storeResize(clamped);
    const from = position() ?? { x: element.offsetLeft, y: element.offsetTop };
    storeMove(clampPreviewMiniPlayerPosition(from, container, clamped, props.bottomInset));
  };
  createEffect(
    on([shown, () => props.bottomInset, position, () => props.tabId, threadKey], () => {
      if (!shown()) return;
      queueMicrotask(keepInside);
    }),
  );
  createEffect(() => {
    if (!shown() || !element) return;
    const observer = new ResizeObserver(() => keepInside());
    observer.observe(element);
    if (element.offsetParent) observer.observe(element.offsetParent);
    onCleanup(() => observer.disconnect());
  });

  /** A captured pointer drag from a primary-button press: every move hands the total movement on. */
  const drag = (event: PointerEvent, onMove: (dx: number, dy: number) => void) => {
    if (event.button !== 0) return;
    const target = event.currentTarget as HTMLElement;
    target.setPointerCapture(event.pointerId);
    const [startX, startY] = [event.clientX, event.clientY];
    const move = (next: PointerEvent) => onMove(next.clientX - startX, next.clientY - startY);
    const end = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", end);
      target.removeEventListener("pointercancel", end);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", end);
    target.addEventListener("pointercancel", end);
  };
  const startMove = (event: PointerEvent) => {
    if ((event.target as HTMLElement).closest("button") || !element) return;
    const start = { x: element.offsetLeft, y: element.offsetTop };
    drag(event, (dx, dy) => {
      const container = containerSize();
      if (container) storeMove(clampPreviewMiniPlayerPosition({ x: start.x + dx, y: start.y + dy }, container, size(), props.bottomInset));
    });
  };
  const startResize = (event: PointerEvent) => {
    const start = size();
    drag(event, (dx, dy) => {
      const container = containerSize();
      if (!container || !element) return;
      const next = clampPreviewMiniPlayerSize({ width: start.width + dx, height: start.height + dy }, container, props.bottomInset);
      storeResize(next);
      storeMove(clampPreviewMiniPlayerPosition(position() ?? { x: element.offsetLeft, y: element.offsetTop }, container, next, props.bottomInset));
    });
  };
  const popOut = () => {
    const bridge = previewBridge();
    const runtime = runtimeTabId();
    if (!bridge || runtime === null) return;
    const action = overlay()?.pictureInPicture ? bridge.pictureInPicture.close(runtime) : bridge.pictureInPicture.open(runtime);
    action.catch((error: unknown) =>
      toastManager.add({ type: "error", title: "Unable to update popped-out preview", description: error instanceof Error && error.message !== "" ? error.message : "An error occurred." } as never),
    );
  };
  const placement = (): JSX.CSSProperties => {
    const at = position();
    return {
      width: `${size().width}px`,
      height: `${size().height}px`,
      ...(at ? { left: `${at.x}px`, top: `${at.y}px` } : { right: `${PREVIEW_MINI_PLAYER_CORNER_OFFSET}px`, top: `${PREVIEW_MINI_PLAYER_CORNER_OFFSET}px` }),
    };
  };
  const layoutVersion = () => {
    const at = position();
    return at ? `${at.x}:${at.y}` : `initial:${props.bottomInset}`;
  };

  return (
    <Show when={shown()}>
      <div
        ref={element}
        role="region"
        aria-label="Floating browser preview"
        class="group absolute z-20 overflow-hidden bg-background shadow-xl ring-1 ring-border"
        style={{ ...placement(), "border-radius": `${PREVIEW_MINI_PLAYER_RADIUS}px` }}
        data-preview-mini-player={props.tabId}
      >
        {/* The desktop draws the page as a native view above everything in this window: the strip and the resize
            corner keep bands of their own above and below it, where the pointer still reaches this window. */}
        <div class="absolute inset-x-0 top-7 bottom-3">
          <Show when={runtimeTabId()}>
            {(runtime) => <BrowserSurfaceSlot runtimeTabId={runtime()} visible={hasPage()} fit layoutVersion={layoutVersion()} />}
          </Show>
          <Show when={!hasPage()}>
            <div class="absolute inset-0 flex items-center justify-center text-xs text-muted-foreground">Reconnecting preview…</div>
          </Show>
        </div>
        <div class="pointer-events-none absolute inset-0 rounded-[inherit] ring-1 ring-inset ring-foreground/10" />
        <div
          class="absolute inset-x-0 top-0 z-40 flex h-7 cursor-grab items-center justify-end gap-0.5 px-1"
          onPointerDown={startMove}
          data-mini-player-strip=""
        >
          <span class="size-2 rounded-full bg-muted-foreground/60 group-hover:hidden group-focus-within:hidden" />
          <div class="hidden items-center gap-0.5 group-hover:flex group-focus-within:flex">
            <StripTip label="Open in right panel">
              {(trigger) => (
                <button
                  {...trigger}
                  type="button"
                  class={stripButton}
                  aria-label="Open preview in right panel"
                  onClick={() => {
                    closePreviewMiniPlayer(threadKey());
                    props.onOpenInPanel(props.tabId);
                  }}
                >
                  <PanelRightIcon class="size-3.5" />
                </button>
              )}
            </StripTip>
            <StripTip label={overlay()?.pictureInPicture ? "Close separate window" : "Pop into separate window"}>
              {(trigger) => (
                <button
                  {...trigger}
                  type="button"
                  class={stripButton}
                  aria-label={overlay()?.pictureInPicture ? "Close popped-out preview" : "Pop preview into separate window"}
                  disabled={!hasPage()}
                  onClick={popOut}
                >
                  <AppWindowIcon class="size-3.5" />
                </button>
              )}
            </StripTip>
            <StripTip label="Close floating preview">
              {(trigger) => (
                <button {...trigger} type="button" class={stripButton} aria-label="Close floating preview" onClick={() => closePreviewMiniPlayer(threadKey())}>
                  <XIcon class="size-3.5" />
                </button>
              )}
            </StripTip>
          </div>
        </div>
        <div
          class="absolute bottom-0 end-0 z-40 size-4 cursor-nwse-resize"
          role="presentation"
          aria-label="Resize floating preview"
          title="Resize floating preview"
          onPointerDown={startResize}
        />
      </div>
    </Show>
  );
}

// The kit's tooltip rather than a native title: a native one outlives the player it was shown over until the pointer
// moves, covering whatever the player leaves behind.
function StripTip(props: { readonly label: string; readonly children: (trigger: Record<string, unknown>) => JSX.Element }) {
  return (
    <Tooltip>
      <TooltipTrigger render={(trigger) => props.children(trigger as Record<string, unknown>)} />
      <TooltipPopup side="bottom">{props.label}</TooltipPopup>
    </Tooltip>
  );
}
