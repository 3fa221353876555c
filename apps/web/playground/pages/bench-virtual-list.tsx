import { createSignal, Show } from "solid-js";
import { VirtualList, type VirtualListHandle } from "../../src/ui/virtual/VirtualList.tsx";

type Entry =
  | { readonly kind: "message"; readonly id: string; readonly role: "user" | "assistant"; readonly text: string }
  | { readonly kind: "tool"; readonly id: string; readonly title: string; readonly detail: string };

declare global {
  interface Window {
    bench: {
      mount: (thread: number) => Promise<{ total: number; update: number }>;
      unmount: () => void;
      swap: (thread: number) => Promise<{ total: number; update: number }>;
      handle: () => VirtualListHandle<Entry> | undefined;
    };
  }
}

const WORDS = "the agent reads files runs tests edits code and explains what changed in this module before it moves on".split(" ");

/** A thread of 10,000 messages of mixed lengths and 1,000 tool calls, the same for the same number. */
const makeThread = (thread: number): Entry[] => {
  let seed = thread * 7919 + 17;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
  const entries: Entry[] = [];
  for (let index = 0; index < 11_000; index += 1) {
    if (index % 11 === 10) {
      entries.push({ kind: "tool", id: `t${thread}-${index}`, title: `Ran npm test (${index})`, detail: `${Math.floor(random() * 400)} passed` });
    } else {
      const words = 4 + Math.floor(random() ** 2 * 160);
      const text = Array.from({ length: words }, (_, w) => WORDS[(index + w * 7) % WORDS.length]).join(" ");
      entries.push({ kind: "message", id: `m${thread}-${index}`, role: index % 2 === 0 ? "user" : "assistant", text });
    }
  }
  return entries;
};

const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** The long-thread benchmark: a timeline-like list started at the end, swapped for another thread. */
export default function BenchVirtualListPage() {
  const [data, setData] = createSignal<Entry[]>([]);
  const [mounted, setMounted] = createSignal(false);
  let handle: VirtualListHandle<Entry> | undefined;
  const revealed = () =>
    new Promise<void>((resolve) => {
      const check = () => {
        const layer = document.querySelector("#timeline .legend-list-content-container > div");
        if (layer instanceof HTMLElement && layer.style.opacity === "") resolve();
        else requestAnimationFrame(check);
      };
      check();
    });
  window.bench = {
    mount: async (thread) => {
      const next = makeThread(thread);
      const started = performance.now();
      setData(next);
      setMounted(true);
      const update = performance.now() - started;
      await revealed();
      await afterPaint();
      return { total: performance.now() - started, update };
    },
    unmount: () => setMounted(false),
    swap: async (thread) => {
      const next = makeThread(thread);
      const started = performance.now();
      setData(next);
      const update = performance.now() - started;
      await afterPaint();
      return { total: performance.now() - started, update };
    },
    handle: () => handle,
  };
  return (
    <div class="p-4">
      <Show when={mounted()}>
        <div id="timeline">
        <VirtualList
          class="h-[640px] w-[720px] border border-border"
          data={data()}
          keyExtractor={(entry) => entry.id}
          initialScrollAtEnd
          maintainScrollAtEnd
          maintainVisibleContentPosition={{ data: true }}
          estimatedItemSize={100}
          ListHeaderComponent={<div class="px-4 py-3 text-xs text-muted-foreground">Thread</div>}
          renderItem={({ item }) =>
            item.kind === "tool" ? (
              <div class="mx-4 my-1 flex items-center gap-2 rounded border border-border px-3 py-1.5 text-xs">
                <span class="font-medium">{item.title}</span>
                <span class="text-muted-foreground">{item.detail}</span>
              </div>
            ) : (
              <div class={item.role === "user" ? "mx-4 my-2 ml-24 rounded-lg bg-muted px-3 py-2 text-sm" : "mx-4 my-2 px-1 text-sm leading-6"}>
                {item.text}
              </div>
            )
          }
          ref={(h) => {
            handle = h;
          }}
        />
        </div>
      </Show>
    </div>
  );
}
