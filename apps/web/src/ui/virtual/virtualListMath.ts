// The virtual list's arithmetic, kept free of the DOM so it can be checked without a layout engine.
import { sharedPrefix } from "@kavri/shared/sharedPrefix";

/** One row as the virtualiser lays it out, in scroll coordinates (the header counted in `start`). */
export interface MeasuredRow {
  readonly index: number;
  readonly start: number;
  readonly end: number;
  readonly size: number;
}

export interface RangeInput {
  readonly rows: ArrayLike<MeasuredRow>;
  /** The virtualiser's visible range. */
  readonly startIndex: number;
  readonly endIndex: number;
  readonly scrollOffset: number;
  readonly viewportHeight: number;
  readonly drawDistance: number;
  /** The anchored end space's anchor, rendered even when far from the viewport. */
  readonly anchorIndex?: number | undefined;
}

/** The indices to render: the visible run widened by the draw distance on both sides, plus the anchor row. */
export function expandRangeByDistance(input: RangeInput): number[] {
  const { rows } = input;
  if (rows.length === 0) return [];
  const last = rows.length - 1;
  let start = Math.min(Math.max(0, input.startIndex), last);
  let end = Math.min(Math.max(start, input.endIndex), last);
  const low = input.scrollOffset - input.drawDistance;
  const high = input.scrollOffset + input.viewportHeight + input.drawDistance;
  while (start > 0 && rows[start - 1]!.end > low) start -= 1;
  while (end < last && rows[end + 1]!.start < high) end += 1;
  const indices: number[] = [];
  for (let index = start; index <= end; index += 1) indices.push(index);
  const anchor = input.anchorIndex;
  if (anchor !== undefined && anchor >= 0 && anchor <= last && (anchor < start || anchor > end)) {
    indices.push(anchor);
    indices.sort((a, b) => a - b);
  }
  return indices;
}

export interface EndFlagsInput {
  readonly contentLength: number;
  readonly scroll: number;
  readonly viewportHeight: number;
  readonly endInset: number;
  /** Fraction of the viewport height that still counts as at the end. */
  readonly threshold: number;
}

export interface EndFlags {
  readonly isAtEnd: boolean;
  readonly isWithinThreshold: boolean;
}

export function endFlags(input: EndFlagsInput): EndFlags {
  // The inset is scrollable but is not content, so at the very bottom the distance is negative by up to the inset.
  const distance = input.contentLength - input.scroll - input.viewportHeight - input.endInset;
  if (input.contentLength - input.endInset <= input.viewportHeight) return { isAtEnd: true, isWithinThreshold: true };
  return { isAtEnd: distance <= 1, isWithinThreshold: distance <= input.threshold * input.viewportHeight };
}

export interface AnchoredEndSpaceInput {
  readonly anchorIndex: number;
  readonly anchorOffset: number;
  readonly anchorMaxSize?: number | undefined;
  readonly rowCount: number;
  /** Measured height of a row, absent while it has not been measured. */
  readonly sizeAt: (index: number) => number | undefined;
  readonly footerHeight: number;
  readonly viewportHeight: number;
}

/** Trailing space that lets the anchor row reach the viewport's top; absent until every row from it is measured. */
export function anchoredEndSpaceSize(input: AnchoredEndSpaceInput): number | undefined {
  if (input.anchorIndex < 0 || input.anchorIndex >= input.rowCount || !(input.viewportHeight > 0)) return undefined;
  let sum = 0;
  for (let index = input.anchorIndex; index < input.rowCount; index += 1) {
    let size = input.sizeAt(index);
    if (size === undefined) return undefined;
    if (index === input.anchorIndex && input.anchorMaxSize !== undefined) size = Math.min(size, Math.max(0, input.anchorMaxSize));
    if (size > 0) sum += size;
  }
  sum += input.footerHeight;
  return Math.max(0, input.viewportHeight - sum - input.anchorOffset);
}

export interface RowBox {
  readonly start: number;
  readonly size: number;
}

/** The scroll offset that shows the row at `viewPosition` (0 top, 1 bottom) of the viewport. */
export function scrollTargetForIndex(
  row: RowBox | undefined,
  viewportHeight: number,
  viewPosition = 0,
  viewOffset = 0,
): number | undefined {
  if (!row) return undefined;
  return row.start - viewPosition * (viewportHeight - row.size) - viewOffset;
}

/** The least scroll that brings the row fully into view, or undefined when it already is. */
export function scrollTargetIntoView(row: RowBox | undefined, scroll: number, viewportHeight: number): number | undefined {
  if (!row) return undefined;
  if (row.start < scroll) return row.start;
  if (row.start + row.size > scroll + viewportHeight) return row.start + row.size - viewportHeight;
  return undefined;
}

