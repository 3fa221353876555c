import { describe, expect, it } from "vitest";
import { resolveTimelineDistanceFromEnd, resolveTimelineGestureEndBand, resolveTimelineGrowthRepin, resolveTimelineIsAtEnd } from "./MessagesTimeline.logic.ts";
import { getAnchoredTurnMetrics } from "./timelineScrollAnchoring.ts";

const end = (scroll: number, isAtEnd = false) => ({ contentLength: 2000, scroll, scrollLength: 600, isAtEnd });

describe("at-end rules", () => {
  it.each([
    [1400, 0, 0, true],
    [1370, 0, 30, true],
    [1200, 0, 200, false],
    [1200, 150, 50, false],
    [1250, 150, 0, true],
  ])("scrolled to %d with an end inset of %d is %d px from the end", (scroll, inset, distance, atEnd) => {
    expect(resolveTimelineDistanceFromEnd(end(scroll), inset)).toBe(distance);
    expect(resolveTimelineIsAtEnd(end(scroll), inset)).toBe(atEnd);
  });

  it.each([
    [2000, 0, 48],
    [630, 0, 15],
    [700, 80, 10],
    [600, 0, 0],
  ])("a gesture on %d px of content in 600 px with an end inset of %d keeps following within %d px of the end", (contentLength, inset, band) => {
    expect(resolveTimelineGestureEndBand({ contentLength, scroll: 0, scrollLength: 600, isAtEnd: false }, inset)).toBe(band);
  });

  it("trusts the list's own flag while unmeasured", () => {
    expect(resolveTimelineDistanceFromEnd({ contentLength: 0, scroll: 0, scrollLength: 0, isAtEnd: true })).toBe(0);
    expect(resolveTimelineDistanceFromEnd({ contentLength: 0, scroll: 0, scrollLength: 0, isAtEnd: false })).toBeNull();
  });

  it("re-pins only for growth while following", () => {
    expect(resolveTimelineGrowthRepin({ previous: 90, size: 400, liveFollowEnabled: true, suspended: false })).toBe(true);
    expect(resolveTimelineGrowthRepin({ previous: 400, size: 90, liveFollowEnabled: true, suspended: false })).toBe(false);
    expect(resolveTimelineGrowthRepin({ previous: 90, size: 400, liveFollowEnabled: false, suspended: false })).toBe(false);
    expect(resolveTimelineGrowthRepin({ previous: 90, size: 400, liveFollowEnabled: true, suspended: true })).toBe(false);
  });
});

describe("anchored turn metrics", () => {
  const state = (scroll: number, sizes: Array<number>) => {
    const tops = sizes.map((_, i) => sizes.slice(0, i).reduce((a, b) => a + b, 0));
    return { data: sizes, scroll, scrollLength: 800, positionAtIndex: (i: number) => tops[i], sizeAtIndex: (i: number) => sizes[i] };
  };

  it("moves only as far as the reply's last row needs", () => {
    const metrics = getAnchoredTurnMetrics(state(1000, [1000, 100, 900]), 1, 100, 16)!;
    expect(metrics).toMatchObject({ anchorTop: 1000, lastBottom: 2000, usableViewportHeight: 684, turnHeight: 1000, overflowsUsableViewport: true });
    expect(metrics.scrollDeltaToRevealEnd).toBe(2000 - 684 - 1000);
    expect(getAnchoredTurnMetrics(state(1000, [1000, 100, 200]), 1, 100, 16)!.scrollDeltaToRevealEnd).toBe(0);
  });

  it("has nothing to say about an empty or unmeasured list", () => {
    expect(getAnchoredTurnMetrics(state(0, []), 0, 0, 16)).toBeNull();
    expect(getAnchoredTurnMetrics({ ...state(0, [10]), sizeAtIndex: () => undefined }, 0, 0, 16)).toBeNull();
  });
});
