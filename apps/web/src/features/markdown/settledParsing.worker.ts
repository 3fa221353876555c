// Runs in a worker: a settled message's blocks through the chat pipeline (parse, plugins, sanitiser), a run of
// blocks a parse, each run's trees posted as soon as it is done. On the page's thread a long reply's parse held
// most of its reveal's script and left most of its garbage, whose collections fell into the reveal's frames.
import type { Root as HastRoot } from "hast";
import { CHAT_MARKDOWN_REMARK_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS, chatRehypePlugins } from "./chatMarkdown.logic.ts";
import type { InlineSkill } from "./inlineSkills.ts";
import { parseMarkdownRun, runMarkdownProcessor, sharedMarkdownProcessor, type MarkdownProcessor } from "./markdownPipeline.logic.ts";

export interface SettledParseRequest {
  readonly id: number;
  readonly texts: readonly string[];
  readonly lineBreaks: boolean;
  readonly skills: readonly InlineSkill[];
}

/** Withdraws a request: its runs not parsed yet are skipped. */
export interface SettledParseCancel {
  readonly id: number;
  readonly cancel: true;
}

/** The trees of `texts[from]` on; `trees` null: the request failed from there on. `done`: the request's last reply. */
export interface SettledParseReply {
  readonly id: number;
  readonly from: number;
  readonly trees: HastRoot[] | null;
  readonly done: boolean;
}

/** A run holds up to this many blocks and characters (the first block's whole): the first trees come back soon. */
const RUN_BLOCKS = 8;
const RUN_CHARACTERS = 1_600;

// the chat's plugin lists are the same objects for the same skills, so this is the processor the page would use
const processorFor = (lineBreaks: boolean, skills: readonly InlineSkill[]): MarkdownProcessor =>
  sharedMarkdownProcessor({
    remarkPlugins: lineBreaks ? CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS : CHAT_MARKDOWN_REMARK_PLUGINS,
    rehypePlugins: chatRehypePlugins(skills),
  });

/** The runs of a request: the index of each run's first block, in order. */
export function settledParseRuns(texts: readonly string[]): number[] {
  const starts: number[] = [];
  let characters = 0;
  let blocks = 0;
  texts.forEach((text, index) => {
    if (index === 0 || blocks >= RUN_BLOCKS || characters + text.length > RUN_CHARACTERS) {
      starts.push(index);
      characters = 0;
      blocks = 0;
    }
    characters += text.length;
    blocks += 1;
  });
  return starts;
}

/** The trees of one run of a request's blocks, exactly as each block renders parsed alone. */
export function parseSettledRun(request: Omit<SettledParseRequest, "id">, from: number, to: number): HastRoot[] {
  const processor = processorFor(request.lineBreaks, request.skills);
  const texts = request.texts.slice(from, to);
  const trees = texts.length > 1 ? parseMarkdownRun(processor, texts) : null;
  return texts.map((text, index) => (trees ? processor.runSync(trees[index]!, text) : runMarkdownProcessor(processor, text)));
}

/**
 * The worker's message handler: requests are parsed one run a task (`defer` posts the next), so a withdrawal (a
 * message taken down) is heard between runs, and the runs of messages asked for together take turns in the order
 * asked. A run that fails ends its request with a reply of null trees.
 */
export function createSettledParseHandler(
  post: (reply: SettledParseReply) => void,
  defer: (next: () => void) => void,
): (message: SettledParseRequest | SettledParseCancel) => void {
  const queue: { request: SettledParseRequest; runs: number[]; next: number }[] = [];
  let running = false;
  const step = (): void => {
    const entry = queue[0];
    if (!entry) {
      running = false;
      return;
    }
    const { request, runs } = entry;
    const from = runs[entry.next]!;
    const to = runs[entry.next + 1] ?? request.texts.length;
    entry.next += 1;
    const done = entry.next >= runs.length;
    let trees: HastRoot[] | null;
    try {
      trees = parseSettledRun(request, from, to);
    } catch {
      trees = null;
    }
    if (done || trees === null) queue.shift();
    try {
      post({ id: request.id, from, trees, done: done || trees === null });
    } catch {
      // a tree that cannot be sent: the page parses the rest itself
      if (!done && trees !== null) queue.shift();
      post({ id: request.id, from, trees: null, done: true });
    }
    defer(step);
  };
  return (message) => {
    if ("cancel" in message) {
      const index = queue.findIndex((entry) => entry.request.id === message.id);
      if (index >= 0) queue.splice(index, 1);
      return;
    }
    const runs = settledParseRuns(message.texts);
    if (runs.length === 0) return post({ id: message.id, from: 0, trees: [], done: true });
    queue.push({ request: message, runs, next: 0 });
    if (!running) {
      running = true;
      defer(step);
    }
  };
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<SettledParseRequest | SettledParseCancel>) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage: (message: SettledParseReply) => void;
};

// only when loaded as a worker (tests import the handler alone)
if (typeof window === "undefined" && typeof scope.postMessage === "function") {
  const handle = createSettledParseHandler(
    (reply) => scope.postMessage(reply),
    (next) => setTimeout(next, 0),
  );
  scope.onmessage = (event) => handle(event.data);
  // a request that cannot be read can be answered to nobody: the worker fails, and the page parses what it owed
  scope.onmessageerror = () => {
    throw new Error("a parse request could not be read");
  };
}
