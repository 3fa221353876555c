import { describe, expect, it } from "vitest";
import { createFrameScheduler, FIRST_BUDGET_MS, FIRST_UNIT_DRAWING_MS, FRAME_TARGET_MS } from "./frameQueue.ts";

/** Frames run by hand, each given what the one before cost to draw; each unit advances the clock by its cost. */
const harness = () => {
  let clock = 0;
  const frames: Array<(renderMs: number) => void> = [];
  const scheduler = createFrameScheduler((step) => frames.push(step), () => clock);
  const ran: string[] = [];
  const unit = (name: string, cost: number) => () => {
    ran.push(name);
    clock += cost;
  };
  /** A work of `count` units, each `cost` ms. */
  const units = (name: string, count: number, cost: number) => {
    let done = 0;
    return () => {
      done += 1;
      unit(`${name}${done}`, cost)();
      return done < count;
    };
  };
  const frame = (renderMs = 0) => frames.shift()!(renderMs);
  return { scheduler, ran, unit, units, frame, frames };
};

describe("the frame scheduler", () => {
  it("runs work in order, as much as fits the frame's budget, then the rest in later frames", () => {
    const h = harness();
    for (const name of ["a", "b", "c", "d", "e"]) h.scheduler.add(h.unit(name, 1));
    expect(h.ran).toEqual([]);
    expect(h.frames).toHaveLength(1);
    h.frame();
    // three units of 1 ms fill the first budget of 3 ms: a fourth would not fit
    expect(FIRST_BUDGET_MS).toBe(3);
    expect(h.ran).toEqual(["a", "b", "c"]);
    expect(h.frames).toHaveLength(1);
    h.scheduler.add(h.unit("f", 1));
    expect(h.frames).toHaveLength(1);
    h.frame(2);
    expect(h.ran).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(h.frames).toHaveLength(0);
  });

  it("shares each frame between a reveal and code landing, one unit each in turn, and a withdrawn work stops", () => {
    const h = harness();
    const withdraw = h.scheduler.add(h.units("block", 10, 0.5));
    h.scheduler.add(h.unit("code", 0.5));
    h.scheduler.add(h.unit("code", 0.5));
    h.frame();
    expect(h.ran).toEqual(["block1", "code", "code", "block2"]);
    withdraw();
    h.frame(3);
    expect(h.ran).toHaveLength(4);
    expect(h.frames).toHaveLength(0);
  });

  it("work added by a unit runs in the frames already scheduled, not in a second chain of frames", () => {
    const h = harness();
    h.scheduler.add(() => {
      h.unit("block", 1)();
      h.scheduler.add(h.unit("its code", 1));
      return false;
    });
    h.scheduler.add(h.units("other", 10, 1));
    h.frame();
    expect(h.ran).toEqual(["block", "other1", "its code"]);
    expect(h.frames).toHaveLength(1);
    h.frame(6);
    expect(h.frames).toHaveLength(1);
  });

  it("runs a unit added first at the start of the next step, ahead of the waiting work; added during a step, in the next", () => {
    const h = harness();
    h.scheduler.add(h.units("block", 10, 1));
    h.frame();
    expect(h.ran).toEqual(["block1", "block2", "block3"]);
    h.scheduler.add(() => {
      h.unit("measure", 0.1)();
      // a unit that reads the layout must not run after the work of the step it was asked in
      h.scheduler.add(h.unit("measure again", 0.1), { first: true });
      return true;
    }, { first: true });
    h.frame(1);
    expect(h.ran.slice(3, 5)).toEqual(["measure", "block4"]);
    expect(h.ran.filter((name) => name.startsWith("measure"))).toEqual(["measure"]);
    h.frame(1);
    expect(h.ran.filter((name) => name.startsWith("measure"))).toEqual(["measure", "measure again"]);
    expect(h.ran[h.ran.indexOf("measure again") - 1]).toMatch(/^block/);
    expect(h.ran[h.ran.indexOf("measure again") + 1]).toMatch(/^block/);
  });

  // Each case: the script of one frame, then the drawing it caused as the next frame measures it.
  it.each([
    { case: "cheap drawing: the budget grows, at most doubling a frame", renderMs: 0.25, budget: 6 },
    { case: "drawing twice the script: script and drawing fit the target", renderMs: 6, budget: (3 * FRAME_TARGET_MS) / 9 },
    { case: "costly drawing: the budget shrinks, at most halving a frame", renderMs: 30, budget: 1.5 },
  ])("sizes the budget from the drawing the last frame caused: $case", ({ renderMs, budget }) => {
    const h = harness();
    h.scheduler.add(h.units("block", 100, 1));
    h.frame();
    expect(h.ran).toHaveLength(3);
    h.frame(renderMs);
    expect(h.scheduler.budgetMs()).toBeCloseTo(budget, 5);
    expect(h.ran).toHaveLength(3 + Math.max(1, Math.floor(budget)));
  });

  it("fits a first step to what its units will take to draw, however little script they take", () => {
    const h = harness();
    // blocks whose trees were kept: a tenth of a millisecond of script each
    h.scheduler.add(h.units("kept", 100, 0.1));
    h.frame();
    // their script and their drawing, taken as 1 ms each, fit the target; their script alone would fit 29 in the budget
    expect(h.ran).toHaveLength(Math.floor(FRAME_TARGET_MS / (0.1 + FIRST_UNIT_DRAWING_MS)));
    // from then on the budget follows the drawing measured
    h.frame(0);
    expect(h.ran.length).toBeGreaterThan(20);
  });

  it("keeps the budget within bounds over many frames, and starts afresh after the queue ran empty", () => {
    const h = harness();
    h.scheduler.add(h.units("block", 1_000, 0.25));
    // drawing that costs nothing lets the script fill the target, and no more
    for (let index = 0; index < 10; index += 1) h.frame(0);
    expect(h.scheduler.budgetMs()).toBe(FRAME_TARGET_MS);
    for (let index = 0; index < 10; index += 1) h.frame(100);
    expect(h.scheduler.budgetMs()).toBe(0.75);
    const before = h.scheduler.budgetMs();
    while (h.frames.length > 0) h.frame(100);
    // a new work after an idle time is not paired with the drawing of frames long gone
    h.scheduler.add(h.unit("late", 0.25));
    h.frame(500);
    expect(h.scheduler.budgetMs()).toBe(before);
  });

  it("runs at least one unit a frame however long it takes, and a throwing unit does not strand the rest", async () => {
    const h = harness();
    h.scheduler.add(h.unit("slow", 30));
    h.scheduler.add(() => {
      throw new Error("broken block");
    });
    h.scheduler.add(h.unit("after", 1));
    h.frame();
    expect(h.ran).toEqual(["slow"]);
    const thrown = new Promise<unknown>((resolve) => {
      const original = globalThis.queueMicrotask;
      globalThis.queueMicrotask = (task) =>
        original(() => {
          globalThis.queueMicrotask = original;
          try {
            task();
          } catch (error) {
            resolve(error);
          }
        });
    });
    h.frame(10);
    expect(h.ran).toEqual(["slow", "after"]);
    expect(String(await thrown)).toContain("broken block");
  });
});
