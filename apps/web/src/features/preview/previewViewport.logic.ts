// Where a preview tab's page sits inside its panel: fill, or a fixed CSS viewport centred and scaled down to fit;
// how a drag on the viewport's rails or a typed size becomes a new size within the viewport limits.
import {
  PREVIEW_VIEWPORT_MAX_AREA,
  PREVIEW_VIEWPORT_MAX_DIMENSION,
  PREVIEW_VIEWPORT_MIN_DIMENSION,
  type PreviewViewportSetting,
} from "@kavri/contracts";

export const BROWSER_DEVICE_TOOLBAR_HEIGHT = 32;
export const BROWSER_VIEWPORT_RESIZE_RAIL_SIZE = 10;
export const BROWSER_VIEWPORT_COMMIT_TIMEOUT_MS = 15_000;
export const FITTED_DEFAULT_VIEWPORT = { width: 1280, height: 800 } as const;
export const RESPONSIVE_DEFAULT_VIEWPORT = { width: 1024, height: 768 } as const;
export const KEY_NUDGE_STEP = 10;
export const KEY_NUDGE_SHIFT_STEP = 50;
export const KEY_NUDGE_COMMIT_DELAY_MS = 150;

export type BrowserResizeDirection = "north" | "northeast" | "east" | "southeast" | "south" | "southwest" | "west" | "northwest";
export type FixedViewportSetting = Exclude<PreviewViewportSetting, { readonly _tag: "fill" }>;

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface BrowserViewportLayout {
  readonly canvasWidth: number;
  readonly canvasHeight: number;
  readonly viewportX: number;
  readonly viewportY: number;
  readonly viewportWidth: number;
  readonly viewportHeight: number;
  /** Presentation only, at most 1: the page keeps its CSS viewport and is drawn smaller. */
  readonly viewportScale: number;
  readonly fillsPanel: boolean;
}

export const movesWidth = (direction: BrowserResizeDirection): boolean => direction.includes("east") || direction.includes("west");
export const movesHeight = (direction: BrowserResizeDirection): boolean => direction.includes("north") || direction.includes("south");

/** One text per setting, so a drag or a wait can tell whether the setting it started from still stands. */
export const browserViewportSettingKey = (setting: PreviewViewportSetting): string =>
  setting._tag === "fill" ? "fill" : `${setting._tag}:${setting.width}:${setting.height}:${setting._tag === "preset" ? setting.presetId : ""}`;

export const effectiveZoom = (zoom: number): number => (Number.isFinite(zoom) && zoom > 0 ? zoom : 1);

export function resolveBrowserViewportLayout(container: Size, setting: PreviewViewportSetting, zoom: number): BrowserViewportLayout {
  const width = Math.max(1, Math.round(container.width));
  const height = Math.max(1, Math.round(container.height));
  if (setting._tag === "fill") {
    return { canvasWidth: width, canvasHeight: height, viewportX: 0, viewportY: 0, viewportWidth: width, viewportHeight: height, viewportScale: 1, fillsPanel: true };
  }
  const factor = effectiveZoom(zoom);
  const renderedWidth = setting.width * factor;
  const renderedHeight = setting.height * factor;
  const scale = Math.min(1, width / renderedWidth, height / renderedHeight);
  const footprintWidth = renderedWidth * scale;
  const footprintHeight = renderedHeight * scale;
  return {
    canvasWidth: width,
    canvasHeight: height,
    viewportX: Math.max(0, Math.round((width - footprintWidth) / 2)),
    viewportY: Math.max(0, Math.round((height - footprintHeight) / 2)),
    viewportWidth: footprintWidth,
    viewportHeight: footprintHeight,
    viewportScale: scale,
    fillsPanel: false,
  };
}

