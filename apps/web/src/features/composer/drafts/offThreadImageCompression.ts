// Pasted images are handled in workers, so pasting screenshots never stalls the typing beside it. Each image first
// gets a small preview (a worker decodes it and draws it small), and the page keeps only that preview's URL for
// the thumbnail; images over the wire limit are then re-encoded, the page handing a worker the file and getting
// back the smaller file. Every preview waiting comes before any full encoding, so each pasted image shows its
// thumbnail within a decode, not after the encodings queued before it. A re-encoding worker does one image and is
// ended, which frees its decoded pixels and canvases at once; one preview worker is handed every preview waiting
// and draws two or more at once (the browser decodes each on a thread of its own, so a second core decodes the next
// image while the first is drawn, and the worker starts the next one as soon as one is done, without waiting on the
// page), and is ended when none is left. Where a worker cannot start or fails, the page compresses that image itself
// (and an image within the limit shows itself, without a preview).
import { compressImageToByteLimit, MAX_COMPRESSIBLE_SOURCE_BYTES, type ByteLimitImageResult } from "./imageCompression.ts";
import type { ImageCompressionReply, ImageCompressionRequest } from "./imageCompression.worker.ts";

export interface CompressionWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage: (message: ImageCompressionRequest) => void;
  terminate: () => void;
}

export interface OffThreadCompressionOptions {
  /** Starts a worker; null (or a throw) where the page cannot run one. */
  readonly startWorker: () => CompressionWorker | null;
  /** Compresses on the page's own thread, the fallback. */
  readonly inPage: (file: File, limit: number, onPreview?: (preview: Blob) => void) => Promise<ByteLimitImageResult>;
  /** Images compressing at once. */
  readonly concurrency: number;
}

/**
 * `onPreview` hears the image's small preview before the result: for an image within the limit too, whose result
 * then waits for it (none where no worker can draw it).
 */
export type PageCompression = (file: File, limit: number, onPreview?: (preview: Blob) => void) => Promise<ByteLimitImageResult>;

