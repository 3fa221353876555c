import {
  autoUpdate,
  computePosition,
  flip,
  hide,
  limitShift,
  type Middleware,
  offset,
  type Rect,
  shift,
  size,
} from "@floating-ui/dom";
import { type Accessor, createEffect, createSignal, onCleanup } from "solid-js";
import {
  arrowPoint,
  collisionPadding,
  growPadding,
  physicalSide,
  placementOf,
  type PopupAlign,
  type PopupSide,
  reportedSide,
  snappedLength,
  snapToDevicePixel,
  splitPlacement,
  transformOrigin,
} from "./popup.logic.ts";

export interface AnchoredOptions {
  side?: PopupSide;
  align?: PopupAlign;
  sideOffset?: number;
  alignOffset?: number;
  /** `end`: may move to the perpendicular axis when neither side of its own fits; `none`: never. */
  fallbackAxisSide?: "end" | "none";
  /** Place a leftward or upward popup by its right or bottom edge, so a size transition grows away from the anchor. */
  adaptiveOrigin?: boolean;
}

// Placements computed but not yet written; written together once no computation is in flight.
let pending = 0;
const queuedWrites: (() => void)[] = [];

function flushWrites() {
  if (pending > 0) return;
  for (const write of queuedWrites.splice(0)) write();
}

// Recomputations asked for during a frame (scrolling, resizing, layout shifts) run together in the next
// animation frame, before it paints: once per popup, and all reads before all writes.
const dirty = new Set<() => void>();
let frame = 0;

function schedule(update: () => void) {
  dirty.add(update);
  if (frame) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    const updates = [...dirty];
    dirty.clear();
    for (const run of updates) run();
  });
}

function hasTransition(element: HTMLElement): boolean {
  const duration = getComputedStyle(element).transitionDuration;
  return duration !== "" && duration.split(",").some((part) => Number.parseFloat(part) !== 0);
}

/**
 * Places the positioner next to the anchor while active, recomputing on scroll, resize and layout shifts,
 * and writes the size and origin custom properties the popup recipes read.
 */
