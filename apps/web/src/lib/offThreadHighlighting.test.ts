import { describe, expect, it, vi } from "vitest";
import { createOffThreadHighlighter, HighlightUnavailableError, type HighlightWorker } from "./offThreadHighlighting.ts";
import { TOKENIZE_TIME_LIMIT_MS } from "./syntaxHighlighting.ts";
import { answerHighlightRequest, type HighlightReply, type HighlightRequest } from "./syntaxHighlighting.worker.ts";
import { manualIdleTimers } from "./workerIdleEnd.fixture.ts";

// A worker stand-in that answers through the real worker's answer, in the order asked, when told to.
class FakeWorker implements HighlightWorker {
  onmessage: ((event: MessageEvent<HighlightReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  readonly received: HighlightRequest[] = [];
  terminated = false;
  postMessage(request: HighlightRequest): void {
    this.received.push(request);
  }
  terminate(): void {
    this.terminated = true;
  }
  async answerAll(): Promise<void> {
    for (const request of this.received.splice(0)) this.onmessage?.({ data: await answerHighlightRequest(request) } as MessageEvent<HighlightReply>);
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
}

const setup = (startWorker: () => HighlightWorker | null) => {
  const inPage: string[] = [];
  const highlighter = createOffThreadHighlighter({
    startWorker,
    inPage: async (code) => {
      inPage.push(code);
      return { html: `<pre>page:${code}</pre>`, cut: false };
    },
  });
  return { highlighter, inPage };
};

describe("off-thread highlighting", () => {
  it("answers with the worker's HTML: the shared highlighter's, in the theme asked for", async () => {
    const worker = new FakeWorker();
    const { highlighter, inPage } = setup(() => worker);
    expect(highlighter.available()).toBe(true);
    const html = highlighter.highlight("const a = 1;", "ts", "ravuvi-dark");
    await worker.answerAll();
    expect((await html)?.html).toContain('class="shiki ravuvi-dark"');
    expect((await html)?.html).toContain("const");
    expect(inPage).toEqual([]);
  });

  it("asks once for the same code, language and theme while it is in flight", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const first = highlighter.highlight("x", "ts", "ravuvi-light");
    const second = highlighter.highlight("x", "ts", "ravuvi-light");
    const otherTheme = highlighter.highlight("x", "ts", "ravuvi-dark");
    expect(worker.received.map((request) => request.themeName)).toEqual(["ravuvi-light", "ravuvi-dark"]);
    await worker.answerAll();
    expect(await first).toBe(await second);
    expect((await otherTheme)?.html).not.toBe((await first)?.html);
  });

  it("an unknown language comes back as plain text, as on the page", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const html = highlighter.highlight("<b>", "no-such-language", "ravuvi-light");
    await worker.answerAll();
    expect((await html)?.html).toContain("&#x3C;b>");
  });

  it("a worker's reply says when the per-line time limit may have cut a line, so it is not kept", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const html = highlighter.highlight("const late = 1;", "ts", "ravuvi-dark");
    let clock = 0;
    const slow = vi.spyOn(Date, "now").mockImplementation(() => (clock += TOKENIZE_TIME_LIMIT_MS + 1));
    await worker.answerAll().finally(() => slow.mockRestore());
    expect((await html)?.cut).toBe(true);
  });

  it("rejects what the worker could not highlight, so the block keeps its plain code", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const html = highlighter.highlight("x", "ts", "ravuvi-light");
    worker.onmessage?.({ data: { id: worker.received[0]!.id, highlighted: null } } as MessageEvent<HighlightReply>);
    await expect(html).rejects.toBeInstanceOf(HighlightUnavailableError);
  });

  it("ends a worker left idle, never one with code in hand, and starts a new one for the next code", async () => {
    const timers = manualIdleTimers();
    const workers: FakeWorker[] = [];
    const highlighter = createOffThreadHighlighter({
      startWorker: () => {
        workers.push(new FakeWorker());
        return workers.at(-1)!;
      },
      inPage: async () => null,
      idleTimers: timers,
    });
    const first = highlighter.highlight("const a = 1;", "ts", "ravuvi-dark");
    // Code in hand holds the worker however long it takes.
    expect(timers.armed()).toBe(0);
    await workers[0]!.answerAll();
    expect((await first)?.html).toContain("const");
    timers.elapse();
    expect(workers.map((worker) => worker.terminated)).toEqual([true]);
    expect(highlighter.available()).toBe(true);
    expect(workers).toHaveLength(1);

    const second = highlighter.highlight("let b = 2;", "ts", "ravuvi-dark");
    expect(workers).toHaveLength(2);
    await workers[1]!.answerAll();
    expect((await second)?.html).toContain("let");
    expect(workers[1]!.terminated).toBe(false);
  });

  it("where no worker can start, the page highlights", async () => {
    for (const startWorker of [() => null, () => { throw new Error("blocked"); }]) {
      const { highlighter, inPage } = setup(startWorker);
      expect(highlighter.available()).toBe(false);
      expect(await highlighter.highlight("y", "ts", "ravuvi-light")).toEqual({ html: "<pre>page:y</pre>", cut: false });
      expect(inPage).toEqual(["y"]);
    }
  });

  it("a worker that fails hands what it owed to the page and is not asked again", async () => {
    const worker = new FakeWorker();
    let starts = 0;
    const { highlighter, inPage } = setup(() => {
      starts += 1;
      return worker;
    });
    const owed = highlighter.highlight("a", "ts", "ravuvi-light");
    worker.fail();
    expect(await owed).toEqual({ html: "<pre>page:a</pre>", cut: false });
    expect(worker.terminated).toBe(true);
    expect(highlighter.available()).toBe(false);
    expect(await highlighter.highlight("b", "ts", "ravuvi-light")).toEqual({ html: "<pre>page:b</pre>", cut: false });
    expect(inPage).toEqual(["a", "b"]);
    expect(starts).toBe(1);
  });
});
