import { describe, expect, it, vi } from "vitest";
import { acceptSidebarDragWidth, initialSidebarWidth, PERSISTED_SIDEBAR_WIDTH_KEY } from "./shellLayout.ts";

const storage = (value: string | null) => ({ getItem: (key: string) => (key === PERSISTED_SIDEBAR_WIDTH_KEY ? value : null) });

describe("sidebar width at a 1,000 px window", () => {
  it.each([
    [500, null, 360],
    [150, null, 208],
    [300, "500", 300],
    [null, "500", 360],
    [null, "not a number", 256],
    [null, null, 256],
  ])("setting %s, persisted %s gives %i", (setting, persisted, expected) => {
    expect(initialSidebarWidth(setting, storage(persisted), 1000)).toBe(expected);
  });

  it("keeps the minimum in a window narrower than the content", () => {
    expect(initialSidebarWidth(400, undefined, 600)).toBe(208);
  });

  it("ignores an unreadable store", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const broken = { getItem: () => { throw new Error("denied"); } };
    expect(initialSidebarWidth(null, broken, 1000)).toBe(256);
    expect(warn).toHaveBeenCalledWith("Could not read persisted thread sidebar width.", expect.anything());
    warn.mockRestore();
  });
});

describe("dragging the sidebar edge", () => {
  it.each([
    [256, 300, 1_000, 300],
    [300, 400, 1_000, null],
    [400, 380, 1_000, 380],
    [256, 100, 1_000, 208],
    [256, 360.4, 1_000, 360],
  ])("from %i asking %i in a %i px window gives %s", (current, requested, windowWidth, expected) => {
    expect(acceptSidebarDragWidth(current, requested, windowWidth)).toBe(expected);
  });
});