export function createAnchoredPosition(
  anchor: Accessor<Element | undefined>,
  positioner: Accessor<HTMLElement | undefined>,
  active: Accessor<boolean>,
  options: Accessor<AnchoredOptions>,
) {
  const [side, setSide] = createSignal<PopupSide>(options().side ?? "bottom");
  const [align, setAlign] = createSignal<PopupAlign>(options().align ?? "center");
  const [anchorHidden, setAnchorHidden] = createSignal(false);

  createEffect(() => {
    const reference = anchor();
    const floating = positioner();
    if (!active() || !reference || !floating) return;
    let live = true;
    // Until placed, the popup sits out of the way, so one that focuses itself can't scroll the page; unseen there, it
    // takes no pointer either (it would catch a press or a hover meant for what lies under the page's corner). An
    // empty clip keeps the pointer out: pointer-events is inherited, and set here it restyled every element of the
    // popup at each opening.
    Object.assign(floating.style, { position: "fixed", left: "0px", top: "0px", opacity: "0", clipPath: "inset(50%)" });

    const update = () => {
      const o = options();
      const rtl = getComputedStyle(reference).direction === "rtl";
      const requested = o.side ?? "bottom";
      const requestedAlign = o.align ?? "center";
      const gap = o.sideOffset ?? 0;
      const padding = collisionPadding(requested);
      // Everything is read during the computation and written afterwards, in one batch with the other open
      // popups, so that many popups moving together cost one layout rather than one each.
      let measured: { rects: { reference: Rect; floating: Rect }; anchorBox: DOMRect } | undefined;
      let available = { width: 0, height: 0 };
      const flipStep = flip({
        padding: growPadding(padding, 1),
        crossAxis: "alignment",
        fallbackAxisSideDirection: o.fallbackAxisSide === "end" ? "end" : "none",
      });
      const shiftStep = shift({ padding, limiter: limitShift() });
      const middleware: Middleware[] = [
        offset({ mainAxis: gap, crossAxis: o.alignOffset ?? 0 }),
        ...(requestedAlign === "center" ? [shiftStep, flipStep] : [flipStep, shiftStep]),
        size({
          padding,
          apply({ availableWidth, availableHeight }) {
            available = { width: availableWidth, height: availableHeight };
          },
        }),
        hide({ strategy: "referenceHidden" }),
        {
          name: "kitMeasure",
          fn: (state) => ((measured = { rects: state.rects, anchorBox: reference.getBoundingClientRect() }), {}),
        },
      ];
      const adaptive = o.adaptiveOrigin === true && hasTransition(floating);
      pending++;
      void computePosition(reference, floating, {
        placement: placementOf(physicalSide(requested, rtl), requestedAlign) as never,
        strategy: "absolute",
        middleware,
      })
        .then(({ x, y, placement, middlewareData }) => {
          if (!live || !measured) return;
          const { rects, anchorBox } = measured;
          const rendered = splitPlacement(placement);
          const { width, height } = rects.floating;
          const point = arrowPoint(rendered.side, { x, y, width, height }, rects.reference);
          const viewport = document.documentElement;
          const viewportSize = { width: viewport.clientWidth, height: viewport.clientHeight };
          const dpr = window.devicePixelRatio || 1;
          queuedWrites.push(() => {
            if (!live) return;
            const style = floating.style;
            style.setProperty("--available-width", `${available.width}px`);
            style.setProperty("--available-height", `${available.height}px`);
            style.setProperty("--anchor-width", `${snappedLength(anchorBox.left, anchorBox.width, dpr)}px`);
            style.setProperty("--anchor-height", `${snappedLength(anchorBox.top, anchorBox.height, dpr)}px`);
            style.setProperty("--transform-origin", transformOrigin(rendered.side, gap, point.x, point.y));
            style.position = "absolute";
            style.opacity = "";
            style.clipPath = "";
            if (adaptive) {
              style.transform = "";
              if (rendered.side === "left") {
                style.right = `${viewportSize.width - (x + width)}px`;
                style.left = "";
              } else {
                style.left = `${x}px`;
                style.right = "";
              }
              if (rendered.side === "top") {
                style.bottom = `${viewportSize.height - (y + height)}px`;
                style.top = "";
              } else {
                style.top = `${y}px`;
                style.bottom = "";
              }
            } else {
              style.left = "0px";
              style.top = "0px";
              style.right = "";
              style.bottom = "";
              style.transform = `translate(${snapToDevicePixel(x, dpr)}px, ${snapToDevicePixel(y, dpr)}px)`;
              if (dpr >= 1.5) style.willChange = "transform";
            }
            setSide(reportedSide(requested, rendered.side, rtl));
            setAlign(rendered.align);
            setAnchorHidden(middlewareData.hide?.referenceHidden ?? false);
          });
        })
        .finally(() => {
          pending--;
          flushWrites();
        });
    };

    // The watch starts in the first placement's frame, after that placement's reads: its setup reads every
    // ancestor's style and the anchor's box, which during the opening would lay out the half-built page on its own,
    // ahead of the frame's pass. Nothing it would report before then can be missed: the first placement reads it all.
    let stop: (() => void) | undefined;
    let watching = false;
    const request = () => {
      if (watching) schedule(update);
    };
    const place = () => {
      if (!live) return;
      update();
      // setting up, the watch asks once for what `update` has just done
      stop = autoUpdate(reference, floating, request, {
        elementResize: typeof ResizeObserver === "function",
        layoutShift: typeof IntersectionObserver === "function",
      });
      watching = true;
    };
    schedule(place);
    onCleanup(() => {
      live = false;
      dirty.delete(place);
      dirty.delete(update);
      stop?.();
    });
  });

  return { side, align, anchorHidden };
}
