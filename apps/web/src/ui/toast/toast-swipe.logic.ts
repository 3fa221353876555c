// Swipe-to-dismiss for the corner stack, without a DOM: the allowed directions of a position, the axis lock,
// the chosen direction, the reverse-cancel rule and the offset the toast follows.
import type { ToastPosition } from "./toast.logic.ts";

export type SwipeDirection = "up" | "down" | "left" | "right";

export const SWIPE_THRESHOLD = 40;
export const REVERSE_CANCEL_THRESHOLD = 10;
export const MIN_DRAG = 1;

/** The directions a toast at this position may be swiped in; the horizontal one first. */
export function allowedSwipeDirections(position: ToastPosition): SwipeDirection[] {
  const vertical: SwipeDirection = position.startsWith("top") ? "up" : "down";
  if (position.endsWith("left")) return ["left", vertical];
  if (position.endsWith("right")) return ["right", vertical];
  return [vertical];
}

function displacement(direction: SwipeDirection, dx: number, dy: number): number {
  switch (direction) {
    case "right":
      return dx;
    case "left":
      return -dx;
    case "down":
      return dy;
    case "up":
      return -dy;
  }
}

function damped(delta: number, allowedTowards: boolean): number {
  return allowedTowards ? delta : Math.sign(delta) * Math.sqrt(Math.abs(delta));
}

export interface Point {
  x: number;
  y: number;
}

export class SwipeTracker {
  direction: SwipeDirection | undefined;
  cancelled = false;
  offset: Point;
  private start: Point;
  private moved = false;
  private lockedAxis: "x" | "y" | undefined;
  private peak = 0;
  private trough = 0;

  constructor(
    readonly allowed: readonly SwipeDirection[],
    readonly initial: Point,
    start: Point,
  ) {
    this.offset = { ...initial };
    this.start = { ...start };
  }

  /** Follows the pointer; returns the offset the toast is drawn at. */
  move(pointer: Point): Point {
    if (!this.moved) {
      this.moved = true;
      this.start = { ...pointer };
    }
    const dx = pointer.x - this.start.x;
    const dy = pointer.y - this.start.y;
    const allows = (direction: SwipeDirection) => this.allowed.includes(direction);
    const horizontal = allows("left") || allows("right");
    const vertical = allows("up") || allows("down");
    if (!this.lockedAxis && horizontal && vertical && Math.hypot(dx, dy) >= MIN_DRAG) {
      this.lockedAxis = Math.abs(dx) > Math.abs(dy) ? "x" : "y";
    }

    if (!this.direction) {
      let candidate: SwipeDirection | undefined;
      if (this.lockedAxis === "x") candidate = dx > 0 ? "right" : dx < 0 ? "left" : undefined;
      else if (this.lockedAxis === "y") candidate = dy > 0 ? "down" : dy < 0 ? "up" : undefined;
      else if (Math.abs(dx) >= Math.abs(dy)) candidate = dx > 0 ? "right" : "left";
      else candidate = dy > 0 ? "down" : "up";
      if (candidate && allows(candidate)) {
        this.direction = candidate;
        this.peak = displacement(candidate, dx, dy);
      }
    } else if (!(allows("left") && allows("right")) && !(allows("up") && allows("down"))) {
      // Moving back 10 px from the farthest point cancels; moving on 40 px past the turn un-cancels.
      const current = displacement(this.direction, dx, dy);
      if (this.cancelled) {
        this.trough = Math.min(this.trough, current);
        if (current - this.trough > SWIPE_THRESHOLD) {
          this.cancelled = false;
          this.peak = current;
        }
      } else {
        this.peak = Math.max(this.peak, current);
        if (this.peak - current >= REVERSE_CANCEL_THRESHOLD) {
          this.cancelled = true;
          this.trough = current;
        }
      }
    }

    const x =
      horizontal && this.lockedAxis !== "y" ? damped(dx, dx > 0 ? allows("right") : allows("left")) : 0;
    const y = vertical && this.lockedAxis !== "x" ? damped(dy, dy > 0 ? allows("down") : allows("up")) : 0;
    this.offset = { x: this.initial.x + x, y: this.initial.y + y };
    return this.offset;
  }

  /** The direction that dismisses the toast, or undefined when it snaps back. */
  end(pointerCancelled: boolean): SwipeDirection | undefined {
    if (pointerCancelled || this.cancelled) return undefined;
    const dx = this.offset.x - this.initial.x;
    const dy = this.offset.y - this.initial.y;
    return this.allowed.find((direction) => displacement(direction, dx, dy) > SWIPE_THRESHOLD);
  }
}
