import { createSignal, For, Show, type JSX } from "solid-js";
import { ChatMarkdown, type TaskListChange } from "../../src/features/markdown/ChatMarkdown.tsx";
import { Markdown } from "../../src/features/markdown/Markdown.tsx";
import { markdownParseCounters } from "../../src/features/markdown/markdownPipeline.logic.ts";

// `?page=markdown` shows a reference reply (`&theme=dark` for the dark look); `&case=live`, `&case=fragments`,
// `&case=layout` and `&case=long` give the browser tests their fixtures, driven through `window.markdownPlayground`.
// `&parsing=page` refuses the Markdown parsing worker, so settled replies parse on the page's thread as where no
// worker runs (before any message asks for it: this module runs before the page's first idle moment).
if (new URLSearchParams(location.search).get("parsing") === "page") {
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url: string | URL, options?: WorkerOptions) {
      if (options?.name === "markdown-parsing") throw new Error("the parsing worker is refused here");
      super(url, options);
    }
  };
}

export const REFERENCE_REPLY = `## Fixing the session cache

The cache kept stale entries because \`evict()\` ran **before** the size check. See [the cache module](src/cache/lru.ts#L42) and \`src/cache/index.ts:12\`; the upstream discussion is at https://example.com/issues/42.

- Moved the size check ahead of eviction
- Added a test for the *empty* cache
  - nested detail with ~~old~~ new wording

* [x] Reproduce the bug
* [ ] Ship the fix

\`\`\`ts title="src/cache/lru.ts"
export function evict<K, V>(cache: Map<K, V>, limit: number): void {
  // Oldest entries go first.
  for (const key of cache.keys()) {
    if (cache.size <= limit) break;
    cache.delete(key);
  }
}
\`\`\`

| Case | Before | After |
|:-----|:------:|------:|
| empty cache | throws | ok |
| full cache, one entry over the limit with a long description that truncates | stale | evicted |

> Note: the old behaviour only showed under memory pressure.

<details>
<summary>Benchmark output</summary>

\`\`\`sh
$ npm run bench
evict x 1,204,332 ops/sec
\`\`\`

</details>

![cache chart](https://images.example.net/chart.png)

Run $review before merging.`;

/** A long settled reply: the reference reply's kinds of blocks, over and over (not its raw HTML, which keeps the rest of a text in one block). */
export const LONG_REPLY = Array.from({ length: 20 }, (_, index) =>
  REFERENCE_REPLY.replace("## Fixing the session cache", `## Step ${index + 1}`).replace(/<details>[\s\S]*<\/details>\n\n/, ""),
).join("\n\n");

interface LongCaseControl {
  /**
   * Mounts the long reply settled: the blocks drawn at once, and at each animation frame until all are there; the
   * parses the page itself ran meanwhile.
   */
  mount(): Promise<{ atMount: number; frames: number[]; firstCode: { highlighted: boolean; height: number }; pageParses: number }>;
}

interface PlaygroundControl {
  setPlain(text: string): void;
  setChat(text: string): void;
  setStreaming(streaming: boolean): void;
  taskChanges: TaskListChange[];
}

declare global {
  interface Window {
    markdownPlayground?: PlaygroundControl;
    markdownLongCase?: LongCaseControl;
  }
}

function LiveCase(): JSX.Element {
  const [plain, setPlain] = createSignal("first paragraph\n\nsecond");
  const [chat, setChat] = createSignal("Intro\n\nMore text\n\n- [ ] first task\n- [ ] second task");
  const [streaming, setStreaming] = createSignal(true);
  const control: PlaygroundControl = { setPlain, setChat, setStreaming, taskChanges: [] };
  window.markdownPlayground = control;
  const [history] = createSignal("A settled reply from history.");
  return (
    <div class="flex flex-col gap-6 p-6">
      <section id="plain">
        <Markdown>{plain()}</Markdown>
      </section>
      <section id="chat">
        <ChatMarkdown text={chat()} isStreaming={streaming()} onTaskListChange={(change) => control.taskChanges.push(change)} />
      </section>
      <section id="history">
        <ChatMarkdown text={history()} />
      </section>
    </div>
  );
}

