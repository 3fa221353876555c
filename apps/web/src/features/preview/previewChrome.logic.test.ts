import { describe, expect, it, vi } from "vitest";
import {
  advanceLoadingProgress,
  createBoundsScheduler,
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

  it("flush sends at once", () => {
    const clock = frames();
    const sent: Array<PreviewBounds | null> = [];
    const scheduler = createBoundsScheduler((bounds) => sent.push(bounds), clock);
    scheduler.schedule(null);
    scheduler.flush();
    expect(sent).toEqual([null]);
  });
});
