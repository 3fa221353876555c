import { describe, expect, it } from "vitest";
import { resolveTimelineDistanceFromEnd, resolveTimelineGestureLeftEnd, resolveTimelineGrowthRepin, resolveTimelineIsAtEnd } from "./MessagesTimeline.logic.ts";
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

  // 600 px of viewport; the list scrolls what the content has beyond it
  it.each([
    ["a long conversation, a flick 30 px up", false, 2000, 1370, 0],
    ["a long conversation, 200 px up", true, 2000, 1200, 0],
    ["a long conversation under a 192 px composer, 200 px up", false, 2000, 1200, 192],
    ["a long conversation under a 192 px composer, 300 px up", true, 2000, 1100, 192],
    ["30 px to scroll, a flick 10 px up", false, 630, 20, 0],
    ["30 px to scroll, at its top", true, 630, 0, 0],
    ["37 px to scroll under a 192 px composer, at its top", true, 637, 0, 192],
    ["37 px to scroll under a 192 px composer, 10 px up", false, 637, 27, 192],
    ["content that fits", false, 600, 0, 0],
  ])("a gesture resting on %s left the end: %s", (_, left, contentLength, scroll, inset) => {
    expect(resolveTimelineGestureLeftEnd({ contentLength, scroll, scrollLength: 600, isAtEnd: false }, inset)).toBe(left);
  });

  it("a gesture's end is unknown while the list is unmeasured and not at its end", () => {
    expect(resolveTimelineGestureLeftEnd({ contentLength: 0, scroll: 0, scrollLength: 0, isAtEnd: false })).toBeNull();
    expect(resolveTimelineGestureLeftEnd({ contentLength: 0, scroll: 0, scrollLength: 0, isAtEnd: true })).toBe(false);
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
