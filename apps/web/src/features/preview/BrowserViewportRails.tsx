// The rails around a fixed viewport (left, right, bottom and the two bottom corners): dragged or nudged with the
// arrow keys, they show the new size at once and commit it when the drag ends or the keys pause.
import { createEffect, createSignal, For, on, onCleanup, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import {
  browserViewportSettingKey,
  BROWSER_VIEWPORT_RESIZE_RAIL_SIZE,
  KEY_NUDGE_COMMIT_DELAY_MS,
  KEY_NUDGE_SHIFT_STEP,
  KEY_NUDGE_STEP,
  movesHeight,
  movesWidth,
  resizeBrowserViewportFromRail,
  resizeFreeformViewport,
  type BrowserResizeDirection,
  type BrowserViewportLayout,
  type FixedViewportSetting,
  type Size,
} from "./previewViewport.logic.ts";

const RAILS: ReadonlyArray<{ readonly direction: BrowserResizeDirection; readonly name: string; readonly cursor: string }> = [
  { direction: "west", name: "left edge", cursor: "cursor-ew-resize" },
  { direction: "east", name: "right edge", cursor: "cursor-ew-resize" },
  { direction: "south", name: "bottom edge", cursor: "cursor-ns-resize" },
  { direction: "southwest", name: "bottom-left corner", cursor: "cursor-nesw-resize" },
  { direction: "southeast", name: "bottom-right corner", cursor: "cursor-nwse-resize" },
];

function railBox(direction: BrowserResizeDirection, layout: BrowserViewportLayout): JSX.CSSProperties {
  const rail = BROWSER_VIEWPORT_RESIZE_RAIL_SIZE;
  const { viewportX: x, viewportY: y, viewportWidth: w, viewportHeight: h } = layout;
  const px = (value: number) => `${value}px`;
  switch (direction) {
    case "west":
      return { left: px(x - rail), top: px(y), width: px(rail), height: px(h) };
    case "east":
      return { left: px(x + w), top: px(y), width: px(rail), height: px(h) };
    case "south":
      return { left: px(x), top: px(y + h), width: px(w), height: px(rail) };
    case "southwest":
      return { left: px(x - rail), top: px(y + h), width: px(rail), height: px(rail) };
    default:
      return { left: px(x + w), top: px(y + h), width: px(rail), height: px(rail) };
  }
}

export function BrowserViewportRails(props: {
  readonly layout: BrowserViewportLayout;
  readonly setting: FixedViewportSetting;
  /** The tab's zoom times the layout's scale: the page edge follows the pointer on screen. */
  readonly zoom: number;
  readonly available: Size;
  readonly aspectRatio: number | null;
  readonly onPreview: (size: Size | null) => void;
  readonly onCommit: (size: Size) => Promise<void>;
}): JSX.Element {
  const [dragging, setDragging] = createSignal<BrowserResizeDirection | null>(null);
  // A drag or a nudge belongs to the setting it started from (its whole key, a preset's id included): a change
  // of the setting from anywhere else (another window, an agent) abandons it.
  const settingKey = () => browserViewportSettingKey(props.setting);
  let nudge: { size: Size; source: string; timer: ReturnType<typeof setTimeout> } | null = null;
  const dropNudge = () => {
    if (!nudge) return;
    clearTimeout(nudge.timer);
    nudge = null;
    props.onPreview(null);
  };
  onCleanup(() => nudge && clearTimeout(nudge.timer));
  createEffect(on(settingKey, (key) => nudge && nudge.source !== key && dropNudge(), { defer: true }));

  const startDrag = (direction: BrowserResizeDirection, event: PointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (nudge) clearTimeout(nudge.timer);
    nudge = null;
    const start = { x: event.clientX, y: event.clientY };
    const startSize = { width: props.setting.width, height: props.setting.height };
    const startKey = settingKey();
    const zoom = props.zoom;
    const available = props.available;
    const ratio = props.aspectRatio;
    let latest = startSize;
    setDragging(direction);
    props.onPreview(startSize);
    const target = event.currentTarget as HTMLElement;
    try {
      target.setPointerCapture(event.pointerId);
    } catch {
      // The window listeners below keep the drag going.
    }
    const changed = () => settingKey() !== startKey;
    const move = (moveEvent: PointerEvent) => {
      if (moveEvent.pointerId !== event.pointerId) return;
      if (changed()) return end(false);
      latest = resizeBrowserViewportFromRail(startSize, { x: moveEvent.clientX - start.x, y: moveEvent.clientY - start.y }, available, zoom, direction, ratio);
      props.onPreview(latest);
    };
    const up = (upEvent: PointerEvent) => {
      if (upEvent.pointerId !== event.pointerId) return;
      end(!changed() && (latest.width !== startSize.width || latest.height !== startSize.height));
    };
    const cancel = () => end(false);
    const end = (commit: boolean) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      setDragging(null);
      if (commit) void props.onCommit(latest);
      else props.onPreview(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  };

  const keyDown = (direction: BrowserResizeDirection, event: KeyboardEvent) => {
    const horizontal = event.key === "ArrowLeft" || event.key === "ArrowRight";
    const vertical = event.key === "ArrowUp" || event.key === "ArrowDown";
    if ((horizontal && !movesWidth(direction)) || (vertical && !movesHeight(direction)) || (!horizontal && !vertical)) return;
    event.preventDefault();
    const step = (event.shiftKey ? KEY_NUDGE_SHIFT_STEP : KEY_NUDGE_STEP) * props.zoom;
    const delta = { x: event.key === "ArrowRight" ? step : event.key === "ArrowLeft" ? -step : 0, y: event.key === "ArrowDown" ? step : event.key === "ArrowUp" ? -step : 0 };
    const source = settingKey();
    const pending = nudge?.source === source ? nudge : null;
    const from = pending?.size ?? { width: props.setting.width, height: props.setting.height };
    const next = resizeFreeformViewport(from, delta, props.zoom, direction, props.aspectRatio);
    if (next.width === from.width && next.height === from.height) return;
    if (nudge) clearTimeout(nudge.timer);
    props.onPreview(next);
    nudge = {
      size: next,
      source,
      timer: setTimeout(() => {
        nudge = null;
        if (settingKey() === source) void props.onCommit(next);
        else props.onPreview(null);
      }, KEY_NUDGE_COMMIT_DELAY_MS),
    };
  };

  return (
    <For each={RAILS}>
      {(rail) => (
        <button
          type="button"
          aria-label={`Resize browser viewport from ${rail.name}. Use arrow keys to resize.`}
          class={cn("group absolute z-10 flex touch-none items-center justify-center focus-visible:outline-none", rail.cursor)}
          style={railBox(rail.direction, props.layout)}
          data-viewport-rail={rail.direction}
          onPointerDown={(event) => startDrag(rail.direction, event)}
          onKeyDown={(event) => keyDown(rail.direction, event)}
        >
          <span
            class={cn(
              "rounded-full bg-muted-foreground/30 transition-colors group-hover:bg-muted-foreground/70 group-focus-visible:bg-primary",
              rail.direction === "south" ? "h-1 w-8" : rail.direction === "east" || rail.direction === "west" ? "h-8 w-1" : "size-1.5",
              dragging() === rail.direction && "bg-primary",
            )}
          />
        </button>
      )}
    </For>
  );
}
