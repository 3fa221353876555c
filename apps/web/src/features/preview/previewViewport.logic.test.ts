import { describe, expect, it } from "vitest";
import {
  browserViewportSettingKey,
  isValidViewportSize,
  resizeBrowserViewportFromRail,
  resizeFreeformViewport,
  resolveBrowserDeviceViewportLayout,
  resolveBrowserViewportLayout,
  resolveFittedBrowserViewport,
  resolveResponsiveBrowserViewportSize,
  rotateViewportSetting,
} from "./previewViewport.logic.ts";

describe("viewport layout", () => {
  it("scales a phone preset down by its height and centres it", () => {
    const layout = resolveBrowserViewportLayout({ width: 300, height: 500 }, { _tag: "preset", width: 375, height: 667, presetId: "iphone-se" }, 1);
    expect(layout.viewportScale).toBeCloseTo(500 / 667, 6);
    expect(layout.viewportScale).toBeCloseTo(0.7496, 4);
    expect(layout.viewportWidth).toBeCloseTo(281.1, 1);
    expect(layout.viewportHeight).toBeCloseTo(500, 6);
    expect([layout.viewportX, layout.viewportY]).toEqual([9, 0]);
    expect(layout.fillsPanel).toBe(false);
  });

  it.each([
    ["zoom 1", 1],
    ["zoom 1.5", 1.5],
  ])("fill at %s lays out as the container", (_name, zoom) => {
    expect(resolveBrowserViewportLayout({ width: 640.4, height: 480.6 }, { _tag: "fill" }, zoom)).toEqual({
      canvasWidth: 640,
      canvasHeight: 481,
      viewportX: 0,
      viewportY: 0,
      viewportWidth: 640,
      viewportHeight: 481,
      viewportScale: 1,
      fillsPanel: true,
    });
  });

  it.each([
    ["zero", 0],
    ["not a number", Number.NaN],
    ["negative", -2],
  ])("a zoom that is %s counts as 1", (_name, zoom) => {
    const fixed = { _tag: "freeform", width: 400, height: 300 } as const;
    expect(resolveBrowserViewportLayout({ width: 1000, height: 800 }, fixed, zoom)).toEqual(resolveBrowserViewportLayout({ width: 1000, height: 800 }, fixed, 1));
  });

  it("zoom grows the footprint until the panel bounds it", () => {
    const layout = resolveBrowserViewportLayout({ width: 1000, height: 800 }, { _tag: "freeform", width: 400, height: 300 }, 2);
    expect([layout.viewportWidth, layout.viewportHeight, layout.viewportScale, layout.viewportX, layout.viewportY]).toEqual([800, 600, 1, 100, 100]);
  });

  it("the device layout leaves room for the toolbar and the rails", () => {
    const layout = resolveBrowserDeviceViewportLayout({ width: 420, height: 542 }, { _tag: "freeform", width: 400, height: 500 }, 1);
    expect(layout.canvasWidth).toBe(420);
    expect(layout.canvasHeight).toBe(542);
    expect([layout.viewportX, layout.viewportY, layout.viewportWidth, layout.viewportHeight, layout.viewportScale]).toEqual([10, 32, 400, 500, 1]);
  });
});

