// @vitest-environment jsdom
import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { ComposerImageAttachment, PersistedComposerImageAttachment } from "./drafts/composerDraftState.ts";
import type { ByteLimitImageResult } from "./drafts/imageCompression.ts";
import {
  addComposerImages,
  createComposerFileDrop,
  createComposerImagePersistence,
  createPendingCompressions,
  pastedImageFiles,
  selectAttachableImages,
  type AddComposerImagesDeps,
} from "./composerAttachments.ts";

const png = (name: string, size = 4) => new File([new Uint8Array(size)], name, { type: "image/png" });
const pdf = (name: string) => new File([new Uint8Array(4)], name, { type: "application/pdf" });

describe("selectAttachableImages", () => {
  it.each([
    { name: "nine into an empty draft", files: Array.from({ length: 9 }, (_, i) => png(`${i}.png`)), reserved: 0, accepted: 8, error: "You can attach up to 8 images per message." },
    { name: "a pdf beside a png", files: [pdf("x.pdf"), png("a.png")], reserved: 0, accepted: 1, error: "Unsupported file type for 'x.pdf'. Please attach image files only." },
    { name: "slots taken by compressions in flight", files: [png("a.png"), png("b.png")], reserved: 7, accepted: 1, error: "You can attach up to 8 images per message." },
    { name: "the last error wins", files: [pdf("x.pdf"), png("a.png"), pdf("y.pdf")], reserved: 0, accepted: 1, error: "Unsupported file type for 'y.pdf'. Please attach image files only." },
    { name: "everything fits", files: [png("a.png")], reserved: 3, accepted: 1, error: null },
  ])("$name", ({ files, reserved, accepted, error }) => {
    const result = selectAttachableImages(files, reserved);
    expect(result.accepted).toHaveLength(accepted);
    expect(result.error).toBe(error);
  });
});

const harness = (overrides: Partial<AddComposerImagesDeps> = {}) => {
  const added: ComposerImageAttachment[] = [];
  const errors: Array<string | null> = [];
  const toasts: string[] = [];
  const revoked: string[] = [];
  let previewCount = 0;
  const pending = createRoot(() => createPendingCompressions());
  let gate: () => void = () => undefined;
  const opened = new Promise<void>((resolve) => (gate = resolve));
  let id = 0;
  const deps = (): AddComposerImagesDeps => ({
    threadId: "t1",
    target: { environmentId: "e", threadId: "t1" } as never,
    questionPending: false,
    draftImageCount: added.length,
    pending,
    setThreadError: (_thread, message) => errors.push(message),
    toastError: (title) => toasts.push(title),
    compress: async (file) => {
      await opened;
      return { ok: true, file, recompressed: false };
    },
    newId: () => `id-${++id}`,
    objectUrl: (file) => (file instanceof File ? `blob:${file.name}` : `blob:preview-${++previewCount}`),
    revokeObjectUrl: (url) => revoked.push(url),
    addImages: (_target, images) => added.push(...images),
    ...overrides,
  });
  return { added, errors, toasts, revoked, pending, deps, open: () => gate() };
};

