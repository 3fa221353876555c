import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { keepClearTop, keepToastsClearOf, toastKeepClearRegions } from "./toast-keep-clear.ts";

const region = (left: number, right: number, bottom: number, shown = true) => ({ left, right, bottom, width: shown ? right - left : 0, height: shown ? 100 : 0 });

describe("keepClearTop", () => {
  // the stack of a 1280 px window: 888 to 1248
  const stack = { left: 888, right: 1248 };
  it.each([
    { name: "no region", regions: [], top: null },
    { name: "a dialog reaching under the stack's left edge", regions: [region(352, 928, 244)], top: 256 },
    { name: "a dialog that ends where the stack begins", regions: [region(352, 888, 244)], top: null },
    { name: "a dialog wholly to the stack's right", regions: [region(1248, 1400, 244)], top: null },
    { name: "a hidden dialog (no box)", regions: [region(352, 928, 244, false)], top: null },
    { name: "two dialogs: below the lower one", regions: [region(352, 928, 244), region(800, 1000, 400)], top: 412 },
  ])("$name", ({ regions, top }) => {
    expect(keepClearTop(stack, regions, 12)).toBe(top);
  });
});

describe("keepToastsClearOf", () => {
  it("registers an element while its owner lives, once however often it is given", () => {
    const element = document.createElement("div");
    const dispose = createRoot((dispose) => {
      keepToastsClearOf(element);
      keepToastsClearOf(element);
      return dispose;
    });
    expect(toastKeepClearRegions()).toEqual([element]);
    dispose();
    expect(toastKeepClearRegions()).toEqual([]);
  });
});