/** The space a fixed viewport has once the device toolbar and the rails are taken off. */
export const resolveBrowserDeviceViewportArea = (container: Size): Size => ({
  width: Math.max(1, container.width - 2 * BROWSER_VIEWPORT_RESIZE_RAIL_SIZE),
  height: Math.max(1, container.height - BROWSER_DEVICE_TOOLBAR_HEIGHT - BROWSER_VIEWPORT_RESIZE_RAIL_SIZE),
});

export function resolveBrowserDeviceViewportLayout(container: Size, setting: FixedViewportSetting, zoom: number): BrowserViewportLayout {
  const inner = resolveBrowserViewportLayout(resolveBrowserDeviceViewportArea(container), setting, zoom);
  return {
    ...inner,
    canvasWidth: Math.max(1, Math.round(container.width)),
    canvasHeight: Math.max(1, Math.round(container.height)),
    viewportX: inner.viewportX + BROWSER_VIEWPORT_RESIZE_RAIL_SIZE,
    viewportY: inner.viewportY + BROWSER_DEVICE_TOOLBAR_HEIGHT,
  };
}

export interface ContentPresentation {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly scale: number;
  readonly scrollLeft: number;
  readonly scrollTop: number;
}

/** A player that fits the page keeps the CSS size the page had when it was taken. */
export function resolveFittedBrowserViewport(setting: PreviewViewportSetting, content: ContentPresentation | null, zoom: number): FixedViewportSetting {
  if (setting._tag !== "fill") return setting;
  if (!content) return { _tag: "freeform", ...FITTED_DEFAULT_VIEWPORT };
  const factor = effectiveZoom(zoom);
  const scale = content.scale > 0 && Number.isFinite(content.scale) ? content.scale : 1;
  return {
    _tag: "freeform",
    width: Math.max(1, Math.round(content.width / scale / factor)),
    height: Math.max(1, Math.round(content.height / scale / factor)),
  };
}

const clampSide = (value: number): number => Math.min(PREVIEW_VIEWPORT_MAX_DIMENSION, Math.max(PREVIEW_VIEWPORT_MIN_DIMENSION, Math.round(value)));

function sizeAtAspectRatio(wanted: Size, ratio: number, lead: "width" | "height"): Size {
  const min = PREVIEW_VIEWPORT_MIN_DIMENSION;
  const max = PREVIEW_VIEWPORT_MAX_DIMENSION;
  if (lead === "width") {
    const low = Math.ceil(Math.max(min, min * ratio));
    const high = Math.floor(Math.min(max, max * ratio, Math.sqrt(PREVIEW_VIEWPORT_MAX_AREA * ratio)));
    let width = Math.min(high, Math.max(low, Math.round(wanted.width)));
    let height = Math.round(width / ratio);
    while (width * height > PREVIEW_VIEWPORT_MAX_AREA && width > low) {
      width -= 1;
      height = Math.round(width / ratio);
    }
    return { width, height };
  }
  const low = Math.ceil(Math.max(min, min / ratio));
  const high = Math.floor(Math.min(max, max / ratio, Math.sqrt(PREVIEW_VIEWPORT_MAX_AREA / ratio)));
  let height = Math.min(high, Math.max(low, Math.round(wanted.height)));
  let width = Math.round(height * ratio);
  while (width * height > PREVIEW_VIEWPORT_MAX_AREA && height > low) {
    height -= 1;
    width = Math.round(height * ratio);
  }
  return { width, height };
}

