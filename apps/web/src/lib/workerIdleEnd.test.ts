import { describe, expect, it } from "vitest";
import { createWorkerIdleEnd } from "./workerIdleEnd.ts";
import { manualIdleTimers } from "./workerIdleEnd.fixture.ts";

const setup = () => {
  const timers = manualIdleTimers();
  let ends = 0;
  const idleEnd = createWorkerIdleEnd(() => (ends += 1), timers);
  return { timers, idleEnd, ends: () => ends };
};

describe("a page worker's idle end", () => {
  it("ends a worker idle for the idle time, and none while it works", () => {
    const { timers, idleEnd, ends } = setup();
    idleEnd.settle(false);
    expect(timers.armed()).toBe(0);
    idleEnd.settle(true);
    idleEnd.settle(true);
    expect(timers.armed()).toBe(1);
    timers.elapse();
    expect(ends()).toBe(1);
  });

  it("ends an idle worker at once when the page comes to rest", () => {
    const { timers, idleEnd, ends } = setup();
    idleEnd.settle(true);
    timers.rest(true);
    expect(ends()).toBe(1);
    // its idle timer went with it
    expect(timers.armed()).toBe(0);
    // a second report of the same rest ends nothing more
    timers.rest(true);
    expect(ends()).toBe(1);
  });

  it.each([
    {
      case: "a worker with work in hand when the page comes to rest keeps its idle time once done",
      steps: (t: ReturnType<typeof setup>) => {
        t.idleEnd.settle(false);
        t.timers.rest(true);
        t.idleEnd.settle(true);
      },
    },
    {
      case: "a worker started while the page rests (a reply streamed in meanwhile) keeps its idle time",
      steps: (t: ReturnType<typeof setup>) => {
        t.timers.rest(true);
        t.idleEnd.settle(false);
        t.idleEnd.settle(true);
        t.timers.rest(true);
      },
    },
    {
      case: "a page woken again ends nothing",
      steps: (t: ReturnType<typeof setup>) => {
        t.idleEnd.settle(true);
        t.timers.rest(false);
      },
    },
  ])("$case", ({ steps }) => {
    const t = setup();
    steps(t);
    expect(t.ends()).toBe(0);
    expect(t.timers.armed()).toBe(1);
    t.timers.elapse();
    expect(t.ends()).toBe(1);
  });

  it("a page that rests from the start ends a worker only after it has woken and rested again", () => {
    const timers = manualIdleTimers();
    timers.rest(true);
    let ends = 0;
    const idleEnd = createWorkerIdleEnd(() => (ends += 1), timers);
    idleEnd.settle(true);
    expect(ends).toBe(0);
    timers.rest(false);
    timers.rest(true);
    expect(ends).toBe(1);
  });
});
