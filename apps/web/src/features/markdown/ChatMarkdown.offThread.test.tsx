import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import { FIRST_SCREEN_BLOCKS } from "./blockReveal.ts";
import { splitMarkdownBlocks } from "./markdownBlocks.logic.ts";
import { markdownParseCounters } from "./markdownPipeline.logic.ts";
import { createOffThreadParser, type OffThreadParser, type SettledParseWorker } from "./offThreadParsing.ts";
import { FakeParseWorker } from "./settledParsing.fixture.ts";

// The page's parsing worker, stood in for: jsdom runs no workers. Each test picks the parser the messages it mounts
// use: one with a stand-in worker, or one where no worker starts (the page parses every block itself).
let parser: OffThreadParser = createOffThreadParser(() => null);
vi.mock("./offThreadParsing.ts", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./offThreadParsing.ts")>()),
  offThreadParser: () => parser,
}));
const useWorker = (): FakeParseWorker => {
  const worker = new FakeParseWorker();
  parser = createOffThreadParser(() => worker);
  return worker;
};
const useNoWorker = (start: () => SettledParseWorker | null = () => null): void => {
  parser = createOffThreadParser(start);
};

const { ChatMarkdown } = await import("./ChatMarkdown.tsx");

// the stand-in parses on this thread: what it counts is kept apart from the page's own parses
let workerParses = 0;
const inWorker = (run: () => void): void => {
  const before = markdownParseCounters.parses;
  run();
  workerParses += markdownParseCounters.parses - before;
};

const drawn = (root: Element) => [...root.querySelectorAll(".chat-markdown-block")].map((block) => block.outerHTML);
const frames = (count: number) => new Promise((resolve) => setTimeout(resolve, count * 20));
const blocksOf = (name: string) =>
  Array.from({ length: 30 }, (_, index) =>
    index % 12 === 0 ? `${name}: the opening paragraph, repeated.` : index % 6 === 1 ? `- [ ] ${name} task ${index}\n- [x] done` : index % 6 === 3 ? `| ${name} | ${index} |\n|---|---|\n| a | b |` : `${name} paragraph *${index}* with \`src/a${index}.ts\`.`,
  );

describe("a long settled message parsed off the page's thread", () => {
  test("draws its first screen at once and each later block once its tree is back, as a live render draws them; the page parses only the first screen", async () => {
    const blocks = blocksOf("Worker");
    const text = blocks.join("\n\n");
    const parsesBefore = markdownParseCounters.parses - workerParses;
    const worker = useWorker();
    const settled = render(() => <ChatMarkdown text={text} />);
    const root = settled.container.querySelector(".chat-markdown")!;
    // the blocks after the first screen, each text once; the first screen's opening paragraph, repeated later, is
    // parsed here for the first screen and kept for the rest
    const later = splitMarkdownBlocks(text).map((block) => block.text).slice(FIRST_SCREEN_BLOCKS);
    expect(worker.received).toEqual([expect.objectContaining({ texts: [...new Set(later)].filter((block) => !block.startsWith("Worker: the opening")) })]);
    // the reveal waits for the trees
    await frames(5);
    expect(drawn(root)).toHaveLength(FIRST_SCREEN_BLOCKS);
    inWorker(() => worker.runTask());
    await vi.waitFor(() => expect(drawn(root).length).toBeGreaterThan(FIRST_SCREEN_BLOCKS), { timeout: 10_000 });
    await frames(5);
    expect(drawn(root).length).toBeLessThan(blocks.length);
    inWorker(() => worker.runAll());
    await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 10_000 });
    expect(markdownParseCounters.parses - workerParses - parsesBefore).toBe(1);
    const live = render(() => <ChatMarkdown text={text} isStreaming />);
    expect(drawn(root)).toEqual(drawn(live.container.querySelector(".chat-markdown")!));
    // the task markers' offsets, read from the trees' positions, count from the start of the whole text
    const markers = [...root.querySelectorAll("li[data-task-marker-offset]")].map((item) => Number(item.getAttribute("data-task-marker-offset")));
    expect(markers.map((offset) => text.slice(offset, offset + 3))).toEqual(Array.from({ length: 5 }, () => ["[ ]", "[x]"]).flat());
  }, 30_000);

  test("taken down before its trees are back, it withdraws its job", () => {
    const worker = useWorker();
    const settled = render(() => <ChatMarkdown text={blocksOf("Withdrawn").join("\n\n")} />);
    const job = worker.received.at(-1)!;
    settled.unmount();
    expect(worker.received.at(-1)).toEqual({ id: job.id, cancel: true });
  });

  test("gone live before its trees are back, it withdraws its job and draws every block at once", () => {
    const worker = useWorker();
    const [streaming, setStreaming] = createSignal(false);
    const text = blocksOf("Resumed").join("\n\n");
    const root = render(() => <ChatMarkdown text={text} isStreaming={streaming()} />).container.querySelector(".chat-markdown")!;
    const job = worker.received.at(-1)!;
    setStreaming(true);
    expect(worker.received.at(-1)).toEqual({ id: job.id, cancel: true });
    expect(root.hasAttribute("data-blocks-pending")).toBe(false);
    expect(drawn(root)).toHaveLength(splitMarkdownBlocks(text).length);
  });

  // each way a worker can fail: the reveal never waits for it for good, and draws what it owed as the page parses it
  test.each<[string, () => void]>([
    ["no worker starts", () => useNoWorker()],
    [
      "the worker cannot be made",
      () =>
        useNoWorker(() => {
          throw new Error("workers refused");
        }),
    ],
    [
      "the worker fails as it loads",
      () => {
        const worker = useWorker();
        queueMicrotask(() => worker.fail());
      },
    ],
    [
      "the worker fails after its first run",
      () => {
        const worker = useWorker();
        queueMicrotask(() => {
          worker.runTask();
          worker.fail();
        });
      },
    ],
  ])("when %s, the message is drawn whole as the page's own parse draws it", async (_name, arrange) => {
    const text = blocksOf("Failing").join("\n\n");
    arrange();
    const root = render(() => <ChatMarkdown text={text} />).container.querySelector(".chat-markdown")!;
    await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 10_000 });
    expect(drawn(root)).toHaveLength(splitMarkdownBlocks(text).length);
    const live = render(() => <ChatMarkdown text={text} isStreaming />);
    expect(drawn(root)).toEqual(drawn(live.container.querySelector(".chat-markdown")!));
  }, 30_000);
});

