import { describe, expect, test } from "vitest";
import {
  arrowPoint,
  collisionPadding,
  openMethodOf,
  physicalSide,
  popupStateAttributes,
  reportedSide,
  snappedLength,
  snapToDevicePixel,
  transformOrigin,
} from "./popup.logic.ts";

describe("sides", () => {
  test.each([
    ["inline-start", false, "left"],
    ["inline-start", true, "right"],
    ["inline-end", false, "right"],
    ["inline-end", true, "left"],
    ["top", true, "top"],
  ] as const)("%s in rtl=%s is %s", (side, rtl, physical) => {
    expect(physicalSide(side, rtl)).toBe(physical);
  });

  test("a logical side is reported logically while the popup stays on its axis", () => {
    expect(reportedSide("inline-end", "left", true)).toBe("inline-end");
    expect(reportedSide("inline-end", "left", false)).toBe("inline-start");
    expect(reportedSide("inline-end", "bottom", false)).toBe("bottom");
    expect(reportedSide("bottom", "top", false)).toBe("top");
  });

  test("the edge facing the requested side gets one more pixel of padding; logical sides none", () => {
    expect(collisionPadding("bottom")).toEqual({ top: 6, right: 5, bottom: 5, left: 5 });
    expect(collisionPadding("left")).toEqual({ top: 5, right: 6, bottom: 5, left: 5 });
    expect(collisionPadding("inline-end")).toEqual({ top: 5, right: 5, bottom: 5, left: 5 });
  });
});

describe("device pixels", () => {
  test("an anchor spanning 10.3 to 110.6 px is 100 px wide at scale 2", () => {
    expect(snappedLength(10.3, 100.3, 2)).toBe(100);
  });
  test("translate values snap to half pixels at scale 2", () => {
    expect(snapToDevicePixel(10.3, 2)).toBe(10.5);
    expect(snapToDevicePixel(10.2, 2)).toBe(10);
    expect(snapToDevicePixel(10.2, 1)).toBe(10);
  });
});

test.each([
  ["top", "40px calc(100% + 8px)"],
  ["bottom", "40px -8px"],
  ["left", "calc(100% + 8px) 12px"],
  ["right", "-8px 12px"],
] as const)("transform origin on %s", (side, origin) => {
  expect(transformOrigin(side, 8, 40, 12)).toBe(origin);
});

test("the arrow point faces the anchor's centre, at least 5 px from the popup's ends", () => {
  const popup = { x: 100, y: 200, width: 200, height: 50 };
  expect(arrowPoint("top", popup, { x: 150, y: 250, width: 20, height: 20 })).toEqual({ x: 60, y: 50 });
  expect(arrowPoint("bottom", popup, { x: 0, y: 0, width: 20, height: 20 })).toEqual({ x: 5, y: 0 });
  expect(arrowPoint("right", popup, { x: 0, y: 400, width: 20, height: 20 })).toEqual({ x: 0, y: 45 });
});

test("a click without a detail count came from the keyboard", () => {
  expect(openMethodOf({ detail: 0 }, "mouse")).toBe("keyboard");
  expect(openMethodOf({ detail: 1 }, "touch")).toBe("touch");
  expect(openMethodOf({ detail: 1 }, "pen")).toBe("pen");
  expect(openMethodOf({ detail: 1 }, undefined)).toBe("mouse");
});

test("popup state attributes are present only when on", () => {
  expect(popupStateAttributes(true, "starting")).toEqual({
    "data-open": "",
    "data-closed": undefined,
    "data-starting-style": "",
    "data-ending-style": undefined,
  });
  expect(popupStateAttributes(false, "ending")["data-ending-style"]).toBe("");
});
