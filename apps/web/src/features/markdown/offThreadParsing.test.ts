import type { Root as HastRoot } from "hast";
import { describe, expect, it } from "vitest";
import { CHAT_MARKDOWN_REMARK_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS, chatRehypePlugins } from "./chatMarkdown.logic.ts";
import type { InlineSkill } from "./inlineSkills.ts";
import { splitMarkdownBlocks } from "./markdownBlocks.logic.ts";
import { createMarkdownProcessor, runMarkdownProcessor } from "./markdownPipeline.logic.ts";
import { createOffThreadParser, type SettledParseJob } from "./offThreadParsing.ts";
import { FakeParseWorker } from "./settledParsing.fixture.ts";
import { manualIdleTimers } from "../../lib/workerIdleEnd.fixture.ts";

const collect = () => {
  const replies: { from: number; trees: readonly HastRoot[] | null }[] = [];
  return { replies, onTrees: (from: number, trees: readonly HastRoot[] | null) => void replies.push({ from, trees }) };
};

const REPLY = [
  "## Step 1: `cache.ts`",
  "A [link](https://example.com) and **bold** text that runs on\nover a second line, naming $deploy.",
  "- [ ] a task\n- [x] done",
  '```ts title="a.ts"\nconst a = 1;\n```',
  "| Case | Result |\n|---|--:|\n| one | ok |",
  "> A quote.",
  ...Array.from({ length: 14 }, (_, index) => `Paragraph ${index} with \`src/file${index}.ts:3\`.`),
  // raw HTML keeps the text after it in one block
  "<details><summary>More</summary>\n\nHidden *text*.\n\n</details>",
].join("\n\n");

describe("parsing settled blocks off the page's thread", () => {
  it.each<[string, boolean, InlineSkill[]]>([
    ["plain", false, []],
    ["with line breaks and a skill", true, [{ name: "deploy", displayName: "Deploy" }]],
  ])("gives each block (%s) the tree the page's own parse gives it alone, run after run in order", (_name, lineBreaks, skills) => {
    const worker = new FakeParseWorker();
    const parser = createOffThreadParser(() => worker);
    const texts = splitMarkdownBlocks(REPLY).map((block) => block.text);
    const { replies, onTrees } = collect();
    parser.parse({ texts, lineBreaks, skills, onTrees });
    expect(replies).toEqual([]);
    worker.runAll();
    // a run a reply, the first soon: more than one of them, each starting where the one before ended
    expect(replies.length).toBeGreaterThan(1);
    expect(replies.map((reply) => reply.from)).toEqual(replies.map((_reply, index) => replies.slice(0, index).reduce((sum, reply) => sum + reply.trees!.length, 0)));
    const page = createMarkdownProcessor({
      remarkPlugins: lineBreaks ? CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS : CHAT_MARKDOWN_REMARK_PLUGINS,
      rehypePlugins: chatRehypePlugins(skills),
    });
    expect(replies.flatMap((reply) => reply.trees!)).toEqual(texts.map((text) => runMarkdownProcessor(page, text)));
  });

  it("sends nothing more for a withdrawn job, and tells the worker; the other jobs go on", () => {
    const worker = new FakeParseWorker();
    const parser = createOffThreadParser(() => worker);
    const texts = Array.from({ length: 30 }, (_, index) => `Block ${index}.\n\n`);
    const first = collect();
    const second = collect();
    const withdraw = parser.parse({ texts, lineBreaks: false, skills: [], onTrees: first.onTrees });
    parser.parse({ texts: ["Other.\n\n"], lineBreaks: false, skills: [], onTrees: second.onTrees });
    worker.runTask();
    expect(first.replies).toHaveLength(1);
    withdraw();
    expect(worker.received.at(-1)).toEqual({ id: 0, cancel: true });
    worker.runAll();
    expect(first.replies).toHaveLength(1);
    expect(second.replies.map((reply) => reply.trees?.length)).toEqual([1]);
  });

  it("hands the jobs a failed worker owed back to the page, and parses nothing off the thread after", () => {
    const worker = new FakeParseWorker();
    const parser = createOffThreadParser(() => worker);
    const owed = collect();
    parser.parse({ texts: ["One.\n\n", "Two."], lineBreaks: false, skills: [], onTrees: owed.onTrees });
    worker.fail();
    expect(owed.replies).toEqual([{ from: 0, trees: null }]);
    expect(worker.terminated).toBe(true);
    expect(parser.available()).toBe(false);
    const later = collect();
    parser.parse({ texts: ["Three."], lineBreaks: false, skills: [], onTrees: later.onTrees });
    expect(later.replies).toEqual([{ from: 0, trees: null }]);
  });

  it("ends a worker left idle, never one with a job in hand, and starts a new one for the next job", () => {
    const timers = manualIdleTimers();
    const workers: FakeParseWorker[] = [];
    const parser = createOffThreadParser(() => {
      workers.push(new FakeParseWorker());
      return workers.at(-1)!;
    }, timers);
    // Started ahead of use and never asked: it ends.
    expect(parser.available()).toBe(true);
    timers.elapse();
    expect(workers.map((worker) => worker.terminated)).toEqual([true]);
    // Still available, without a worker started to say so.
    expect(parser.available()).toBe(true);
    expect(workers).toHaveLength(1);

    const job = collect();
    parser.parse({ texts: ["One.\n\n", "Two."], lineBreaks: false, skills: [], onTrees: job.onTrees });
    expect(workers).toHaveLength(2);
    expect(timers.armed()).toBe(0);
    workers[1]!.runAll();
    expect(job.replies.flatMap((reply) => reply.trees!)).toHaveLength(2);
    expect(timers.armed()).toBe(1);

    // A job withdrawn before its trees came back leaves the worker idle again.
    const withdrawn = parser.parse({ texts: ["Three."], lineBreaks: false, skills: [], onTrees: collect().onTrees });
    expect(timers.armed()).toBe(0);
    withdrawn();
    timers.elapse();
    expect(workers.map((worker) => worker.terminated)).toEqual([true, true]);
  });

  it("where no worker can start, every job is the page's at once", () => {
    const parser = createOffThreadParser(() => null);
    expect(parser.available()).toBe(false);
    const job = collect();
    parser.parse({ texts: ["One."], lineBreaks: false, skills: [], onTrees: job.onTrees } satisfies SettledParseJob);
    expect(job.replies).toEqual([{ from: 0, trees: null }]);
  });
});
