import { getSharedHighlighter, parseDiffFromFile, parsePatchFiles, renderDiffWithHighlighter, type FileDiffMetadata, type RenderDiffOptions, type ThemedDiffResult } from "@pierre/diffs";
import { WorkerPoolManager, type DiffRendererInstance } from "@pierre/diffs/worker";
import { afterEach, describe, expect, it, vi } from "vitest";
import { diffHead, headResult, highlightDiffHeadsFirst } from "./diffHeadFirst.ts";
import { diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";

// A file whose lines change every sixth line, after a block comment and a template string open across many lines, so
// a line's colours depend on the lines above it.
const lines = (changed: boolean): string[] => {
  const out = ["/* a block comment"];
  for (let line = 0; line < 40; line += 1) out.push(` * line ${line} of it`);
  out.push(" */", "const long = `");
  for (let line = 0; line < 30; line += 1) out.push(`  ${line}: \${value + ${line}}`);
  out.push("`;");
  for (let line = 0; line < 300; line += 1)
    out.push(changed && line % 6 === 0 ? `export const value${line} = compute(${line}); // updated` : `export function helper${line}(input: number): number { return input * ${line}; }`);
  return out;
};
const text = (changed: boolean) => `${lines(changed).join("\n")}\n`;

// Both files whole, one hunk over all of them (what a working tree's diff gets once its files are read).
const wholeDiff = (): FileDiffMetadata => parseDiffFromFile({ name: "src/a.ts", contents: text(false), cacheKey: "old" }, { name: "src/a.ts", contents: text(true), cacheKey: "new" });

// Only a patch's lines, in two long hunks (a diff as it first shows), the first starting inside the template string.
const patchDiff = (): FileDiffMetadata => {
  const before = lines(false);
  const after = lines(true);
  let patch = "diff --git a/src/a.ts b/src/a.ts\n--- a/src/a.ts\n+++ b/src/a.ts\n";
  for (const [start, end] of [[60, 230], [260, 370]] as const) {
    patch += `@@ -${start + 1},${end - start} +${start + 1},${end - start} @@\n`;
    for (let line = start; line < end; line += 1) patch += before[line] === after[line] ? ` ${before[line]}\n` : `-${before[line]}\n+${after[line]}\n`;
  }
  return parsePatchFiles(patch)[0]!.files[0]!;
};

const OPTIONS = { theme: "github-dark", useTokenTransformer: true, tokenizeMaxLineLength: 1000, lineDiffType: "none", maxLineDiffLength: 1000 } as const;

describe("a long diff's head", () => {
  it.each([
    { name: "both files whole", diff: wholeDiff, partial: false },
    { name: "only its patch's lines", diff: patchDiff, partial: true },
  ])("is coloured exactly as the same lines of the whole diff, with $name, and leaves the later lines to the renderer", async ({ diff: make, partial }) => {
    const highlighter = await getSharedHighlighter({ themes: ["github-dark"], langs: ["typescript"] });
    const diff = make();
    expect(diff.isPartial).toBe(partial);
    const head = diffHead(diff, 60);
    expect(head).not.toBeNull();
    expect(head!.diff.cacheKey).toBeUndefined();
    expect([head!.diff.deletionLines.length, head!.diff.additionLines.length]).toEqual([diff.deletionLines.length, diff.additionLines.length]);
    expect(head!.deletionEnd).toBeLessThan(diff.deletionLines.length / 2);
    const whole = renderDiffWithHighlighter(diff, highlighter, OPTIONS as never);
    const part = headResult(head!, renderDiffWithHighlighter(head!.diff, highlighter, OPTIONS as never));
    expect([part.code.deletionLines.length, part.code.additionLines.length]).toEqual([head!.deletionEnd, head!.additionEnd]);
    expect(part.code.deletionLines).toEqual(whole.code.deletionLines.slice(0, head!.deletionEnd));
    expect(part.code.additionLines).toEqual(whole.code.additionLines.slice(0, head!.additionEnd));
  });

  it.each([
    { name: "a head of most of the diff", rows: 300 },
    { name: "a head of every row", rows: 10_000 },
  ])("is not cut for $name", ({ rows }) => {
    expect(diffHead(wholeDiff(), rows)).toBeNull();
    expect(diffHead(patchDiff(), rows)).toBeNull();
  });
});

interface DiffRequest {
  readonly type: string;
  readonly id: string;
  readonly renderOptions?: unknown;
  readonly diff?: FileDiffMetadata;
}

// A worker stand-in that starts at once and answers each diff with its lines as text, the head (the diff without a
// cache key) after `headMs` and the whole after `wholeMs` (and, with a gate, not before it opens).
class StandInWorker extends EventTarget {
  static headMs = 5;
  static wholeMs = 30;
  static wholeGate: Promise<void> | null = null;
  readonly requests: DiffRequest[] = [];
  private options: unknown;
  postMessage(request: DiffRequest): void {
    this.requests.push(request);
    const answer = (data: object, ms = 0) => setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: { type: "success", id: request.id, sentAt: Date.now(), ...data } })), ms);
    if (request.type === "initialize" || request.type === "set-render-options") {
      this.options = request.renderOptions ?? this.options;
      answer({ requestType: request.type });
    } else if (request.type === "diff") {
      const diff = request.diff!;
      const text = (lines: string[]) => lines.map((value) => ({ type: "text", value }));
      const result = { code: { deletionLines: text(diff.deletionLines), additionLines: text(diff.additionLines) }, themeStyles: "", baseThemeType: undefined };
      const options = this.options;
      if (diff.cacheKey === undefined) answer({ requestType: "diff", result, options }, StandInWorker.headMs);
      else void (StandInWorker.wholeGate ?? Promise.resolve()).then(() => answer({ requestType: "diff", result, options }, StandInWorker.wholeMs));
    }
  }
  terminate(): void {}
}

