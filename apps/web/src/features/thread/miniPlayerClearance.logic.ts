// Room in a thread's timeline for its floating browser player. The newest rows sit either at the top of the
// conversation (a short thread, or a message just sent, which the list brings to the top) or right above the
// composer (a long thread read at its end): a player over either place would cover them.
import {
  PREVIEW_MINI_PLAYER_CORNER_OFFSET,
  PREVIEW_MINI_PLAYER_DEFAULT_SIZE,
  PREVIEW_MINI_PLAYER_EDGE_GAP,
  type PreviewMiniPlayerState,
} from "../preview/index.ts";

export interface TimelineInsets {
  /** Room before the first row, and below the top for a message just sent; 0 leaves the list its own. */
  readonly start: number;
  /** Room after the last row: at least the composer's height. */
  readonly end: number;
}

/**
 * The timeline's insets while `player` floats in a chat column of `columnHeight` whose composer covers its last
 * `composerInset` pixels. A player whose middle lies in the upper half of the conversation keeps the top for
 * itself: rows start, and a sent message stops, below it with an edge gap to spare. A player lower down takes room
 * at the end instead, as much as brings the last row above it.
 */
export function timelineInsetsForMiniPlayer(player: Pick<PreviewMiniPlayerState, "position" | "size"> | null, columnHeight: number, composerInset: number): TimelineInsets {
  const end = Math.max(0, composerInset);
  const band = columnHeight - end;
  if (player === null || band <= 0) return { start: 0, end };
  const top = player.position?.y ?? PREVIEW_MINI_PLAYER_CORNER_OFFSET;
  const height = (player.size ?? PREVIEW_MINI_PLAYER_DEFAULT_SIZE).height;
  if (top + height / 2 <= band / 2) return { start: Math.ceil(top + height + PREVIEW_MINI_PLAYER_EDGE_GAP), end };
  return { start: 0, end: Math.max(end, Math.ceil(columnHeight - top + PREVIEW_MINI_PLAYER_EDGE_GAP)) };
}
