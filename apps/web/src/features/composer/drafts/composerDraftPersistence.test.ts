// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  EMPTY_COMPOSER_DRAFT_STORE_STATE,
  EMPTY_THREAD_DRAFT,
  type ComposerDraftStoreState,
  type ComposerThreadDraftState,
} from "./composerDraftState.ts";
import {
  COMPOSER_DRAFT_STORAGE_KEY,
  createDraftDocumentWriter,
  encodeComposerDraftDocument,
  hydrateImagesFromPersisted,
  partializeComposerDraftStoreState,
  readStoredAttachmentIds,
} from "./composerDraftPersistence.ts";
import { createMemoryStorage } from "../../../lib/storage.ts";

const withDrafts = (drafts: Record<string, ComposerThreadDraftState>): ComposerDraftStoreState => ({ ...EMPTY_COMPOSER_DRAFT_STORE_STATE, draftsByThreadKey: drafts });
const attachment = { id: "i1", name: "a.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "data:image/png;base64,AQID" };

describe("debounced writer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ten changes within 300 ms give one write of the last state, 300 ms after the last change", () => {
    const storage = createMemoryStorage();
    const setItem = vi.spyOn(storage, "setItem");
    const encode = vi.fn((state: number) => `v${state}`);
    const writer = createDraftDocumentWriter({ storage, key: "k", encode });
    for (let index = 1; index <= 10; index += 1) {
      writer.schedule(index);
      vi.advanceTimersByTime(25);
    }
    vi.advanceTimersByTime(274);
    expect(setItem).not.toHaveBeenCalled();
    expect(encode).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(setItem.mock.calls).toEqual([["k", "v10"]]);
    expect(encode).toHaveBeenCalledTimes(1);
  });

  it("flush writes at once, removal cancels, and a refused write is swallowed", () => {
    const storage = createMemoryStorage();
    const writer = createDraftDocumentWriter({ storage, key: "k", encode: (state: string) => state });
    writer.schedule("a");
    expect(writer.flush()).toEqual({ state: "a", stored: true });
    expect(storage.getItem("k")).toBe("a");
    writer.schedule("b");
    writer.remove();
    vi.advanceTimersByTime(1000);
    expect(storage.getItem("k")).toBeNull();
    vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    writer.schedule("c");
    expect(writer.flush()).toEqual({ state: "c", stored: false });
    expect(writer.flush()).toBeUndefined();
  });
});

describe("document encoding", () => {
  const image = (id: string, dataUrl = "data:image/png;base64,AQID") => ({ id, name: `${id} "quoted".png`, mimeType: "image/png", sizeBytes: 3, dataUrl });
  it.each([
    ["no drafts", withDrafts({})],
    ["a prompt only", withDrafts({ "env:t1": { ...EMPTY_THREAD_DRAFT, prompt: 'say "hi"\n\u2028' } })],
    [
      "images, contexts and settings in several drafts",
      {
        ...withDrafts({
          "env:t1": { ...EMPTY_THREAD_DRAFT, prompt: "a", persistedAttachments: [image("i1"), image("i2", "data:image/webp;base64,UklG")], runtimeMode: "auto" },
          "env:t2": { ...EMPTY_THREAD_DRAFT, persistedAttachments: [image("i3")], interactionMode: "plan", activeProvider: "codex" },
          "env:t3": { ...EMPTY_THREAD_DRAFT, images: [{ type: "image", id: "i9", name: "n", mimeType: "image/png", sizeBytes: 1, previewUrl: "blob:x", file: new Blob() }] },
          "": { ...EMPTY_THREAD_DRAFT, prompt: "no key" },
        }),
        stickyActiveProvider: "codex",
      } as ComposerDraftStoreState,
    ],
  ])("%s: the same text as the whole document's JSON", (_name, state) => {
    expect(encodeComposerDraftDocument(state)).toBe(JSON.stringify({ state: partializeComposerDraftStoreState(state), version: 8 }));
  });

  it("encodes each stored image once, however often the prompt beside it changes", () => {
    const copy = image("i1");
    const stringify = vi.spyOn(JSON, "stringify");
    try {
      for (const prompt of ["a", "ab", "abc"]) encodeComposerDraftDocument(withDrafts({ "env:t1": { ...EMPTY_THREAD_DRAFT, prompt, persistedAttachments: [copy] } }));
      expect(stringify.mock.calls.filter(([value]) => (value as { dataUrl?: unknown } | null)?.dataUrl !== undefined)).toHaveLength(1);
    } finally {
      stringify.mockRestore();
    }
  });
});

