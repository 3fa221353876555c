import { describe, expect, test } from "vitest";
import { confettiAnchorRect, confettiLines, createFlakes, frameDelta, stepFlakes } from "./confetti.ts";

/** A repeatable stand-in for Math.random. */
const seeded = (seed = 7) => () => {
  seed = (seed * 16807) % 2147483647;
  return (seed - 1) / 2147483646;
};

describe("confetti", () => {
  test("frame time is capped at 0.05 s", () => {
    expect(frameDelta(1_000, 984)).toBeCloseTo(0.016);
    expect(frameDelta(5_000, 1_000)).toBe(0.05);
  });

  test("three origins launch from three evenly spaced points", () => {
    const flakes = createFlakes(600, 400, ["#fff"], { origins: 3, count: 30 }, seeded());
    const slots = [100, 300, 500];
    flakes.forEach((flake, index) => {
      expect(Math.abs(flake.x - slots[index % 3]!)).toBeLessThanOrEqual(12);
    });
    // one origin is the middle
    for (const flake of createFlakes(600, 400, ["#fff"], { count: 10 }, seeded(3))) expect(Math.abs(flake.x - 300)).toBeLessThanOrEqual(12);
  });

  test("flakes launch upwards within the cone and at the launch line", () => {
    const flakes = createFlakes(400, 500, ["#a", "#b"], { spread: 1.5, count: 50 }, seeded(11));
    for (const flake of flakes) {
      expect(flake.y).toBe(360);
      const angle = Math.atan2(flake.vy, flake.vx) + Math.PI / 2;
      expect(Math.abs(angle)).toBeLessThanOrEqual(0.75 + 1e-9);
      expect(Math.hypot(flake.vx, flake.vy)).toBeGreaterThanOrEqual(200);
      expect(Math.hypot(flake.vx, flake.vy)).toBeLessThanOrEqual(460);
    }
  });

  test("flakes fall, fade below the fade line and all end", () => {
    const flakes = createFlakes(400, 500, ["#a"], { count: 20 }, seeded(5));
    const { fade } = confettiLines(500, {});
    let frames = 0;
    while (stepFlakes(flakes, 0.05, fade)) frames += 1;
    expect(frames).toBeGreaterThan(10);
    expect(frames).toBeLessThan(400);
    expect(flakes.every((flake) => flake.life <= 0)).toBe(true);
  });

  test("an anchored burst launches from the anchor's top edge", () => {
    expect(confettiLines(400, { anchored: true, padBottom: 40 })).toEqual({ launch: 352, fade: 360 });
    expect(confettiAnchorRect({ left: 200, top: 500, width: 100, height: 30 }, { padX: 120, padTop: 320, padBottom: 40 })).toEqual({
      left: 80,
      top: 180,
      width: 340,
      height: 390,
    });
  });
});
