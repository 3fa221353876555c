// What callers of the virtualised list give it and get back: its props, its handle and the state the handle reports.
import type { JSX } from "solid-js";
import type { MaintainScrollAtEnd, MaintainVisibleContentPositionConfig } from "./virtualListMath.ts";

export interface AnchoredEndSpaceConfig {
  readonly anchorIndex: number;
  readonly anchorOffset?: number | undefined;
  readonly anchorMaxSize?: number | undefined;
  readonly onSizeChanged?: ((size: number) => void) | undefined;
  readonly onReady?: (info: { anchorIndex: number; anchorKey: string | undefined; size: number }) => void;
}

export interface VirtualListLayoutEvent {
  readonly nativeEvent: { readonly layout: { readonly x: number; readonly y: number; readonly width: number; readonly height: number } };
}

export interface VirtualListState<T> {
  readonly contentLength: number;
  readonly data: ReadonlyArray<T>;
  readonly isAtEnd: boolean;
  readonly isWithinMaintainScrollAtEndThreshold: boolean;
  readonly positionAtIndex: (index: number) => number | undefined;
  readonly positionByKey: (key: string) => number | undefined;
  readonly sizeAtIndex: (index: number) => number | undefined;
  readonly scroll: number;
  readonly scrollLength: number;
  readonly start: number;
  readonly end: number;
}

export interface VirtualListHandle<T = unknown> {
  getScrollableNode(): HTMLDivElement | undefined;
  getState(): VirtualListState<T>;
  scrollToEnd(options?: { animated?: boolean; viewOffset?: number }): Promise<void>;
  scrollToIndex(options: { index: number; animated?: boolean; viewOffset?: number; viewPosition?: number }): Promise<void>;
  scrollToOffset(options: { offset: number; animated?: boolean }): Promise<void>;
  scrollIndexIntoView(options: { index: number; animated?: boolean }): Promise<void>;
}

export interface VirtualListProps<T> {
  readonly data: ReadonlyArray<T>;
  readonly renderItem: (info: { readonly item: T; readonly index: number }) => JSX.Element;
  readonly keyExtractor?: ((item: T, index: number) => string) | undefined;
  readonly estimatedItemSize?: number | undefined;
  /**
   * Rows are drawn at `estimatedItemSize`: a row that mounts is measured by its first resize report, after the
   * frame's own layout, instead of at once (a forced layout inside the update that builds it). A row that turns out
   * otherwise is still corrected before that frame is painted.
   */
  readonly rowsDrawnAtEstimate?: boolean | undefined;
  readonly drawDistance?: number | undefined;
  /**
   * The viewport's height where the caller's layout fixes it: the list starts from it instead of reading the page,
   * which would lay the page out in the middle of the update that builds the list. Resizes are still observed.
   */
  readonly fixedViewportHeight?: number | undefined;
  readonly extraData?: unknown | undefined;
  /** Accepted for callers' sake: every unmeasured row uses the same estimate. */
  readonly getItemType?: (item: T, index: number) => string | undefined;
  /** Accepted for callers' sake: rows are never recycled. */
  readonly recycleItems?: boolean | undefined;
  readonly initialScrollAtEnd?: boolean | undefined;
  readonly maintainScrollAtEnd?: MaintainScrollAtEnd | undefined;
  readonly maintainScrollAtEndThreshold?: number | undefined;
  readonly maintainVisibleContentPosition?: MaintainVisibleContentPositionConfig<T> | undefined;
  readonly anchoredEndSpace?: AnchoredEndSpaceConfig | undefined;
  readonly contentInsetEndAdjustment?: number | undefined;
  readonly onScroll?: ((event: Event) => void) | undefined;
  readonly onLayout?: ((event: VirtualListLayoutEvent) => void) | undefined;
  readonly onItemSizeChanged?: ((info: { index: number; itemData: T; itemKey: string; previous: number; size: number }) => void) | undefined;
  readonly ListHeaderComponent?: JSX.Element | undefined;
  readonly ListFooterComponent?: JSX.Element | undefined;
  readonly ItemSeparatorComponent?: ((props: { leadingItem: T }) => JSX.Element) | undefined;
  readonly class?: string | undefined;
  readonly style?: JSX.CSSProperties | undefined;
  readonly contentContainerClass?: string | undefined;
  readonly contentContainerStyle?: JSX.CSSProperties | undefined;
  readonly ref?: ((handle: VirtualListHandle<T>) => void) | undefined;
  /**
   * False while the list is kept mounted but hidden. A list whose box disappears (display: none on it or an ancestor)
   * counts as hidden too. Hidden, it neither measures rows nor scrolls, and keeps its rows; shown again, it returns
   * to the end if it was following it, otherwise to the row it showed.
   */
  readonly active?: boolean | undefined;
  /**
   * True while the list's element is out of the page or hidden in it, in a kept popup that is closed (with
   * `fixedViewportHeight`). Parked, the list lets go of its element and keeps its rows, following its data, as the
   * rows of its top within its viewport, which the element shows when it is put back (its offset back at zero: one
   * kept in the page is turned to its top in the next idle moment); nothing else of it is read or measured, and its
   * scroll events reach no one. Put back, it takes its element again once the page is laid out, and the rows around
   * the view in the next idle moment, as at its first mount.
   */
  readonly parked?: boolean | undefined;
}
