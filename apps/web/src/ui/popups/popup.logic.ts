// Pure rules of the popup foundation: sides, collision padding, device-pixel snapping, transform origins and
// the reported side. The DOM-facing code in anchored.ts applies them.

export type PopupSide = "top" | "bottom" | "left" | "right" | "inline-start" | "inline-end";
export type PopupAlign = "start" | "center" | "end";
export type PhysicalSide = "top" | "bottom" | "left" | "right";
export type OpenMethod = "mouse" | "touch" | "pen" | "keyboard";
export type TransitionStatus = "starting" | "ending" | undefined;

/** Collision padding from every viewport edge, px. */
export const COLLISION_PADDING = 5;

export interface Padding {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export function physicalSide(side: PopupSide, rtl: boolean): PhysicalSide {
  if (side === "inline-start") return rtl ? "right" : "left";
  if (side === "inline-end") return rtl ? "left" : "right";
  return side;
}

export function placementOf(side: PhysicalSide, align: PopupAlign): string {
  return align === "center" ? side : `${side}-${align}`;
}

/** 5 px per edge, plus 1 px on the edge that faces the requested physical side's opposite. */
export function collisionPadding(requested: PopupSide): Padding {
  const padding = { top: COLLISION_PADDING, right: COLLISION_PADDING, bottom: COLLISION_PADDING, left: COLLISION_PADDING };
  if (requested === "bottom") padding.top += 1;
  else if (requested === "left") padding.right += 1;
  else if (requested === "top") padding.bottom += 1;
  else if (requested === "right") padding.left += 1;
  return padding;
}

export function growPadding(padding: Padding, by: number): Padding {
  return { top: padding.top + by, right: padding.right + by, bottom: padding.bottom + by, left: padding.left + by };
}

export function snapToDevicePixel(value: number, dpr: number): number {
  return Math.round(value * dpr) / dpr;
}

/** An anchor edge's length snapped to device pixels, as the browser paints it. */
export function snappedLength(start: number, length: number, dpr: number): number {
  return (Math.round((start + length) * dpr) - Math.round(start * dpr)) / dpr;
}

export function transformOrigin(side: PhysicalSide, gap: number, x: number, y: number): string {
  switch (side) {
    case "top":
      return `${x}px calc(100% + ${gap}px)`;
    case "bottom":
      return `${x}px ${-gap}px`;
    case "left":
      return `calc(100% + ${gap}px) ${y}px`;
    case "right":
      return `${-gap}px ${y}px`;
  }
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The point on the popup's near edge that faces the anchor's centre, in the popup's own coordinates, kept at
 * least 5 px from the popup's ends.
 */
export function arrowPoint(side: PhysicalSide, popup: Rect, anchor: Rect): { x: number; y: number } {
  const clamp = (value: number, length: number) =>
    length <= 2 * COLLISION_PADDING ? length / 2 : Math.min(length - COLLISION_PADDING, Math.max(COLLISION_PADDING, value));
  if (side === "top" || side === "bottom") {
    const x = clamp(anchor.x + anchor.width / 2 - popup.x, popup.width);
    return { x, y: side === "top" ? popup.height : 0 };
  }
  const y = clamp(anchor.y + anchor.height / 2 - popup.y, popup.height);
  return { x: side === "left" ? popup.width : 0, y };
}

/** A requested logical side stays reported logically while the popup stays on its axis. */
export function reportedSide(requested: PopupSide, rendered: PhysicalSide, rtl: boolean): PopupSide {
  if (requested === "inline-start" || requested === "inline-end") {
    if (rendered === "left" || rendered === "right") {
      const start = rtl ? "right" : "left";
      return rendered === start ? "inline-start" : "inline-end";
    }
  }
  return rendered;
}

export function splitPlacement(placement: string): { side: PhysicalSide; align: PopupAlign } {
  const [side, align] = placement.split("-") as [PhysicalSide, "start" | "end" | undefined];
  return { side, align: align ?? "center" };
}

/** A click with no detail count came from Enter or Space on a button. */
export function openMethodOf(event: { detail: number }, lastPointerType: string | undefined): OpenMethod {
  if (event.detail === 0) return "keyboard";
  if (lastPointerType === "touch" || lastPointerType === "pen") return lastPointerType;
  return "mouse";
}

/** Boolean data attributes: present and empty when on, absent when off. */
export function flag(on: boolean | undefined): "" | undefined {
  return on ? "" : undefined;
}

export function popupStateAttributes(open: boolean, status: TransitionStatus) {
  return {
    "data-open": flag(open),
    "data-closed": flag(!open),
    "data-starting-style": flag(status === "starting"),
    "data-ending-style": flag(status === "ending"),
  };
}

/**
 * The next state of a controllable value: whether a change is reported, and the local value afterwards.
 * Setting the current value does nothing unless unchanged values are reported.
 */
export function controllableChange<T>(current: T, next: T, reportUnchanged: boolean): boolean {
  return reportUnchanged || !Object.is(current, next);
}
