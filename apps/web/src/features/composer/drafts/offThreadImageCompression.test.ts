import { describe, expect, it, vi } from "vitest";
import type { ByteLimitImageResult } from "./imageCompression.ts";
import type { ImageCompressionRequest } from "./imageCompression.worker.ts";
import { createOffThreadCompression, type CompressionWorker } from "./offThreadImageCompression.ts";

const LIMIT = 1_000;
const file = (bytes: number, name = "shot.png") => new File([new Uint8Array(bytes)], name, { type: "image/png" });
const smaller = (name: string): ByteLimitImageResult => ({ ok: true, file: new File(["x"], name, { type: "image/webp" }), recompressed: true });

type FakeWorker = CompressionWorker & { request?: ImageCompressionRequest; requests: ImageCompressionRequest[]; answered: Set<number>; ended: boolean };

/** Workers that answer when the test says so; `alive` counts the ones started and not yet ended. */
const fakeWorkers = () => {
  const started: FakeWorker[] = [];
  let alive = 0;
  let mostAlive = 0;
  const startWorker = vi.fn((): CompressionWorker => {
    const worker = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      ended: false,
      requests: [],
      answered: new Set<number>(),
      postMessage: (message: ImageCompressionRequest) => {
        worker.request = message;
        worker.requests.push(message);
      },
      terminate: () => {
        if (!worker.ended) alive -= 1;
        worker.ended = true;
      },
    } as FakeWorker;
    alive += 1;
    mostAlive = Math.max(mostAlive, alive);
    started.push(worker);
    return worker;
  });
  const answer = (index: number) =>
    started[index]!.onmessage!({ data: { kind: "result", result: smaller(`from-worker-${started[index]!.request!.file.name}`) } } as MessageEvent);
  /** A preview reply: to the preview request of that file, else the worker's oldest one unanswered, else a compress request's. */
  const preview = (index: number, blob: Blob | null, fileName?: string) => {
    const worker = started[index]!;
    const request = worker.requests.find(
      (entry) => entry.kind === "preview" && !worker.answered.has(entry.id) && (fileName === undefined || entry.file.name === fileName),
    );
    const id = request?.kind === "preview" ? request.id : undefined;
    if (id !== undefined) worker.answered.add(id);
    worker.onmessage!({ data: { kind: "preview", ...(id === undefined ? {} : { id }), preview: blob } } as MessageEvent);
  };
  /** Every request made, in order, as "kind file". */
  const asked = () => started.flatMap((worker) => worker.requests.map((request) => `${request.kind} ${request.file.name}`));
  return { started, startWorker, answer, preview, asked, mostAlive: () => mostAlive };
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

  it("hands every waiting image's preview to one worker before any full encoding; one within the limit waits for its own", async () => {
    const workers = fakeWorkers();
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage: async () => smaller("in-page"), concurrency: 1 });
    const heard: string[] = [];
    const onPreview = (blob: Blob) => void heard.push(blob.type);
    const a = compress(file(LIMIT * 2, "a.png"), LIMIT, onPreview);
    const b = compress(file(LIMIT * 2, "b.png"), LIMIT, onPreview);
    const small = file(LIMIT, "c.png");
    let smallDone = false;
    const c = compress(small, LIMIT, onPreview).then((result) => ((smallDone = true), result));
    await flush();
    expect(workers.asked()).toEqual(["preview a.png", "preview b.png", "preview c.png"]);
    // the second answers first: each preview reaches its own image
    workers.preview(0, new Blob(["b"], { type: "image/b" }), "b.png");
    await flush();
    workers.preview(0, new Blob(["a"], { type: "image/a" }), "a.png");
    await flush();
    // no full encoding has started
    expect(workers.asked()).toHaveLength(3);
    expect(smallDone).toBe(false);
    // a preview the worker cannot draw: the small image goes as it is, showing itself
    workers.preview(0, null, "c.png");
    expect(await c).toEqual({ ok: true, file: small, recompressed: false });
    await flush();
    expect(heard).toEqual(["image/b", "image/a"]);
    expect(workers.started[0]!.ended).toBe(true);
    // then the encodings, one at a time, none asked for a preview again
    expect(workers.asked().slice(3)).toEqual(["compress a.png"]);
    expect(workers.started[1]!.request).toMatchObject({ limit: LIMIT, preview: false });
    workers.answer(1);
    expect((await a).ok).toBe(true);
    await flush();
    expect(workers.asked().slice(4)).toEqual(["compress b.png"]);
    workers.answer(2);
    const second = await b;
    expect(second.ok && second.file.name).toBe("from-worker-b.png");
    expect(workers.mostAlive()).toBe(1);
  });

  it("gives up every preview a breaking worker was given, and starts a new worker for a preview asked for later", async () => {
    const workers = fakeWorkers();
    const compress = createOffThreadCompression({ startWorker: workers.startWorker, inPage: async () => smaller("in-page"), concurrency: 1 });
    const heard: string[] = [];
    const within = (name: string) => compress(file(LIMIT, `${name}.png`), LIMIT, (blob) => void heard.push(`${name} ${blob.type}`));
    const results = [within("a"), within("b")];
    await flush();
    workers.started[0]!.onmessageerror!(new MessageEvent("messageerror"));
    // every image within the limit goes as it is, with or without its preview
    expect((await Promise.all(results)).map((result) => result.ok && result.file.name)).toEqual(["a.png", "b.png"]);
    expect(workers.started[0]!.ended).toBe(true);
    expect(workers.started).toHaveLength(1);
    const later = within("c");
    await flush();
    expect(workers.asked().slice(2)).toEqual(["preview c.png"]);
    workers.preview(1, new Blob(["c"], { type: "image/c" }));
    expect((await later).ok).toBe(true);
    expect(heard).toEqual(["c image/c"]);
    await flush();
    expect(workers.started.every((worker) => worker.ended)).toBe(true);
  });

  it("asks the encoding for a preview where the preview failed, and a page fallback after a preview makes none again", async () => {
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

    // the preview's message cannot be read: the encoding draws the preview and passes it on before its result
    const first = compress(file(LIMIT * 2, "a.png"), LIMIT, onPreview);
    await flush();
    workers.started[0]!.onmessageerror!(new MessageEvent("messageerror"));
    await flush();
    expect(workers.started[0]!.ended).toBe(true);
    const encoding = workers.started.find((worker) => worker.request?.kind === "compress")!;
    expect(encoding.request).toMatchObject({ kind: "compress", preview: true });
    encoding.onmessage!({ data: { kind: "preview", preview: previewA } } as MessageEvent);
    expect(encoding.ended).toBe(false);
    encoding.onmessage!({ data: { kind: "result", result: smaller("from-worker-a.png") } } as MessageEvent);
    expect((await first).ok).toBe(true);
    expect(heard).toEqual([previewA]);

    // the encoding's reply cannot be read after its preview: the page compresses it, without a second preview
    const second = compress(file(LIMIT * 2, "b.png"), LIMIT, onPreview);
    await flush();
    const previewB = new Blob(["worker preview b"]);
    workers.preview(workers.started.length - 1, previewB);
    await flush();
    const secondEncoding = workers.started.at(-1)!;
    expect(secondEncoding.request).toMatchObject({ kind: "compress", preview: false });
    secondEncoding.onmessageerror!(new MessageEvent("messageerror"));
    const secondResult = await second;
    expect(secondResult.ok && secondResult.file.name).toBe("in-page-b.png");
    expect(heard).toEqual([previewA, previewB]);
    expect(secondEncoding.ended).toBe(true);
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
