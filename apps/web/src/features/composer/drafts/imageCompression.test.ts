import { describe, expect, it, vi } from "vitest";
import {
  blobToDataUrlInSlices,
  bytesToBase64,
  DATA_URL_SLICE_BYTES,
  compressImageForStash,
  compressImageToByteLimit,
  decodedDataUrlSize,
  previewImage,
  readBlobAsDataUrl,
  recompressedFileName,
  type DecodedBitmap,
  type ImagePlatform,
} from "./imageCompression.ts";

/**
 * A platform whose encoder's output size follows pixels and quality, so the budget ladder can be driven exactly.
 * `bytesPerPixel` maps a quality to the encoded bytes per pixel.
 */
const fakePlatform = (options: {
  width: number;
  height: number;
  webp?: boolean;
  offscreen?: boolean;
  bytesPerPixel?: (quality: number) => number;
  throwAtWidth?: (width: number) => boolean;
  /** What the surfaces say of their pixels' opacity; left out, they cannot read their pixels back. */
  opaque?: boolean;
}) => {
  const passes: Array<{ width: number; height: number; qualities: number[]; filled: boolean }> = [];
  const closed = vi.fn();
  const decode = vi.fn(async (file: Blob): Promise<DecodedBitmap> => {
    if (!file.type.startsWith("image/")) throw new Error("not an image");
    return { width: options.width, height: options.height, close: closed };
  });
  const platform: ImagePlatform = {
    decode,
    surface: (width, height) => {
      if (options.throwAtWidth?.(width)) throw new Error("canvas allocation failed");
      const pass = { width, height, qualities: [] as number[], filled: false };
      passes.push(pass);
      let drawn = false;
      return {
        fill: () => void (pass.filled = true),
        draw: () => void (drawn = true),
        encode: async (type, quality) => {
          const produced = type === "image/webp" && !options.webp ? "image/png" : type;
          if (drawn) pass.qualities.push(quality);
          const size = drawn ? Math.ceil(width * height * (options.bytesPerPixel?.(quality) ?? 0.1)) : 10;
          if (options.offscreen) return new Blob([new Uint8Array(size)], { type: produced });
          return `data:${produced};base64,${"A".repeat(Math.ceil((size * 4) / 3))}`;
        },
        ...(options.opaque === undefined ? {} : { opaque: () => options.opaque! }),
      };
    },
  };
  return { platform, passes, decode, closed };
};

// small budgets keep the test DOM's slow file reading out of the way; the browser test uses real sizes
const BUDGET = 13_000;
const file = (bytes: number, type = "image/png", name = "shot.png") => new File([new Uint8Array(bytes)], name, { type });

describe("compressImageForStash", () => {
  it("passes an image within budget through verbatim, without decoding it", async () => {
    const fake = fakePlatform({ width: 100, height: 100 });
    const result = await compressImageForStash(file(9_000), BUDGET, fake.platform);
    expect(result).toMatchObject({ ok: true, mimeType: "image/png", sizeBytes: 9_000, recompressed: false });
    expect(result.ok && result.dataUrl.startsWith("data:image/png;base64,")).toBe(true);
    expect(fake.decode).not.toHaveBeenCalled();
  });

  it("re-encodes a large screenshot as WebP at most 2048 px on its longest edge, within the budget", async () => {
    const fake = fakePlatform({ width: 3024, height: 1964, webp: true, offscreen: true, bytesPerPixel: (q) => (q > 0.8 ? 0.005 : 0.002) });
    const result = await compressImageForStash(file(30_000), BUDGET, fake.platform);
    expect(result).toMatchObject({ ok: true, mimeType: "image/webp", recompressed: true });
    expect(result.ok && result.dataUrl.length).toBeLessThanOrEqual(BUDGET);
    expect(fake.passes[0]).toMatchObject({ width: 2048, height: 1330, qualities: [0.92, 0.85, 0.78], filled: false });
    expect(result.ok && result.sizeBytes).toBe(Math.ceil(2048 * 1330 * 0.002));
    expect(fake.closed).toHaveBeenCalledOnce();
  });

  it("falls back to JPEG on a white matte where WebP cannot be encoded, and returns an image that fits only at the third size", async () => {
    const fake = fakePlatform({ width: 4000, height: 3000, webp: false, bytesPerPixel: () => 0.007 });
    const result = await compressImageForStash(file(30_000), BUDGET, fake.platform);
    expect(result).toMatchObject({ ok: true, mimeType: "image/jpeg", recompressed: true });
    expect(fake.passes.map((pass) => pass.width)).toEqual([2048, 1536, 1126]);
    expect(fake.passes.every((pass) => pass.filled)).toBe(true);
  });

  it.each([
    ["a file that is not an image", { type: "application/pdf" }, {}, "unreadable"],
    ["a platform that cannot decode", { type: "image/png" }, { noPlatform: true }, "too-large"],
    ["an image too large at every size", { type: "image/png" }, { bytesPerPixel: (): number => 0.05 }, "too-large"],
    ["a codec that fails at the last size", { type: "image/png" }, { bytesPerPixel: (): number => 0.05, throwAtWidth: (w: number) => w < 1200 }, "unreadable"],
  ] as const)("reports %s", async (_label, source, behaviour, reason) => {
    const fake = fakePlatform({ width: 4000, height: 3000, webp: true, ...behaviour });
    const platform = "noPlatform" in behaviour ? { decode: undefined, surface: undefined } : fake.platform;
    const result = await compressImageForStash(file(20_000, source.type), BUDGET, platform);
    expect(result).toEqual({ ok: false, reason });
  });

  it("keeps going after a pass that throws when a smaller one works", async () => {
    const fake = fakePlatform({ width: 4000, height: 3000, webp: true, bytesPerPixel: () => 0.002, throwAtWidth: (w) => w === 2048 });
    const result = await compressImageForStash(file(30_000), BUDGET, fake.platform);
    expect(result).toMatchObject({ ok: true, mimeType: "image/webp" });
    expect(fake.passes.map((pass) => pass.width)).toEqual([1536]);
  });
});

