import { describe, expect, it } from "vitest";
import { clampPanelWidth, dragPanelWidth, getPreviewPanelMaxWidth, initialPanelWidth, panelWidthBounds } from "./panelWidth.logic.ts";

describe("panel width", () => {
  it("reads the setting, else the stored width, else 540, held between 360 and 70% of the window", () => {
    const cases: Array<[setting: number | null, stored: string | null, viewport: number, expected: number]> = [
      [null, "5000", 1200, 840],
      [null, "abc", 1200, 540],
      [null, null, 1200, 540],
      [null, "100", 1200, 360],
      [700, "400", 1200, 700],
      [null, "Infinity", 1200, 540],
      // a window too narrow for the minimum still gets the minimum
      [null, "500", 400, 360],
    ];
    for (const [setting, stored, viewport, expected] of cases) {
      expect(initialPanelWidth(setting, stored, panelWidthBounds(viewport)), `${setting} ${stored} ${viewport}`).toBe(expected);
    }
    expect(getPreviewPanelMaxWidth(1201)).toBe(840);
    expect(clampPanelWidth(Number.NaN, panelWidthBounds(1200))).toBe(540);
  });

  it("a left-edge panel grows by what the pointer moved left; a right-edge one by what it moved right", () => {
    expect(clampPanelWidth(dragPanelWidth(540, 800, 700, "left"), panelWidthBounds(1200))).toBe(640);
    expect(dragPanelWidth(540, 800, 700, "right")).toBe(440);
    expect(clampPanelWidth(dragPanelWidth(540, 800, 0, "left"), panelWidthBounds(1200))).toBe(840);
  });
});