let pools: WorkerPoolManager[] = [];
afterEach(() => {
  for (const pool of pools) pool.terminate();
  pools = [];
  StandInWorker.headMs = 5;
  StandInWorker.wholeMs = 30;
  StandInWorker.wholeGate = null;
});

const standInPool = async () => {
  registerDiffThemes();
  const workers: StandInWorker[] = [];
  const setup = diffWorkerPoolOptions("ravuvi-light", () => {
    const worker = new StandInWorker();
    workers.push(worker);
    return worker as unknown as Worker;
  }, 4, ["typescript"]);
  const pool = new WorkerPoolManager(setup.poolOptions, setup.highlighterOptions);
  pools.push(pool);
  highlightDiffHeadsFirst(pool, () => 60);
  await pool.initialize();
  const diffs = () => workers.flatMap((worker) => worker.requests).filter((request) => request.type === "diff").map((request) => request.diff!);
  return { pool, diffs };
};

// A renderer stand-in: what it was given, as the count of lines on its new side and whether it was the whole.
const renderer = () => {
  const given: Array<{ lines: number; whole: boolean }> = [];
  // the diff renderer's own signature: a fourth argument false marks a result that leaves rows out
  const onHighlightSuccess = (_diff: FileDiffMetadata, result: ThemedDiffResult, _options: RenderDiffOptions, highlighted?: boolean) => {
    given.push({ lines: Object.keys(result.code.additionLines).length, whole: highlighted !== false });
  };
  const instance: DiffRendererInstance = { __id: "renderer", onHighlightSuccess, onHighlightError: () => undefined, onLocalFallback: () => undefined };
  return { instance, given };
};

