// Drives the composer's storage code with the page's real local storage, unload events and canvas encoders.
import { createSignal } from "solid-js";
import { createComposerDraftStore } from "../../src/features/composer/drafts/composerDraftStore.ts";
import { compressImageForStash, compressImageToByteLimit } from "../../src/features/composer/drafts/imageCompression.ts";
import { createPromptStashStore } from "../../src/features/composer/drafts/promptStashStore.ts";

/** An image of `width`×`height` whose top-left `noise`×`noise` square is random (incompressible) pixels. */
const makeImage = async (width: number, height: number, noise: number, type = "image/png", name = "shot.png"): Promise<File> => {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  const gradient = context.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, "#2b6cb0");
  gradient.addColorStop(1, "#f6e05e");
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
  const pixels = context.createImageData(Math.min(noise, width), Math.min(noise, height));
  const random = new Uint32Array(pixels.data.buffer);
  for (let offset = 0; offset < random.length; offset += 16_384) crypto.getRandomValues(random.subarray(offset, offset + 16_384));
  for (let index = 3; index < pixels.data.length; index += 4) pixels.data[index] = 255;
  context.putImageData(pixels, 0, 0);
  const blob = await new Promise<Blob>((resolve) => canvas.toBlob((value) => resolve(value!), type, 1));
  return new File([blob], name, { type });
};

const dimensions = async (source: Blob | string) => {
  const blob = typeof source === "string" ? await (await fetch(source)).blob() : source;
  const bitmap = await createImageBitmap(blob);
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
};

declare global {
  interface Window {
    composerStorage: {
      makeImage: typeof makeImage;
      dimensions: typeof dimensions;
      compressImageForStash: typeof compressImageForStash;
      compressImageToByteLimit: typeof compressImageToByteLimit;
      typeDraft: (prompt: string) => void;
      createPromptStashStore: typeof createPromptStashStore;
    };
  }
}

export default function ComposerStoragePage() {
  const [status, setStatus] = createSignal("idle");
  const drafts = createComposerDraftStore(undefined, undefined, { storage: window.localStorage, unloadEvents: window });
  window.composerStorage = {
    makeImage,
    dimensions,
    compressImageForStash,
    compressImageToByteLimit,
    typeDraft: (prompt) => {
      drafts.setPrompt({ environmentId: "env-1", threadId: "thread-1" } as never, prompt);
      setStatus(`typed ${prompt.length}`);
    },
    createPromptStashStore,
  };
  return (
    <p id="status" class="p-6">
      {status()}
    </p>
  );
}
