// The interface's virtualised vertical list: only rows near the viewport are in the document, each measured after
// it renders; rows never rendered count with the estimate. Row positions, the measurement cache and the scroll
// adjustment for rows above the offset come from @tanstack/virtual-core; at-end pinning, data anchoring, settling
// and the anchored end space are ours (arithmetic in virtualListMath.ts).
import { createVirtualizer, defaultRangeExtractor, elementScroll, observeElementOffset, type Virtualizer } from "@tanstack/solid-virtual";
import { createComputed, createEffect, createMemo, createSignal, For, type JSX, on, onCleanup, onMount, Show, untrack } from "solid-js";
import {
  anchoredEndSpaceSize,
  captureVisibleAnchor,
  clampScroll,
  endFlags,
  expandRangeByDistance,
  followRowKeys,
  placeKeys,
  resolveAnchoring,
  resolveMaintainScrollAtEnd,
  scrollTargetForIndex,
  scrollTargetIntoView,
  visibleRowRange,
} from "./virtualListMath.ts";
import { afterNextLayout } from "../../lib/afterLayout.ts";
import { type KeyedRow, type KeyIndex, Row } from "./VirtualListRow.tsx";
import type { VirtualListHandle, VirtualListProps } from "./virtualListTypes.ts";

export type { MaintainScrollAtEnd, MaintainVisibleContentPositionConfig } from "./virtualListMath.ts";
export type { AnchoredEndSpaceConfig, VirtualListHandle, VirtualListLayoutEvent, VirtualListProps, VirtualListState } from "./virtualListTypes.ts";

const SETTLE_MAX_FRAMES = 12;
const ANIMATED_SCROLL_WAIT_MS = 600;

/** The index of each key of rows keyed by place ("0" to `count - 1`). */
const placeKeyIndex = (count: number): KeyIndex => ({
  get: (key) => {
    const index = Number(key);
    return Number.isInteger(index) && index >= 0 && index < count && String(index) === key ? index : undefined;
  },
});

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

