import { createEffect, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { createKeyedLookup } from "./reactive.ts";

const flush = () => new Promise((resolve) => queueMicrotask(() => resolve(undefined)));

describe("createKeyedLookup", () => {
  it("reruns a reader only when its own entry changes, and reads the record directly outside an owner", async () => {
    const [record, setRecord] = createSignal<Record<string, string>>({ a: "1", b: "1" });
    const seen: string[] = [];
    const { lookup, dispose } = createRoot((dispose) => {
      const lookup = createKeyedLookup(record);
      for (const key of ["a", "b", "c"]) createEffect(() => seen.push(`${key}=${lookup(key) ?? "none"}`));
      return { lookup, dispose };
    });
    await flush();
    expect(seen.sort()).toEqual(["a=1", "b=1", "c=none"]);
    seen.length = 0;
    setRecord((current) => ({ ...current, a: "2" }));
    await flush();
    expect(seen).toEqual(["a=2"]);
    setRecord((current) => ({ ...current, c: "1" }));
    await flush();
    expect(seen).toEqual(["a=2", "c=1"]);
    // An event handler (no owner) reads the current record.
    expect(lookup("b")).toBe("1");
    dispose();
  });

  it("forgets a key once its last reader is gone, and a new reader starts from the current entry", async () => {
    const [record, setRecord] = createSignal<Record<string, number>>({ a: 1 });
    const [showing, setShowing] = createSignal(true);
    const seen: number[] = [];
    const dispose = createRoot((dispose) => {
      const lookup = createKeyedLookup(record);
      createEffect(() => {
        if (showing()) seen.push(lookup("a") ?? 0);
      });
      return dispose;
    });
    await flush();
    setShowing(false);
    await flush();
    setRecord({ a: 5 });
    await flush();
    setShowing(true);
    await flush();
    setRecord({ a: 6 });
    await flush();
    expect(seen).toEqual([1, 5, 6]);
    dispose();
  });
});
