// A code-split component shows in every place that renders it once its chunk has loaded, however the places that
// rendered it while it loaded came and went; a boundary shows its fallback only while a chunk inside still loads.
import { createRoot, createSignal, ErrorBoundary, onMount, Show, type JSX } from "solid-js";
import { expect, test } from "vitest";
import { ChunkBoundary, lazyChunk } from "./lazyChunk.ts";

const deferred = () => {
  let resolve!: (value: { default: (props: { text: string }) => JSX.Element }) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<{ default: (props: { text: string }) => JSX.Element }>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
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
          <ChunkBoundary fallback={<i>a-loading</i>}>
            <Lazy text="a" />
          </ChunkBoundary>
        </Show>
        <Show when={showB()}>
          <ChunkBoundary fallback={<i>b-loading</i>}>
            <Lazy text="b" />
          </ChunkBoundary>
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

type Outcome = "loads" | "fails" | "loaded before";
test.each<{ outcome: Outcome; while: string; after: string }>([
  { outcome: "loads", while: "[waiting]", after: "[before]chunk[after]" },
  { outcome: "fails", while: "[waiting]", after: "[failed: no chunk]" },
  // content whose chunk is there shows at once, its fallback never made
  { outcome: "loaded before", while: "[before]chunk[after]", after: "[before]chunk[after]" },
])("a boundary whose chunk $outcome", async ({ outcome, while: meanwhile, after }) => {
  const chunk = deferred();
  const Lazy = lazyChunk(() => chunk.promise);
  if (outcome === "loaded before") {
    chunk.resolve({ default: (props) => <b>{props.text}</b> });
    await Lazy.preload();
  }
  let fallbacks = 0;
  const Waiting = () => {
    fallbacks += 1;
    return "[waiting]";
  };
  const host = document.createElement("div");
  const dispose = createRoot((dispose) => {
    const view = (
      <div>
        <ErrorBoundary fallback={(error: Error) => `[failed: ${error.message}]`}>
          <ChunkBoundary fallback={<Waiting />}>
            [before]
            <Lazy text="chunk" />
            [after]
          </ChunkBoundary>
        </ErrorBoundary>
      </div>
    ) as HTMLElement;
    host.append(view);
    return dispose;
  });
  expect(host.textContent).toBe(meanwhile);
  if (outcome === "loads") chunk.resolve({ default: (props) => <b>{props.text}</b> });
  if (outcome === "fails") chunk.reject(new Error("no chunk"));
  await flush();
  await flush();
  expect(host.textContent).toBe(after);
  expect(fallbacks).toBe(outcome === "loaded before" ? 0 : 1);
  dispose();
});

test("a component whose chunk a boundary waited for finds its elements in the page when it mounts", async () => {
  let resolve!: (value: { default: () => JSX.Element }) => void;
  const Lazy = lazyChunk(() => new Promise<{ default: () => JSX.Element }>((done) => (resolve = done)));
  const connected: boolean[] = [];
  const Mounted = () => {
    let element!: HTMLElement;
    onMount(() => connected.push(element.isConnected));
    return <b ref={element}>mounted</b>;
  };
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = createRoot((dispose) => {
    host.append(
      (
        <div>
          <ChunkBoundary fallback="[waiting]">
            <Lazy />
          </ChunkBoundary>
        </div>
      ) as HTMLElement,
    );
    return dispose;
  });
  resolve({ default: Mounted });
  await flush();
  expect(host.textContent).toBe("mounted");
  expect(connected).toEqual([true]);
  dispose();
  host.remove();
});
