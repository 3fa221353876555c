// Shrinks images to a budget: under the wire cap of a sent turn, or small enough for the prompt stash in local
// storage. Images within budget pass untouched (exact bytes and type); larger ones are decoded, scaled to at most
// 2048 px and re-encoded as WebP (JPEG where WebP cannot be encoded), stepping quality down, then size down.
// Nothing here throws: callers update pending state after it returns. An image being re-encoded can first give a
// small preview drawn from the decoded pixels, so its thumbnail shows long before the full encoding is done.

export const MAX_DIMENSION = 2048;
/** The preview's longest edge: a 64 px tile on a screen of up to four device pixels per CSS pixel. */
export const PREVIEW_DIMENSION = 256;
export const MAX_STASH_IMAGE_DATA_URL_CHARS = 1_300_000;
export const MAX_COMPRESSIBLE_SOURCE_BYTES = 52_428_800;
export const QUALITY_STEPS = [0.92, 0.85, 0.78, 0.68] as const;
export const FALLBACK_SCALE_STEPS = [0.75, 0.55] as const;
const BASE64_CHUNK_BYTES = 32_768;

export type ImageCompressionFailure = { readonly ok: false; readonly reason: "too-large" | "unreadable" };
export type StashImageResult =
  | { readonly ok: true; readonly dataUrl: string; readonly mimeType: string; readonly sizeBytes: number; readonly recompressed: boolean }
  | ImageCompressionFailure;
export type ByteLimitImageResult = { readonly ok: true; readonly file: File; readonly recompressed: boolean } | ImageCompressionFailure;

export interface DecodedBitmap {
  readonly width: number;
  readonly height: number;
  readonly close: () => void;
}

/** A drawing surface: a document canvas encodes to data-URL text, an offscreen one to a blob. */
export interface EncodingSurface {
  readonly fill: (color: string) => void;
  readonly draw: (bitmap: DecodedBitmap, width: number, height: number) => void;
  readonly encode: (type: string, quality: number) => Promise<string | Blob>;
  /** Whether every pixel drawn so far is opaque; absent where the pixels cannot be read back. */
  readonly opaque?: () => boolean;
}

export interface ImagePlatform {
  readonly decode: ((file: Blob) => Promise<DecodedBitmap>) | undefined;
  readonly surface: ((width: number, height: number) => EncodingSurface | null) | undefined;
}

const surfaceOf = (canvas: HTMLCanvasElement | OffscreenCanvas): EncodingSurface | null => {
  const context = canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!context) return null;
  return {
    fill: (color) => {
      context.fillStyle = color;
      context.fillRect(0, 0, canvas.width, canvas.height);
    },
    draw: (bitmap, width, height) => context.drawImage(bitmap as unknown as CanvasImageSource, 0, 0, width, height),
    encode: async (type, quality) =>
      "convertToBlob" in canvas ? canvas.convertToBlob({ type, quality }) : (canvas as HTMLCanvasElement).toDataURL(type, quality),
    opaque: () => {
      let pixels: Uint8ClampedArray;
      try {
        pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      } catch {
        return false;
      }
      for (let alpha = 3; alpha < pixels.length; alpha += 4) if (pixels[alpha] !== 255) return false;
      return true;
    },
  };
};

/** The page's own decoder and canvases; either is missing where the page cannot provide it. */
export const pageImagePlatform = (): ImagePlatform => {
  const decode =
    typeof createImageBitmap === "function" ? (file: Blob) => createImageBitmap(file) as Promise<DecodedBitmap> : undefined;
  let surface: ImagePlatform["surface"];
  if (typeof OffscreenCanvas === "function") surface = (width, height) => surfaceOf(new OffscreenCanvas(width, height));
  else if (typeof document !== "undefined") {
    surface = (width, height) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      return surfaceOf(canvas);
    };
  }
  return { decode, surface };
};

export const bytesToBase64 = (bytes: Uint8Array): string => {
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_CHUNK_BYTES));
  }
  return btoa(binary);
};

const blobBytes = async (blob: Blob): Promise<Uint8Array> => {
  if (typeof blob.arrayBuffer === "function") return new Uint8Array(await blob.arrayBuffer());
  // older engines' blobs (and test DOMs) only read through a FileReader
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
};

export const blobToDataUrl = async (blob: Blob, type?: string): Promise<string> =>
  `data:${type || blob.type || "application/octet-stream"};base64,${bytesToBase64(await blobBytes(blob))}`;

/** A multiple of 3 bytes, so each slice's base64 joins the next one's without padding between them. */
export const DATA_URL_SLICE_BYTES = 196_608;

const nextTask = (): Promise<void> =>
  typeof MessageChannel === "function"
    ? new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      })
    : new Promise((resolve) => setTimeout(resolve, 0));

