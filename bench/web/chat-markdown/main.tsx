// Streams a 5,000-line reply into ChatMarkdown in small deltas and measures each delta: its time and the
// characters parsed for it (only the block being written should parse again). Then mounts the same reply
// settled, as history does, and measures the first render. Results go to `window.benchResult`.
import "../../../apps/web/src/index.css";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { ChatMarkdown } from "../../../apps/web/src/features/markdown/ChatMarkdown.tsx";
import { CHAT_MARKDOWN_REHYPE_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS } from "../../../apps/web/src/features/markdown/chatMarkdown.logic.ts";
import { splitMarkdownBlocks } from "../../../apps/web/src/features/markdown/markdownBlocks.logic.ts";
import { getSyntaxHighlighterPromise } from "../../../apps/web/src/lib/syntaxHighlighting.ts";
import {
  createMarkdownProcessor,
  markdownParseCounters,
  parseMarkdownRun,
  runMarkdownProcessor,
} from "../../../apps/web/src/features/markdown/markdownPipeline.logic.ts";

const LINES = Number(new URLSearchParams(location.search).get("lines") ?? 5_000);
const DELTA = 48;

function buildReply(): string {
  const parts: string[] = [];
  let lines = 0;
  for (let section = 0; lines < LINES; section += 1) {
    const chunk = [
      `## Step ${section}: updating \`module${section}.ts\``,
      "",
      `The change in [module${section}](src/module${section}.ts#L${section + 1}) keeps **state** between calls and avoids a second *lookup*; see \`src/util/cache.ts:${section + 3}\` for the helper.`,
      "",
      "- read the cached entry",
      "- compare its version with the stored one",
      "  - refresh it when they differ",
      "",
      "```ts",
      `export function step${section}(input: Map<string, number>): number {`,
      "  let total = 0;",
      "  for (const value of input.values()) total += value;",
      "  return total;",
      "}",
      "```",
      "",
      "| Case | Result |",
      "|------|-------:|",
      `| section ${section} | ok |`,
      "",
      `> Note ${section}: nothing else changes.`,
      "",
    ];
    parts.push(...chunk);
    lines += chunk.length;
  }
  return parts.slice(0, LINES).join("\n");
}

function quantile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

interface SettledRender {
  firstTaskMs: number;
  firstBlocks: number;
  allBlocksMs: number;
  frames: number;
  longestFrameMs: number;
  parses: number;
}

// Set by the runner when it samples the settled renders' allocations.
const benchPhase = (label: string): Promise<void> =>
  (window as unknown as { benchPhase?: (label: string) => Promise<void> }).benchPhase?.(label) ?? Promise.resolve();

