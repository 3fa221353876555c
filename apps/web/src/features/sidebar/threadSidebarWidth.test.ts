import { describe, expect, it, vi } from "vitest";
import { acceptThreadSidebarWidth, readLegacyThreadSidebarWidth, resolveInitialThreadSidebarWidth, resolveThreadSidebarMaximumWidth } from "./threadSidebarWidth";

describe("thread sidebar widths", () => {
  it.each([
    [null, 1200, 256],
    [150, 1200, 208],
    [900, 1200, 560],
    [300, 700, 208],
    [300, 1200.9, 300],
  ])("stored %s in a %d px window starts at %d", (stored, viewport, expected) => {
    expect(resolveInitialThreadSidebarWidth(stored, viewport)).toBe(expected);
  });

  it("never lets the maximum fall below the minimum", () => {
    expect(resolveThreadSidebarMaximumWidth(500)).toBe(208);
    expect(resolveThreadSidebarMaximumWidth(1000.7)).toBe(360);
  });

  it("shrinks always and grows only while the routed view keeps 640 px", () => {
    expect(acceptThreadSidebarWidth({ currentWidth: 400, nextWidth: 300, wrapperWidth: 800 })).toBe(true);
    expect(acceptThreadSidebarWidth({ currentWidth: 300, nextWidth: 360, wrapperWidth: 1000 })).toBe(true);
    expect(acceptThreadSidebarWidth({ currentWidth: 300, nextWidth: 361, wrapperWidth: 1000 })).toBe(false);
  });

  it("reads the width earlier versions kept, and survives storage that throws", () => {
    expect(readLegacyThreadSidebarWidth({ getItem: () => "312" })).toBe(312);
    expect(readLegacyThreadSidebarWidth({ getItem: () => "wide" })).toBeNull();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(readLegacyThreadSidebarWidth({ getItem: () => { throw new Error("denied"); } })).toBeNull();
    expect(warn).toHaveBeenCalledWith("Could not read persisted thread sidebar width.", expect.anything());
    warn.mockRestore();
  });
});
