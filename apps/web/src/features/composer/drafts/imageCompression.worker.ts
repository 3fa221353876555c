// Runs in a worker: one image re-encoded to a byte limit, decoded and drawn on an offscreen canvas, so none of it
// holds the page's thread. The reply is the compression's result as it stands (it never throws).
import { compressImageToByteLimit, pageImagePlatform } from "./imageCompression.ts";

export interface ImageCompressionRequest {
  readonly file: File;
  readonly limit: number;
}

const scope = self as unknown as { onmessage: ((event: MessageEvent<ImageCompressionRequest>) => void) | null; postMessage: (message: unknown) => void };

scope.onmessage = (event) => {
  void compressImageToByteLimit(event.data.file, event.data.limit, pageImagePlatform()).then((result) => scope.postMessage(result));
};
