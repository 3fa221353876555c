// Room at the end of a thread's timeline for its floating browser player: a player over the lower part of the
// conversation would cover the newest rows, which the list draws just above the composer.
import {
  PREVIEW_MINI_PLAYER_CORNER_OFFSET,
  PREVIEW_MINI_PLAYER_DEFAULT_SIZE,
  PREVIEW_MINI_PLAYER_EDGE_GAP,
  type PreviewMiniPlayerState,
} from "../preview/index.ts";

/**
 * The timeline's end inset while `player` floats in a chat column of `columnHeight` whose composer covers its
 * last `composerInset` pixels: the composer's height, or, for a player whose middle lies in the lower half of the
 * conversation, as much as brings the last row above the player with an edge gap to spare. A player higher up
 * leaves the end as it is: there the newest rows are below it already.
 */
export function timelineEndInsetForMiniPlayer(player: Pick<PreviewMiniPlayerState, "position" | "size"> | null, columnHeight: number, composerInset: number): number {
  const inset = Math.max(0, composerInset);
  const band = columnHeight - inset;
  if (player === null || band <= 0) return inset;
  const top = player.position?.y ?? PREVIEW_MINI_PLAYER_CORNER_OFFSET;
  const height = (player.size ?? PREVIEW_MINI_PLAYER_DEFAULT_SIZE).height;
  if (top + height / 2 <= band / 2) return inset;
  return Math.max(inset, Math.ceil(columnHeight - top + PREVIEW_MINI_PLAYER_EDGE_GAP));
}