describe("compressImageToByteLimit", () => {
  it("returns a file within the limit untouched and refuses a 60 MB source without decoding it", async () => {
    const fake = fakePlatform({ width: 100, height: 100, webp: true });
    const small = file(1_000);
    expect(await compressImageToByteLimit(small, 10 * 1024 * 1024, fake.platform)).toEqual({ ok: true, file: small, recompressed: false });
    // only its size is looked at
    const huge = { name: "huge.png", type: "image/png", size: 60 * 1024 * 1024 } as File;
    expect(await compressImageToByteLimit(huge, 10 * 1024 * 1024, fake.platform)).toEqual({ ok: false, reason: "too-large" });
    expect(fake.decode).not.toHaveBeenCalled();
  });

  it("gives a preview at most 256 px from the decoded image before the full encoding, and none for an image within the limit", async () => {
    const fake = fakePlatform({ width: 4032, height: 3024, webp: true, offscreen: true, bytesPerPixel: () => 0.005 });
    const previews: Blob[] = [];
    const order: string[] = [];
    const result = await compressImageToByteLimit(file(120_000, "image/jpeg", "photo.jpeg"), 100_000, fake.platform, (preview) => {
      previews.push(preview);
      order.push(`preview after ${fake.passes.length - 1} full passes`);
    });
    expect(result.ok).toBe(true);
    expect(previews).toHaveLength(1);
    expect(previews[0]!.type).toBe("image/webp");
    expect(fake.passes[0]).toMatchObject({ width: 256, height: 192 });
    expect(order).toEqual(["preview after 0 full passes"]);
    expect(fake.passes[1]).toMatchObject({ width: 2048, height: 1536 });

    // a document canvas's data URL is turned into a blob; a small image is not scaled up
    const page = fakePlatform({ width: 100, height: 50, webp: false, bytesPerPixel: () => 0.005 });
    const pagePreviews: Blob[] = [];
    await compressImageToByteLimit(file(120_000), 100_000, page.platform, (preview) => pagePreviews.push(preview));
    expect(pagePreviews[0]!.type).toBe("image/png");
    expect(page.passes[0]).toMatchObject({ width: 100, height: 50 });

    const within = vi.fn();
    await compressImageToByteLimit(file(1_000), 100_000, fake.platform, within);
    expect(within).not.toHaveBeenCalled();
  });

  it("a preview that cannot be drawn leaves the compression as it was", async () => {
    const fake = fakePlatform({ width: 4032, height: 3024, webp: true, offscreen: true, bytesPerPixel: () => 0.005, throwAtWidth: (width) => width === 256 });
    const onPreview = vi.fn();
    const result = await compressImageToByteLimit(file(120_000, "image/jpeg", "photo.jpeg"), 100_000, fake.platform, onPreview);
    expect(onPreview).not.toHaveBeenCalled();
    expect(result.ok && result.file.size).toBe(Math.ceil(2048 * 1536 * 0.005));
  });

  it("re-encodes a photo over the limit, renamed after the encoded type", async () => {
    const fake = fakePlatform({ width: 4032, height: 3024, webp: true, offscreen: true, bytesPerPixel: () => 0.005 });
    const result = await compressImageToByteLimit(file(120_000, "image/jpeg", "holiday.photo.jpeg"), 100_000, fake.platform);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.file.name).toBe("holiday.photo.webp");
    expect(result.file.type).toBe("image/webp");
    expect(result.file.size).toBe(Math.ceil(2048 * 1536 * 0.005));
    expect(result.file.size).toBeLessThanOrEqual(100_000);
  });

  it.each([
    ["shot.png", "image/webp", "shot.webp"],
    ["a.b.c.png", "image/jpeg", "a.b.c.jpg"],
    [".hidden", "image/webp", ".hidden.webp"],
    ["", "image/jpeg", "image.jpg"],
    ["noext", "image/webp", "noext.webp"],
  ])("names %j encoded as %s %j", (name, type, expected) => {
    expect(recompressedFileName(name, type)).toBe(expected);
  });
});

