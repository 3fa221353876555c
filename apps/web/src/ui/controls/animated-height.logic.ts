/** Clipping ends at the latest this long after the last height change. */
export const CLIP_TIMEOUT_MS = 250;

/**
 * Whole pixels, rounded up, so the wrapper never cuts off a fraction of a pixel. The engine rounds the scroll
 * height to a whole pixel, possibly down, so the bounding height counts when it is larger.
 */
export function measuredHeight(scrollHeight: number, boundingHeight: number): number {
  return Math.ceil(Math.max(scrollHeight, boundingHeight));
}