describe("addComposerImages", () => {
  it("two quick pastes of five attach eight: the first paste's slots are held while it compresses", async () => {
    const h = harness();
    const first = addComposerImages(Array.from({ length: 5 }, (_, i) => png(`a${i}.png`)), h.deps());
    expect(h.pending.peek("t1")).toBe(5);
    const second = addComposerImages(Array.from({ length: 5 }, (_, i) => png(`b${i}.png`)), h.deps());
    expect(h.pending.peek("t1")).toBe(8);
    h.open();
    await Promise.all([first, second]);
    expect(h.added.map((image) => image.name).sort()).toEqual(["a0.png", "a1.png", "a2.png", "a3.png", "a4.png", "b0.png", "b1.png", "b2.png"]);
    expect(h.errors).toEqual([null, "You can attach up to 8 images per message."]);
    expect(h.pending.peek("t1")).toBe(0);
  });

  it("a failed compression names the file, keeps the others, and releases the slots", async () => {
    const results: Record<string, ByteLimitImageResult> = {
      "bad.png": { ok: false, reason: "unreadable" },
      "huge.png": { ok: false, reason: "too-large" },
    };
    const h = harness({ compress: async (file) => results[file.name] ?? { ok: true, file, recompressed: false } });
    await addComposerImages([png("bad.png"), png("good.png"), png("huge.png")], h.deps());
    expect(h.added.map((image) => image.name)).toEqual(["good.png"]);
    expect(h.errors).toEqual([null, "'huge.png' is too large to attach, even after compression."]);
    expect(h.pending.peek("t1")).toBe(0);

    const unread = harness({ compress: async () => ({ ok: false, reason: "unreadable" }) });
    await addComposerImages([png("bad.png")], unread.deps());
    expect(unread.errors.at(-1)).toBe("'bad.png' could not be read as an image.");
  });

  it("takes the compressed file's name and type; a nameless image is called image", async () => {
    const h = harness({
      compress: async (file) => ({ ok: true, file: new File([new Uint8Array(2)], file.name ? "shot.webp" : "", { type: "image/webp" }), recompressed: true }),
    });
    h.open();
    await addComposerImages([png("shot.png", 20), png("", 20)], h.deps());
    expect(h.added.map((image) => [image.name, image.mimeType, image.sizeBytes, image.previewUrl])).toEqual([
      ["shot.webp", "image/webp", 2, "blob:shot.webp"],
      ["image", "image/webp", 2, "blob:"],
    ]);
  });

  it("an image shows its preview until it lands, then keeps it as its thumbnail; a failed one's preview is revoked", async () => {
    let finish: () => void = () => undefined;
    const done = new Promise<void>((resolve) => (finish = resolve));
    let late: (() => void) | undefined;
    const h = harness({
      compress: async (file, _limit, onPreview) => {
        // one within the limit comes without a preview where none could be drawn
        if (file.size <= 4) return { ok: true, file, recompressed: false };
        onPreview?.(new Blob(["p"], { type: "image/webp" }));
        // a second preview of the same image is not shown again
        onPreview?.(new Blob(["again"], { type: "image/webp" }));
        late = () => onPreview?.(new Blob(["late"], { type: "image/webp" }));
        await done;
        if (file.name === "bad.png") return { ok: false, reason: "unreadable" };
        return { ok: true, file: new File([new Uint8Array(2)], "big.webp", { type: "image/webp" }), recompressed: true };
      },
    });
    const pasted = addComposerImages([png("big.png", 40), png("small.png"), png("bad.png", 40)], h.deps());
    await Promise.resolve();
    expect(h.pending.previews("t1")).toEqual([
      { key: "id-1", name: "big.png", url: "blob:preview-1" },
      { key: "id-2", name: "bad.png", url: "blob:preview-2" },
    ]);
    expect(h.pending.previews("t2")).toEqual([]);
    expect(h.added).toEqual([]);
    finish();
    await pasted;
    expect(h.added.map((image) => [image.name, image.thumbnailUrl])).toEqual([
      ["big.webp", "blob:preview-1"],
      ["small.png", undefined],
    ]);
    expect(h.pending.previews("t1")).toEqual([]);
    expect(h.revoked).toEqual(["blob:preview-2"]);
    // a preview heard after the paste landed shows nothing
    late?.();
    expect(h.pending.previews("t1")).toEqual([]);
    expect(h.pending.peek("t1")).toBe(0);
  });

  it("while a question is pending nothing is attached and a toast asks to answer first", async () => {
    const h = harness({ questionPending: true });
    await addComposerImages([png("a.png")], h.deps());
    expect(h.toasts).toEqual(["Attach images after answering plan questions."]);
    expect(h.added).toEqual([]);
    expect(h.errors).toEqual([]);
  });
});

