// Runs in a worker: images decoded and drawn on an offscreen canvas, so none of it holds the page's thread. Each
// "preview" request replies once with the image's small preview (null when it cannot be drawn) under the request's
// id, several of them drawn at once, each replying as it is done; a "compress"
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

scope.onmessage = (event) => {
  const request = event.data;
  if (request.kind === "preview") {
    const id = request.id;
    void previewImage(request.file, pageImagePlatform()).then((preview) => scope.postMessage({ kind: "preview", id, preview }));
    return;
  }
  const onPreview = request.preview ? (preview: Blob) => scope.postMessage({ kind: "preview", preview }) : undefined;
  void compressImageToByteLimit(request.file, request.limit, pageImagePlatform(), onPreview).then((result) =>
    scope.postMessage({ kind: "result", result }),
  );
};
