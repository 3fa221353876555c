import { describe, expect, it } from "vitest";
import {
  clampPreviewMiniPlayerPosition,
  clampPreviewMiniPlayerSize,
  closeMiniPlayer,
  moveMiniPlayer,
  openMiniPlayer,
  resizeMiniPlayer,
  selectThreadPreviewMiniPlayer,
} from "./previewMiniPlayer.logic.ts";

describe("mini player store", () => {
  it("another tab of the thread keeps position and size; closing forgets them", () => {
    let records = openMiniPlayer({}, "env:t", "a");
    records = moveMiniPlayer(records, "env:t", "a", { x: 40, y: 50 });
    records = resizeMiniPlayer(records, "env:t", "a", { width: 400, height: 260 });
    records = openMiniPlayer(records, "env:t", "b");
    expect(selectThreadPreviewMiniPlayer(records, "env:t")).toEqual({ tabId: "b", position: { x: 40, y: 50 }, size: { width: 400, height: 260 } });
    records = openMiniPlayer(closeMiniPlayer(records, "env:t"), "env:t", "a");
    expect(selectThreadPreviewMiniPlayer(records, "env:t")).toEqual({ tabId: "a", position: null, size: null });
  });

  it("moves and resizes apply only to the shown tab and only when they differ", () => {
    const records = moveMiniPlayer(openMiniPlayer({}, "env:t", "a"), "env:t", "a", { x: 1, y: 2 });
    expect(moveMiniPlayer(records, "env:t", "b", { x: 9, y: 9 })).toBe(records);
    expect(moveMiniPlayer(records, "env:t", "a", { x: 1, y: 2 })).toBe(records);
    expect(resizeMiniPlayer(records, "env:other", "a", { width: 300, height: 300 })).toBe(records);
    expect(openMiniPlayer(records, "env:t", "a")).toBe(records);
    expect(selectThreadPreviewMiniPlayer(records, null)).toBeNull();
  });
});

describe("clamps", () => {
  it("a 320 × 200 player in a 400 × 300 column over a 100 px composer becomes 320 × 176 at y 12", () => {
    const size = clampPreviewMiniPlayerSize({ width: 320, height: 200 }, { width: 400, height: 300 }, 100);
    expect(size).toEqual({ width: 320, height: 176 });
    expect(clampPreviewMiniPlayerPosition({ x: 64, y: 16 }, { width: 400, height: 300 }, size, 100).y).toBe(12);
  });

  it.each([
    ["a column narrower than 264 shrinks below the minimum", { width: 240, height: 150 }, { width: 200, height: 600 }, 0, { width: 176, height: 150 }],
    ["the minimum holds where there is room", { width: 100, height: 50 }, { width: 800, height: 600 }, 0, { width: 240, height: 150 }],
    ["a negative inset counts as 0", { width: 320, height: 900 }, { width: 800, height: 600 }, -40, { width: 320, height: 576 }],
  ])("%s", (_name, size, container, inset, expected) => {
    expect(clampPreviewMiniPlayerSize(size, container, inset)).toEqual(expected);
  });

  it("a larger composer pushes the player up", () => {
    const player = { width: 320, height: 200 };
    const low = clampPreviewMiniPlayerPosition({ x: 20, y: 500 }, { width: 800, height: 800 }, player, 100);
    const high = clampPreviewMiniPlayerPosition({ x: 20, y: 500 }, { width: 800, height: 800 }, player, 300);
    expect(low.y).toBe(488);
    expect(high.y).toBe(288);
  });
});
