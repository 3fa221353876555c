import { DEFAULT_RESOLVED_KEYBINDINGS, resolveShortcutCommand } from "@kavri/shared/keybindings";
import { describe, expect, it, vi } from "vitest";
import {
  advanceLoadingProgress,
  createBoundsScheduler,
  decidePreviewPageKey,
  decidePreviewShortcut,
  dispatchPreviewAction,
  formatZoomPercent,
  PREVIEW_ACTION_EVENT,
  seedLoadingProgress,
  shouldShowZoomIndicator,
  subscribePreviewAction,
  type PreviewBounds,
} from "./previewChrome.logic.ts";

describe("loading bar", () => {
  it.each([
    [0, 4],
    [50, 50],
    [95, 4],
    [100, 4],
  ])("a load starting at %d starts from %d", (current, seeded) => {
    expect(seedLoadingProgress(current)).toBe(seeded);
  });

  it("approaches 90 by 8% of the distance, at least half a point, never past it", () => {
    expect(advanceLoadingProgress(4)).toBeCloseTo(4 + 86 * 0.08, 10);
    expect(advanceLoadingProgress(89.9)).toBe(90);
    expect(advanceLoadingProgress(88)).toBe(88.5);
    expect(advanceLoadingProgress(92)).toBe(92);
  });
});

describe("zoom pill", () => {
  it.each([
    [1, 1.1, true],
    [1, 1.0004, false],
    [1.1, 1, true],
  ])("from %d to %d shows: %s", (from, to, shows) => {
    expect(shouldShowZoomIndicator(from, to)).toBe(shows);
  });
  it("reads as a rounded percentage", () => expect(formatZoomPercent(1.1)).toBe("110%"));
});

describe("preview actions", () => {
  it("reach subscribers; details that are not known actions are ignored", () => {
    const target = new EventTarget();
    const seen: Array<string> = [];
    const stop = subscribePreviewAction((action) => seen.push(action), target);
    dispatchPreviewAction("refresh", target);
    target.dispatchEvent(new CustomEvent(PREVIEW_ACTION_EVENT, { detail: { action: "refresh" } }));
    target.dispatchEvent(new CustomEvent(PREVIEW_ACTION_EVENT, { detail: "explode" }));
    stop();
    dispatchPreviewAction("zoom-in", target);
    expect(seen).toEqual(["refresh"]);
  });
});

describe("preview shortcuts", () => {
  const key = (key: string, shift = false) => ({ key, ctrlKey: true, metaKey: false, altKey: false, shiftKey: shift });
  const decide = (event: ReturnType<typeof key>, previewFocus: boolean, desktop: boolean) =>
    decidePreviewShortcut(resolveShortcutCommand(event, DEFAULT_RESOLVED_KEYBINDINGS, { platform: "Linux x86_64", context: { previewFocus } }), desktop);
  it.each([
    ["Ctrl+Shift+J anywhere toggles the panel", key("J", true), false, true, { kind: "action", action: "toggle-panel" }],
    ["Ctrl+Shift+J outside the desktop says the preview is desktop-only", key("J", true), false, false, { kind: "desktop-only" }],
    ["Ctrl+R in the preview reloads the tab", key("r"), true, true, { kind: "action", action: "refresh" }],
    ["Ctrl+R elsewhere is left to the window", key("r"), false, true, null],
    ["Ctrl+L in the preview focuses the address", key("l"), true, true, { kind: "action", action: "focus-url" }],
    ["Ctrl+= in the preview zooms in", key("="), true, true, { kind: "action", action: "zoom-in" }],
    ["Ctrl+- in the preview zooms out", key("-"), true, true, { kind: "action", action: "zoom-out" }],
    ["Ctrl+0 in the preview resets the zoom", key("0"), true, true, { kind: "action", action: "reset-zoom" }],
    ["Ctrl+0 in the preview outside the desktop does nothing", key("0"), true, false, null],
  ] as const)("%s", (_name, event, previewFocus, desktop, expected) => {
    expect(decide(event, previewFocus, desktop)).toEqual(expected);
  });
});

describe("bounds per frame", () => {
  const frames = () => {
    const queue: Array<() => void> = [];
    return {
      request: (run: () => void) => queue.push(run),
      cancel: vi.fn(),
      tick: () => queue.splice(0).forEach((run) => run()),
    };
  };
  const at = (x: number): PreviewBounds => ({ x, y: 0, width: 100, height: 100, scale: 1 });

  it("many reports in a frame send the newest once; an unchanged one sends nothing", () => {
    const clock = frames();
    const sent: Array<PreviewBounds | null> = [];
    const scheduler = createBoundsScheduler((bounds) => sent.push(bounds), clock);
    for (let x = 0; x < 10; x += 1) scheduler.schedule(at(x));
    clock.tick();
    scheduler.schedule(at(9));
    clock.tick();
    scheduler.schedule(null);
    clock.tick();
    expect(sent).toEqual([at(9), null]);
  });

  it("a change of the cut-outs alone is sent; the same cut-outs again are not", () => {
    const clock = frames();
    const sent: Array<PreviewBounds | null> = [];
    const scheduler = createBoundsScheduler((bounds) => sent.push(bounds), clock);
    const cut = (width: number): PreviewBounds => ({ ...at(0), cutouts: [{ x: 60, y: 0, width, height: 20 }] });
    for (const next of [at(0), cut(30), cut(30), cut(40), at(0)]) {
      scheduler.schedule(next);
      clock.tick();
    }
    expect(sent).toEqual([at(0), cut(30), cut(40), at(0)]);
  });

  it("flush sends at once", () => {
    const clock = frames();
    const sent: Array<PreviewBounds | null> = [];
    const scheduler = createBoundsScheduler((bounds) => sent.push(bounds), clock);
    scheduler.schedule(null);
    scheduler.flush();
    expect(sent).toEqual([null]);
  });
});

describe("keys the desktop takes from a focused page", () => {
  it.each([
    ["a zoom key of the shown tab", "t1", "t1", "zoom-in", "zoom-in"],
    ["Ctrl+L of the shown tab", "t1", "t1", "focus-url", "focus-url"],
    ["Ctrl+R of the shown tab", "t1", "t1", "refresh", "refresh"],
    ["Ctrl+0 of the shown tab", "t1", "t1", "reset-zoom", "reset-zoom"],
    ["Ctrl+- of the shown tab", "t1", "t1", "zoom-out", "zoom-out"],
    ["another tab's key", "t1", "t2", "zoom-in", null],
    ["a key while this view shows no tab", null, "t1", "zoom-in", null],
    ["the panel toggle, which a page does not give up", "t1", "t1", "toggle-panel", null],
    ["an unknown action", "t1", "t1", "close", null],
  ] as const)("%s", (_name, shown, tabId, action, expected) => {
    expect(decidePreviewPageKey(shown, tabId, action)).toBe(expected);
  });
});
