// Runs in a worker: one image re-encoded to a byte limit, decoded and drawn on an offscreen canvas, so none of it
// holds the page's thread. It first replies with a small preview of the decoded image (the thumbnail shows while the
// full encoding runs), then with the compression's result as it stands (it never throws).
import { compressImageToByteLimit, pageImagePlatform, type ByteLimitImageResult } from "./imageCompression.ts";

export interface ImageCompressionRequest {
  readonly file: File;
  readonly limit: number;
}

export type ImageCompressionReply =
  | { readonly kind: "preview"; readonly preview: Blob }
  | { readonly kind: "result"; readonly result: ByteLimitImageResult };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImageCompressionRequest>) => void) | null;
  postMessage: (message: ImageCompressionReply) => void;
};

scope.onmessage = (event) => {
  void compressImageToByteLimit(event.data.file, event.data.limit, pageImagePlatform(), (preview) =>
    scope.postMessage({ kind: "preview", preview }),
  ).then((result) => scope.postMessage({ kind: "result", result }));
};