describe("stored form", () => {
  it("writes drafts in their stored layout and skips drafts held only by unstaged images", () => {
    const state = withDrafts({
      "env:t1": {
        ...EMPTY_THREAD_DRAFT,
        prompt: "hi",
        persistedAttachments: [attachment],
        terminalContexts: [{ id: "c", threadId: "t1", createdAt: "x", terminalId: "term", terminalLabel: "T", lineStart: 1, lineEnd: 2, text: "secret output" }],
        runtimeMode: "auto",
      },
      "env:t2": { ...EMPTY_THREAD_DRAFT, images: [{ type: "image", id: "i9", name: "n", mimeType: "image/png", sizeBytes: 1, previewUrl: "blob:x", file: new Blob() }] },
      "env:t3": { ...EMPTY_THREAD_DRAFT, activeProvider: "codex" },
    });
    const stored = partializeComposerDraftStoreState(state);
    expect(stored.draftsByThreadKey).toEqual({
      "env:t1": {
        prompt: "hi",
        attachments: [attachment],
        terminalContexts: [{ id: "c", threadId: "t1", createdAt: "x", terminalId: "term", terminalLabel: "T", lineStart: 1, lineEnd: 2 }],
        runtimeMode: "auto",
      },
      "env:t3": { prompt: "", attachments: [], modelSelectionByProvider: {}, activeProvider: "codex" },
    });
    expect(Object.keys((stored.draftsByThreadKey as Record<string, object>)["env:t1"] ?? {})).toEqual(["prompt", "attachments", "terminalContexts", "runtimeMode"]);
    expect(JSON.parse(encodeComposerDraftDocument(state))).toMatchObject({ version: 8, state: { stickyActiveProvider: null } });
  });

  it("rebuilds images from data URLs and leaves out the ones that cannot be decoded", async () => {
    const images = hydrateImagesFromPersisted([
      attachment,
      { ...attachment, id: "no-comma", dataUrl: "data:image/png;base64" },
      { ...attachment, id: "empty", dataUrl: "data:image/png;base64," },
      { ...attachment, id: "bad64", dataUrl: "data:image/png;base64,@@@" },
      { ...attachment, id: "svg", mimeType: "image/svg+xml", dataUrl: "data:image/svg+xml;utf8,%3Csvg%2F%3E" },
      { ...attachment, id: "badUri", dataUrl: "data:text/plain,%E0%A4%A" },
    ]);
    expect(images.map((image) => image.id)).toEqual(["i1", "svg"]);
    expect(images[0]).toMatchObject({ type: "image", name: "a.png", mimeType: "image/png", sizeBytes: 3, previewUrl: attachment.dataUrl });
    expect([...new Uint8Array(await images[0]!.file.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(await images[1]!.file.text()).toBe("<svg/>");
    expect(images[1]!.file.type).toBe("image/svg+xml");
  });

  it("reads back the attachment ids stored under a draft key", () => {
    const storage = createMemoryStorage();
    expect(readStoredAttachmentIds(storage, "env:t1")).toEqual(new Set());
    storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, encodeComposerDraftDocument(withDrafts({ "env:t1": { ...EMPTY_THREAD_DRAFT, persistedAttachments: [attachment] } })));
    expect(readStoredAttachmentIds(storage, "env:t1")).toEqual(new Set(["i1"]));
    expect(readStoredAttachmentIds(storage, "env:t2")).toEqual(new Set());
    storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, JSON.stringify({ version: 7, state: { draftsByThreadKey: { "env:t1": { attachments: [attachment] } } } }));
    expect(readStoredAttachmentIds(storage, "env:t1")).toEqual(new Set());
    storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, "{not json");
    expect(readStoredAttachmentIds(storage, "env:t1")).toEqual(new Set());
  });
});