export function clampScroll(offset: number, maxScroll: number): number {
  return Math.min(Math.max(0, offset), Math.max(0, maxScroll));
}

export type MaintainScrollAtEnd =
  | boolean
  | undefined
  | { readonly animated?: boolean; readonly on?: { readonly dataChange?: boolean; readonly itemLayout?: boolean; readonly layout?: boolean } };

export interface AtEndMaintenance {
  readonly animated: boolean;
  readonly dataChange: boolean;
  readonly itemLayout: boolean;
  readonly layout: boolean;
}

export function resolveMaintainScrollAtEnd(value: MaintainScrollAtEnd): AtEndMaintenance {
  if (!value) return { animated: false, dataChange: false, itemLayout: false, layout: false };
  if (value === true) return { animated: false, dataChange: true, itemLayout: true, layout: true };
  const animated = value.animated ?? false;
  if (!value.on) return { animated, dataChange: true, itemLayout: true, layout: true };
  return { animated, dataChange: value.on.dataChange === true, itemLayout: value.on.itemLayout === true, layout: value.on.layout === true };
}

export type MaintainVisibleContentPositionConfig<T> =
  | boolean
  | {
      readonly data?: boolean | undefined;
      readonly size?: boolean | undefined;
      readonly shouldRestorePosition?: ((item: T, index: number, data: ReadonlyArray<T>) => boolean) | undefined;
    };

export interface Anchoring<T> {
  readonly data: boolean;
  readonly size: boolean;
  readonly shouldRestorePosition?: ((item: T, index: number, data: ReadonlyArray<T>) => boolean) | undefined;
}

export function resolveAnchoring<T>(value: MaintainVisibleContentPositionConfig<T> | undefined): Anchoring<T> {
  if (value === undefined) return { data: false, size: true };
  if (typeof value === "boolean") return { data: value, size: value };
  return { data: value.data ?? false, size: value.size ?? true, shouldRestorePosition: value.shouldRestorePosition };
}

/** The first row whose end lies below the scroll top (and that the filter accepts), with the scroll's offset into it. */
export function captureVisibleAnchor<K>(
  rows: ArrayLike<MeasuredRow & { readonly key: K }>,
  scrollTop: number,
  accept?: (index: number) => boolean,
): { key: K; offset: number } | undefined {
  // rows are in order, so the first one ending below the scroll top is found by halving
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (rows[middle]!.end > scrollTop) high = middle;
    else low = middle + 1;
  }
  for (let index = low; index < rows.length; index += 1) {
    const row = rows[index]!;
    if (!accept || accept(row.index)) return { key: row.key, offset: scrollTop - row.start };
  }
  return undefined;
}

/** The rows overlapping [top, bottom) in scroll coordinates, as an index range [start, end). */
export function visibleRowRange(rows: ArrayLike<MeasuredRow>, top: number, bottom: number): { start: number; end: number } {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (rows[middle]!.end > top) high = middle;
    else low = middle + 1;
  }
  let end = low;
  while (end < rows.length && rows[end]!.start < bottom) end += 1;
  return { start: low, end };
}

/**
 * The row keys of `data`, given the keys (`previous`) of the list it replaces (`known`): a row that is the same
 * object at the same index keeps its key without asking `keyOf`, and `previous` itself comes back while every key
 * is the same, so what is keyed by it need not be built again.
 */
/**
 * The keys of rows keyed by their place ("0", "1", ...) for `count` rows, from those of the last count: the same
 * list while the count is the same, else the shared part of it.
 */
export function placeKeys(previous: ReadonlyArray<string>, count: number): ReadonlyArray<string> {
  if (count === previous.length) return previous;
  if (count < previous.length) return previous.slice(0, count);
  const next = previous.slice();
  for (let index = previous.length; index < count; index += 1) next.push(String(index));
  return next;
}

export function followRowKeys<T>(
  data: ReadonlyArray<T>,
  known: ReadonlyArray<T>,
  previous: ReadonlyArray<string>,
  keyOf: (item: T, index: number) => string,
): ReadonlyArray<string> {
  // rows known to be the same objects as before keep their keys without being looked at
  const kept = Math.min(sharedPrefix(data, known), previous.length);
  let next: Array<string> | null = data.length === previous.length ? null : previous.slice(0, kept);
  if (next !== null) next.length = data.length;
  for (let index = kept; index < data.length; index += 1) {
    const item = data[index]!;
    const key = index < known.length && index < previous.length && item === known[index] ? previous[index]! : keyOf(item, index);
    if (next !== null) next[index] = key;
    else if (key !== previous[index]) {
      next = previous.slice(0, index);
      next.push(key);
    }
  }
  return next ?? previous;
}
