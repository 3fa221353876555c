// Runs in a worker: images decoded and drawn on an offscreen canvas, so none of it holds the page's thread. Each
// "preview" request replies once with the image's small preview (null when it cannot be drawn) under the request's
// id; the worker draws a few at once (each decoded on a browser thread of its own) and starts the next request
// waiting as soon as one is done, so it holds no more decoded images than that. A "compress"
// request re-encodes the image to a byte limit and replies with the result as it stands (it never throws), first with
// a small preview of the decoded image when asked (the thumbnail shows while the full encoding runs).
import { compressImageToByteLimit, pageImagePlatform, previewImage, type ByteLimitImageResult } from "./imageCompression.ts";

export type ImageCompressionRequest =
  | { readonly kind: "preview"; readonly id: number; readonly file: File }
  | { readonly kind: "compress"; readonly file: File; readonly limit: number; readonly preview: boolean };

export type ImageCompressionReply =
  /** `id` is the preview request's; a compress request's preview has none. */
  | { readonly kind: "preview"; readonly id?: number; readonly preview: Blob | null }
  | { readonly kind: "result"; readonly result: ByteLimitImageResult };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImageCompressionRequest>) => void) | null;
  postMessage: (message: ImageCompressionReply) => void;
};

// two on two cores, as many as the page compresses at once on more (half the cores, at most four)
const PREVIEWS_AT_ONCE = Math.max(2, Math.min(4, Math.floor((globalThis.navigator?.hardwareConcurrency ?? 2) / 2)));
const waitingPreviews: Array<{ readonly id: number; readonly file: File }> = [];
let drawingPreviews = 0;

const drawWaitingPreviews = () => {
  while (drawingPreviews < PREVIEWS_AT_ONCE && waitingPreviews.length > 0) {
    const { id, file } = waitingPreviews.shift()!;
    drawingPreviews += 1;
    void previewImage(file, pageImagePlatform())
      .catch(() => null)
      .then((preview) => {
        drawingPreviews -= 1;
        scope.postMessage({ kind: "preview", id, preview });
        drawWaitingPreviews();
      });
  }
};

scope.onmessage = (event) => {
  const request = event.data;
  if (request.kind === "preview") {
    waitingPreviews.push({ id: request.id, file: request.file });
    drawWaitingPreviews();
    return;
  }
  const onPreview = request.preview ? (preview: Blob) => scope.postMessage({ kind: "preview", preview }) : undefined;
  void compressImageToByteLimit(request.file, request.limit, pageImagePlatform(), onPreview).then((result) =>
    scope.postMessage({ kind: "result", result }),
  );
};