/**
 * The same data URL as `blobToDataUrl`, encoded a slice per task: a page reading several large images (their
 * stored copies) keeps painting and taking keys between slices, where the whole read would hold it for tens of
 * milliseconds per image.
 */
export const blobToDataUrlInSlices = async (blob: Blob, pause: () => Promise<void> = nextTask): Promise<string> => {
  const bytes = await blobBytes(blob);
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += DATA_URL_SLICE_BYTES) {
    if (start > 0) await pause();
    parts.push(bytesToBase64(bytes.subarray(start, start + DATA_URL_SLICE_BYTES)));
  }
  return `data:${blob.type || "application/octet-stream"};base64,${parts.join("")}`;
};

/**
 * The same data URL from the browser's file reader, which encodes it natively, outside the script (the script's
 * own base64 of a screenshot costs tens of milliseconds, in slices); the slices where there is no reader.
 */
export const readBlobAsDataUrl = (blob: Blob): Promise<string> =>
  typeof FileReader === "function"
    ? new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("no data URL")));
        reader.onerror = () => reject(reader.error ?? new Error("unreadable"));
        reader.readAsDataURL(blob);
      })
    : blobToDataUrlInSlices(blob);

/** The byte size a base64 data URL decodes to. */
export const decodedDataUrlSize = (dataUrl: string): number => {
  const comma = dataUrl.indexOf(",");
  const payload = comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
  const padding = payload.endsWith("==") ? 2 : payload.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((payload.length * 3) / 4) - padding);
};

/** The bytes of standard base64 text. */
export const base64ToBytes = (payload: string): Uint8Array<ArrayBuffer> => {
  const binary = atob(payload);
  const bytes = new Uint8Array(new ArrayBuffer(binary.length));
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
};

const dataUrlToBytes = (dataUrl: string): Uint8Array<ArrayBuffer> => base64ToBytes(dataUrl.slice(dataUrl.indexOf(",") + 1));

const producesType = (output: string | Blob, type: string): boolean =>
  typeof output === "string" ? output.startsWith(`data:${type}`) : output.type === type;

/** One encoding: data-URL text from a document canvas, a blob from an offscreen one (never turned into text here). */
type Encoded = { readonly output: string | Blob; readonly mimeType: string };

/** One size pass: the first quality whose encoding fits, or null. Throws when the surface or codec fails. */
const encodeAtDimension = async (
  platform: ImagePlatform,
  bitmap: DecodedBitmap,
  dimension: number,
  budget: number,
): Promise<Encoded | null> => {
  const scale = Math.min(1, dimension / Math.max(bitmap.width, bitmap.height));
  const width = Math.max(1, Math.round(bitmap.width * scale));
  const height = Math.max(1, Math.round(bitmap.height * scale));
  const surface = platform.surface?.(width, height);
  if (!surface) return null;
  const type = producesType(await surface.encode("image/webp", QUALITY_STEPS[0]), "image/webp") ? "image/webp" : "image/jpeg";
  if (type === "image/jpeg") surface.fill("#ffffff");
  surface.draw(bitmap, width, height);
  const prefix = `data:${type};base64,`;
  for (const quality of QUALITY_STEPS) {
    const output = await surface.encode(type, quality);
    if (!producesType(output, type)) return null;
    const chars = typeof output === "string" ? output.length : prefix.length + Math.ceil((4 * output.size) / 3);
    if (chars <= budget) return { output, mimeType: type };
  }
  return null;
};

const dataUrlType = (dataUrl: string): string => dataUrl.slice(5, dataUrl.indexOf(";"));

/** The decoded image drawn small; null when it cannot be drawn or encoded. */
const encodePreview = async (platform: ImagePlatform, bitmap: DecodedBitmap): Promise<Blob | null> => {
  try {
    const scale = Math.min(1, PREVIEW_DIMENSION / Math.max(bitmap.width, bitmap.height));
    const width = Math.max(1, Math.round(bitmap.width * scale));
    const height = Math.max(1, Math.round(bitmap.height * scale));
    const surface = platform.surface?.(width, height);
    if (!surface) return null;
    surface.draw(bitmap, width, height);
    // An opaque preview (most screenshots and photos) goes as JPEG, which encodes several times faster than WebP and
    // loses nothing that shows in a tile; one with transparency keeps it in WebP. A canvas that cannot encode the
    // type asked for gives PNG, which is as good for a preview this small.
    const output = await surface.encode(surface.opaque?.() === true ? "image/jpeg" : "image/webp", 0.8);
    return typeof output === "string" ? new Blob([dataUrlToBytes(output)], { type: dataUrlType(output) }) : output;
  } catch {
    return null;
  }
};