// Every kind of block a reply holds: headings, links to files and the web, file names in code, tasks, fenced code
// with a title, aligned tables, quotes, images, skills, hard breaks; each kind several times, and repeats.
const RICH_REPLY = Array.from({ length: 6 }, (_, step) =>
  [
    `## Step ${step + 1}: \`src/cache/lru.ts\``,
    `See [the cache](src/cache/lru.ts#L${step + 1}), \`src/cache/index.ts:${step + 12}\` and https://example.com/issues/${step}; run $deploy after.`,
    "- Moved the size check\n- Added a test for the *empty* cache\n  - nested ~~old~~ new",
    `* [x] Reproduce ${step}\n* [ ] Ship the fix`,
    '```ts title="src/cache/lru.ts"\nexport const limit = 1;\n```',
    "| Case | Before | After |\n|:-----|:------:|------:|\n| empty | throws | ok |",
    "> Note: only under memory pressure.",
    "![chart](https://images.example.net/chart.png)",
    `Line one of ${step}  \nline two`,
    "Run $review before merging.",
  ].join("\n\n"),
).join("\n\n");

/**
 * The message as drawn once all of its blocks are there, its code as text: the code's colours land on their own
 * time (sooner or later than the last block), and may stop short on a loaded machine.
 */
async function settledMarkup(text: string, extra: { lineBreaks?: boolean } = {}, worker?: FakeParseWorker): Promise<string> {
  const root = render(() => <ChatMarkdown text={text} cwd="/home/dev/project" skills={[{ name: "deploy", displayName: "Deploy" }]} {...extra} />).container.querySelector(".chat-markdown")!;
  worker?.runAll();
  await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 20_000 });
  const copy = root.cloneNode(true) as Element;
  for (const body of copy.querySelectorAll(".chat-markdown-codeblock-body")) body.textContent = body.textContent;
  return copy.innerHTML;
}

describe("what the worker parses is drawn exactly as the page's own parse draws it", () => {
  test.each([
    ["a reply", false],
    ["a reply that keeps its line breaks", true],
  ])("%s: the same markup, every block in its place", async (_name, lineBreaks) => {
    const worker = useWorker();
    const offThread = await settledMarkup(RICH_REPLY, { lineBreaks }, worker);
    // the worker parsed the blocks after the first screen
    expect(worker.received).toHaveLength(1);
    useNoWorker();
    const onPage = await settledMarkup(RICH_REPLY, { lineBreaks });
    expect(offThread).toBe(onPage);
    expect(offThread.match(/class="chat-markdown-block"/g)).toHaveLength(splitMarkdownBlocks(RICH_REPLY).length);
  }, 60_000);

  test.each([
    ["alone", "[cache docs]: https://example.com/docs"],
    ["in a quote", "> [cache docs]: https://example.com/docs"],
    ["in a list item", "- [cache docs]: https://example.com/docs"],
    ["with its label over two lines", "[cache\ndocs]: https://example.com/docs"],
  ])("a reference defined after its use (the definition %s) links as in the whole text, worker or not", async (_name, definition) => {
    const text = `See [cache docs] first.\n\n${blocksOf("Reference").join("\n\n")}\n\n${definition}\n`;
    const worker = useWorker();
    const offThread = await settledMarkup(text, {}, worker);
    useNoWorker();
    expect(offThread).toBe(await settledMarkup(text));
    const link = new DOMParser().parseFromString(offThread, "text/html").querySelector("p a");
    expect(link?.textContent).toBe("cache docs");
    expect(link?.getAttribute("href")).toBe("https://example.com/docs");
  }, 60_000);
});