describe("pastedImageFiles", () => {
  const transfer = (files: File[]) => ({ files }) as unknown as DataTransfer;
  it("leaves a paste without images to the editor and keeps only the images of a mixed one", () => {
    expect(pastedImageFiles(transfer([pdf("x.pdf")]))).toEqual([]);
    expect(pastedImageFiles(null)).toEqual([]);
    const image = png("a.png");
    expect(pastedImageFiles(transfer([pdf("x.pdf"), image]))).toEqual([image]);
  });
});

describe("createComposerFileDrop", () => {
  const dragEvent = (type: string, types = ["Files"], relatedTarget: Node | null = null, files: File[] = []) => {
    const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(event, "dataTransfer", { value: { types, files, dropEffect: "none" } });
    Object.defineProperty(event, "relatedTarget", { value: relatedTarget });
    return event;
  };

  it("counts nested enters, ignores non-file drags, drops all files, and a window dragend clears the highlight", async () => {
    const onFiles = vi.fn();
    const focus = vi.fn();
    const frame = document.createElement("div");
    const inner = frame.appendChild(document.createElement("span"));
    const { drop, dispose } = createRoot((dispose) => ({ drop: createComposerFileDrop({ onFiles, focus }), dispose }));
    const fire = (handler: (event: DragEvent) => void, event: DragEvent) => {
      Object.defineProperty(event, "currentTarget", { value: frame });
      handler(event);
      return event;
    };
    fire(drop.onDragEnter, dragEvent("dragenter", ["text/plain"]));
    expect(drop.dragOver()).toBe(false);
    expect(fire(drop.onDragEnter, dragEvent("dragenter")).defaultPrevented).toBe(true);
    fire(drop.onDragEnter, dragEvent("dragenter"));
    fire(drop.onDragLeave, dragEvent("dragleave", ["Files"], inner));
    fire(drop.onDragLeave, dragEvent("dragleave"));
    expect(drop.dragOver()).toBe(true);
    fire(drop.onDragLeave, dragEvent("dragleave"));
    expect(drop.dragOver()).toBe(false);

    const files = [pdf("x.pdf"), png("a.png")];
    fire(drop.onDragOver, dragEvent("dragover"));
    expect(drop.dragOver()).toBe(true);
    fire(drop.onDrop, dragEvent("drop", ["Files"], null, files));
    expect(drop.dragOver()).toBe(false);
    expect(onFiles).toHaveBeenCalledWith(files);
    expect(focus).toHaveBeenCalledOnce();

    // Escape ends a drag without a dragleave: the window's dragend resets it.
    fire(drop.onDragEnter, dragEvent("dragenter"));
    await Promise.resolve();
    window.dispatchEvent(new Event("dragend"));
    expect(drop.dragOver()).toBe(false);
    dispose();
  });
});

