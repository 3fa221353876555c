import { describe, expect, it, vi } from "vitest";
import { followDesktopMenuActions } from "./desktopMenuActions.ts";

const fakeBridge = () => {
  const listeners = new Set<(action: string) => void>();
  return {
    onMenuAction: vi.fn((listener: (action: string) => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    }),
    fire: (action: string) => {
      for (const listener of [...listeners]) listener(action);
    },
  };
};

describe("where a menu action leads", () => {
  it.each([
    ["open-settings", "/", "/settings"],
    ["open-settings", "/draft/abc", "/settings"],
    ["open-settings", "/env-1/thread-1", "/settings"],
    ["open-settings", "/settings", null],
    ["open-settings", "/settings/keybindings", null],
    // a path that only starts with the same letters is not a settings page
    ["open-settings", "/settingsx", "/settings"],
    ["open-devtools", "/", null],
    ["", "/", null],
  ])("%s from %s leads to %s", (action, pathname, expected) => {
    const bridge = fakeBridge();
    const navigate = vi.fn();
    followDesktopMenuActions(bridge, { pathname: () => pathname, navigate });
    bridge.fire(action);
    expect(navigate.mock.calls).toEqual(expected === null ? [] : [[expected]]);
  });
});

describe("followDesktopMenuActions", () => {
  it("does nothing without a desktop bridge", () => {
    const navigate = vi.fn();
    const stop = followDesktopMenuActions(undefined, { pathname: () => "/", navigate });
    expect(() => stop()).not.toThrow();
    expect(navigate).not.toHaveBeenCalled();
  });

  it("ignores actions it does not know", () => {
    const bridge = fakeBridge();
    const navigate = vi.fn();
    followDesktopMenuActions(bridge, { pathname: () => "/", navigate });
    bridge.fire("something-else");
    expect(navigate).not.toHaveBeenCalled();
  });
});
