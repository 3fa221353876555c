import { describe, expect, it, vi } from "vitest";
import type { ByteLimitImageResult } from "./imageCompression.ts";
import { createOffThreadCompression, type CompressionWorker } from "./offThreadImageCompression.ts";

const LIMIT = 1_000;
const file = (bytes: number, name = "shot.png") => new File([new Uint8Array(bytes)], name, { type: "image/png" });
const smaller = (name: string): ByteLimitImageResult => ({ ok: true, file: new File(["x"], name, { type: "image/webp" }), recompressed: true });

/** Workers that answer when the test says so; `alive` counts the ones started and not yet ended. */
const fakeWorkers = () => {
  const started: Array<CompressionWorker & { request?: { file: File; limit: number }; ended: boolean }> = [];
  let alive = 0;
  let mostAlive = 0;
  const startWorker = vi.fn((): CompressionWorker => {
    const worker = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      ended: false,
      postMessage: (message: { file: File; limit: number }) => void (worker.request = message),
      terminate: () => {
        if (!worker.ended) alive -= 1;
        worker.ended = true;
      },
    } as CompressionWorker & { request?: { file: File; limit: number }; ended: boolean };
    alive += 1;
    mostAlive = Math.max(mostAlive, alive);
    started.push(worker);
    return worker;
  });
  const answer = (index: number) =>
    started[index]!.onmessage!({ data: { kind: "result", result: smaller(`from-worker-${started[index]!.request!.file.name}`) } } as MessageEvent);
  const preview = (index: number, blob: Blob) => started[index]!.onmessage!({ data: { kind: "preview", preview: blob } } as MessageEvent);
  return { started, startWorker, answer, preview, mostAlive: () => mostAlive };
};

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("createOffThreadCompression", () => {
  it("hands an image over the limit to a worker and ends it after the reply; one within the limit goes as it is", async () => {
    const workers = fakeWorkers();
    const inPage = vi.fn(async () => smaller("in-page"));
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage, concurrency: 2 });

    const small = file(LIMIT);
    expect(await compress(small, LIMIT)).toEqual({ ok: true, file: small, recompressed: false });
    expect(workers.startWorker).not.toHaveBeenCalled();

    const pending = compress(file(LIMIT + 1, "big.png"), LIMIT);
    await flush();
    expect(workers.started[0]!.request).toMatchObject({ limit: LIMIT });
    workers.answer(0);
    const result = await pending;
    expect(result.ok && result.file.name).toBe("from-worker-big.png");
    expect(workers.started[0]!.ended).toBe(true);
    expect(inPage).not.toHaveBeenCalled();
  });

  it("passes the worker's preview on before its result, and a page fallback after a preview makes none again", async () => {
    const workers = fakeWorkers();
    const inPagePreview = new Blob(["in-page preview"]);
    const inPage = vi.fn(async (source: File, _limit: number, onPreview?: (preview: Blob) => void) => {
      onPreview?.(inPagePreview);
      return smaller(`in-page-${source.name}`);
    });
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage, concurrency: 2 });
    const heard: Blob[] = [];
    const onPreview = (blob: Blob) => void heard.push(blob);
    const previewA = new Blob(["worker preview"]);
    const previewB = new Blob(["worker preview b"]);

    const first = compress(file(LIMIT * 2, "a.png"), LIMIT, onPreview);
    await flush();
    workers.preview(0, previewA);
    expect(workers.started[0]!.ended).toBe(false);
    workers.answer(0);
    expect((await first).ok).toBe(true);

    // the message after the preview cannot be read: the page compresses it, without a second preview
    const second = compress(file(LIMIT * 2, "b.png"), LIMIT, onPreview);
    await flush();
    workers.preview(1, previewB);
    workers.started[1]!.onmessageerror!(new MessageEvent("messageerror"));
    const secondResult = await second;
    expect(secondResult.ok && secondResult.file.name).toBe("in-page-b.png");
    expect(heard.length).toBe(2);
    expect(heard[0]).toBe(previewA);
    expect(heard[1]).toBe(previewB);
    expect(workers.started[1]!.ended).toBe(true);
  });

  it("runs at most as many workers as allowed and answers every image, the waiting ones as others end", async () => {
    const workers = fakeWorkers();
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage: async () => smaller("in-page"), concurrency: 2 });
    const results = Array.from({ length: 5 }, (_, index) => compress(file(LIMIT * 2, `s${index}.png`), LIMIT));
    await flush();
    expect(workers.started).toHaveLength(2);
    // the second ends first: the third starts in its place
    workers.answer(1);
    await flush();
    expect(workers.started).toHaveLength(3);
    for (let index = 0; index < 5; index++) {
      if (index !== 1) workers.answer(index);
      await flush();
    }
    const names = (await Promise.all(results)).map((result) => result.ok && result.file.name);
    expect(names).toEqual(["s0", "s1", "s2", "s3", "s4"].map((name) => `from-worker-${name}.png`));
    expect(workers.mostAlive()).toBe(2);
  });

  it("compresses on the page where a worker cannot start or its script fails, and starts no more after a failure", async () => {
    const cases: Array<{ name: string; startWorker: () => CompressionWorker | null }> = [
      { name: "no Worker", startWorker: () => null },
      {
        name: "constructor throws",
        startWorker: () => {
          throw new Error("SecurityError");
        },
      },
    ];
    for (const { name, startWorker } of cases) {
      const inPage = vi.fn(async (source: File) => smaller(`in-page-${source.name}`));
      const compress = createOffThreadCompression({ startWorker, inPage, concurrency: 2 });
      const result = await compress(file(LIMIT * 2, "a.png"), LIMIT);
      expect(result.ok && result.file.name, name).toBe("in-page-a.png");
    }

    const workers = fakeWorkers();
    const inPage = vi.fn(async (source: File) => smaller(`in-page-${source.name}`));
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage, concurrency: 2 });
    const first = compress(file(LIMIT * 2, "a.png"), LIMIT);
    await flush();
    workers.started[0]!.onerror!(new Event("error"));
    expect(workers.started[0]!.ended).toBe(true);
    const firstResult = await first;
    expect(firstResult.ok && firstResult.file.name).toBe("in-page-a.png");
    const second = await compress(file(LIMIT * 2, "b.png"), LIMIT);
    expect(second.ok && second.file.name).toBe("in-page-b.png");
    expect(workers.startWorker).toHaveBeenCalledTimes(1);
  });
});
