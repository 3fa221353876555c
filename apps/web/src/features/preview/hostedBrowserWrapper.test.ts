import { describe, expect, it } from "vitest";
import { HIDDEN_OFFSET, resolveHostedBrowserWebviewWrapperStyle } from "./HostedBrowserWebview.tsx";

const RECT = { x: 40, y: 60, width: 500, height: 300 };
const HIDDEN = { width: 1280, height: 800 };

describe("where a tab's page sits", () => {
  it.each([
    ["shown in the panel", true, 0, RECT, { left: "40px", top: "60px", width: "500px", height: "300px", "z-index": 30, "pointer-events": "auto" }],
    ["shown with a rounded slot", true, 12, RECT, { left: "40px", width: "500px", "z-index": 30, "pointer-events": "auto", "border-radius": "12px" }],
    ["no slot shows it", false, 0, RECT, { left: `${HIDDEN_OFFSET}px`, top: `${HIDDEN_OFFSET}px`, width: "1280px", height: "800px", "z-index": -1, "pointer-events": "none", visibility: "visible" }],
    ["a visible slot not yet measured", true, 0, null, { left: `${HIDDEN_OFFSET}px`, width: "1280px" }],
  ] as const)("%s", (_name, active, radius, rect, expected) => {
    expect(resolveHostedBrowserWebviewWrapperStyle(active, radius, rect, HIDDEN)).toMatchObject(expected);
  });

  it("the panel leaves the corner square", () => {
    expect(resolveHostedBrowserWebviewWrapperStyle(true, 0, RECT, HIDDEN)).not.toHaveProperty("border-radius");
  });
});