export const createOffThreadCompression = (options: OffThreadCompressionOptions): PageCompression => {
  const previewQueue: Array<{ readonly file: File; readonly done: (preview: Blob | null) => void }> = [];
  const compressQueue: Array<() => void> = [];
  let compressing = 0;
  let workersFail = false;

  const startWorker = (): CompressionWorker | null => {
    if (workersFail) return null;
    let worker: CompressionWorker | null = null;
    try {
      worker = options.startWorker();
    } catch {
      worker = null;
    }
    if (worker === null) workersFail = true;
    return worker;
  };

  /**
   * A preview worker taking several requests at once, its replies told apart by id. `ask` answers null when the
   * worker cannot draw the image; when the worker breaks, every request waiting on it answers `broken`.
   */
  const startPreviewer = () => {
    const worker = startWorker();
    if (worker === null) return null;
    const waiting = new Map<number, (answer: { preview: Blob | null; broken: boolean }) => void>();
    let nextId = 0;
    const breakAll = () => {
      for (const resolve of waiting.values()) resolve({ preview: null, broken: true });
      waiting.clear();
    };
    worker.onmessage = (event) => {
      const reply = event.data as ImageCompressionReply;
      if (reply.kind !== "preview" || reply.id === undefined) return;
      waiting.get(reply.id)?.({ preview: reply.preview, broken: false });
      waiting.delete(reply.id);
    };
    worker.onerror = (event) => {
      // a script that does not load will not load for the next image either
      event.preventDefault?.();
      workersFail = true;
      breakAll();
    };
    worker.onmessageerror = breakAll;
    return {
      ask: (file: File) =>
        new Promise<{ preview: Blob | null; broken: boolean }>((resolve) => {
          const id = nextId++;
          waiting.set(id, resolve);
          worker.postMessage({ kind: "preview", id, file });
        }),
      end: () => worker.terminate(),
    };
  };

  // the preview worker of the round running (null where none could start); undefined between rounds
  let previewer: ReturnType<typeof startPreviewer> | undefined;
  let drawing = 0;

  /**
   * One worker takes the previews waiting and is ended when none is left: it draws a few at a time, and a preview
   * frees its decoded pixels as soon as it is drawn, so it holds no more images than it draws at once. The previews
   * a breaking worker was given are given up (an image over the limit then has its encoding draw one); a preview
   * asked for later starts a new worker.
   */
  const drawPreview = (job: (typeof previewQueue)[number]) => {
    if (previewer === undefined) previewer = startPreviewer();
    const asked = previewer;
    drawing += 1;
    const answer = asked === null ? Promise.resolve({ preview: null, broken: false }) : asked.ask(job.file);
    void answer.then(({ preview, broken }) => {
      if (broken && asked !== null && previewer === asked) {
        asked.end();
        previewer = undefined;
      }
      drawing -= 1;
      if (drawing === 0 && previewQueue.length === 0) {
        previewer?.end();
        previewer = undefined;
      }
      job.done(preview);
    });
  };

  const compressInWorker = (file: File, limit: number, onPreview?: (preview: Blob) => void): Promise<ByteLimitImageResult> => {
    const worker = startWorker();
    if (worker === null) return options.inPage(file, limit, onPreview);
    return new Promise<ByteLimitImageResult>((resolve) => {
      let previewed = false;
      const fallBack = () => {
        worker.terminate();
        // a preview already shown is not asked for again
        resolve(options.inPage(file, limit, previewed ? undefined : onPreview));
      };
      worker.onmessage = (event) => {
        const reply = event.data as ImageCompressionReply;
        if (reply.kind === "preview") {
          previewed = true;
          if (reply.preview) onPreview?.(reply.preview);
          return;
        }
        worker.terminate();
        resolve(reply.result);
      };
      worker.onerror = (event) => {
        event.preventDefault?.();
        workersFail = true;
        fallBack();
      };
      worker.onmessageerror = fallBack;
      worker.postMessage({ kind: "compress", file, limit, preview: onPreview !== undefined });
    });
  };

  const next = () => {
    while (previewQueue.length > 0) drawPreview(previewQueue.shift()!);
    // a full encoding waits while any image has yet to show its preview
    while (drawing === 0 && previewQueue.length === 0 && compressing < options.concurrency && compressQueue.length > 0) compressQueue.shift()!();
  };

  /** Resolves once the image's preview is drawn or given up: true when it was shown. */
  const queuePreview = (file: File, onPreview: (preview: Blob) => void): Promise<boolean> =>
    new Promise<boolean>((resolve) => {
      previewQueue.push({
        file,
        done: (preview) => {
          if (preview) onPreview(preview);
          resolve(preview !== null);
          next();
        },
      });
      next();
    });

  return (file, limit, onPreview) => {
    // within the limit the file goes as it is: only its preview is drawn elsewhere
    if (file.size <= limit) {
      const asItIs = compressImageToByteLimit(file, limit);
      return onPreview === undefined || workersFail ? asItIs : queuePreview(file, onPreview).then(() => asItIs);
    }
    // too large to decode at all: refused without a worker
    if (file.size > MAX_COMPRESSIBLE_SOURCE_BYTES) return compressImageToByteLimit(file, limit);
    let previewed = false;
    const previewDone = onPreview === undefined ? undefined : queuePreview(file, onPreview).then((shown) => (previewed = shown));
    return new Promise<ByteLimitImageResult>((resolve) => {
      compressQueue.push(() => {
        compressing += 1;
        // the preview job has settled (compressions start only once every preview waiting is done)
        void Promise.resolve(previewDone)
          .then(() => compressInWorker(file, limit, previewed ? undefined : onPreview))
          .catch((): ByteLimitImageResult => ({ ok: false, reason: "unreadable" }))
          .then((result) => {
            compressing -= 1;
            resolve(result);
            next();
          });
      });
      next();
    });
  };
};

const startPageWorker = (): CompressionWorker | null =>
  typeof Worker === "function"
    ? (new Worker(new URL("./imageCompression.worker.ts", import.meta.url), { type: "module", name: "image-compression" }) as unknown as CompressionWorker)
    : null;

let pageCompression: PageCompression | undefined;

/** The page's compression to a byte limit, in workers where it can start them. */
export const compressImageOffThread: PageCompression = (file, limit, onPreview) => {
  pageCompression ??= createOffThreadCompression({
    startWorker: startPageWorker,
    inPage: (file, limit, onPreview) => compressImageToByteLimit(file, limit, undefined, onPreview),
    // half the cores, at most four: each holds a decoded image, and the page needs a core of its own
    concurrency: Math.max(1, Math.min(4, Math.floor((globalThis.navigator?.hardwareConcurrency ?? 2) / 2))),
  });
  return pageCompression(file, limit, onPreview);
};