function LongCase(): JSX.Element {
  const [mounted, setMounted] = createSignal(false);
  window.markdownLongCase = {
    mount() {
      const root = () => document.querySelector("#long .chat-markdown");
      const drawn = () => root()?.querySelectorAll(".chat-markdown-block").length ?? 0;
      const parsesBefore = markdownParseCounters.parses;
      setMounted(true);
      const atMount = drawn();
      // the first code block as it first shows (at the mount, or in a later frame when the first screen has none)
      let firstCode: { highlighted: boolean; height: number } | undefined;
      const noteFirstCode = () => {
        const body = root()?.querySelector(".chat-markdown-codeblock-body");
        if (body && !firstCode) firstCode = { highlighted: body.querySelector(".chat-markdown-shiki") != null, height: body.getBoundingClientRect().height };
      };
      noteFirstCode();
      const frames: number[] = [];
      return new Promise((resolve) => {
        const frame = () => {
          noteFirstCode();
          frames.push(drawn());
          if (root()?.hasAttribute("data-blocks-pending") === false) resolve({ atMount, frames, firstCode: firstCode ?? { highlighted: false, height: 0 }, pageParses: markdownParseCounters.parses - parsesBefore });
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
  };
  // `&box=1`: the reply scrolls inside a box of its own, as in the thread's timeline, rather than with the page
  const boxed = new URLSearchParams(location.search).get("box") === "1";
  return (
    <div class={boxed ? "mx-auto h-[560px] max-w-2xl overflow-y-auto p-6" : "mx-auto max-w-2xl p-6"} id="long">
      <Show when={mounted()}>
        <ChatMarkdown text={LONG_REPLY} cwd="/home/dev/project" />
      </Show>
    </div>
  );
}

function LayoutCase(): JSX.Element {
  const lines = "first line\nsecond line\nthird line";
  return (
    <div class="flex max-w-xl flex-col gap-6 p-6">
      <section id="prompt">
        <ChatMarkdown text={lines} lineBreaks />
      </section>
      <section id="reply">
        <ChatMarkdown text={lines} />
      </section>
      <section id="spaced">
        <ChatMarkdown text={"-       aligned bullet text\n-       another aligned bullet"} />
      </section>
    </div>
  );
}

function FragmentsCase(): JSX.Element {
  const message = (name: string) =>
    `${name}: jump to [the note](#note) or [the prefixed note](#user-content-note).\n\n${"Filler paragraph.\n\n".repeat(30)}<h3 id="note">${name} note target</h3>\n\n${"More filler.\n\n".repeat(30)}`;
  return (
    <div class="flex flex-col gap-6 p-6">
      <For each={["first", "second"]}>
        {(name) => (
          <div id={`message-${name}`} class="h-80 overflow-y-auto rounded-lg border border-border p-4">
            <ChatMarkdown text={message(name)} />
          </div>
        )}
      </For>
    </div>
  );
}

export default function MarkdownPage(): JSX.Element {
  const which = new URLSearchParams(location.search).get("case") ?? "reference";
  return (
    <Show when={which !== "reference"} fallback={<ReferenceCase />}>
      {which === "live" ? <LiveCase /> : which === "layout" ? <LayoutCase /> : which === "long" ? <LongCase /> : <FragmentsCase />}
    </Show>
  );
}

function ReferenceCase(): JSX.Element {
  return (
    <div class="min-h-screen bg-background p-6 text-foreground">
      <div id="reference" class="mx-auto max-w-2xl">
        <ChatMarkdown text={REFERENCE_REPLY} cwd="/home/dev/project" skills={[{ name: "review", displayName: "Review" }]} />
      </div>
    </div>
  );
}