export function resizeFreeformViewport(
  start: Size,
  delta: { readonly x: number; readonly y: number },
  zoom: number,
  direction: BrowserResizeDirection = "southeast",
  aspectRatio?: number | null,
): Size {
  const factor = effectiveZoom(zoom);
  const dx = direction.includes("east") ? delta.x : direction.includes("west") ? -delta.x : 0;
  const dy = direction.includes("south") ? delta.y : direction.includes("north") ? -delta.y : 0;
  const wanted = { width: start.width + dx / factor, height: start.height + dy / factor };
  if (aspectRatio !== undefined && aspectRatio !== null && Number.isFinite(aspectRatio) && aspectRatio > 0) {
    const widthControlled = dx !== 0 || direction === "east" || direction === "west";
    const heightControlled = dy !== 0 || direction === "north" || direction === "south";
    let lead: "width" | "height";
    if (widthControlled && !heightControlled) lead = "width";
    else if (heightControlled && !widthControlled) lead = "height";
    else lead = Math.abs(dx / factor) / start.width >= Math.abs(dy / factor) / start.height ? "width" : "height";
    return sizeAtAspectRatio(wanted, aspectRatio, lead);
  }
  const width = clampSide(wanted.width);
  const height = clampSide(wanted.height);
  if (width * height <= PREVIEW_VIEWPORT_MAX_AREA) return { width, height };
  if (Math.abs(dx) >= Math.abs(dy)) return { width: Math.max(PREVIEW_VIEWPORT_MIN_DIMENSION, Math.floor(PREVIEW_VIEWPORT_MAX_AREA / height)), height };
  return { width, height: Math.max(PREVIEW_VIEWPORT_MIN_DIMENSION, Math.floor(PREVIEW_VIEWPORT_MAX_AREA / width)) };
}

/** The new extent of a centred viewport whose edge the pointer moved by `d` within `available`. */
function railExtent(start: number, d: number, available: number, end: boolean): number {
  if (end) {
    const startEdge = start < available ? (available + start) / 2 : start;
    const target = startEdge + d;
    return target <= available ? 2 * target - available : target;
  }
  if (start > available) {
    const excess = start - available;
    return d <= excess ? start - d : available - 2 * (d - excess);
  }
  const t = (available - start) / 2 + d;
  return t >= 0 ? available - 2 * t : available - t;
}

export function resizeBrowserViewportFromRail(
  start: Size,
  delta: { readonly x: number; readonly y: number },
  available: Size,
  zoom: number,
  direction: BrowserResizeDirection,
  aspectRatio?: number | null,
): Size {
  const factor = effectiveZoom(zoom);
  const screen = { width: start.width * factor, height: start.height * factor };
  let changeX = 0;
  let changeY = 0;
  if (movesWidth(direction)) {
    const east = direction.includes("east");
    const extent = railExtent(screen.width, east ? delta.x : delta.x, available.width, east);
    changeX = east ? extent - screen.width : -(extent - screen.width);
  }
  if (movesHeight(direction)) {
    const south = direction.includes("south");
    const extent = railExtent(screen.height, delta.y, available.height, south);
    changeY = south ? extent - screen.height : -(extent - screen.height);
  }
  return resizeFreeformViewport(start, { x: changeX, y: changeY }, factor, direction, aspectRatio);
}

export const resolveResponsiveBrowserViewportSize = (container: Size, zoom: number): Size => {
  const area = resolveBrowserDeviceViewportArea(container);
  const factor = effectiveZoom(zoom);
  return resizeFreeformViewport({ width: area.width / factor, height: area.height / factor }, { x: 0, y: 0 }, 1);
};

/** Both sides whole numbers within the limits and the area within its limit. */
export const isValidViewportSize = (width: number, height: number): boolean =>
  Number.isInteger(width) &&
  Number.isInteger(height) &&
  width >= PREVIEW_VIEWPORT_MIN_DIMENSION &&
  width <= PREVIEW_VIEWPORT_MAX_DIMENSION &&
  height >= PREVIEW_VIEWPORT_MIN_DIMENSION &&
  height <= PREVIEW_VIEWPORT_MAX_DIMENSION &&
  width * height <= PREVIEW_VIEWPORT_MAX_AREA;

/** Rotating swaps the sides and keeps a preset's id. */
export const rotateViewportSetting = (setting: FixedViewportSetting): FixedViewportSetting =>
  setting._tag === "preset" ? { ...setting, width: setting.height, height: setting.width } : { _tag: "freeform", width: setting.height, height: setting.width };