describe("createComposerImagePersistence", () => {
  /** Images whose files tell their id back (`fileIds`), as the persistence reads them. */
  const imagesByFile = () => {
    const fileIds = new Map<Blob, string>();
    const image = (id: string): ComposerImageAttachment => {
      const file = new Blob([id]);
      fileIds.set(file, id);
      return { type: "image", id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 1, previewUrl: "", file };
    };
    return { fileIds, image };
  };
  it("an older, slower read never overwrites the copies of a newer image list; no images clears the copies", async () => {
    const image = (id: string): ComposerImageAttachment => ({ type: "image", id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 1, previewUrl: "", file: new Blob([id]) });
    const synced: string[][] = [];
    const cleared = vi.fn();
    const reads = new Map<string, () => void>();
    const [images, setImages] = createSignal<ReadonlyArray<ComposerImageAttachment>>([image("a")]);
    const dispose = createRoot((dispose) => {
      createComposerImagePersistence({
        target: () => "draft-1",
        images,
        persisted: (): PersistedComposerImageAttachment[] => [],
        readAsDataUrl: (file) => new Promise((resolve) => reads.set(String((file as Blob).size) + reads.size, () => resolve("data:x"))),
        sync: (_target, copies) => synced.push(copies.map((copy) => copy.id)),
        clear: cleared,
      });
      return dispose;
    });
    await Promise.resolve();
    setImages([image("a"), image("b")]);
    await Promise.resolve();
    // the newer list's reads (one after another) finish first, then the older list's
    const [first] = [...reads.values()];
    const answered = new Set([first]);
    for (let pass = 0; pass < 5; pass += 1) {
      for (const resolve of reads.values()) if (!answered.has(resolve)) answered.add(resolve) && resolve();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    first!();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(synced).toEqual([["a", "b"]]);
    // the superseded list read no further than its first image
    expect(reads.size).toBe(3);
    setImages([]);
    await Promise.resolve();
    expect(cleared).toHaveBeenCalledWith("draft-1");
    dispose();
  });

  it("reads only the images without a copy, one after another; a failed read leaves that image without a copy", async () => {
    const { fileIds, image } = imagesByFile();
    const images = [image("a"), image("b"), image("c"), image("d")];
    const stored: PersistedComposerImageAttachment = { id: "a", name: "a.png", mimeType: "image/png", sizeBytes: 1, dataUrl: "data:stored-a" };
    const synced: PersistedComposerImageAttachment[][] = [];
    const pending: Array<{ id: string; answer: (ok: boolean) => void }> = [];
    const dispose = createRoot((dispose) => {
      createComposerImagePersistence({
        target: () => "draft-1",
        images: () => images,
        persisted: () => [stored],
        readAsDataUrl: (file) =>
          new Promise<string>((resolve, reject) => {
            const id = fileIds.get(file)!;
            pending.push({ id, answer: (ok) => (ok ? resolve(`data:read-${id}`) : reject(new Error("unreadable"))) });
          }),
        sync: (_target, copies) => synced.push([...copies]),
        clear: vi.fn(),
      });
      return dispose;
    });
    const settleReads = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settleReads();
    expect(pending.map((read) => read.id)).toEqual(["b"]);
    pending[0]!.answer(true);
    await settleReads();
    expect(pending.map((read) => read.id)).toEqual(["b", "c"]);
    pending[1]!.answer(false);
    await settleReads();
    pending[2]!.answer(true);
    await settleReads();
    expect(synced).toEqual([[stored, { id: "b", name: "b.png", mimeType: "image/png", sizeBytes: 1, dataUrl: "data:read-b" }, { id: "d", name: "d.png", mimeType: "image/png", sizeBytes: 1, dataUrl: "data:read-d" }]]);
    dispose();
  });

  it("a copy the storage refused is not read again when the list changes; a removed image's copy goes with it", async () => {
    const { fileIds, image } = imagesByFile();
    const [images, setImages] = createSignal<ReadonlyArray<ComposerImageAttachment>>([image("a"), image("b")]);
    const reads: string[] = [];
    const synced: string[][] = [];
    const dispose = createRoot((dispose) => {
      createComposerImagePersistence({
        target: () => "draft-1",
        images,
        // the storage refused every copy: none is held as stored
        persisted: () => [],
        readAsDataUrl: async (file) => {
          const id = fileIds.get(file)!;
          reads.push(id);
          return `data:${id}`;
        },
        sync: (_target, copies) => synced.push(copies.map((copy) => `${copy.id}=${copy.dataUrl}`)),
        clear: vi.fn(),
      });
      return dispose;
    });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    const [a, b] = images();
    setImages([a!, b!, image("c")]);
    await settle();
    setImages([b!, image("c")]);
    await settle();
    // "a" left: pasted again under the same id, it is read anew
    setImages([b!, a!]);
    await settle();
    expect(reads).toEqual(["a", "b", "c", "a"]);
    expect(synced).toEqual([["a=data:a", "b=data:b"], ["a=data:a", "b=data:b", "c=data:c"], ["b=data:b", "c=data:c"], ["b=data:b", "a=data:a"]]);
    dispose();
  });
});