async function settledRender(reply: string, root: HTMLElement, label: string): Promise<SettledRender> {
  // a task of its own, after a frame: not the one that took the message before down
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // the sampled run (CHAT_MARKDOWN_BENCH_HEAP) samples the allocations between these two calls
  await benchPhase(`${label}:start`);
  // the traced run (CHAT_MARKDOWN_BENCH_TRACE) reads the phase's tasks between these two stamps
  console.timeStamp(`${label}:start`);
  const parsesBefore = markdownParseCounters.parses;
  const start = performance.now();
  const dispose = render(() => <ChatMarkdown text={reply} />, root);
  const firstTaskMs = performance.now() - start;
  const firstBlocks = root.querySelectorAll(".chat-markdown-block").length;
  const frameTimes: number[] = [];
  await new Promise<void>((resolve) => {
    const frame = () => {
      frameTimes.push(performance.now());
      if (root.querySelector(".chat-markdown")?.hasAttribute("data-blocks-pending")) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
  const allBlocksMs = performance.now() - start;
  let longestFrameMs = 0;
  for (let index = 1; index < frameTimes.length; index += 1) longestFrameMs = Math.max(longestFrameMs, frameTimes[index]! - frameTimes[index - 1]!);
  console.timeStamp(`${label}:end`);
  await benchPhase(`${label}:end`);
  dispose();
  root.textContent = "";
  return { firstTaskMs, firstBlocks, allBlocksMs, frames: frameTimes.length, longestFrameMs, parses: markdownParseCounters.parses - parsesBefore };
}

async function run() {
  const reply = buildReply();
  const root = document.getElementById("root")!;

  // Streaming.
  const [text, setText] = createSignal("");
  const disposeStream = render(() => <ChatMarkdown text={text()} isStreaming />, root);
  const times: number[] = [];
  const parsed: number[] = [];
  for (let end = DELTA; end < reply.length + DELTA; end += DELTA) {
    const before = markdownParseCounters.characters;
    const start = performance.now();
    setText(reply.slice(0, Math.min(end, reply.length)));
    times.push(performance.now() - start);
    parsed.push(markdownParseCounters.characters - before);
  }
  const blocks = root.querySelectorAll(".chat-markdown-block").length;
  disposeStream();
  root.textContent = "";

  // One full parse of the finished reply, what every delta would cost without block splitting.
  const [whole] = createSignal(reply);
  const wholeStart = performance.now();
  const disposeWhole = render(() => <ChatMarkdown text={whole()} isStreaming />, root);
  const firstLive = performance.now() - wholeStart;
  disposeWhole();
  root.textContent = "";

  // The streamed code asked the page's own highlighter for its grammar: it loads and compiles on this thread after
  // the stream. That belongs to the stream (an application has long loaded it when a reply has streamed), so the
  // settled render starts once it has, and a frame later.
  await getSyntaxHighlighterPromise("ts");

  // Settled first render (history): static mode. The first task draws the first screen; the rest arrives a
  // frame at a time: the time until every block is there, and the longest frame interval meanwhile.
  const settled = await settledRender(reply, root, "settled");
  // The same again: settled code blocks now come from the highlight cache.
  const settledCached = await settledRender(reply, root, "settledCached");

  // Parsing alone: every block through the chat pipeline, nothing rendered.
  const processor = createMarkdownProcessor({ remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS, rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS });
  const parseStart = performance.now();
  for (const block of splitMarkdownBlocks(reply)) runMarkdownProcessor(processor, block.text);
  const parseOnly = performance.now() - parseStart;
  // The same in runs of eight blocks a parse, as a settled message parses them (one parse's setup for each run).
  const texts = splitMarkdownBlocks(reply).map((block) => block.text);
  const runStart = performance.now();
  for (let index = 0; index < texts.length; index += 8) {
    const run = texts.slice(index, index + 8);
    const trees = parseMarkdownRun(processor, run);
    run.forEach((text, at) => (trees ? processor.runSync(trees[at]!, text) : runMarkdownProcessor(processor, text)));
  }
  const parseInRuns = performance.now() - runStart;
  const splitStart = performance.now();
  splitMarkdownBlocks(reply);
  const splitOnly = performance.now() - splitStart;

  const sortedTimes = [...times].sort((a, b) => a - b);
  const quarter = Math.floor(times.length / 4);
  const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
  return {
    replyLines: LINES,
    replyCharacters: reply.length,
    blocks,
    deltas: times.length,
    deltaCharacters: DELTA,
    perDeltaMs: {
      mean: mean(times),
      p50: quantile(sortedTimes, 0.5),
      p95: quantile(sortedTimes, 0.95),
      max: sortedTimes[sortedTimes.length - 1],
      firstQuarterMean: mean(times.slice(0, quarter)),
      lastQuarterMean: mean(times.slice(-quarter)),
    },
    parsedCharactersPerDelta: { mean: mean(parsed), max: Math.max(...parsed) },
    firstRenderLiveMs: firstLive,
    settled,
    settledCached,
    parseOnlyMs: parseOnly,
    parseInRunsMs: parseInRuns,
    splitOnlyMs: splitOnly,
  };
}

// The application's screens (sidebar, headers, the thread's other rows) have set text in the interface font long
// before a reply opens: its faces are loaded and laid out. Loaded alone, the font's first layout fell into the
// settled render's first frame, a cost the application has paid well before.
async function interfaceFontInUse(): Promise<void> {
  const sans = getComputedStyle(document.documentElement).getPropertyValue("--font-sans").trim();
  if (!sans) return;
  await document.fonts.load(`400 1em ${sans}`);
  const screen = document.createElement("div");
  screen.className = "text-sm";
  for (const [weight, size] of [["400", "0.75rem"], ["400", "0.875rem"], ["500", "0.8125rem"], ["600", "0.875rem"], ["600", "1.125rem"]] as const) {
    const line = document.createElement("div");
    line.style.cssText = `font-weight: ${weight}; font-size: ${size}`;
    line.textContent = "Projects, threads and settings: 0123456789 (Inter)";
    screen.append(line);
  }
  document.body.append(screen);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  screen.remove();
}

// Started after the page has loaded, so the long synchronous stream does not hold up navigation, and once the
// interface font is in use as in the application.
setTimeout(async () => {
  await interfaceFontInUse();
  void run().then(
    (result) => Object.assign(window, { benchResult: result }),
    (error: unknown) => Object.assign(window, { benchResult: { error: String(error) } }),
  );
}, 100);
