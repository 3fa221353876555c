import { batch, createEffect, createMemo, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { holdWhileHidden } from "./KeptThreadTimelines.tsx";

const flush = () => new Promise((resolve) => queueMicrotask(() => resolve(undefined)));

describe("holdWhileHidden", () => {
  it("follows the live props while shown, keeps the last ones while hidden and catches up when shown again", async () => {
    const [shown, setShown] = createSignal(true);
    const [title, setTitle] = createSignal("a1");
    const [count, setCount] = createSignal(1);
    const seen: string[] = [];
    const dispose = createRoot((dispose) => {
      const held = holdWhileHidden(shown, {
        get title() {
          return title();
        },
        get count() {
          return count();
        },
      });
      createEffect(() => seen.push(`title ${held.title}`));
      createEffect(() => seen.push(`count ${held.count}`));
      return dispose;
    });
    await flush();
    setTitle("a2");
    await flush();
    setShown(false);
    setTitle("b1");
    setCount(2);
    await flush();
    expect(seen).toEqual(["title a1", "count 1", "title a2"]);
    // Shown again in the same update as a change: each reader runs once, with the latest value.
    batch(() => {
      setShown(true);
      setCount(3);
    });
    await flush();
    expect(seen.slice(3).sort()).toEqual(["count 3", "title b1"]);
    dispose();
  });

  it("reruns no reader when a live value is recomputed to the same value (a switch's wave through the thread)", async () => {
    const [thread, setThread] = createSignal({ id: "a", title: "Same" });
    let runs = 0;
    const dispose = createRoot((dispose) => {
      const title = createMemo(() => thread().title);
      const held = holdWhileHidden(() => true, {
        get title() {
          return title();
        },
      });
      const upper = createMemo(() => held.title.toUpperCase());
      createEffect(() => {
        upper();
        runs += 1;
      });
      return dispose;
    });
    await flush();
    setThread({ id: "b", title: "Same" });
    await flush();
    expect(runs).toBe(1);
    setThread({ id: "c", title: "Other" });
    await flush();
    expect(runs).toBe(2);
    dispose();
  });
});
