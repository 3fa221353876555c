// Keeps the conversation glued to its live edge like a terminal, until the reader scrolls away; anchors a sent
// message near the top while its reply streams below it. The state lives in plain variables so that event
// handlers flip it synchronously; signals mirror it for rendering. Every scroll this controller issues happens on
// a later frame and checks the mode and the gesture flag again, so the reader's gesture always wins.
import { CHAT_LIST_ANCHOR_OFFSET } from "@kavri/shared/smallHelpers";
import { createEffect, createSignal, on, onCleanup, type Accessor } from "solid-js";
import {
  resolveTimelineGestureLeftEnd,
  SHOW_SCROLL_TO_END_PILL_DELAY_MS,
  TIMELINE_FOLLOW_GESTURE_IDLE_MS,
  TIMELINE_LIST_MOUNT_RETRY_FRAMES,
} from "./MessagesTimeline.logic.ts";
import { getAnchoredTurnMetrics } from "./timelineScrollAnchoring.ts";
import type { VirtualListHandle } from "../../ui/virtual/VirtualList.tsx";

export type TimelineScrollMode = "following-end" | "anchoring-new-turn" | "free-scrolling";

export interface TimelineFollowInput {
  readonly list: Accessor<VirtualListHandle<unknown> | null>;
  readonly composerOverlayHeight: Accessor<number>;
  readonly activeThreadId: Accessor<string | null>;
  readonly threadKey: Accessor<string | null>;
  readonly timelineEntries: Accessor<ReadonlyArray<unknown>>;
  /** Height of what the list shows above its first row, so row positions and the scroll offset agree. */
  readonly headerHeight?: Accessor<number>;
  /** How far below the top a sent message stops (`timelineAnchorOffset`); CHAT_LIST_ANCHOR_OFFSET by default. */
  readonly anchorOffset?: Accessor<number>;
  /** Whether a turn is running or about to (the sent message's turn, while anchoring). */
  readonly turnLive?: Accessor<boolean>;
}

export interface TimelineFollow {
  readonly timelineLiveFollow: Accessor<boolean>;
  readonly liveFollowEnabled: Accessor<boolean>;
  readonly gestureActive: Accessor<boolean>;
  readonly showScrollToBottom: Accessor<boolean>;
  readonly anchorMessageId: Accessor<string | null>;
  readonly isAtEnd: Accessor<boolean>;
  readonly scrollMode: Accessor<TimelineScrollMode>;
  beginAnchoringNewTurn(messageId: string, threadKey: string): void;
  cancelLiveFollowForUserNavigation(): void;
  handleFollowDrift(): void;
  onIsAtEndChange(isAtEnd: boolean): void;
  onAnchorReady(messageId: string, anchorIndex: number): void;
  scrollToEnd(animated?: boolean): void;
  /** A kept timeline shown again: back to following the end with no pill, scrolling only if it was away from it. */
  showAtLiveEdge(): void;
}

const GESTURE_KEYS = new Set(["PageUp", "Home", "ArrowUp"]);

