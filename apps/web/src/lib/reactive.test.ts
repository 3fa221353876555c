import { createEffect, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { createPlainStore } from "./plainStore.ts";
import { createDraftTarget, createKeyedLookup, createOptionalThreadRef, createStoreSelector, createThreadRef } from "./reactive.ts";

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

describe("createStoreSelector", () => {
  it("publishes only when its slice changes, follows what the selector reads, and stops with its owner", async () => {
    const store = createPlainStore<{ readonly counts: Record<string, number>; readonly other: number }>({ counts: { a: 1, b: 1 }, other: 0 });
    const [key, setKey] = createSignal("a");
    const seen: number[] = [];
    const dispose = createRoot((dispose) => {
      const count = createStoreSelector(store, (state) => state.counts[key()] ?? 0);
      createEffect(() => seen.push(count()));
      return dispose;
    });
    await flush();
    store.set((state) => ({ ...state, other: 1 }));
    store.set((state) => ({ ...state, counts: { ...state.counts, b: 5 } }));
    await flush();
    expect(seen).toEqual([1]);
    setKey("b");
    await flush();
    store.set((state) => ({ ...state, counts: { ...state.counts, b: 6 } }));
    await flush();
    expect(seen).toEqual([1, 5, 6]);
    dispose();
    store.set((state) => ({ ...state, counts: { ...state.counts, b: 7 } }));
    await flush();
    expect(seen).toEqual([1, 5, 6]);
  });
});

describe("thread references and draft targets", () => {
  it("keep one plain object while the ids stay the same and take a new one when an id changes", () => {
    createRoot((dispose) => {
      const [input, setInput] = createSignal<{ environmentId: string; threadId: string; title?: string } | null>({ environmentId: "e", threadId: "t", title: "x" });
      const optional = createOptionalThreadRef(input);
      const first = optional();
      expect(first).toEqual({ environmentId: "e", threadId: "t" });
      expect(first).not.toBe(input());
      setInput({ environmentId: "e", threadId: "t", title: "renamed" });
      expect(optional()).toBe(first);
      setInput({ environmentId: "e", threadId: "u" });
      expect(optional()).toEqual({ environmentId: "e", threadId: "u" });
      setInput(null);
      expect(optional()).toBeNull();
      const [ids, setIds] = createSignal({ environmentId: "e", threadId: "t" });
      const ref = createThreadRef(ids);
      const held = ref();
      setIds({ environmentId: "e", threadId: "t" });
      expect(ref()).toBe(held);
      dispose();
    });
  });

  it("a draft target keeps its draft id or its reference, and moving between the two changes it", () => {
    createRoot((dispose) => {
      const [input, setInput] = createSignal<{ environmentId: string; threadId: string } | string | null>("draft-1");
      const target = createDraftTarget(input);
      expect(target()).toBe("draft-1");
      setInput({ environmentId: "e", threadId: "t" });
      const ref = target();
      expect(ref).toEqual({ environmentId: "e", threadId: "t" });
      setInput({ environmentId: "e", threadId: "t" });
      expect(target()).toBe(ref);
      setInput(null);
      expect(target()).toBeNull();
      dispose();
    });
  });
});
