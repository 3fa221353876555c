// Measurement rules of the scroll area: overflow per axis, thumb geometry and track presses.

/** The scrolling state lasts this long after the last scroll event. */
export const SCROLLING_MS = 500;
/** The thumb is never shorter than this. */
export const MIN_THUMB = 16;

export interface ViewportMetrics {
  clientWidth: number;
  clientHeight: number;
  scrollWidth: number;
  scrollHeight: number;
  scrollLeft: number;
  scrollTop: number;
}

export interface Overflow {
  maxX: number;
  maxY: number;
  /** Horizontal position (right-to-left content scrolls to negative offsets). */
  x: number;
  y: number;
  hasX: boolean;
  hasY: boolean;
  xStart: number;
  xEnd: number;
  yStart: number;
  yEnd: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function measureOverflow(m: ViewportMetrics): Overflow {
  const maxX = Math.max(0, m.scrollWidth - m.clientWidth);
  const maxY = Math.max(0, m.scrollHeight - m.clientHeight);
  const x = clamp(Math.abs(m.scrollLeft), 0, maxX);
  const y = clamp(m.scrollTop, 0, maxY);
  const hasX = maxX > 0;
  const hasY = maxY > 0;
  return {
    maxX,
    maxY,
    x,
    y,
    hasX,
    hasY,
    xStart: hasX ? x : 0,
    xEnd: hasX ? maxX - x : 0,
    yStart: hasY ? y : 0,
    yEnd: hasY ? maxY - y : 0,
  };
}

/** The thumb's length and offset along a track of `track` px. */
export function thumbGeometry(track: number, client: number, scroll: number, position: number, maxOffset: number) {
  const length = Math.max(MIN_THUMB, Math.min(track, (track * client) / scroll));
  const offset = maxOffset > 0 ? ((track - length) * position) / maxOffset : 0;
  return { length, offset };
}

/** Content pixels per pixel of thumb travel. */
export function pixelsPerThumbPixel(scroll: number, client: number, track: number, thumb: number): number {
  return (scroll - client) / Math.max(1, track - thumb);
}

/** A press on the track outside the thumb puts the thumb's middle under the pointer. */
export function jumpOffset(pointerFromStart: number, thumb: number, ratio: number): number {
  return (pointerFromStart - thumb / 2) * ratio;
}

export interface OverflowFlags {
  hasX: boolean;
  hasY: boolean;
  xStart: boolean;
  xEnd: boolean;
  yStart: boolean;
  yEnd: boolean;
}

export function overflowFlags(o: Overflow): OverflowFlags {
  return {
    hasX: o.hasX,
    hasY: o.hasY,
    xStart: o.hasX && o.x > 0,
    xEnd: o.hasX && o.maxX > o.x,
    yStart: o.hasY && o.y > 0,
    yEnd: o.hasY && o.maxY > o.y,
  };
}

export function sameFlags(a: OverflowFlags, b: OverflowFlags): boolean {
  return (
    a.hasX === b.hasX && a.hasY === b.hasY && a.xStart === b.xStart && a.xEnd === b.xEnd && a.yStart === b.yStart && a.yEnd === b.yEnd
  );
}