describe("previewImage", () => {
  it("draws the decoded image at most 256 px and releases it; null where it cannot be decoded or drawn", async () => {
    const fake = fakePlatform({ width: 2560, height: 1440, webp: true, offscreen: true });
    const preview = await previewImage(file(500_000), fake.platform);
    expect(preview?.type).toBe("image/webp");
    expect(fake.passes).toEqual([expect.objectContaining({ width: 256, height: 144 })]);
    expect(fake.closed).toHaveBeenCalledTimes(1);

    expect(await previewImage(file(10, "text/plain"), fake.platform)).toBeNull();
    const failing = fakePlatform({ width: 2560, height: 1440, webp: true, offscreen: true, throwAtWidth: () => true });
    expect(await previewImage(file(500_000), failing.platform)).toBeNull();
    expect(failing.closed).toHaveBeenCalledTimes(1);
    expect(await previewImage(file(500_000), { decode: undefined, surface: undefined })).toBeNull();
  });

  it.each([
    { opaque: true, type: "image/jpeg" },
    { opaque: false, type: "image/webp" },
    { opaque: undefined, type: "image/webp" },
  ])("encodes a preview whose pixels are opaque: $opaque as $type", async ({ opaque, type }) => {
    const fake = fakePlatform({ width: 2560, height: 1440, webp: true, offscreen: true, ...(opaque === undefined ? {} : { opaque }) });
    expect((await previewImage(file(500_000), fake.platform))?.type).toBe(type);
  });
});

it.each([
  ["data:image/png;base64,AAAA", 3],
  ["data:image/png;base64,AAA=", 2],
  ["data:image/png;base64,AA==", 1],
  ["AAAAAAAA", 6],
  ["data:,", 0],
])("%s decodes to %i bytes", (dataUrl, size) => {
  expect(decodedDataUrlSize(dataUrl)).toBe(size);
});

describe("blobToDataUrlInSlices", () => {
  // sizes around the slice edges: the slices' base64 must join into the whole's
  it.each([0, 1, DATA_URL_SLICE_BYTES - 1, DATA_URL_SLICE_BYTES, DATA_URL_SLICE_BYTES + 2, 2 * DATA_URL_SLICE_BYTES + 1])(
    "%i bytes give the whole blob's data URL, one slice per task",
    async (size) => {
      const bytes = new Uint8Array(size);
      for (let index = 0; index < size; index += 1) bytes[index] = (index * 131 + 7) % 256;
      const pauses = vi.fn(async () => undefined);
      const dataUrl = await blobToDataUrlInSlices(new Blob([bytes], { type: "image/webp" }), pauses);
      expect(dataUrl).toBe(`data:image/webp;base64,${bytesToBase64(bytes)}`);
      expect(pauses).toHaveBeenCalledTimes(Math.max(0, Math.ceil(size / DATA_URL_SLICE_BYTES) - 1));
    },
  );

  it.each([
    ["image/png", 3],
    ["", 5],
    ["image/webp", DATA_URL_SLICE_BYTES + 2],
  ])("a file reader's data URL of a %j blob is the slices' one", async (type, size) => {
    const bytes = new Uint8Array(size).map((_, index) => (index * 17 + 3) % 256);
    const blob = new Blob([bytes], { type });
    expect(await readBlobAsDataUrl(blob)).toBe(await blobToDataUrlInSlices(blob, async () => undefined));
  });

  it("names a blob without a type application/octet-stream, as a file reader does", async () => {
    expect(await blobToDataUrlInSlices(new Blob([new Uint8Array([1, 2, 3])]))).toBe("data:application/octet-stream;base64,AQID");
  });
});
