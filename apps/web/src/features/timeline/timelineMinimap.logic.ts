// The minimap's items and geometry: one tick per user message, the rail's height and tick positions, the pointer's
// item, and how wide the hover strip in the side gutter may be without reaching the text column.
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { sharedPrefix } from "@kavri/shared/sharedPrefix";

export const TIMELINE_MINIMAP_MIN_ITEMS = 2;
export const TIMELINE_MINIMAP_TICK_SPACING_PX = 8;
export const TIMELINE_MINIMAP_MAX_HEIGHT = "calc(100vh - 18rem)";
export const TIMELINE_CONTENT_COLUMN_PX = 768;
export const TIMELINE_MINIMAP_PERSISTENT_GUTTER_PX = 48;
export const TIMELINE_MINIMAP_STRIP_LEFT_PX = 12;
export const TIMELINE_MINIMAP_STRIP_MAX_PX = 40;
export const TIMELINE_MINIMAP_JUMP_OFFSET_PX = 24;
/** Ticks drawn at most: the rail is never taller than the window, so more could not be told apart. */
export const TIMELINE_MINIMAP_MAX_TICKS = 400;

export interface TimelineMinimapItem {
  readonly id: string;
  readonly rowIndex: number;
  readonly userText: string | null;
}

/**
 * An item reads its text only when asked (the preview card, the strip's name): with thousands of turns, working
 * out every text at once made opening a long thread slow. Each item works its text out once.
 */
class MinimapItem implements TimelineMinimapItem {
  readonly #source: { readonly text: string };
  #text: string | null | undefined;
  constructor(
    readonly id: string,
    readonly rowIndex: number,
    source: { readonly text: string },
  ) {
    this.#source = source;
  }
  get userText(): string | null {
    if (this.#text === undefined) this.#text = compactMinimapPreview(this.#source.text);
    return this.#text;
  }
  /** Whether this item stands for the same message at the same place, so it can be kept. */
  sameAs(id: string, rowIndex: number, source: { readonly text: string }): boolean {
    return this.id === id && this.rowIndex === rowIndex && (this.#source === source || this.userText === compactMinimapPreview(source.text));
  }
}

/**
 * One item per user message row. With the previous items given, they come back unchanged while every user row
 * sits where it sat (the common case while a reply streams), without building a new list. With the rows they were
 * derived from given too, rows that are those very objects at the same place keep their items unlooked at.
 */
export const deriveTimelineMinimapItems = (
  rows: ReadonlyArray<MessagesTimelineRow>,
  previous?: ReadonlyArray<TimelineMinimapItem>,
  previousRows?: ReadonlyArray<MessagesTimelineRow>,
): ReadonlyArray<TimelineMinimapItem> => {
  let items: Array<TimelineMinimapItem> | null = previous ? null : [];
  let count = 0;
  let from = 0;
  if (previous && previousRows) {
    from = sharedPrefix(rows, previousRows);
    // the previous items on the kept rows (items are in row order)
    let low = 0;
    let high = previous.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (previous[middle]!.rowIndex < from) low = middle + 1;
      else high = middle;
    }
    count = low;
  }
  for (let rowIndex = from; rowIndex < rows.length; rowIndex += 1) {
    const row = rows[rowIndex]!;
    if (row.kind !== "message" || row.message.role !== "user") continue;
    if (items === null) {
      const old = previous![count];
      if (old && (old instanceof MinimapItem ? old.sameAs(row.id, rowIndex, row.message) : sameItem(old, row.id, rowIndex, row.message))) {
        count += 1;
        continue;
      }
      items = previous!.slice(0, count);
    }
    items.push(new MinimapItem(row.id, rowIndex, row.message));
    count += 1;
  }
  if (items === null) return count === previous!.length ? previous! : previous!.slice(0, count);
  return items;
};

const sameItem = (item: TimelineMinimapItem, id: string, rowIndex: number, source: { readonly text: string }) =>
  item.id === id && item.rowIndex === rowIndex && item.userText === compactMinimapPreview(source.text);

/** The items whose rows overlap the viewport, found by halving over the (ordered) row positions. */
export const timelineMinimapItemsInView = (
  items: ReadonlyArray<TimelineMinimapItem>,
  rowTop: (rowIndex: number) => number | undefined,
  rowHeight: (rowIndex: number) => number,
  viewportTop: number,
  viewportBottom: number,
): Array<string> => {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const item = items[middle]!;
    const top = rowTop(item.rowIndex);
    if (top !== undefined && top + Math.max(1, rowHeight(item.rowIndex)) <= viewportTop) low = middle + 1;
    else high = middle;
  }
  const inView: Array<string> = [];
  for (let index = low; index < items.length; index += 1) {
    const item = items[index]!;
    const top = rowTop(item.rowIndex);
    if (top === undefined) continue;
    if (top >= viewportBottom) break;
    if (rowOverlapsViewport(top, rowHeight(item.rowIndex), viewportTop, viewportBottom)) inView.push(item.id);
  }
  return inView;
};