describe("a long diff's head in the highlighting pool", () => {
  it.each([
    { order: "the head before the whole", headMs: 5, wholeMs: 40, given: "head, whole" },
    { order: "the whole before the head", headMs: 40, wholeMs: 5, given: "whole" },
  ])("goes to a worker ahead of the whole diff and to the renderer only while the whole is not in: $order", async ({ headMs, wholeMs, given: expected }) => {
    StandInWorker.headMs = headMs;
    StandInWorker.wholeMs = wholeMs;
    const { pool, diffs } = await standInPool();
    const diff = wholeDiff();
    const { instance, given } = renderer();
    pool.highlightDiffAST(instance, diff);
    await vi.waitFor(() => expect(given.some((entry) => entry.whole)).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 60));
    // the head, cut, is asked for first; the whole as it is
    expect(diffs().map((sent) => sent.cacheKey)).toEqual([undefined, diff.cacheKey]);
    const head = diffHead(diff, 60)!;
    expect(diffs()[0]!.additionLines.slice(0, head.additionEnd)).toEqual(diff.additionLines.slice(0, head.additionEnd));
    expect(diffs()[0]!.additionLines.slice(head.additionEnd).every((line) => line === "\n")).toBe(true);
    expect(given.map((entry) => (entry.whole ? "whole" : "head")).join(", ")).toBe(expected);
    expect(given.map((entry) => entry.lines)).toEqual(expected === "whole" ? [diff.additionLines.length] : [head.additionEnd, diff.additionLines.length]);
  });

  it("gives the head once to a renderer that asks again on each render, and sends nothing more", async () => {
    let open = () => undefined as void;
    StandInWorker.wholeGate = new Promise((resolve) => (open = resolve));
    const { pool, diffs } = await standInPool();
    const diff = wholeDiff();
    const { instance, given } = renderer();
    pool.highlightDiffAST(instance, diff);
    await vi.waitFor(() => expect(given).toHaveLength(1));
    for (let render = 0; render < 3; render += 1) pool.highlightDiffAST(instance, diff);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(given).toHaveLength(1);
    open();
    await vi.waitFor(() => expect(given.some((entry) => entry.whole)).toBe(true));
    expect(given.map((entry) => entry.whole)).toEqual([false, true]);
    expect(diffs()).toHaveLength(2);
  });

  it("keeps the whole diff's answer when its renderer goes before it is in", async () => {
    let open = () => undefined as void;
    StandInWorker.wholeGate = new Promise((resolve) => (open = resolve));
    const { pool } = await standInPool();
    const diff = wholeDiff();
    const { instance, given } = renderer();
    pool.highlightDiffAST(instance, diff);
    await vi.waitFor(() => expect(given).toHaveLength(1));
    pool.cleanUpTasks(instance);
    open();
    await vi.waitFor(() => expect(pool.getDiffResultCache(diff)).toBeDefined());
    expect(given).toHaveLength(1);
  });

  it("answers a priming once the head is in, and the renderer that then asks gets the head at once and the whole after", async () => {
    const { pool } = await standInPool();
    const diff = wholeDiff();
    await pool.primeDiffHighlightCache(diff);
    expect(pool.getDiffResultCache(diff)).toBeUndefined();
    const { instance, given } = renderer();
    pool.highlightDiffAST(instance, diff);
    await vi.waitFor(() => expect(given.some((entry) => entry.whole)).toBe(true));
    expect(given.map((entry) => entry.whole)).toEqual([false, true]);
    expect(pool.getDiffResultCache(diff)).toBeDefined();
  });

  it("sends a short diff whole, as it is", async () => {
    const { pool, diffs } = await standInPool();
    const diff = parseDiffFromFile({ name: "src/b.ts", contents: "const a = 1;\n", cacheKey: "b-old" }, { name: "src/b.ts", contents: "const a = 2;\n", cacheKey: "b-new" });
    const { instance, given } = renderer();
    pool.highlightDiffAST(instance, diff);
    await vi.waitFor(() => expect(given).toHaveLength(1));
    expect(diffs().map((sent) => sent.cacheKey)).toEqual([diff.cacheKey]);
  });
});
