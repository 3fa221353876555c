import { describe, expect, it } from "vitest";
import { WORKER_IDLE_END_MS, WORKER_REST_LINGER_MS, createWorkerIdleEnd } from "./workerIdleEnd.ts";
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
      case: "a page woken again ends nothing",
      steps: (t: ReturnType<typeof setup>) => {
        t.idleEnd.settle(true);
        t.timers.rest(false);
      },
    },
    {
      case: "a worker lingering for the rest is kept the whole idle time once the page wakes",
      steps: (t: ReturnType<typeof setup>) => {
        t.timers.rest(true);
        t.idleEnd.settle(false);
        t.idleEnd.settle(true);
        t.timers.rest(false);
      },
    },
  ])("$case", ({ steps }) => {
    const t = setup();
    steps(t);
    expect(t.ends()).toBe(0);
    expect(t.timers.delays()).toEqual([WORKER_IDLE_END_MS]);
    t.timers.elapse();
    expect(t.ends()).toBe(1);
  });

  it.each([
    {
      case: "a worker started while the page rests (a thread opened in an unfocused window)",
      steps: (t: ReturnType<typeof setup>) => {
        t.timers.rest(true);
        t.idleEnd.settle(false);
        t.idleEnd.settle(true);
        // a second report of the same rest changes nothing
        t.timers.rest(true);
      },
    },
    {
      case: "a worker with work in hand when the page comes to rest",
      steps: (t: ReturnType<typeof setup>) => {
        t.idleEnd.settle(false);
        t.timers.rest(true);
        t.idleEnd.settle(true);
      },
    },
  ])("$case lingers a short while once idle, then ends", ({ steps }) => {
    const t = setup();
    steps(t);
    expect(t.ends()).toBe(0);
    expect(t.timers.delays()).toEqual([WORKER_REST_LINGER_MS]);
    t.timers.elapse();
    expect(t.ends()).toBe(1);
  });

  it.each([
    {
      case: "after a linger",
      endFirst: (t: ReturnType<typeof setup>) => {
        t.timers.rest(true);
        t.idleEnd.settle(false);
        t.idleEnd.settle(true);
        t.timers.elapse();
      },
    },
    {
      case: "after an end as the rest began",
      endFirst: (t: ReturnType<typeof setup>) => {
        t.idleEnd.settle(true);
        t.timers.rest(true);
      },
    },
  ])("a worker started again in the same rest (a reply streaming in) keeps the whole idle time, $case", ({ endFirst }) => {
    const t = setup();
    endFirst(t);
    expect(t.ends()).toBe(1);
    for (let block = 0; block < 3; block += 1) {
      t.idleEnd.settle(false);
      t.idleEnd.settle(true);
      expect(t.timers.delays()).toEqual([WORKER_IDLE_END_MS]);
    }
    t.timers.elapse();
    expect(t.ends()).toBe(2);
    // a new rest lingers short again
    t.timers.rest(false);
    t.timers.rest(true);
    t.idleEnd.settle(false);
    t.idleEnd.settle(true);
    expect(t.timers.delays()).toEqual([WORKER_REST_LINGER_MS]);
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
