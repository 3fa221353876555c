import { render } from "@solidjs/testing-library";
import { describe, expect, test, vi } from "vitest";
import { FIRST_SCREEN_BLOCKS } from "./blockReveal.ts";
import { splitMarkdownBlocks } from "./markdownBlocks.logic.ts";
import { markdownParseCounters } from "./markdownPipeline.logic.ts";
import { FakeParseWorker } from "./settledParsing.fixture.ts";

// The page's parsing worker, stood in for: jsdom runs no workers.
const workers: FakeParseWorker[] = [];
vi.mock("./offThreadParsing.ts", async (importOriginal) => {
  const original = await importOriginal<typeof import("./offThreadParsing.ts")>();
  let parser: ReturnType<typeof original.createOffThreadParser> | undefined;
  return {
    ...original,
    offThreadParser: () =>
      (parser ??= original.createOffThreadParser(() => {
        const worker = new FakeParseWorker();
        workers.push(worker);
        return worker;
      })),
  };
});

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
    const settled = render(() => <ChatMarkdown text={text} />);
    const root = settled.container.querySelector(".chat-markdown")!;
    const worker = workers[0]!;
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
    const settled = render(() => <ChatMarkdown text={blocksOf("Withdrawn").join("\n\n")} />);
    const worker = workers[0]!;
    const job = worker.received.at(-1)!;
    settled.unmount();
    expect(worker.received.at(-1)).toEqual({ id: job.id, cancel: true });
  });

  test("draws what a failed worker owed from its own parse", async () => {
    const text = blocksOf("Failing").join("\n\n");
    const settled = render(() => <ChatMarkdown text={text} />);
    const root = settled.container.querySelector(".chat-markdown")!;
    const worker = workers[0]!;
    worker.runTask();
    worker.fail();
    await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 10_000 });
    const live = render(() => <ChatMarkdown text={text} isStreaming />);
    expect(drawn(root)).toEqual(drawn(live.container.querySelector(".chat-markdown")!));
  }, 30_000);
});
