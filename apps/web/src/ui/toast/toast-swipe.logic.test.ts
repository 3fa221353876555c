import { describe, expect, test } from "vitest";
import { allowedSwipeDirections, SwipeTracker } from "./toast-swipe.logic.ts";

function drag(path: [number, number][], position = "top-right" as const) {
  const tracker = new SwipeTracker(allowedSwipeDirections(position), { x: 0, y: 0 }, { x: 100, y: 100 });
  for (const [x, y] of path) tracker.move({ x: 100 + x, y: 100 + y });
  return tracker;
}

const steps = (to: number, from = 0) =>
  Array.from({ length: Math.abs(to - from) + 1 }, (_, i) => [from + Math.sign(to - from) * i, 0] as [number, number]);

describe("swipe", () => {
  test.each([
    ["top-right", ["right", "up"]],
    ["bottom-left", ["left", "down"]],
    ["top-center", ["up"]],
    ["bottom-center", ["down"]],
  ] as const)("%s allows %j", (position, directions) => {
    expect(allowedSwipeDirections(position)).toEqual(directions);
  });

  test("41 px right dismisses, 39 px snaps back", () => {
    expect(drag(steps(41)).end(false)).toBe("right");
    expect(drag(steps(39)).end(false)).toBeUndefined();
  });

  test("30 px right then 12 px back cancels; moving on 40 px past the turn un-cancels", () => {
    const tracker = drag([...steps(30), ...steps(18, 30)]);
    expect(tracker.cancelled).toBe(true);
    expect(tracker.end(false)).toBeUndefined();
    const resumed = drag([...steps(30), ...steps(18, 30), ...steps(60, 18)]);
    expect(resumed.cancelled).toBe(false);
    expect(resumed.end(false)).toBe("right");
  });

  test("a pointer cancel snaps back whatever the distance", () => {
    expect(drag(steps(80)).end(true)).toBeUndefined();
  });

  test("the axis locks on the first pixel and a disallowed direction is damped", () => {
    const tracker = drag([
      [0, 0],
      [-1, 0],
      [-16, 0],
    ]);
    expect(tracker.direction).toBeUndefined();
    expect(tracker.offset).toEqual({ x: -4, y: 0 });
    const vertical = drag([
      [0, 0],
      [0, -2],
      [30, -50],
    ]);
    expect(vertical.direction).toBe("up");
    expect(vertical.offset).toEqual({ x: 0, y: -50 });
    expect(vertical.end(false)).toBe("up");
  });
});
