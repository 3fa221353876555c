import { describe, expect, it } from "vitest";
import { createFrameQueue } from "./frameQueue.ts";

/** Frames run by hand; each item advances the clock by its cost. */
const harness = (budgetMs: number) => {
  let clock = 0;
  const frames: Array<() => void> = [];
  const queue = createFrameQueue((step) => frames.push(step), () => clock, budgetMs);
  const ran: string[] = [];
  const item = (name: string, cost: number) => () => {
    ran.push(name);
    clock += cost;
  };
  const frame = () => frames.shift()!();
  return { queue, ran, item, frame, frames };
};

describe("createFrameQueue", () => {
  it("runs queued work in order, as much as fits a frame's budget, then the rest in later frames", () => {
    const h = harness(4);
    for (const name of ["a", "b", "c", "d", "e"]) h.queue.enqueue(h.item(name, 1.5));
    expect(h.ran).toEqual([]);
    expect(h.frames).toHaveLength(1);
    h.frame();
    // 1.5 + 1.5 + 1.5 crosses 4 ms: the third item is the frame's last
    expect(h.ran).toEqual(["a", "b", "c"]);
    expect(h.frames).toHaveLength(1);
    h.queue.enqueue(h.item("f", 1));
    expect(h.frames).toHaveLength(1);
    h.frame();
    expect(h.ran).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(h.frames).toHaveLength(0);
  });

  it("runs at least one item a frame however long it takes, and a throwing item does not strand the rest", async () => {
    const h = harness(4);
    h.queue.enqueue(h.item("slow", 30));
    h.queue.enqueue(() => {
      throw new Error("broken block");
    });
    h.queue.enqueue(h.item("after", 1));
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
    h.frame();
    expect(h.ran).toEqual(["slow", "after"]);
    expect(String(await thrown)).toContain("broken block");
  });
});
