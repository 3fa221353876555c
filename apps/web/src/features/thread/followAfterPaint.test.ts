import { createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { createFollowAfterPaint, type PaintScheduler } from "./followAfterPaint.ts";

const flush = () => new Promise((resolve) => queueMicrotask(() => resolve(undefined)));

/** Paints on demand: `paint()` runs what waits for the frame being prepared. */
const manualPaints = () => {
  let waiting: Array<() => void> = [];
  const scheduler: PaintScheduler = {
    afterPaint: (callback) => {
      waiting.push(callback);
      return () => (waiting = waiting.filter((entry) => entry !== callback));
    },
  };
  const paint = () => {
    const due = waiting;
    waiting = [];
    for (const callback of due) callback();
  };
  return { scheduler, paint, pending: () => waiting.length };
};

describe("createFollowAfterPaint", () => {
  it("is with its key at first, behind it from a change until the frame that shows it is painted", async () => {
    const paints = manualPaints();
    const [key, setKey] = createSignal<string | null>("a");
    const { following, dispose } = createRoot((dispose) => ({ following: createFollowAfterPaint(key, paints.scheduler), dispose }));
    expect(following()).toBe(true);
    setKey("b");
    expect(following()).toBe(false);
    await flush();
    paints.paint();
    expect(following()).toBe(true);
    dispose();
  });

  it("follows only the last of quick changes, and a return to the followed key before the paint waits for nothing", async () => {
    const paints = manualPaints();
    const [key, setKey] = createSignal<string | null>("a");
    const { following, dispose } = createRoot((dispose) => ({ following: createFollowAfterPaint(key, paints.scheduler), dispose }));
    setKey("b");
    await flush();
    setKey("c");
    await flush();
    expect(paints.pending()).toBe(1);
    paints.paint();
    expect(following()).toBe(true);
    setKey("d");
    await flush();
    setKey("c");
    await flush();
    expect(following()).toBe(true);
    expect(paints.pending()).toBe(0);
    dispose();
    setKey("e");
    await flush();
    expect(paints.pending()).toBe(0);
  });
});
