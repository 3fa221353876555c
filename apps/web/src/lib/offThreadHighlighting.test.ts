import { describe, expect, it } from "vitest";
import { createOffThreadHighlighter, HighlightUnavailableError, type HighlightWorker } from "./offThreadHighlighting.ts";
import { answerHighlightRequest, type HighlightReply, type HighlightRequest } from "./syntaxHighlighting.worker.ts";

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
      return `<pre>page:${code}</pre>`;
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
    expect(await html).toContain('class="shiki ravuvi-dark"');
    expect(await html).toContain("const");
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
    expect(await otherTheme).not.toBe(await first);
  });

  it("an unknown language comes back as plain text, as on the page", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const html = highlighter.highlight("<b>", "no-such-language", "ravuvi-light");
    await worker.answerAll();
    expect(await html).toContain("&#x3C;b>");
  });

  it("rejects what the worker could not highlight, so the block keeps its plain code", async () => {
    const worker = new FakeWorker();
    const { highlighter } = setup(() => worker);
    const html = highlighter.highlight("x", "ts", "ravuvi-light");
    worker.onmessage?.({ data: { id: worker.received[0]!.id, html: null } } as MessageEvent<HighlightReply>);
    await expect(html).rejects.toBeInstanceOf(HighlightUnavailableError);
  });

  it("where no worker can start, the page highlights", async () => {
    for (const startWorker of [() => null, () => { throw new Error("blocked"); }]) {
      const { highlighter, inPage } = setup(startWorker);
      expect(highlighter.available()).toBe(false);
      expect(await highlighter.highlight("y", "ts", "ravuvi-light")).toBe("<pre>page:y</pre>");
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
    expect(await owed).toBe("<pre>page:a</pre>");
    expect(worker.terminated).toBe(true);
    expect(highlighter.available()).toBe(false);
    expect(await highlighter.highlight("b", "ts", "ravuvi-light")).toBe("<pre>page:b</pre>");
    expect(inPage).toEqual(["a", "b"]);
    expect(starts).toBe(1);
  });
});
