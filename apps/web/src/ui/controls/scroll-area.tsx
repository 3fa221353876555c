import { createSignal, type JSX, onCleanup, onMount, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { DISABLE_SCROLLBAR_CLASS, ensureDisableScrollbarStyle, flag } from "../popups/popup.tsx";
import {
  jumpOffset,
  measureOverflow,
  overflowFlags,
  type OverflowFlags,
  pixelsPerThumbPixel,
  SCROLLING_MS,
  sameFlags,
  thumbGeometry,
} from "./scroll-area.logic.ts";

export interface ScrollAreaProps extends JSX.HTMLAttributes<HTMLDivElement> {
  /** Fade the edges behind which content is hidden. */
  scrollFade?: boolean;
  scrollbarGutter?: boolean;
  /** No overlay scrollbars and no native ones. */
  hideScrollbars?: boolean;
  /** Vertical scrolling passes on to the page at the ends. */
  chainVerticalScroll?: boolean;
}

type Axis = "x" | "y";

const NO_FLAGS: OverflowFlags = { hasX: false, hasY: false, xStart: false, xEnd: false, yStart: false, yEnd: false };

const FADE_MASK = [
  "linear-gradient(to bottom, transparent 0, #000 min(var(--fade-size), var(--scroll-area-overflow-y-start)))",
  "linear-gradient(to top, transparent 0, #000 min(var(--fade-size), var(--scroll-area-overflow-y-end)))",
  "linear-gradient(to right, transparent 0, #000 min(var(--fade-size), var(--scroll-area-overflow-x-start)))",
  "linear-gradient(to left, transparent 0, #000 min(var(--fade-size), var(--scroll-area-overflow-x-end)))",
].join(", ");

// The overflow distances are read only by the viewport's own edge fade: registered as lengths that do not inherit,
// a scroll that changes them does not make every element of the content work out its styles again.
const OVERFLOW_PROPERTIES = ["x-start", "x-end", "y-start", "y-end"].map((edge) => `--scroll-area-overflow-${edge}`);
let overflowPropertiesRegistered = false;
const registerOverflowProperties = () => {
  if (overflowPropertiesRegistered || typeof CSS === "undefined" || typeof CSS.registerProperty !== "function") return overflowPropertiesRegistered;
  overflowPropertiesRegistered = true;
  for (const name of OVERFLOW_PROPERTIES) {
    try {
      CSS.registerProperty({ name, syntax: "<length>", inherits: false, initialValue: "0px" });
    } catch {
      // already registered (another copy of this module, or a stylesheet's @property)
    }
  }
  return true;
};

/**
 * A natively scrolling container with thin overlay scrollbars. It measures its overflow after every scroll
 * and resize and writes it straight onto the elements' styles, so scrolling never re-renders the content.
 */
export function ScrollArea(props: ScrollAreaProps) {
  const [local, rest] = splitProps(props, ["scrollFade", "scrollbarGutter", "hideScrollbars", "chainVerticalScroll", "class", "children"]);
  const [flags, setFlags] = createSignal<OverflowFlags>(NO_FLAGS, { equals: sameFlags });
  const [hovering, setHovering] = createSignal(false);
  const [scrollingX, setScrollingX] = createSignal(false);
  const [scrollingY, setScrollingY] = createSignal(false);
  let root: HTMLDivElement | undefined;
  let viewport: HTMLDivElement | undefined;
  const tracks: Partial<Record<Axis, HTMLDivElement>> = {};
  const thumbs: Partial<Record<Axis, HTMLDivElement>> = {};
  let last = { left: 0, top: 0 };
  let timer: ReturnType<typeof setTimeout> | undefined;

  // Only values that changed are written: each write makes the page work out the styles again, and a write from
  // the resize observer has it run style and layout once more in that frame. A value never written reads as 0px
  // (the overflow distances' registered initial value, the corner's fallback), so content that fits writes nothing.
  const written = new WeakMap<HTMLElement, Map<string, string>>();
  let zeroIsInitial = false;
  const write = (element: HTMLElement, name: string, value: string) => {
    let values = written.get(element);
    if (!values) written.set(element, (values = new Map()));
    if (values.get(name) === value) return;
    if (!values.has(name) && value === "0px" && (zeroIsInitial || name.startsWith("--scroll-area-corner-"))) return;
    values.set(name, value);
    element.style.setProperty(name, value);
  };
  const measure = () => {
    if (!viewport || !root) return;
    const o = measureOverflow(viewport);
    write(viewport, "--scroll-area-overflow-x-start", `${o.xStart}px`);
    write(viewport, "--scroll-area-overflow-x-end", `${o.xEnd}px`);
    write(viewport, "--scroll-area-overflow-y-start", `${o.yStart}px`);
    write(viewport, "--scroll-area-overflow-y-end", `${o.yEnd}px`);
    const place = (axis: Axis) => {
      const track = tracks[axis];
      const thumb = thumbs[axis];
      if (!track || !thumb || !viewport) return;
      const vertical = axis === "y";
      const size = vertical ? track.clientHeight : track.clientWidth;
      const { length, offset } = thumbGeometry(
        size,
        vertical ? viewport.clientHeight : viewport.clientWidth,
        vertical ? viewport.scrollHeight : viewport.scrollWidth,
        vertical ? o.y : o.x,
        vertical ? o.maxY : o.maxX,
      );
      track.style.setProperty(vertical ? "--scroll-area-thumb-height" : "--scroll-area-thumb-width", `${length}px`);
      thumb.style.transform = vertical ? `translate3d(0, ${offset}px, 0)` : `translate3d(${offset}px, 0, 0)`;
    };
    if (o.hasY) place("y");
    if (o.hasX) place("x");
    // read by the bars and the corner only (inherited through everything inside the area, so left unwritten
    // where there are no bars)
    if (!local.hideScrollbars) {
      const both = o.hasX && o.hasY;
      write(root, "--scroll-area-corner-width", `${both ? (tracks.y?.offsetWidth ?? 0) : 0}px`);
      write(root, "--scroll-area-corner-height", `${both ? (tracks.x?.offsetHeight ?? 0) : 0}px`);
    }
    setFlags(overflowFlags(o));
  };

  const onScroll = () => {
    if (!viewport) return;
    measure();
    const { scrollLeft: left, scrollTop: top } = viewport;
    if (left !== last.left) setScrollingX(true);
    if (top !== last.top) setScrollingY(true);
    last = { left, top };
    clearTimeout(timer);
    timer = setTimeout(() => {
      setScrollingX(false);
      setScrollingY(false);
    }, SCROLLING_MS);
  };

  onMount(() => {
    ensureDisableScrollbarStyle();
    zeroIsInitial = registerOverflowProperties();
    if (!viewport) return;
    if (typeof ResizeObserver !== "function") {
      last = { left: viewport.scrollLeft, top: viewport.scrollTop };
      return measure();
    }
    // The first measurement waits for the observer's first report, which comes after the frame's layout and before
    // its paint: measuring here would force a layout of the whole page while it is still being built.
    let first = true;
    const resize = new ResizeObserver(() => {
      if (first && viewport) last = { left: viewport.scrollLeft, top: viewport.scrollTop };
      first = false;
      measure();
    });
    const observeAll = () => {
      resize.disconnect();
      resize.observe(viewport!);
      for (const child of Array.from(viewport!.children)) resize.observe(child);
    };
    observeAll();
    const children = new MutationObserver(observeAll);
    children.observe(viewport, { childList: true });
    onCleanup(() => {
      resize.disconnect();
      children.disconnect();
    });
  });
  onCleanup(() => clearTimeout(timer));

  // The fade only while some content is hidden: with none the mask is opaque and draws nothing, yet it still makes
  // the compositor draw the whole viewport apart in every frame whose changes reach it.
  const fading = () => {
    const f = flags();
    return local.scrollFade === true && (f.xStart || f.xEnd || f.yStart || f.yEnd);
  };

  const overflowAttributes = () => {
    const f = flags();
    return {
      "data-has-overflow-x": flag(f.hasX),
      "data-has-overflow-y": flag(f.hasY),
      "data-overflow-x-start": flag(f.xStart),
      "data-overflow-x-end": flag(f.xEnd),
      "data-overflow-y-start": flag(f.yStart),
      "data-overflow-y-end": flag(f.yEnd),
    };
  };

  const onTrackPointerDown = (axis: Axis) => (event: PointerEvent) => {
    const track = tracks[axis];
    const thumb = thumbs[axis];
    if (event.button !== 0 || !track || !thumb || !viewport) return;
    const vertical = axis === "y";
    const trackLength = vertical ? track.clientHeight : track.clientWidth;
    const thumbLength = vertical ? thumb.offsetHeight : thumb.offsetWidth;
    const ratio = pixelsPerThumbPixel(
      vertical ? viewport.scrollHeight : viewport.scrollWidth,
      vertical ? viewport.clientHeight : viewport.clientWidth,
      trackLength,
      thumbLength,
    );
    const pointer = vertical ? event.clientY : event.clientX;
    if (!thumb.contains(event.target as Node)) {
      const box = track.getBoundingClientRect();
      const fromStart = pointer - (vertical ? box.top + track.clientTop : box.left + track.clientLeft);
      const offset = jumpOffset(fromStart, thumbLength, ratio);
      if (vertical) viewport.scrollTop = offset;
      else viewport.scrollLeft = offset;
      return;
    }
    event.preventDefault();
    thumb.setPointerCapture(event.pointerId);
    const start = vertical ? viewport.scrollTop : viewport.scrollLeft;
    const move = (moveEvent: PointerEvent) => {
      const delta = ((vertical ? moveEvent.clientY : moveEvent.clientX) - pointer) * ratio;
      if (vertical) viewport!.scrollTop = start + delta;
      else viewport!.scrollLeft = start + delta;
    };
    const end = () => {
      thumb.removeEventListener("pointermove", move);
      thumb.removeEventListener("pointerup", end);
      thumb.removeEventListener("lostpointercapture", end);
    };
    thumb.addEventListener("pointermove", move);
    thumb.addEventListener("pointerup", end);
    thumb.addEventListener("lostpointercapture", end);
  };

  const scrollbar = (axis: Axis) => (
    <div
      ref={(element) => {
        tracks[axis] = element;
        queueMicrotask(measure);
        onCleanup(() => delete tracks[axis]);
      }}
      data-slot="scroll-area-scrollbar"
      data-orientation={axis === "y" ? "vertical" : "horizontal"}
      {...overflowAttributes()}
      data-hovering={flag(hovering())}
      data-scrolling={flag(axis === "y" ? scrollingY() : scrollingX())}
      class={cn(
        "absolute flex touch-none select-none opacity-0 transition-opacity delay-300 duration-150",
        "data-hovering:opacity-100 data-hovering:delay-0 data-hovering:duration-100",
        "data-scrolling:opacity-100 data-scrolling:delay-0 data-scrolling:duration-100",
        axis === "y"
          ? "end-px top-0 bottom-[var(--scroll-area-corner-height,0px)] my-1 w-1.5"
          : "start-0 end-[var(--scroll-area-corner-width,0px)] bottom-px mx-1 h-1.5",
      )}
      onPointerDown={onTrackPointerDown(axis)}
    >
      <div
        ref={(element) => {
          thumbs[axis] = element;
          onCleanup(() => delete thumbs[axis]);
        }}
        data-slot="scroll-area-thumb"
        data-orientation={axis === "y" ? "vertical" : "horizontal"}
        class={cn(
          "rounded-full bg-(--app-scrollbar-thumb) transition-colors hover:bg-(--app-scrollbar-thumb-hover)",
          axis === "y" ? "h-(--scroll-area-thumb-height) w-full" : "h-full w-(--scroll-area-thumb-width)",
        )}
      />
    </div>
  );

  return (
    <div
      {...rest}
      ref={root}
      role="presentation"
      {...overflowAttributes()}
      data-scrolling={flag(scrollingX() || scrollingY())}
      class={cn("relative size-full min-h-0 overflow-hidden rounded-[inherit]", local.class)}
      onPointerEnter={() => setHovering(true)}
      onPointerLeave={() => setHovering(false)}
    >
      <div
        ref={viewport}
        role="presentation"
        data-slot="scroll-area-viewport"
        {...overflowAttributes()}
        tabIndex={flags().hasX || flags().hasY ? 0 : -1}
        class={cn(
          DISABLE_SCROLLBAR_CLASS,
          "h-full max-h-[inherit] overflow-scroll overscroll-contain rounded-[inherit] outline-none [--fade-size:1.5rem]",
          "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
          local.chainVerticalScroll && "overscroll-y-auto",
          local.scrollbarGutter && "[scrollbar-gutter:stable]",
          fading() && "[mask-composite:intersect] [-webkit-mask-composite:source-in]",
        )}
        // Property by property: taking the whole style away would also drop the overflow distances written on it.
        style={{ "mask-image": fading() ? FADE_MASK : undefined, "-webkit-mask-image": fading() ? FADE_MASK : undefined }}
        onScroll={onScroll}
      >
        {local.children}
      </div>
      <Show when={!local.hideScrollbars && flags().hasY}>{scrollbar("y")}</Show>
      <Show when={!local.hideScrollbars && flags().hasX}>{scrollbar("x")}</Show>
      <Show when={!local.hideScrollbars && flags().hasX && flags().hasY}>
        <div
          data-slot="scroll-area-corner"
          class="absolute end-0 bottom-0 h-[var(--scroll-area-corner-height,0px)] w-[var(--scroll-area-corner-width,0px)]"
        />
      </Show>
    </div>
  );
}