/**
 * Only the small preview of an image (one within the wire limit, attached as it is): its tile then draws a few
 * kilobytes instead of decoding the whole picture on the page. Null when the image cannot be decoded or drawn.
 */
export const previewImage = async (file: Blob, platform: ImagePlatform = pageImagePlatform()): Promise<Blob | null> => {
  if (!platform.decode || !platform.surface || file.size > MAX_COMPRESSIBLE_SOURCE_BYTES) return null;
  let bitmap: DecodedBitmap;
  try {
    bitmap = await platform.decode(file);
  } catch {
    return null;
  }
  try {
    return await encodePreview(platform, bitmap);
  } finally {
    try {
      bitmap.close();
    } catch {
      // already released
    }
  }
};

const reencodeWithinBudget = async (
  file: Blob,
  budget: number,
  platform: ImagePlatform,
  onPreview?: (preview: Blob) => void,
): Promise<({ ok: true } & Encoded) | ImageCompressionFailure> => {
  if (!platform.decode || !platform.surface) return { ok: false, reason: "too-large" };
  let bitmap: DecodedBitmap;
  try {
    bitmap = await platform.decode(file);
  } catch {
    return { ok: false, reason: "unreadable" };
  }
  try {
    if (onPreview) {
      const preview = await encodePreview(platform, bitmap);
      if (preview) onPreview(preview);
    }
    const base = Math.min(MAX_DIMENSION, Math.max(bitmap.width, bitmap.height));
    let threw = false;
    for (const factor of [1, ...FALLBACK_SCALE_STEPS]) {
      const dimension = Math.max(1, Math.round(base * factor));
      try {
        const result = await encodeAtDimension(platform, bitmap, dimension, budget);
        threw = false;
        if (result) return { ok: true, ...result };
      } catch {
        // allocation, drawing or the codec failed (often memory): a smaller pass may still work
        threw = true;
      }
    }
    return { ok: false, reason: threw ? "unreadable" : "too-large" };
  } finally {
    try {
      bitmap.close();
    } catch {
      // already released
    }
  }
};

export const compressImageForStash = async (
  file: File,
  budget: number = MAX_STASH_IMAGE_DATA_URL_CHARS,
  platform: ImagePlatform = pageImagePlatform(),
): Promise<StashImageResult> => {
  let dataUrl: string;
  try {
    dataUrl = await blobToDataUrl(file);
  } catch {
    return { ok: false, reason: "unreadable" };
  }
  if (dataUrl.length <= budget) {
    return { ok: true, dataUrl, mimeType: file.type, sizeBytes: file.size, recompressed: false };
  }
  const encoded = await reencodeWithinBudget(file, budget, platform);
  if (!encoded.ok) return encoded;
  let encodedUrl: string;
  try {
    encodedUrl = typeof encoded.output === "string" ? encoded.output : await blobToDataUrl(encoded.output, encoded.mimeType);
  } catch {
    return { ok: false, reason: "unreadable" };
  }
  return {
    ok: true,
    dataUrl: encodedUrl,
    mimeType: encoded.mimeType,
    sizeBytes: decodedDataUrlSize(encodedUrl),
    recompressed: true,
  };
};

/** The source's name with its extension replaced by the encoded type's ("image" when it had none). */
export const recompressedFileName = (name: string, mimeType: string): string => {
  const base = name || "image";
  const dot = base.lastIndexOf(".");
  const stem = dot > 0 ? base.slice(0, dot) : base;
  return `${stem}${mimeType === "image/webp" ? ".webp" : ".jpg"}`;
};

/** `onPreview` hears the small preview of an image that is re-encoded, once it is decoded (never for one within the limit). */
export const compressImageToByteLimit = async (
  file: File,
  limit: number,
  platform: ImagePlatform = pageImagePlatform(),
  onPreview?: (preview: Blob) => void,
): Promise<ByteLimitImageResult> => {
  if (file.size <= limit) return { ok: true, file, recompressed: false };
  // decoding hundreds of megapixels can exhaust the page's memory
  if (file.size > MAX_COMPRESSIBLE_SOURCE_BYTES) return { ok: false, reason: "too-large" };
  const encoded = await reencodeWithinBudget(file, Math.floor(limit / 3) * 4, platform, onPreview);
  if (!encoded.ok) return encoded;
  try {
    const bytes = typeof encoded.output === "string" ? dataUrlToBytes(encoded.output) : encoded.output;
    return {
      ok: true,
      file: new File([bytes], recompressedFileName(file.name, encoded.mimeType), { type: encoded.mimeType }),
      recompressed: true,
    };
  } catch {
    return { ok: false, reason: "unreadable" };
  }
};
