import { afterEach, describe, expect, it, vi } from "vitest";

// The worker's previews, each settled when the test says so.
const drawing = new Map<string, (preview: Blob | null) => void>();
vi.mock("./imageCompression.ts", () => ({
  compressImageToByteLimit: vi.fn(),
  pageImagePlatform: () => ({ decode: undefined, surface: undefined }),
  previewImage: (file: File) => new Promise<Blob | null>((resolve) => drawing.set(file.name, resolve)),
}));

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the image worker's previews", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("draws two at once, starts the next as soon as one is done, and answers each under its request's id", async () => {
    vi.stubGlobal("navigator", { hardwareConcurrency: 2 });
    const replies: unknown[] = [];
    const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage: (message: unknown) => void };
    scope.postMessage = (message) => void replies.push(message);
    await import("./imageCompression.worker.ts");
    const names = ["a.png", "b.png", "c.png"];
    names.forEach((name, id) => scope.onmessage!({ data: { kind: "preview", id, file: new File(["x"], name) } } as MessageEvent));
    expect([...drawing.keys()]).toEqual(["a.png", "b.png"]);
    const previewB = new Blob(["b"]);
    drawing.get("b.png")!(previewB);
    await flush();
    expect(replies).toEqual([{ kind: "preview", id: 1, preview: previewB }]);
    expect([...drawing.keys()]).toEqual(["a.png", "b.png", "c.png"]);
    drawing.get("a.png")!(null);
    drawing.get("c.png")!(null);
    await flush();
    expect(replies.slice(1)).toEqual([
      { kind: "preview", id: 0, preview: null },
      { kind: "preview", id: 2, preview: null },
    ]);
  });
});
