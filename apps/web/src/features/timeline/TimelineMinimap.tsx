// The rail of user-message ticks in the left gutter: hover or keys pick a turn and preview it, a click jumps to
// it. Ticks register their elements so the timeline can mark the ones in view without re-rendering the rail.
import { createEffect, createMemo, createSignal, For, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import {
  compactMinimapPreview,
  resolveTimelineMinimapHasPersistentGutter,
  resolveTimelineMinimapHeightStyle,
  resolveTimelineMinimapHitStripWidth,
  resolveTimelineMinimapIndexFromPointer,
  resolveTimelineMinimapInteractiveWidth,
  resolveTimelineMinimapTopPercent,
  sampleTimelineMinimapTicks,
  TIMELINE_MINIMAP_MIN_ITEMS,
  TIMELINE_MINIMAP_STRIP_LEFT_PX,
  type TimelineMinimapItem,
} from "./timelineMinimap.logic.ts";
import { cn } from "../../lib/cn.ts";
import { createIdleFlag } from "./idleWork.ts";

export interface TimelineMinimapProps {
  readonly items: ReadonlyArray<TimelineMinimapItem>;
  readonly registerTick: (id: string, element: HTMLElement | null, previous?: HTMLElement) => void;
  readonly resolveAssistantText: (item: TimelineMinimapItem) => string | null;
  readonly onSelect: (item: TimelineMinimapItem) => void;
}

const EAGER_TICKS = 40;

export function TimelineMinimap(props: TimelineMinimapProps): JSX.Element {
  let strip: HTMLDivElement | undefined;
  let rail: HTMLDivElement | undefined;
  const [active, setActive] = createSignal<number | null>(null);
  const [viewportWidth, setViewportWidth] = createSignal(0);
  const finePointer = typeof matchMedia === "function" ? matchMedia("(pointer: fine)").matches : true;
  const count = () => props.items.length;
  // A long rail is drawn in an idle moment after the rows: it is a glance aid, the rows come first.
  const drawTicks = createIdleFlag(true);
  const ticks = createMemo(() =>
    drawTicks.ready() || props.items.length <= EAGER_TICKS ? sampleTimelineMinimapTicks(props.items) : [],
  );
  const visible = () => finePointer && count() >= TIMELINE_MINIMAP_MIN_ITEMS;
  const persistent = createMemo(() => resolveTimelineMinimapHasPersistentGutter(viewportWidth()));
  const stripWidth = createMemo(() => resolveTimelineMinimapHitStripWidth(viewportWidth()));
  const interactiveWidth = () => {
    const width = resolveTimelineMinimapInteractiveWidth(stripWidth(), active() !== null);
    return typeof width === "number" ? `${width}px` : width;
  };

  onMount(() => {
    const measure = () => setViewportWidth(strip?.parentElement?.clientWidth ?? 0);
    const frame = requestAnimationFrame(measure);
    const observer = new ResizeObserver(measure);
    if (strip?.parentElement) observer.observe(strip.parentElement);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    });
  });

  // Ticks widen by closeness to the active one; only the few near it are touched, never the whole rail.
  const localTicks = new Map<string, HTMLElement>();
  let near: Array<HTMLElement> = [];
  createEffect(() => {
    const index = active();
    for (const element of near) element.removeAttribute("data-near");
    near = [];
    if (index === null) return;
    for (let distance = -2; distance <= 2; distance += 1) {
      const item = props.items[index + distance];
      const element = item ? localTicks.get(item.id) : undefined;
      if (!element) continue;
      element.setAttribute("data-near", String(Math.abs(distance)));
      near.push(element);
    }
  });

  const activeItem = () => {
    const index = active();
    return index === null ? null : (props.items[index] ?? null);
  };
  const indexAt = (clientY: number) => {
    if (!rail) return null;
    const box = rail.getBoundingClientRect();
    return resolveTimelineMinimapIndexFromPointer({ itemCount: count(), railTop: box.top, railHeight: box.height, pointerY: clientY });
  };
  const inPreview = (event: Event) => (event.target as Element | null)?.closest?.("[data-minimap-preview]") != null;
  const select = (index: number | null) => {
    const item = index === null ? null : props.items[index];
    if (item) props.onSelect(item);
  };

  return (
    <Show when={visible()}>
      <div
        ref={strip}
        role="slider"
        tabIndex={0}
        aria-label={`Jump to message: ${activeItem()?.userText ?? "User message"}`}
        aria-valuemin={0}
        aria-valuemax={Math.max(0, count() - 1)}
        aria-valuenow={active() ?? 0}
        data-timeline-minimap=""
        data-persistent={persistent() ? "true" : "false"}
        class={cn(
          "group/minimap absolute top-1/2 z-10 -translate-y-1/2 outline-none",
          stripWidth() === 0 && active() === null && "pointer-events-none",
        )}
        style={{ left: `${TIMELINE_MINIMAP_STRIP_LEFT_PX}px`, width: interactiveWidth() }}
        onPointerMove={(event) => {
          if (!inPreview(event)) setActive(indexAt(event.clientY));
        }}
        onPointerLeave={() => setActive(null)}
        onBlur={() => setActive(null)}
        onFocus={() => {
          if (active() === null) setActive(0);
        }}
        onMouseDown={(event) => {
          if (!inPreview(event)) event.preventDefault();
        }}
        onClick={(event) => {
          if (inPreview(event)) return;
          select(indexAt(event.clientY));
          strip?.blur();
        }}
        onKeyDown={(event) => {
          const last = count() - 1;
          const current = active() ?? 0;
          const moves: Record<string, number> = { ArrowDown: Math.min(last, current + 1), ArrowUp: Math.max(0, current - 1), Home: 0, End: last };
          if (event.key in moves) {
            event.preventDefault();
            setActive(moves[event.key]!);
          } else if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            select(active());
          }
        }}
      >
        <div
          ref={rail}
          class={cn(
            "relative w-4 transition-opacity",
            persistent() || active() !== null ? "opacity-100" : "opacity-0 group-hover/minimap:opacity-100 group-focus/minimap:opacity-100",
          )}
          // a long conversation has thousands of ticks: kept out of the page's layout, they cost nothing when
          // rows change size or the list scrolls
          style={{ height: resolveTimelineMinimapHeightStyle(count()), contain: "layout style size" }}
          data-minimap-rail=""
        >
          <For each={ticks()}>
            {(tick) => {
              // ticks are made again whenever the items change, so a tick's place never changes
              const top = `${resolveTimelineMinimapTopPercent(tick.index, untrack(count))}%`;
              return (
              <span
                ref={(element) => {
                  localTicks.set(tick.item.id, element);
                  props.registerTick(tick.item.id, element);
                  onCleanup(() => {
                    if (localTicks.get(tick.item.id) === element) localTicks.delete(tick.item.id);
                    props.registerTick(tick.item.id, null, element);
                  });
                }}
                data-minimap-tick={tick.item.id}
                data-in-view="false"
                class="absolute left-0 h-0.5 w-1.5 -translate-y-1/2 rounded-full bg-muted-foreground/35 transition-[width,background-color] data-[in-view=true]:bg-foreground/70 data-[near='0']:w-4 data-[near='1']:w-3 data-[near='2']:w-2.5"
                style={{ top }}
              />
              );
            }}
          </For>
          <Show when={activeItem()}>
            {(item) => (
              <div
                data-minimap-preview=""
                class="absolute left-6 z-20 w-80 rounded-lg border border-border bg-popover p-2.5 text-xs text-popover-foreground shadow-md select-text"
                style={{
                  top: `${resolveTimelineMinimapTopPercent(active()!, count())}%`,
                  transform: active() === 0 ? "none" : active() === count() - 1 ? "translateY(-100%)" : "translateY(-50%)",
                }}
              >
                <div class="truncate font-medium">{item().userText ?? "User message"}</div>
                <Show when={compactMinimapPreview(props.resolveAssistantText(item()))}>
                  {(reply) => <div class="mt-1 line-clamp-3 text-muted-foreground">{reply()}</div>}
                </Show>
              </div>
            )}
          </Show>
        </div>
      </div>
    </Show>
  );
}
