// How far the view must move so that the turn under an anchored (just sent) message shows its last row above the
// composer, measured from the list's row positions.
import { CHAT_LIST_ANCHOR_OFFSET } from "@kavri/shared/smallHelpers";
import type { VirtualListState } from "../../ui/virtual/VirtualList.tsx";

/** How far below the top a sent message stops: below what keeps the top for itself (a floating player), if any. */
export const timelineAnchorOffset = (contentInsetStart: number | undefined): number => Math.max(CHAT_LIST_ANCHOR_OFFSET, contentInsetStart ?? 0);

export interface AnchoredTurnMetrics {
  readonly anchorTop: number;
  readonly lastBottom: number;
  readonly usableViewportHeight: number;
  readonly turnHeight: number;
  readonly visibleUsableBottom: number;
  readonly overflowsUsableViewport: boolean;
  readonly targetScrollToRevealEnd: number;
  readonly scrollDeltaToRevealEnd: number;
}

type ListState = Pick<VirtualListState<unknown>, "data" | "scroll" | "scrollLength" | "positionAtIndex" | "sizeAtIndex">;

export const getAnchoredTurnMetrics = (
  state: ListState,
  anchorIndex: number,
  composerOverlayHeight: number,
  anchorOffset: number,
): AnchoredTurnMetrics | null => {
  const count = state.data.length;
  if (count === 0) return null;
  const index = Math.min(count - 1, Math.max(0, anchorIndex));
  const anchorTop = state.positionAtIndex(index);
  const lastTop = state.positionAtIndex(count - 1);
  const lastSize = state.sizeAtIndex(count - 1);
  if (anchorTop === undefined || lastTop === undefined || lastSize === undefined) return null;
  const lastBottom = lastTop + Math.max(1, lastSize);
  const usableViewportHeight = Math.max(0, state.scrollLength - composerOverlayHeight - anchorOffset);
  const turnHeight = Math.max(0, lastBottom - anchorTop);
  const targetScrollToRevealEnd = Math.max(0, lastBottom - usableViewportHeight);
  return {
    anchorTop,
    lastBottom,
    usableViewportHeight,
    turnHeight,
    visibleUsableBottom: state.scroll + usableViewportHeight,
    overflowsUsableViewport: turnHeight > usableViewportHeight,
    targetScrollToRevealEnd,
    scrollDeltaToRevealEnd: Math.max(0, targetScrollToRevealEnd - state.scroll),
  };
};
