import { createEffect, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { createThreadFields } from "./createThreadFields.ts";

interface Thread {
  readonly id: string;
  readonly session: { readonly status: string } | null;
  readonly messages: ReadonlyArray<string>;
}

const flush = () => new Promise((resolve) => queueMicrotask(() => resolve(undefined)));

describe("createThreadFields", () => {
  it("reruns a reader for the fields it read: a streamed token, a session change and a thread switch", async () => {
    const session = { status: "running" };
    const [source, setSource] = createSignal<Thread | null>({ id: "a", session, messages: [] });
    const seen: Array<string | null> = [];
    const dispose = createRoot((dispose) => {
      const { thread } = createThreadFields(source);
      createEffect(() => {
        const current = thread();
        seen.push(current ? `${current.id}:${current.session?.status ?? "none"}` : null);
      });
      return dispose;
    });
    await flush();
    // Tokens replace the thread object and its messages; the session stays the same object.
    setSource({ id: "a", session, messages: ["h"] });
    setSource({ id: "a", session, messages: ["he"] });
    await flush();
    expect(seen).toEqual(["a:running"]);
    setSource({ id: "a", session: { status: "ready" }, messages: ["hello"] });
    await flush();
    setSource({ id: "b", session: null, messages: [] });
    await flush();
    setSource(null);
    await flush();
    expect(seen).toEqual(["a:running", "a:ready", "b:none", null]);
    dispose();
  });

  it("keeps one object while there is a thread, reading current values, spreadable like the thread", () => {
    createRoot((dispose) => {
      const [source, setSource] = createSignal<Thread | null>({ id: "a", session: null, messages: ["x"] });
      const { thread, present } = createThreadFields(source);
      const first = thread()!;
      setSource({ id: "b", session: null, messages: [] });
      expect(thread()).toBe(first);
      expect(first.id).toBe("b");
      expect({ ...first }).toEqual({ id: "b", session: null, messages: [] });
      expect("messages" in first).toBe(true);
      setSource(null);
      expect(thread()).toBeNull();
      expect(present()).toBe(false);
      dispose();
    });
  });
});