describe("resizing", () => {
  it.each([
    ["southeast beyond the area: the side that moved more is cut", { width: 1000, height: 1000 }, { x: 3000, y: 2000 }, 1, "southeast", undefined, { width: 2764, height: 3000 }],
    ["southeast, the height moved more", { width: 1000, height: 1000 }, { x: 2000, y: 3000 }, 1, "southeast", undefined, { width: 3000, height: 2764 }],
    ["below the minimum", { width: 300, height: 300 }, { x: -500, y: -500 }, 1, "southeast", undefined, { width: 240, height: 240 }],
    ["west grows with a leftward movement", { width: 400, height: 300 }, { x: -50, y: 0 }, 1, "west", undefined, { width: 450, height: 300 }],
    ["a zoomed drag moves half as far", { width: 400, height: 300 }, { x: 100, y: 0 }, 2, "east", undefined, { width: 450, height: 300 }],
    ["locked 375:667, width typed to 3840", { width: 375, height: 667 }, { x: 3840 - 375, y: 0 }, 1, "east", 375 / 667, { width: 2158, height: 3838 }],
    ["locked 16:10, height leads", { width: 800, height: 500 }, { x: 0, y: 100 }, 1, "south", 1.6, { width: 960, height: 600 }],
  ] as const)("%s", (_name, start, delta, zoom, direction, ratio, expected) => {
    expect(resizeFreeformViewport(start, delta, zoom, direction, ratio)).toEqual(expected);
  });

  it.each([
    ["east rail 50 right", "east", { x: 50, y: 0 }, { width: 500, height: 300 }],
    ["west rail 50 left", "west", { x: -50, y: 0 }, { width: 500, height: 300 }],
    ["east rail 50 left shrinks", "east", { x: -50, y: 0 }, { width: 300, height: 300 }],
    ["east rail beyond the panel grows on one side", "east", { x: 400, y: 0 }, { width: 1100, height: 300 }],
  ] as const)("a centred viewport: %s", (_name, direction, delta, expected) => {
    expect(resizeBrowserViewportFromRail({ width: 400, height: 300 }, delta, { width: 1000, height: 800 }, 1, direction)).toEqual(expected);
  });

  it("a viewport larger than the panel shrinks by the pointer on a start rail until it fits", () => {
    expect(resizeBrowserViewportFromRail({ width: 1200, height: 300 }, { x: 100, y: 0 }, { width: 1000, height: 800 }, 1, "west")).toEqual({ width: 1100, height: 300 });
  });

  it("the responsive size is the device area within the limits", () => {
    expect(resolveResponsiveBrowserViewportSize({ width: 820, height: 642 }, 1)).toEqual({ width: 800, height: 600 });
    expect(resolveResponsiveBrowserViewportSize({ width: 200, height: 100 }, 1)).toEqual({ width: 240, height: 240 });
  });
});

describe("settings", () => {
  it.each([
    [{ _tag: "fill" }, "fill"],
    [{ _tag: "freeform", width: 1280, height: 800 }, "freeform:1280:800:"],
    [{ _tag: "preset", width: 375, height: 667, presetId: "iphone-se" }, "preset:375:667:iphone-se"],
  ] as const)("key of %j", (setting, key) => {
    expect(browserViewportSettingKey(setting)).toBe(key);
  });

  it("rotating a preset keeps its id", () => {
    expect(rotateViewportSetting({ _tag: "preset", width: 1024, height: 600, presetId: "nest-hub" })).toEqual({ _tag: "preset", width: 600, height: 1024, presetId: "nest-hub" });
  });

  it("fitting fill keeps the size the page had, and a fixed setting as it is", () => {
    expect(resolveFittedBrowserViewport({ _tag: "fill" }, { x: 0, y: 0, width: 600, height: 400, scale: 0.5, scrollLeft: 0, scrollTop: 0 }, 1.5)).toEqual({ _tag: "freeform", width: 800, height: 533 });
    expect(resolveFittedBrowserViewport({ _tag: "fill" }, null, 1)).toEqual({ _tag: "freeform", width: 1280, height: 800 });
    const fixed = { _tag: "freeform", width: 500, height: 500 } as const;
    expect(resolveFittedBrowserViewport(fixed, null, 2)).toBe(fixed);
  });

  it.each([
    [240, 240, true],
    [239, 500, false],
    [3840, 2160, true],
    [3840, 2161, false],
    [500.5, 500, false],
  ])("%d × %d valid: %s", (width, height, valid) => {
    expect(isValidViewportSize(width, height)).toBe(valid);
  });
});
