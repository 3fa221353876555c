// A code-split component shows in every place that renders it once its chunk has loaded, however the places that
// rendered it while it loaded came and went.
import { createRoot, createSignal, Show, Suspense, type JSX } from "solid-js";
import { expect, test } from "vitest";
import { lazyChunk } from "./lazyChunk.ts";

const deferred = () => {
  let resolve!: (value: { default: (props: { text: string }) => JSX.Element }) => void;
  const promise = new Promise<{ default: (props: { text: string }) => JSX.Element }>((done) => (resolve = done));
  return { promise, resolve };
};
const flush = () => new Promise((done) => setTimeout(done, 0));

type Step = "mount-a" | "mount-b" | "drop-a" | "preload";
test.each<{ name: string; steps: ReadonlyArray<Step> }>([
  { name: "the first place leaves while a second waits", steps: ["mount-a", "mount-b", "drop-a"] },
  { name: "the first place leaves before a second comes", steps: ["mount-a", "drop-a", "mount-b"] },
  { name: "preloaded, then the first place leaves while a second waits", steps: ["preload", "mount-a", "mount-b", "drop-a"] },
])("$name", async ({ steps }) => {
  const chunk = deferred();
  const Lazy = lazyChunk(() => chunk.promise);
  const [showA, setShowA] = createSignal(false);
  const [showB, setShowB] = createSignal(false);
  const host = document.createElement("div");
  const dispose = createRoot((dispose) => {
    const view = (
      <div>
        <Show when={showA()}>
          <Suspense fallback={<i>a-loading</i>}>
            <Lazy text="a" />
          </Suspense>
        </Show>
        <Show when={showB()}>
          <Suspense fallback={<i>b-loading</i>}>
            <Lazy text="b" />
          </Suspense>
        </Show>
      </div>
    ) as HTMLElement;
    host.append(view);
    return dispose;
  });
  for (const step of steps) {
    if (step === "mount-a") setShowA(true);
    if (step === "mount-b") setShowB(true);
    if (step === "drop-a") setShowA(false);
    if (step === "preload") void Lazy.preload();
    await flush();
  }
  chunk.resolve({ default: (props) => <b>{props.text}</b> });
  await flush();
  await flush();
  expect(host.textContent).toBe("b");
  dispose();
});