/** Must run inside a reactive owner: it registers listeners, timers and clean-ups. */
export const createTimelineFollow = (input: TimelineFollowInput): TimelineFollow => {
  let disposed = false;
  let scrollMode: TimelineScrollMode = "following-end";
  let isAtEnd = true;
  let gestureActive = false;
  let pendingAnchor: string | null = null;
  let positionedAnchor: string | null = null;
  let settledAnchor: string | null = null;
  let activeAnchorIndex: number | null = null;
  /** The anchored message's turn has been seen running: its end is where the reserved space may go. */
  let anchoredTurnSeenLive = false;
  let anchorUserScrollGeneration = 0;
  let liveFollowUserScrollGeneration: number | null = 0;

  const [modeSignal, setModeSignal] = createSignal<TimelineScrollMode>(scrollMode);
  const [atEndSignal, setAtEndSignal] = createSignal(true);
  const [liveFollowEnabled, setLiveFollowEnabled] = createSignal(true);
  const [gestureSignal, setGestureSignal] = createSignal(false);
  const [anchor, setAnchor] = createSignal<{ threadKey: string; messageId: string } | null>(null);
  const [showScrollToBottom, setShowScrollToBottom] = createSignal(false);

  const armed = () => liveFollowUserScrollGeneration === anchorUserScrollGeneration;
  const setMode = (mode: TimelineScrollMode) => {
    scrollMode = mode;
    setModeSignal(mode);
  };
  const setAtEnd = (value: boolean) => {
    isAtEnd = value;
    setAtEndSignal(value);
  };
  const setGesture = (value: boolean) => {
    gestureActive = value;
    setGestureSignal(value);
  };
  const arm = () => {
    liveFollowUserScrollGeneration = anchorUserScrollGeneration;
    setLiveFollowEnabled(true);
  };
  const clearAnchorBookkeeping = () => {
    pendingAnchor = null;
    positionedAnchor = null;
    settledAnchor = null;
    activeAnchorIndex = null;
  };

  // Timers and frames, all cancelled on disposal ----------------------------------------------------------------
  const frames = new Set<number>();
  const frame = (run: () => void) => {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      if (!disposed) run();
    });
    frames.add(id);
  };
  let pillTimer: ReturnType<typeof setTimeout> | undefined;
  let gestureTimer: ReturnType<typeof setTimeout> | undefined;
  const hidePill = () => {
    clearTimeout(pillTimer);
    pillTimer = undefined;
    setShowScrollToBottom(false);
  };
  const schedulePill = () => {
    if (pillTimer !== undefined || showScrollToBottom()) return;
    pillTimer = setTimeout(() => {
      pillTimer = undefined;
      if (!disposed) setShowScrollToBottom(true);
    }, SHOW_SCROLL_TO_END_PILL_DELAY_MS);
  };

  const header = () => input.headerHeight?.() ?? 0;
  const anchorOffset = () => input.anchorOffset?.() ?? CHAT_LIST_ANCHOR_OFFSET;

  // Re-pin and reveal, at most one pending per frame ---------------------------------------------------------------
  let repinPending = false;
  const repinToEnd = () => {
    if (repinPending) return;
    repinPending = true;
    frame(() => {
      repinPending = false;
      if (scrollMode !== "following-end" || gestureActive) return;
      void input.list()?.scrollToEnd({ animated: false });
    });
  };

  let revealPending = false;
  const revealAnchoredTurnEnd = () => {
    if (revealPending) return;
    revealPending = true;
    frame(() => {
      revealPending = false;
      if (scrollMode !== "anchoring-new-turn" || gestureActive || !armed() || pendingAnchor !== null) return;
      if (positionedAnchor === null || settledAnchor !== positionedAnchor || activeAnchorIndex === null) return;
      const list = input.list();
      if (!list) return;
      const state = list.getState();
      const offset = header();
      const metrics = getAnchoredTurnMetrics(
        {
          data: state.data,
          scroll: state.scroll,
          scrollLength: state.scrollLength,
          positionAtIndex: (index) => {
            const at = state.positionAtIndex(index);
            return at === undefined ? undefined : at + offset;
          },
          sizeAtIndex: state.sizeAtIndex,
        },
        activeAnchorIndex,
        input.composerOverlayHeight(),
        anchorOffset(),
      );
      if (metrics && metrics.scrollDeltaToRevealEnd > 1) void list.scrollToOffset({ offset: state.scroll + metrics.scrollDeltaToRevealEnd, animated: false });
    });
  };

  // Public operations ---------------------------------------------------------------------------------------------
  const cancelLiveFollowForUserNavigation = () => {
    anchorUserScrollGeneration += 1;
    setMode("free-scrolling");
    liveFollowUserScrollGeneration = null;
    setLiveFollowEnabled(false);
    clearAnchorBookkeeping();
    setAtEnd(false);
    schedulePill();
  };

  const handleFollowDrift = () => {
    if (gestureActive) return;
    if (scrollMode === "anchoring-new-turn") revealAnchoredTurnEnd();
    else if (scrollMode === "following-end" && pendingAnchor === null) repinToEnd();
  };

  const onIsAtEndChange = (next: boolean) => {
    if (!next && armed()) {
      setAtEnd(false);
      hidePill();
      return;
    }
    if (next === isAtEnd) return;
    if (next && scrollMode === "anchoring-new-turn") {
      // reaching the end while a sent message is anchored is where anchoring wants to be: the mode stays
      setAtEnd(true);
      hidePill();
      return;
    }
    if (next) {
      setAtEnd(true);
      setMode("following-end");
      arm();
      hidePill();
    } else {
      setAtEnd(false);
      setMode("free-scrolling");
      liveFollowUserScrollGeneration = null;
      setLiveFollowEnabled(false);
      schedulePill();
    }
  };

  const scrollToEnd = (animated = false) => {
    setAtEnd(true);
    setMode("following-end");
    arm();
    pendingAnchor = null;
    activeAnchorIndex = null;
    hidePill();
    setAnchor((current) => (current === null ? null : null));
    frame(() => void input.list()?.scrollToEnd({ animated }));
  };

  const beginAnchoringNewTurn = (messageId: string, threadKey: string) => {
    setAtEnd(true);
    setMode("anchoring-new-turn");
    arm();
    pendingAnchor = messageId;
    activeAnchorIndex = null;
    anchoredTurnSeenLive = input.turnLive?.() ?? false;
    hidePill();
    setAnchor({ threadKey, messageId });
  };

  const onAnchorReady = (messageId: string, anchorIndex: number) => {
    if (scrollMode !== "anchoring-new-turn") return;
    if (pendingAnchor === messageId) pendingAnchor = null;
    activeAnchorIndex = anchorIndex;
    if (positionedAnchor === messageId) return;
    positionedAnchor = messageId;
    settledAnchor = null;
    let tries = 0;
    const position = () => {
      const list = input.list();
      if (!list) {
        if (++tries < TIMELINE_LIST_MOUNT_RETRY_FRAMES) frame(position);
        return;
      }
      void list.scrollToIndex({ index: anchorIndex, animated: true, viewPosition: 0, viewOffset: anchorOffset() }).then(() => {
        if (!disposed && positionedAnchor === messageId) {
          settledAnchor = messageId;
          revealAnchoredTurnEnd();
        }
      });
    };
    frame(position);
  };

  // The anchored turn's end -----------------------------------------------------------------------------------------
  // The space reserved under a sent message is there for its reply to stream into. Once the turn has ended in a
  // thread short enough to fit the view, that space only keeps what came before the message scrolled away above an
  // empty bottom: the list lets it go and shows the whole thread. A longer thread keeps its place.
  let releasePending = false;
  const releaseAnchorIfThreadFits = () => {
    if (releasePending) return;
    releasePending = true;
    let tries = 0;
    const check = () => {
      if (scrollMode !== "anchoring-new-turn" || gestureActive || !armed() || !anchoredTurnSeenLive || (input.turnLive?.() ?? true)) {
        releasePending = false;
        return;
      }
      const fits = rowsFitUsableViewport();
      // the settled turn's new rows (its fold, its final reply) are measured a frame or two later
      if (fits === null && ++tries < TIMELINE_LIST_MOUNT_RETRY_FRAMES) return frame(check);
      releasePending = false;
      if (fits === true) scrollToEnd(false);
    };
    frame(check);
  };
  createEffect(
    on(
      () => input.turnLive?.() ?? true,
      (live) => {
        if (scrollMode !== "anchoring-new-turn") return;
        if (live) anchoredTurnSeenLive = true;
        else if (anchoredTurnSeenLive) releaseAnchorIfThreadFits();
      },
      { defer: true },
    ),
  );

  // Thread switches start at the live edge ------------------------------------------------------------------------
  const resetForThread = () => {
    setAtEnd(true);
    setMode("following-end");
    clearAnchorBookkeeping();
    setGesture(false);
    clearTimeout(gestureTimer);
    arm();
    hidePill();
  };
  createEffect(on(input.activeThreadId, resetForThread, { defer: true }));
  // Hidden, the list kept its place: at the end it needs no scroll (and no layout read) to be there again.
  const showAtLiveEdge = () => {
    const away = !isAtEnd || scrollMode !== "following-end";
    resetForThread();
    setAnchor(null);
    if (away) void input.list()?.scrollToEnd({ animated: false });
  };
  createEffect(
    on(
      input.threadKey,
      () => {
        resetForThread();
        setAnchor(null);
      },
      { defer: true },
    ),
  );

  // New entries while anchoring reveal the reply's end one frame later.
  createEffect(
    on(
      input.timelineEntries,
      () => {
        if (scrollMode !== "anchoring-new-turn" || !armed()) return;
        frame(revealAnchoredTurnEnd);
        if (anchoredTurnSeenLive && !(input.turnLive?.() ?? true)) releaseAnchorIfThreadFits();
      },
      { defer: true },
    ),
  );

  // Gestures -------------------------------------------------------------------------------------------------------
  /** Whether every row, from the top, fits above the composer; null while the last row is unmeasured. */
  const rowsFitUsableViewport = (): boolean | null => {
    const list = input.list();
    if (!list) return null;
    const state = list.getState();
    const last = state.data.length - 1;
    if (last < 0) return true;
    const top = state.positionAtIndex(last);
    const size = state.sizeAtIndex(last);
    if (top === undefined || size === undefined) return null;
    return top + header() + size <= state.scrollLength - input.composerOverlayHeight() - 16;
  };
  const contentOverflows = (): boolean => {
    const list = input.list();
    if (!list) return false;
    const fits = rowsFitUsableViewport();
    return fits === null ? list.getState().contentLength > list.getState().scrollLength : !fits;
  };
  const gesture = () => {
    if (!contentOverflows()) return;
    setGesture(true);
    clearTimeout(gestureTimer);
    gestureTimer = setTimeout(() => {
      gestureTimer = undefined;
      if (disposed) return;
      setGesture(false);
      const list = input.list();
      const left = list ? resolveTimelineGestureLeftEnd(list.getState(), input.composerOverlayHeight()) : null;
      if (left === null) return;
      if (left) cancelLiveFollowForUserNavigation();
      else if (scrollMode === "following-end") repinToEnd();
    }, TIMELINE_FOLLOW_GESTURE_IDLE_MS);
  };

  createEffect(() => {
    const list = input.list();
    input.activeThreadId();
    input.composerOverlayHeight();
    if (!list) return;
    let node: HTMLElement | undefined;
    let tries = 0;
    let cancelled = false;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0) gesture();
    };
    const onTouchMove = () => gesture();
    const onPointerDown = (event: PointerEvent) => {
      if (event.target === node) gesture();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (GESTURE_KEYS.has(event.key)) gesture();
    };
    const attach = () => {
      if (cancelled) return;
      node = list.getScrollableNode();
      if (!node) {
        if (++tries < TIMELINE_LIST_MOUNT_RETRY_FRAMES) frame(attach);
        return;
      }
      // Focusable without joining the tab order, so keys pressed after clicking into the list reach it.
      if (!node.hasAttribute("tabindex")) node.tabIndex = -1;
      node.addEventListener("wheel", onWheel, { passive: true });
      node.addEventListener("touchmove", onTouchMove, { passive: true });
      node.addEventListener("pointerdown", onPointerDown);
      node.addEventListener("keydown", onKeyDown);
    };
    attach();
    onCleanup(() => {
      cancelled = true;
      node?.removeEventListener("wheel", onWheel);
      node?.removeEventListener("touchmove", onTouchMove);
      node?.removeEventListener("pointerdown", onPointerDown);
      node?.removeEventListener("keydown", onKeyDown);
    });
  });

  onCleanup(() => {
    disposed = true;
    for (const id of frames) cancelAnimationFrame(id);
    frames.clear();
    clearTimeout(pillTimer);
    clearTimeout(gestureTimer);
  });

  const anchorMessageId = () => {
    const current = anchor();
    return current !== null && current.threadKey === input.threadKey() ? current.messageId : null;
  };

  return {
    timelineLiveFollow: () => liveFollowEnabled() && !gestureSignal(),
    liveFollowEnabled,
    gestureActive: gestureSignal,
    showScrollToBottom,
    anchorMessageId,
    isAtEnd: atEndSignal,
    scrollMode: modeSignal,
    beginAnchoringNewTurn,
    cancelLiveFollowForUserNavigation,
    handleFollowDrift,
    onIsAtEndChange,
    onAnchorReady,
    scrollToEnd,
    showAtLiveEdge,
  };
};