export function VirtualList<T>(props: VirtualListProps<T>): JSX.Element {
  const estimate = () => props.estimatedItemSize ?? 100;
  const keyOf = (item: T, index: number) => (props.keyExtractor ? props.keyExtractor(item, index) : String(index));
  const maintain = createMemo(() => resolveMaintainScrollAtEnd(props.maintainScrollAtEnd));
  const anchoring = createMemo(() => resolveAnchoring(props.maintainVisibleContentPosition));

  let scrollNode!: HTMLDivElement;
  let headerNode: HTMLDivElement | undefined;
  let footerNode: HTMLDivElement | undefined;
  let disposed = false;
  const [scrollElement, setScrollElement] = createSignal<HTMLDivElement>();
  const [headerHeight, setHeaderHeight] = createSignal(0);
  const [footerHeight, setFooterHeight] = createSignal(0);
  const [viewportHeight, setViewportHeight] = createSignal(0);
  const [anchoredSpace, setAnchoredSpace] = createSignal(0);
  const [version, setVersion] = createSignal(0);
  const [ready, setReady] = createSignal(false);
  const [tick, setTick] = createSignal(undefined, { equals: false });
  // The first paint builds only the rows in view; the draw distance around them follows in the next idle moment.
  const [drawFull, setDrawFull] = createSignal(false);
  // last measured height per row key, for the life of the list
  const measured = new Map<string, number>();
  let withinThreshold = true;
  let visibleAnchor: { key: string; offset: number } | undefined;
  let pinning = false;
  // Hidden: display: none gives every box a zero size, which must not reach the measurements or the scroll state.
  const [boxless, setBoxless] = createSignal(false);
  /** Tells the list when its element loses its box or gets it back. */
  let boxObserver: ResizeObserver | undefined;
  const hidden = () => props.active === false || boxless();
  /** The scroll offset as of the last time the list was shown. */
  let shownScroll = 0;
  let pinWhenShown = false;
  let waitingForShow: Array<() => void> = [];
  const whenShown = () => (untrack(hidden) ? new Promise<void>((resolve) => waitingForShow.push(resolve)) : undefined);
  const lacksBox = () => scrollNode.clientWidth === 0 && scrollNode.clientHeight === 0;
  /**
   * Whether the list is hidden as of an offset just read from its element. Losing its box (display: none) drops the
   * offset to zero before the observer reports the box gone: a zero read then is no offset, and the list is hidden
   * from now on, so the virtualiser lets go of the element before it takes that zero.
   */
  const hiddenAsRead = () => {
    if (!untrack(boxless) && lacksBox()) {
      setBoxless(true);
      // The box observer has not seen the box go: if it comes back before the next frame, the observer finds the size
      // it last reported and never reports again. Observed afresh, it reports the box once it has one.
      boxObserver?.unobserve(scrollNode);
      boxObserver?.observe(scrollNode);
    }
    return untrack(hidden);
  };
  /**
   * The offset the list (or the virtualiser for it) last scrolled to. Found elsewhere while the list settles or pins,
   * it is a scroll the list did not make, the user's, which the list then leaves alone.
   */
  let ownScroll: number | undefined;
  /** A smooth scroll of the list's own is on its way: the offset is between where it was and where it goes. */
  let smoothScrolling = false;

  // A streamed token replaces one row object and keeps every key: the previous key list comes back, so neither the
  // key index nor the virtualiser's measurements of thousands of rows are built again.
  let keyedData: ReadonlyArray<T> = [];
  let keyedWith: VirtualListProps<T>["keyExtractor"];
  // Rows keyed by place (no key extractor) take their keys from the row count alone: a filtered list's new rows at
  // every keystroke are neither looked at nor given keys one by one.
  const keys = createMemo<ReadonlyArray<string>>((previous) => {
    const data = props.data;
    const extractor = props.keyExtractor;
    const next = extractor === undefined && keyedWith === undefined ? placeKeys(previous, data.length) : followRowKeys(data, extractor === keyedWith ? keyedData : [], previous, keyOf);
    keyedData = data;
    keyedWith = extractor;
    return next;
  }, []);
  // One function per key list: the virtualiser lays every row out again whenever its key function changes.
  const itemKey = createMemo(() => {
    const list = keys();
    return (index: number) => (index < list.length ? list[index]! : `\u0000${index}`);
  });
  // Read by the virtualiser's options: a data change at equal length (a streamed token) sets no option.
  const rowCount = createMemo(() => props.data.length);
  const keyIndex = createMemo((): KeyIndex => {
    const list = keys();
    // keyed by place, a key is its index: no map of every row per row count
    if (props.keyExtractor === undefined && keyedWith === undefined) return placeKeyIndex(list.length);
    const map = new Map<string, number>();
    list.forEach((key, index) => map.set(key, index));
    return map;
  });

  let instance: Virtualizer<HTMLDivElement, HTMLDivElement> | undefined;
  const rowsOf = (v: Virtualizer<HTMLDivElement, HTMLDivElement>): ArrayLike<KeyedRow> => {
    v.calculateRange();
    return v.measurementsCache;
  };

  const renderedIndices = (v: Virtualizer<HTMLDivElement, HTMLDivElement>, startIndex: number, endIndex: number) =>
    expandRangeByDistance({
      rows: rowsOf(v),
      startIndex,
      endIndex,
      scrollOffset: v.scrollOffset ?? 0,
      viewportHeight: viewportHeight(),
      drawDistance: drawFull() ? (props.drawDistance ?? 250) : 0,
      anchorIndex: props.anchoredEndSpace?.anchorIndex,
    });

  const measureRow = (element: HTMLDivElement, entry: ResizeObserverEntry | undefined, v: Virtualizer<HTMLDivElement, HTMLDivElement>) => {
    const index = Number(element.getAttribute("data-index"));
    const key = String(v.options.getItemKey(index));
    // an element that has left the document, or that the hidden list cannot lay out, keeps its last known height
    const kept = () => measured.get(key) ?? v.itemSizeCache.get(key) ?? estimate();
    if (!element.isConnected || untrack(hidden)) return kept();
    // mounting, a row drawn at the estimate waits for its resize report rather than laying the page out now
    if (entry === undefined && props.rowsDrawnAtEstimate === true) return kept();
    const box = entry?.borderBoxSize?.[0];
    const size = Math.round(box ? box.blockSize : element.getBoundingClientRect().height);
    if (size === 0 && lacksBox()) return kept();
    if (measured.get(key) !== size) {
      measured.set(key, size);
      const wasWithin = currentlyWithin();
      const previous = v.itemSizeCache.get(key) ?? estimate();
      queueMicrotask(() => {
        if (disposed) return;
        setVersion((n) => n + 1);
        if (previous !== size) {
          const at = keyIndex().get(key);
          if (at !== undefined) props.onItemSizeChanged?.({ index: at, itemData: props.data[at]!, itemKey: key, previous, size });
          if (maintain().itemLayout && wasWithin) pinToEnd(maintain().animated);
        }
      });
    }
    return size;
  };

  /**
   * Whether the virtualiser has the scroll element. Hidden, it lets go of it (its boxes and offset read zero). Shown
   * again, display: none has dropped the offset to zero: the place the list returns to is written back first and
   * only then is the element handed back, so the rows built are the ones shown before, not the first rows.
   */
  const [attached, setAttached] = createSignal(untrack(() => props.active !== false));
  let restoreTarget: (() => number | undefined) | undefined;
  createComputed(
    on(
      hidden,
      (isHidden) => {
        setAttached(false);
        if (isHidden) return;
        if (!scrollElement()) {
          setAttached(true);
          return;
        }
        const toEnd = returnsToEnd();
        pinWhenShown = false;
        const anchor = visibleAnchor;
        const scroll = shownScroll;
        const place = () => {
          if (toEnd) return maxScroll();
          const index = anchor ? keyIndex().get(anchor.key) : undefined;
          const row = index === undefined ? undefined : rowAt(index);
          return row ? row.start + anchor!.offset : scroll;
        };
        const restoring = settleCalls + 1;
        // a scroll asked for since (the waiting ones included) takes over
        restoreTarget = () => (settleCalls === restoring ? place() : undefined);
        if (!lacksBox()) {
          ownScroll = clampScroll(place(), maxScroll());
          scrollNode.scrollTop = ownScroll;
        }
        setAttached(true);
      },
      { defer: true },
    ),
  );

  // With the viewport's height known, the virtualiser takes the element at its first resize report, after the first
  // layout: reading the element's sizes as it takes it then lays nothing out. A parked list lets go of it likewise.
  const [laidOut, setLaidOut] = createSignal(untrack(() => props.fixedViewportHeight) === undefined);
  const parked = () => props.parked === true;
  const virtualizer = createVirtualizer<HTMLDivElement, HTMLDivElement>({
    get count() {
      return rowCount();
    },
    // hidden, the virtualiser lets go of the element: its boxes and offset read zero until the list is shown again
    getScrollElement: () => (attached() && laidOut() ? (scrollElement() ?? null) : null),
    estimateSize: () => estimate(),
    overscan: 0,
    // a new function per key list, so the virtualiser re-keys its rows when a key changes at equal length
    get getItemKey() {
      return itemKey();
    },
    // Asked while it is being built (a known viewport height gives it a range at once), the range itself: an empty
    // answer would be kept as its rows until the range moves, and the layout would miss other rows' keys until then.
    rangeExtractor: (range) => (instance ? renderedIndices(instance, range.startIndex, range.endIndex) : defaultRangeExtractor(range)),
    get scrollMargin() {
      return headerHeight();
    },
    initialOffset: untrack(() => (props.initialScrollAtEnd ? props.data.length * estimate() : 0)),
    measureElement: (element, entry, v) => measureRow(element, entry, v),
    // Besides its scroll events (heard after the list's own listener), the virtualiser reads the offset once the
    // scroll has rested, from a timer: on a busy page that timer can run after display: none and before the frame in
    // which the observer reports the box gone, and its zero would build the first rows in place of the shown ones.
    observeElementOffset: (v, report) =>
      observeElementOffset(v, (offset, isScrolling) => {
        if (!untrack(parked) && !hiddenAsRead()) report(offset, isScrolling);
      }),
    // the virtualiser's own moves (keeping rows in place as rows above them are measured) are the list's
    scrollToFn: (offset, options, v) => {
      // Moving rows in place after a scroll the list did not make keeps that scroll someone else's: a settle under
      // way must still see it and stop, or it would snap the user back.
      const foreign = !smoothScrolling && ownScroll !== undefined && scrolledByOther();
      const before = foreign ? scrollNode.scrollTop : 0;
      elementScroll(offset, options, v);
      if (foreign) ownScroll! += scrollNode.scrollTop - before;
      else ownScroll = offset + (options.adjustments ?? 0);
    },
    onChange: () => setTick(),
    // the rows of the first paint come from a known viewport height, before the virtualiser has the element
    initialRect: { width: 0, height: untrack(() => props.fixedViewportHeight) ?? 0 },
  });
  instance = virtualizer;

  createComputed(() => {
    virtualizer.shouldAdjustScrollPositionOnItemSizeChange = anchoring().size ? undefined : () => false;
  });

  /** The virtualiser's layout as of its last change. */
  const layout = createMemo(
    () => {
      tick();
      // the virtual items and total are signals of the Solid binding, set after each options update; the keys too:
      // other rows of the same count and sizes change no start
      for (const item of virtualizer.getVirtualItems()) {
        void item.start;
        void item.key;
      }
      virtualizer.getTotalSize();
      const rows = rowsOf(virtualizer);
      return { rows, range: virtualizer.range, offset: virtualizer.scrollOffset ?? 0 };
    },
    undefined,
    { equals: false },
  );

  const rowsTotal = () => {
    const rows = layout().rows;
    return rows.length === 0 ? 0 : rows[rows.length - 1]!.end - rows[0]!.start;
  };
  const endInset = () => Math.max(Math.max(0, props.contentInsetEndAdjustment ?? 0), anchoredSpace());
  const contentLength = () => headerHeight() + footerHeight() + rowsTotal() + endInset();
  const maxScroll = () => (scrollElement() ? scrollNode.scrollHeight - scrollNode.clientHeight : 0);

  // a hidden list keeps the rows it showed: a zero-sized viewport must not unmount them
  const indices = createMemo<number[]>((previous) => {
    const { range } = layout();
    if (hidden() || !attached()) return previous;
    if (!range) return [];
    return renderedIndices(virtualizer, range.startIndex, range.endIndex);
  }, []);
  const renderedKeys = createMemo<string[]>(
    (previous) => {
      const rows = layout().rows;
      if (hidden() || !attached()) return previous;
      return indices()
        .filter((index) => index < rows.length)
        .map((index) => String(rows[index]!.key));
    },
    [],
    { equals: (a, b) => a.length === b.length && a.every((key, i) => key === b[i]) },
  );

  /** Whether a hidden list goes to the end when shown again: it was following the end, or rows came while it did. */
  const returnsToEnd = () => pinWhenShown || (withinThreshold && untrack(maintain).layout);
  // hidden, the list reports the offset it will return to
  const currentScroll = () => {
    if (!scrollElement()) return 0;
    if (!untrack(hidden)) return scrollNode.scrollTop;
    return returnsToEnd() ? Math.max(0, contentLength() - viewportHeight()) : shownScroll;
  };
  const flags = () =>
    endFlags({
      contentLength: contentLength(),
      scroll: currentScroll(),
      viewportHeight: viewportHeight(),
      endInset: endInset(),
      threshold: props.maintainScrollAtEndThreshold ?? 0.1,
    });

  const updateScrollState = () => {
    // hidden, the list keeps the state it had when it was last shown; a box just lost reads zero before the
    // observer reports it
    if (untrack(hidden) || lacksBox()) return;
    withinThreshold = untrack(flags).isWithinThreshold;
    if (!scrollElement()) return;
    shownScroll = scrollNode.scrollTop;
    const rows = rowsOf(virtualizer);
    const filter = untrack(anchoring).shouldRestorePosition;
    const data = untrack(() => props.data);
    const accept = filter ? (index: number) => index < data.length && filter(data[index]!, index, data) : undefined;
    const anchor = captureVisibleAnchor(rows, shownScroll, accept);
    visibleAnchor = anchor ? { key: String(anchor.key), offset: anchor.offset } : undefined;
  };

  const scrollTo = (offset: number, animated: boolean) => {
    if (!scrollElement()) return;
    ownScroll = clampScroll(offset, maxScroll());
    smoothScrolling = animated;
    scrollNode.scrollTo({ top: ownScroll, behavior: animated ? "smooth" : "instant" });
    // The scroll event comes a frame later; a row measured or data arriving before it must already see where the
    // list went (a settle away from the end is no longer following it).
    if (!animated) updateScrollState();
  };

  /** Whether the offset moved from where the list left it other than by content shrinking under it (a clamp). */
  const scrolledByOther = () => {
    if (ownScroll === undefined) return false;
    const now = scrollNode.scrollTop;
    if (Math.abs(now - ownScroll) <= 1) return false;
    return !(now < ownScroll && Math.abs(now - maxScroll()) <= 1);
  };

  /**
   * Whether the list follows the end, as of now: the state is taken at scroll events, which come a frame after the
   * offset moved. An offset someone else moved since (a wheel, a key, a script) is read again first; one the list
   * moved itself keeps the state it had, since content growing under it must not read as leaving the end.
   */
  const currentlyWithin = () => {
    if (scrollElement() && !untrack(hidden) && Math.abs(scrollNode.scrollTop - shownScroll) > 1 && (ownScroll === undefined || scrolledByOther()))
      updateScrollState();
    return withinThreshold;
  };

  /** Resolves true once the scroll has ended, false when it still runs after the wait. */
  const waitForScrollEnd = () =>
    new Promise<boolean>((resolve) => {
      const done = (ended: boolean) => {
        clearTimeout(timer);
        scrollNode.removeEventListener("scrollend", onEnd);
        resolve(ended);
      };
      const onEnd = () => done(true);
      const timer = setTimeout(() => done(false), ANIMATED_SCROLL_WAIT_MS);
      scrollNode.addEventListener("scrollend", onEnd);
    });

  let settleCalls = 0;
  const settleTo = async (target: () => number | undefined, animated: boolean): Promise<void> => {
    // a hidden list has no scroll range: settle once it is shown again
    const shown = whenShown();
    if (shown) {
      await shown;
      if (disposed) return;
    }
    settleCalls += 1;
    const first = target();
    if (first === undefined || !scrollElement()) return;
    scrollTo(first, animated);
    // a smooth scroll still on its way is not the user's: the loop then corrects it as before
    if (animated && !(await waitForScrollEnd())) ownScroll = undefined;
    let stable = 0;
    for (let frame = 0; frame < SETTLE_MAX_FRAMES && stable < 2; frame += 1) {
      await nextFrame();
      if (disposed) return;
      // hidden since: shown again, the list settles to its own place
      if (lacksBox()) return;
      // Rows measured since move the target, never the offset: an offset the list did not write is the user's
      // (wheel, touch, keys, scrollbar) and correcting it would snap their scroll back.
      if (scrolledByOther()) break;
      const next = target();
      if (next === undefined) break;
      const clamped = clampScroll(next, maxScroll());
      if (Math.abs(scrollNode.scrollTop - clamped) > 1) {
        scrollTo(clamped, false);
        stable = 0;
      } else {
        stable += 1;
      }
    }
    updateScrollState();
  };

  /**
   * Whether the viewport shows only measured rows at their laid-out places: the rendered layout is the
   * virtualiser's current one, and every row the viewport overlaps is rendered and measured.
   */
  const viewportSettled = () => {
    const rows = rowsOf(virtualizer);
    // rows laid out from an older measurement than the virtualiser's current one are not where it says
    if (untrack(layout).rows !== rows) return false;
    if (rows.length === 0) return true;
    const rendered = new Set(untrack(renderedKeys));
    const top = scrollNode.scrollTop;
    const visible = visibleRowRange(rows, top, top + scrollNode.clientHeight);
    for (let index = visible.start; index < visible.end; index += 1) {
      const key = String(rows[index]!.key);
      if (!rendered.has(key) || measured.get(key) !== rows[index]!.size) return false;
    }
    return true;
  };

  const pinToEnd = (animated: boolean) => {
    if (untrack(hidden)) {
      pinWhenShown = true;
      return;
    }
    if (pinning || !scrollElement()) return;
    pinning = true;
    scrollTo(maxScroll(), animated);
    withinThreshold = true;
    const settlesBefore = settleCalls;
    requestAnimationFrame(() => {
      pinning = false;
      if (disposed || lacksBox()) return;
      const max = maxScroll();
      // A scroll the list did not make is the user's (an animated pin's own smooth scroll cannot be told from one);
      // a settle asked for since (scrollToIndex and the like) goes where it was asked to.
      const overtaken = settleCalls !== settlesBefore || (!animated && scrolledByOther());
      if (!overtaken && Math.abs(scrollNode.scrollTop - max) > 1) scrollTo(max, false);
      updateScrollState();
    });
  };

  const rowAt = (index: number) => {
    const rows = rowsOf(virtualizer);
    return index >= 0 && index < rows.length && index < props.data.length ? rows[index] : undefined;
  };

  // Data changes: re-anchor after the virtualiser has taken the new rows.
  let anchoredKeys = untrack(keys);
  let cancelStateRead: () => void = () => undefined;
  onCleanup(() => cancelStateRead());
  createComputed(
    on(
      () => props.data,
      (data) => {
        const trigger = untrack(maintain);
        // A list that neither follows its end nor anchors on new data (a filtered list: each keystroke is new data)
        // reads no scroll state here: the read would lay out the page the change is still building, per keystroke.
        const followsData = trigger.dataChange || untrack(anchoring).data || (props.initialScrollAtEnd === true && !untrack(ready));
        const wasWithin = followsData ? currentlyWithin() : false;
        const anchor = visibleAnchor;
        // The same rows with new contents (a streamed token) move no row: a row they resize is measured and pins or
        // keeps its place from there. Pinning or anchoring here would read the layout the change has just made stale,
        // a forced layout per token.
        const rowsKept = untrack(keys) === anchoredKeys;
        anchoredKeys = untrack(keys);
        if (rowsKept && untrack(ready) && !untrack(hidden) && (!trigger.dataChange || trigger.itemLayout) && untrack(anchoring).size) return;
        if (!followsData) {
          // its scroll state is taken again once the page has laid the new rows out
          cancelStateRead();
          cancelStateRead = afterNextLayout(() => {
            if (!disposed && scrollElement()) updateScrollState();
          });
          return;
        }
        queueMicrotask(() => {
          if (disposed || !scrollElement()) return;
          // hidden, the visible anchor stays as it was and is restored when the list is shown
          if (untrack(hidden)) {
            if (trigger.dataChange && wasWithin) pinWhenShown = true;
            return;
          }
          if (trigger.dataChange && wasWithin) {
            // A pin under way checks again only next frame, and the virtualiser learns an offset from the next scroll
            // event: new rows before the shown ones would show the old offset's rows for a frame. Both hear it now.
            const before = scrollNode.scrollTop;
            if (pinning) scrollTo(maxScroll(), trigger.animated);
            else pinToEnd(trigger.animated);
            if (!trigger.animated && scrollNode.scrollTop !== before) scrollNode.dispatchEvent(new Event("scroll"));
            return;
          }
          if (untrack(anchoring).data && anchor) {
            const index = keyIndex().get(anchor.key);
            const row = index === undefined ? undefined : rowAt(index);
            if (row) {
              const target = row.start + anchor.offset;
              if (Math.abs(scrollNode.scrollTop - target) > 0.5) scrollTo(target, false);
            }
          }
          if (data.length > 0 && props.initialScrollAtEnd && !ready()) void settleTo(maxScroll, false);
          updateScrollState();
        });
      },
      { defer: true },
    ),
  );

  // Parked, the list lets go of its element as before its first layout and turns to its top: an element put back in
  // the page is at offset zero, and the rows it shows then are already the ones there, within the view alone. Put
  // back, the virtualiser takes the element only once something needs it there (the first scroll, or a size report
  // of another height than the one it knows: the element's size goes to zero as it leaves the page and back as it
  // returns), and the list draws around the view when idle.
  let startWhenPutBack = false;
  let takeWhenNeeded = false;
  // Parked where it stays in the page (hidden), the element keeps its offset: it is turned back to its top while
  // the page is idle (writing the offset lays out the hidden list), or as it is put back if it comes back before.
  let offsetInPage = 0;
  let toTop: number | undefined;
  const turnToTop = () => {
    if (toTop !== undefined) cancelIdleCallback(toTop);
    toTop = undefined;
    if (offsetInPage === 0 || !scrollNode.isConnected) return;
    offsetInPage = 0;
    scrollNode.scrollTop = 0;
  };
  onCleanup(() => {
    if (toTop !== undefined) cancelIdleCallback(toTop);
  });
  createComputed(
    on(
      parked,
      (isParked) => {
        takeWhenNeeded = false;
        if (isParked) {
          if (offsetInPage !== 0 && scrollNode.isConnected && toTop === undefined)
            toTop = typeof requestIdleCallback === "function" ? requestIdleCallback(turnToTop) : (turnToTop(), undefined);
          setLaidOut(false);
          virtualizer.scrollOffset = 0;
          shownScroll = 0;
          visibleAnchor = undefined;
          ownScroll = undefined;
          withinThreshold = true;
          setDrawFull(false);
          setTick();
          return;
        }
        turnToTop();
        if (startWhenPutBack) {
          startWhenPutBack = false;
          start();
          return;
        }
        takeWhenNeeded = untrack(scrollElement) !== undefined;
        if (untrack(ready)) widenWhenIdle();
      },
      { defer: true },
    ),
  );

  // Anchored end space: recomputed after each measurement and when its inputs change.
  let reported: { index: number; key: string | undefined; space: number } | undefined;
  createEffect(() => {
    version();
    const config = props.anchoredEndSpace;
    const data = props.data;
    const viewport = viewportHeight();
    const footer = footerHeight();
    if (!config) {
      setAnchoredSpace(0);
      return;
    }
    const index = config.anchorIndex;
    const inside = index >= 0 && index < data.length && viewport > 0;
    const anchorKey = inside ? keyOf(data[index]!, index) : undefined;
    const size = anchoredEndSpaceSize({
      anchorIndex: index,
      anchorOffset: config.anchorOffset ?? 0,
      anchorMaxSize: config.anchorMaxSize,
      rowCount: data.length,
      sizeAt: (at) => measured.get(keyOf(data[at]!, at)),
      footerHeight: footer,
      viewportHeight: viewport,
    });
    const isReady = size !== undefined || index < 0;
    if (!isReady) return;
    const space = size ?? untrack(anchoredSpace);
    if (reported && reported.space === space && reported.index === index && reported.key === anchorKey) return;
    const changed = !reported || reported.space !== space;
    reported = { index, key: anchorKey, space };
    if (changed) {
      setAnchoredSpace(space);
      config.onSizeChanged?.(space);
    }
    config.onReady?.({ anchorIndex: index, anchorKey, size: space });
  });

  const reportLayout = () => {
    if (!props.onLayout) return;
    props.onLayout({
      nativeEvent: { layout: { x: scrollNode.offsetLeft, y: scrollNode.offsetTop, width: scrollNode.clientWidth, height: scrollNode.clientHeight } },
    });
  };

  const measureChrome = () => {
    if (untrack(hidden)) return;
    setHeaderHeight(headerNode ? Math.round(headerNode.getBoundingClientRect().height) : 0);
    setFooterHeight(footerNode ? Math.round(footerNode.getBoundingClientRect().height) : 0);
  };

  // Shown again: take the viewport's size, then return to the end when following it, else to the row shown before.
  createEffect(
    on(
      hidden,
      (isHidden) => {
        if (isHidden || !scrollElement()) return;
        measureChrome();
        setViewportHeight(scrollNode.clientHeight);
        reportLayout();
        const waiting = waitingForShow;
        waitingForShow = [];
        const target = restoreTarget;
        restoreTarget = undefined;
        if (target) void settleTo(target, false);
        waiting.forEach((resolve) => resolve());
      },
      { defer: true },
    ),
  );

  const widenWhenIdle = () => {
    const widen = () => {
      if (!disposed && !untrack(parked)) setDrawFull(true);
    };
    if (typeof requestIdleCallback === "function") requestIdleCallback(widen, { timeout: 200 });
    else setTimeout(widen, 0);
  };

  /** The viewport's size report, after a layout: the virtualiser takes the element, the list its height. */
  const viewportReported = () => {
    // out of the page, the element's zero size is not the list's
    if (untrack(parked)) return;
    const height = scrollNode.clientHeight;
    if (takeWhenNeeded && height === untrack(viewportHeight)) return;
    takeWhenNeeded = false;
    setLaidOut(true);
    if (untrack(hidden)) return;
    const before = viewportHeight();
    const wasWithin = currentlyWithin();
    setViewportHeight(height);
    reportLayout();
    if (height !== before && maintain().layout && wasWithin) pinToEnd(maintain().animated);
    else updateScrollState();
  };

  // what the list's start set up, undone with the list (it may start later than its mount, when put back)
  const stops: (() => void)[] = [];
  onCleanup(() => stops.forEach((stop) => stop()));
  const observe = (element: Element | undefined, onSize: () => void) => {
    if (!element) return;
    const observer = new ResizeObserver(onSize);
    observer.observe(element);
    stops.push(() => observer.disconnect());
  };
  const start = () => {
    if (disposed) return;
    // a detached scroll element never measures or scrolls: wait until the list is in the document (a parked one
    // starts when it is put back)
    if (!scrollNode.isConnected) {
      if (untrack(parked)) startWhenPutBack = true;
      else requestAnimationFrame(start);
      return;
    }
    measureChrome();
    setViewportHeight(props.fixedViewportHeight ?? scrollNode.clientHeight);
    reportLayout();
    // the virtualiser reads its first offset from the element: starting at the end, the first rows built are the last
    if (props.initialScrollAtEnd) scrollNode.scrollTop = scrollNode.scrollHeight;
    // Listening before the virtualiser does: the scroll state (and the caller's handler) read the offset and sizes
    // while the layout is still clean, before the virtualiser builds the rows coming into view.
    const onScroll = (event: Event) => {
      // parked, the scroll is the list's own turn to its top: nothing reads the hidden list's layout for it
      if (untrack(parked)) return;
      offsetInPage = scrollNode.scrollTop;
      // a scroll event can come before the observer reports a box lost: the virtualiser (listening after this) then
      // lets go first
      if (hiddenAsRead()) return;
      if (takeWhenNeeded) {
        // taking the element, the virtualiser writes the offset it knows to it: this scroll's, which it will not hear
        takeWhenNeeded = false;
        virtualizer.scrollOffset = scrollNode.scrollTop;
        setLaidOut(true);
      }
      if (!pinning) updateScrollState();
      props.onScroll?.(event);
    };
    scrollNode.addEventListener("scroll", onScroll, { passive: true });
    const onScrollEnd = () => {
      smoothScrolling = false;
    };
    scrollNode.addEventListener("scrollend", onScrollEnd, { passive: true });
    stops.push(() => {
      scrollNode.removeEventListener("scroll", onScroll);
      scrollNode.removeEventListener("scrollend", onScrollEnd);
    });
    setScrollElement(scrollNode);
    observe(headerNode, measureChrome);
    observe(footerNode, measureChrome);
    observe(scrollNode, viewportReported);
    const finish = () => {
      if (disposed || untrack(ready)) return;
      const shown = whenShown();
      if (shown) {
        void shown.then(finish);
        return;
      }
      updateScrollState();
      setReady(true);
      widenWhenIdle();
    };
    if (props.initialScrollAtEnd && props.data.length > 0) {
      // Rows are measured as they mount, so the end is usually known before the first paint: reveal it then, and
      // let the frames after it only correct what measured late (images, fonts).
      const revealIfSettled = () => {
        if (disposed || untrack(ready) || untrack(hidden)) return;
        const max = maxScroll();
        if (Math.abs(scrollNode.scrollTop - max) > 1) scrollTo(max, false);
        if (viewportSettled()) finish();
      };
      // after the first rows' own measurement work, which runs in microtasks
      queueMicrotask(() => queueMicrotask(revealIfSettled));
      requestAnimationFrame(() => {
        if (disposed) return;
        revealIfSettled();
        void settleTo(maxScroll, false).then(finish);
      });
    } else requestAnimationFrame(finish);
  };

  onMount(() => {
    // Observed before the virtualiser observes anything, so a list that lost its box is known to be hidden before
    // its rows report zero sizes. A parked list's element has left the page: it is not hidden.
    boxObserver = new ResizeObserver(() => {
      if (untrack(parked)) return;
      const gone = lacksBox();
      if (gone !== untrack(boxless)) setBoxless(gone);
    });
    boxObserver.observe(scrollNode);
    const observer = boxObserver;
    stops.push(() => observer.disconnect());
    start();
  });
  onCleanup(() => {
    disposed = true;
  });

  const positionAt = (index: number) => {
    const row = rowAt(index);
    return row ? row.start - headerHeight() : undefined;
  };
  const handle: VirtualListHandle<T> = {
    getScrollableNode: () => scrollElement(),
    getState: () => {
      const rendered = untrack(indices);
      const current = untrack(flags);
      return {
        contentLength: untrack(contentLength),
        data: props.data,
        isAtEnd: current.isAtEnd,
        isWithinMaintainScrollAtEndThreshold: current.isWithinThreshold,
        positionAtIndex: positionAt,
        positionByKey: (key) => {
          const index = keyIndex().get(key);
          return index === undefined ? undefined : positionAt(index);
        },
        sizeAtIndex: (index) => (index >= 0 && index < props.data.length ? measured.get(keyOf(props.data[index]!, index)) : undefined),
        scroll: currentScroll(),
        scrollLength: viewportHeight(),
        start: rendered.length > 0 ? rendered[0]! : -1,
        end: rendered.length > 0 ? rendered[rendered.length - 1]! : -1,
      };
    },
    scrollToEnd: (options = {}) => settleTo(() => maxScroll() - (options.viewOffset ?? 0), options.animated ?? true),
    scrollToIndex: (options) =>
      settleTo(
        () => scrollTargetForIndex(rowAt(options.index), viewportHeight(), options.viewPosition ?? 0, options.viewOffset ?? 0),
        options.animated ?? true,
      ),
    scrollToOffset: (options) => settleTo(() => options.offset, options.animated ?? true),
    scrollIndexIntoView: async (options) => {
      const row = rowAt(options.index);
      if (!scrollElement() || scrollTargetIntoView(row, scrollNode.scrollTop, viewportHeight()) === undefined) return;
      const endedBelow = row!.start + row!.size > scrollNode.scrollTop + viewportHeight();
      await settleTo(() => {
        const current = rowAt(options.index);
        if (!current) return undefined;
        return endedBelow ? current.start + current.size - viewportHeight() : current.start;
      }, options.animated ?? true);
    },
  };
  props.ref?.(handle);

  const anchoringOn = () => anchoring().data || anchoring().size;
  const insetSpacer = () => Math.max(0, Math.max(0, props.contentInsetEndAdjustment ?? 0) - anchoredSpace());

  return (
    <div
      ref={scrollNode}
      class={props.class}
      style={{
        overflow: "auto",
        "overflow-x": "hidden",
        "overflow-y": "auto",
        ...props.style,
        ...(anchoringOn() ? { "overflow-anchor": "none" } : {}),
      }}
    >
      <div
        class={props.contentContainerClass ? `legend-list-content-container ${props.contentContainerClass}` : "legend-list-content-container"}
        style={{
          display: "block",
          "min-height": "100%",
          ...props.contentContainerStyle,
          ...(anchoringOn() ? { "overflow-anchor": "none" } : {}),
        }}
      >
        <Show when={props.ListHeaderComponent}>
          <div ref={headerNode}>{props.ListHeaderComponent}</div>
        </Show>
        <div
          style={{
            position: "relative",
            height: `${rowsTotal()}px`,
            opacity: ready() ? undefined : 0,
            "pointer-events": ready() ? undefined : "none",
          }}
        >
          <For each={renderedKeys()}>
            {(key) => (
              <Row
                rowKey={key}
                list={props}
                keyIndex={keyIndex}
                layout={layout}
                headerHeight={headerHeight}
                measure={(element) => virtualizer.measureElement(element)}
              />
            )}
          </For>
        </div>
        <Show when={props.ListFooterComponent}>
          <div ref={footerNode}>{props.ListFooterComponent}</div>
        </Show>
        <Show when={props.anchoredEndSpace && anchoredSpace() > 0}>
          <div data-anchored-end-space="" style={{ height: `${anchoredSpace()}px` }} />
        </Show>
        <Show when={insetSpacer() > 0}>
          <div aria-hidden="true" style={{ height: `${insetSpacer()}px` }} />
        </Show>
      </div>
    </div>
  );
}
