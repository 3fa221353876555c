// The right panel's width: held between a minimum and 70% of the window, dragged from its left edge.

export const PANEL_MIN_WIDTH = 360;
export const PANEL_DEFAULT_WIDTH = 540;
export const PANEL_WIDTH_STORAGE_KEY = "kavricode:preview-panel-width";
/** Where no window exists. */
export const ASSUMED_VIEWPORT_WIDTH = 1280;

export interface PanelWidthBounds {
  readonly min: number;
  readonly max: number;
  readonly fallback: number;
}

export const getPreviewPanelMaxWidth = (viewportWidth: number): number => Math.floor(viewportWidth * 0.7);

export const panelWidthBounds = (viewportWidth: number): PanelWidthBounds => ({
  min: PANEL_MIN_WIDTH,
  max: getPreviewPanelMaxWidth(viewportWidth),
  fallback: PANEL_DEFAULT_WIDTH,
});

/** Anything but a finite number is the default; then held between the bounds (the minimum wins on a tiny window). */
export const clampPanelWidth = (value: unknown, bounds: PanelWidthBounds): number => {
  const width = typeof value === "number" && Number.isFinite(value) ? value : bounds.fallback;
  return Math.max(bounds.min, Math.min(bounds.max, width));
};

/** The width while dragging: a left-edge panel grows as the pointer moves left. Not yet clamped. */
export const dragPanelWidth = (startWidth: number, startX: number, clientX: number, edge: "left" | "right"): number =>
  edge === "left" ? startWidth + (startX - clientX) : startWidth + (clientX - startX);

/** The stored text as a width: a number when it parses to one, else null (the default then applies). */
export const parseStoredPanelWidth = (text: string | null): number | null => {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
};

/** The first width: the synchronised setting when set, else the stored one, else the default; always clamped. */
export const initialPanelWidth = (setting: number | null, stored: string | null, bounds: PanelWidthBounds): number =>
  clampPanelWidth(setting ?? parseStoredPanelWidth(stored) ?? bounds.fallback, bounds);
