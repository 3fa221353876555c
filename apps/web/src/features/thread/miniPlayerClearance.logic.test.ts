import { expect, it } from "vitest";
import { timelineEndInsetForMiniPlayer } from "./miniPlayerClearance.logic.ts";

// A chat column 700 pixels high whose composer covers its last 180: the conversation shows in the 520 above.
it.each([
  ["no player", null, 180],
  ["a player at its first place, top right", { position: null, size: null }, 180],
  ["a player moved to the top", { position: { x: 400, y: 12 }, size: { width: 320, height: 200 } }, 180],
  // 308 + 200 + 12 = 520: the player sits right above the composer; the end makes room for it and its gap
  ["a player moved down onto the composer", { position: { x: 400, y: 308 }, size: { width: 320, height: 200 } }, 404],
  ["a player whose middle is just below the conversation's", { position: { x: 400, y: 161 }, size: { width: 320, height: 200 } }, 551],
  ["a player whose middle is the conversation's", { position: { x: 400, y: 160 }, size: { width: 320, height: 200 } }, 180],
])("%s: the timeline's end inset is %s", (_name, player, inset) => {
  expect(timelineEndInsetForMiniPlayer(player, 700, 180)).toBe(inset);
});

it("a column not measured yet, or all composer, keeps the composer's inset", () => {
  const low = { position: { x: 0, y: 300 }, size: { width: 320, height: 200 } };
  expect(timelineEndInsetForMiniPlayer(low, 0, 180)).toBe(180);
  expect(timelineEndInsetForMiniPlayer(low, 180, 180)).toBe(180);
});
