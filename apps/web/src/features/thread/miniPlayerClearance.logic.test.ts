import { expect, it } from "vitest";
import { timelineInsetsForMiniPlayer } from "./miniPlayerClearance.logic.ts";

// A chat column 700 pixels high whose composer covers its last 180: the conversation shows in the 520 above.
it.each([
  ["no player", null, 0, 180],
  // 16 + 200 + 12: rows start below the player at its first place
  ["a player at its first place, top right", { position: null, size: null }, 228, 180],
  ["a player moved to the top, made taller", { position: { x: 400, y: 12 }, size: { width: 320, height: 240 } }, 264, 180],
  // 308 + 200 + 12 = 520: the player sits right above the composer; the end makes room for it and its gap
  ["a player moved down onto the composer", { position: { x: 400, y: 308 }, size: { width: 320, height: 200 } }, 0, 404],
  ["a player whose middle is just below the conversation's", { position: { x: 400, y: 161 }, size: { width: 320, height: 200 } }, 0, 551],
  ["a player whose middle is the conversation's", { position: { x: 400, y: 160 }, size: { width: 320, height: 200 } }, 372, 180],
])("%s: the timeline's insets are %s at the start and %s at the end", (_name, player, start, end) => {
  expect(timelineInsetsForMiniPlayer(player, 700, 180)).toEqual({ start, end });
});

it("a column not measured yet, or all composer, keeps the composer's inset and no more", () => {
  const low = { position: { x: 0, y: 300 }, size: { width: 320, height: 200 } };
  expect(timelineInsetsForMiniPlayer(low, 0, 180)).toEqual({ start: 0, end: 180 });
  expect(timelineInsetsForMiniPlayer(null, 180, 180)).toEqual({ start: 0, end: 180 });
  expect(timelineInsetsForMiniPlayer(low, 180, 180)).toEqual({ start: 0, end: 180 });
});