export const timelineMinimapItemsEqual = (a: ReadonlyArray<TimelineMinimapItem>, b: ReadonlyArray<TimelineMinimapItem>): boolean =>
  a === b ||
  (a.length === b.length &&
    a.every((item, i) => item === b[i] || (item.id === b[i]!.id && item.rowIndex === b[i]!.rowIndex && item.userText === b[i]!.userText)));

export const compactMinimapPreview = (text: string | null | undefined): string | null => {
  const compact = (text ?? "").replace(/\s+/g, " ").trim();
  return compact === "" ? null : compact;
};

export const resolveFinalAssistantTextForTurn = (rows: ReadonlyArray<MessagesTimelineRow>, userRowIndex: number): string | null => {
  let text: string | null = null;
  for (let index = userRowIndex + 1; index < rows.length; index += 1) {
    const row = rows[index]!;
    if (row.kind !== "message") continue;
    if (row.message.role === "user") break;
    if (row.message.role === "assistant") text = row.message.text;
  }
  return text;
};

export const resolveTimelineMinimapHeightStyle = (itemCount: number): string =>
  `min(${Math.max(1, (itemCount - 1) * TIMELINE_MINIMAP_TICK_SPACING_PX)}px, ${TIMELINE_MINIMAP_MAX_HEIGHT})`;

export const resolveTimelineMinimapTopPercent = (index: number, itemCount: number): number => {
  if (itemCount <= 1) return 0;
  const clamped = Math.min(itemCount - 1, Math.max(0, index));
  return (clamped / (itemCount - 1)) * 100;
};

export const resolveTimelineMinimapIndexFromPointer = (input: {
  readonly itemCount: number;
  readonly railTop: number;
  readonly railHeight: number;
  readonly pointerY: number;
}): number | null => {
  if (input.itemCount <= 0 || !(input.railHeight > 0)) return null;
  if (input.itemCount === 1) return 0;
  const progress = Math.min(1, Math.max(0, (input.pointerY - input.railTop) / input.railHeight));
  return Math.min(input.itemCount - 1, Math.max(0, Math.round(progress * (input.itemCount - 1))));
};

export const resolveTimelineSideGutter = (viewportWidth: number): number =>
  Math.max(0, (viewportWidth - Math.min(viewportWidth, TIMELINE_CONTENT_COLUMN_PX)) / 2);

export const resolveTimelineMinimapHasPersistentGutter = (viewportWidth: number): boolean =>
  resolveTimelineSideGutter(viewportWidth) >= TIMELINE_MINIMAP_PERSISTENT_GUTTER_PX;

export const resolveTimelineMinimapHitStripWidth = (viewportWidth: number): number =>
  Math.max(0, Math.min(TIMELINE_MINIMAP_STRIP_MAX_PX, Math.floor(resolveTimelineSideGutter(viewportWidth)) - TIMELINE_MINIMAP_STRIP_LEFT_PX));

export const resolveTimelineMinimapInteractiveWidth = (collapsedWidth: number, expanded: boolean): number | "22rem" =>
  expanded ? "22rem" : collapsedWidth;

/** Whether a row overlaps the viewport (rows of no height count as one pixel). */
export const rowOverlapsViewport = (top: number, height: number, viewportTop: number, viewportBottom: number): boolean =>
  top < viewportBottom && top + Math.max(1, height) > viewportTop;

/**
 * The items that get a tick of their own: all of them up to the limit, else an even sample that keeps the first
 * and the last. Every item stays reachable by pointer and keys; only drawing is thinned.
 */
export const sampleTimelineMinimapTicks = (
  items: ReadonlyArray<TimelineMinimapItem>,
  max: number = TIMELINE_MINIMAP_MAX_TICKS,
): ReadonlyArray<{ readonly item: TimelineMinimapItem; readonly index: number }> => {
  const n = items.length;
  if (n <= max) return items.map((item, index) => ({ item, index }));
  const ticks: Array<{ item: TimelineMinimapItem; index: number }> = [];
  let last = -1;
  for (let k = 0; k < max; k += 1) {
    const index = Math.round((k * (n - 1)) / (max - 1));
    if (index === last) continue;
    ticks.push({ item: items[index]!, index });
    last = index;
  }
  return ticks;
};
