// Images over the wire limit are re-encoded in workers, a few at a time, so pasting screenshots never stalls the
// typing beside it: the page hands a worker the file and gets back the smaller file, from which it makes only
// the thumbnail's URL (first from the small preview the worker sends once the image is decoded, then from the
// smaller file). Each worker does one image and is ended, which frees its decoded pixels at once. Where a
// worker cannot start or fails, the page compresses that image itself.
import { compressImageToByteLimit, type ByteLimitImageResult } from "./imageCompression.ts";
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

export const createOffThreadCompression = (options: OffThreadCompressionOptions) => {
  const waiting: Array<() => void> = [];
  let running = 0;
  let workersFail = false;

  const inWorker = (file: File, limit: number, onPreview?: (preview: Blob) => void): Promise<ByteLimitImageResult> => {
    let worker: CompressionWorker | null = null;
    if (!workersFail) {
      try {
        worker = options.startWorker();
      } catch {
        worker = null;
      }
    }
    if (worker === null) {
      workersFail = true;
      return options.inPage(file, limit, onPreview);
    }
    const started = worker;
    return new Promise<ByteLimitImageResult>((resolve) => {
      let previewed = false;
      const fallBack = () => {
        started.terminate();
        // a preview already shown is not asked for again
        resolve(options.inPage(file, limit, previewed ? undefined : onPreview));
      };
      started.onmessage = (event) => {
        const reply = event.data as ImageCompressionReply;
        if (reply.kind === "preview") {
          previewed = true;
          onPreview?.(reply.preview);
          return;
        }
        started.terminate();
        resolve(reply.result);
      };
      started.onerror = (event) => {
        // a script that does not load will not load for the next image either
        event.preventDefault?.();
        workersFail = true;
        fallBack();
      };
      started.onmessageerror = fallBack;
      started.postMessage({ file, limit });
    });
  };

  const next = () => {
    if (running >= options.concurrency) return;
    const start = waiting.shift();
    if (start) start();
  };

  return (file: File, limit: number, onPreview?: (preview: Blob) => void): Promise<ByteLimitImageResult> => {
    // within the limit the file goes as it is: nothing to hand over
    if (file.size <= limit) return compressImageToByteLimit(file, limit);
    return new Promise<ByteLimitImageResult>((resolve) => {
      waiting.push(() => {
        running += 1;
        void inWorker(file, limit, onPreview)
          .catch((): ByteLimitImageResult => ({ ok: false, reason: "unreadable" }))
          .then((result) => {
            running -= 1;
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

let pageCompression: ((file: File, limit: number, onPreview?: (preview: Blob) => void) => Promise<ByteLimitImageResult>) | undefined;

/** The page's compression to a byte limit, in workers where it can start them. */
export const compressImageOffThread = (file: File, limit: number, onPreview?: (preview: Blob) => void): Promise<ByteLimitImageResult> => {
  pageCompression ??= createOffThreadCompression({
    startWorker: startPageWorker,
    inPage: (file, limit, onPreview) => compressImageToByteLimit(file, limit, undefined, onPreview),
    // half the cores, at most four: each holds a decoded image, and the page needs a core of its own
    concurrency: Math.max(1, Math.min(4, Math.floor((globalThis.navigator?.hardwareConcurrency ?? 2) / 2))),
  });
  return pageCompression(file, limit, onPreview);
};
