import { describe, expect, it, vi } from "vitest";
import type { PreviewAnnotationPayload } from "@kavri/contracts";
import { createComposerDraftStore, selectComposerThreadDraft } from "./composerDraftStore.ts";
import {
  type ComposerDraftStoreState,
  type ComposerImageAttachment,
  EMPTY_COMPOSER_DRAFT_STORE_STATE,
  EMPTY_THREAD_DRAFT,
  type TerminalContextDraft,
} from "./composerDraftState.ts";

const T = "\uFFFC";
const thread = { environmentId: "env", threadId: "t1" };

function setup(initial: ComposerDraftStoreState = EMPTY_COMPOSER_DRAFT_STORE_STATE) {
  const revoked: string[] = [];
  let next = 0;
  const store = createComposerDraftStore(initial, {
    revokeObjectUrl: (url) => revoked.push(url),
    now: () => new Date("2026-01-02T03:04:05.000Z"),
    newElementContextId: () => `element-${next++}`,
  });
  return { store, revoked, draft: (target: Parameters<typeof selectComposerThreadDraft>[1] = thread) => selectComposerThreadDraft(store.getState(), target) };
}

const image = (id: string, previewUrl: string, name = "shot.png", sizeBytes = 10): ComposerImageAttachment => ({
  type: "image",
  id,
  name,
  mimeType: "image/png",
  sizeBytes,
  previewUrl,
  file: new Blob(["x"]),
});

const terminal = (id: string, lineStart: number, lineEnd: number, extra: Partial<TerminalContextDraft> = {}): TerminalContextDraft => ({
  id,
  threadId: "other",
  createdAt: "2026-01-01T00:00:00.000Z",
  terminalId: " term-1 ",
  terminalLabel: "Terminal 1",
  lineStart,
  lineEnd,
  text: "\r\n\nline a\r\nline b\n\n",
  ...extra,
});

describe("prompt and the empty draft", () => {
  it("an emptied draft is removed and reads as the shared empty draft", () => {
    const { store, draft } = setup();
    store.setPrompt(thread, "hi");
    expect(draft().prompt).toBe("hi");
    store.setPrompt(thread, "");
    expect(store.getState().draftsByThreadKey).toEqual({});
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
    expect(store.getComposerDraft(thread)).toBeNull();
  });

  it("an operation that changes nothing keeps the state object and notifies nobody", () => {
    const { store } = setup();
    store.setPrompt(thread, "same");
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getState();
    store.setPrompt(thread, "same");
    store.setPrompt("   ", "ignored");
    store.removeImage(thread, "missing");
    store.clearTerminalContexts(thread);
    store.clearComposerContent({ environmentId: "env", threadId: "none" });
    store.setPreviewAnnotations(thread, []);
    store.addTerminalContexts(thread, [terminal("bad", 1, 2, { terminalLabel: "  " })]);
    expect(store.getState()).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    store.setPrompt(thread, "changed");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("a blank draft id is no target", () => {
    const { store } = setup();
    store.setPrompt("  ", "x");
    expect(store.insertTerminalContext("  ", "x", terminal("a", 1, 1), 0)).toBe(false);
    expect(store.getState()).toBe(EMPTY_COMPOSER_DRAFT_STORE_STATE);
  });
});

describe("target keys", () => {
  it("a server thread shows its draft session's content until the scoped key has its own draft", () => {
    const initial: ComposerDraftStoreState = {
      ...EMPTY_COMPOSER_DRAFT_STORE_STATE,
      draftThreadsByThreadKey: {
        d1: {
          environmentId: "env",
          threadId: "t1",
          projectId: "p1",
          logicalProjectKey: "env:p1",
          createdAt: "2026-01-01T00:00:00.000Z",
          runtimeMode: "full-access",
          interactionMode: "default",
          branch: null,
          worktreePath: null,
          envMode: "local",
          startFromOrigin: false,
          promotedTo: null,
        },
      },
    };
    const { store, draft } = setup(initial);
    store.setPrompt("d1", "from draft");
    expect(draft().prompt).toBe("from draft");
    store.setPrompt(thread, "edited");
    expect(store.getState().draftsByThreadKey).toEqual({ d1: expect.objectContaining({ prompt: "edited" }) });
    store.set((state) => ({ ...state, draftsByThreadKey: { ...state.draftsByThreadKey, "env:t1": { ...EMPTY_THREAD_DRAFT, prompt: "own" } } }));
    expect(draft().prompt).toBe("own");
  });

  it("thread-bound operations ignore a draft id without a session, while addImages still applies", () => {
    const { store, draft } = setup();
    store.addImage("lonely", image("i1", "blob:1"));
    store.addTerminalContext("lonely", terminal("a", 1, 1));
    expect(store.addElementContext("lonely", { pageUrl: "u", pageTitle: null, tagName: "div", selector: null, htmlPreview: "", componentName: null, source: null, styles: "" })).toBe(false);
    expect(store.getState()).toBe(EMPTY_COMPOSER_DRAFT_STORE_STATE);
    store.addImages("lonely", [image("i1", "blob:1")]);
    expect(draft("lonely").images.map((entry) => entry.id)).toEqual(["i1"]);
  });
});

describe("images", () => {
  it("a second paste of the same file is dropped and its object URL revoked; data URLs are never revoked", () => {
    const { store, revoked, draft } = setup();
    store.addImages(thread, [image("i1", "blob:a"), image("i2", "blob:b")]);
    store.addImage(thread, image("i3", "blob:c", "other.png"));
    expect(draft().images.map((entry) => entry.id)).toEqual(["i1", "i3"]);
    expect(revoked).toEqual(["blob:b"]);
    store.addImage(thread, image("i1", "blob:a"));
    expect(revoked).toEqual(["blob:b"]);
    store.addImage(thread, image("r1", "data:image/png;base64,AA", "restored.png", 3));
    store.set((state) => ({
      ...state,
      draftsByThreadKey: { "env:t1": { ...draft(), nonPersistedImageIds: ["r1"], persistedAttachments: [{ id: "r1", name: "restored.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "data:" }] } },
    }));
    store.removeImage(thread, "r1");
    store.removeImage(thread, "i3");
    expect(revoked).toEqual(["blob:b", "blob:c"]);
    expect(draft()).toMatchObject({ nonPersistedImageIds: [], persistedAttachments: [] });
    expect(draft().images.map((entry) => entry.id)).toEqual(["i1"]);
  });
});

describe("terminal contexts", () => {
  it("normalizes lines, label, thread and text, and refuses a blank label", () => {
    const { store, draft } = setup();
    store.addTerminalContexts(thread, [terminal("a", 0, 0), terminal("b", 5, 3), terminal("c", 7, 8, { terminalLabel: " " })]);
    expect(draft().terminalContexts).toEqual([
      { ...terminal("a", 1, 1), terminalId: "term-1", threadId: "t1", text: "line a\nline b" },
      { ...terminal("b", 5, 5), terminalId: "term-1", threadId: "t1", text: "line a\nline b" },
    ]);
    expect(draft().prompt).toBe(T + T);
  });

  it("keeps the first of two contexts for the same lines and tops up only missing placeholders", () => {
    const { store, draft } = setup();
    store.setPrompt(thread, `${T}hello`);
    store.addTerminalContexts(thread, [terminal("a", 2, 4), terminal("b", 2.9, 4)]);
    store.addTerminalContext(thread, terminal("a", 9, 9));
    expect(draft().terminalContexts.map((entry) => entry.id)).toEqual(["a"]);
    expect(draft().prompt).toBe(`${T}hello`);
    store.addTerminalContext(thread, terminal("c", 9, 9));
    expect(draft().prompt).toBe(`${T}${T}hello`);
  });

  it("insertTerminalContext refuses duplicates and places the context at a clamped index", () => {
    const { store, draft } = setup();
    store.addTerminalContexts(thread, [terminal("a", 1, 1), terminal("b", 2, 2)]);
    expect(store.insertTerminalContext(thread, "p", terminal("x", 1, 1), 0)).toBe(false);
    expect(store.insertTerminalContext(thread, `${T}${T}${T}`, terminal("c", 3, 3), -5)).toBe(true);
    expect(store.insertTerminalContext(thread, "q", terminal("d", 4, 4), 99)).toBe(true);
    expect(draft().terminalContexts.map((entry) => entry.id)).toEqual(["c", "a", "b", "d"]);
    expect(draft().prompt).toBe("q");
  });

  it("an image's tile thumbnail is revoked with it; a sent draft keeps the previews the message shows", () => {
    const { store, revoked } = setup();
    const withThumbnail = (id: string) => ({ ...image(id, `blob:${id}`, `${id}.png`), thumbnailUrl: `blob:${id}-thumb` });
    store.addImages(thread, [withThumbnail("a"), withThumbnail("b"), withThumbnail("c")]);
    // the same file pasted again: its own URLs go
    store.addImage(thread, { ...withThumbnail("again"), name: "a.png" });
    expect(revoked).toEqual(["blob:again", "blob:again-thumb"]);
    store.removeImage(thread, "a");
    expect(revoked.slice(2)).toEqual(["blob:a", "blob:a-thumb"]);
    store.clearComposerContent(thread);
    expect(revoked.slice(4)).toEqual(["blob:b-thumb", "blob:c-thumb"]);
    store.addImage(thread, withThumbnail("d"));
    store.clearComposerPromptAndImages(thread);
    expect(revoked.slice(6)).toEqual(["blob:d", "blob:d-thumb"]);
  });

  it("clearing prompt and images leaves one placeholder per context; removing contexts keeps placeholders", () => {
    const { store, revoked, draft } = setup();
    store.addTerminalContexts(thread, [terminal("a", 1, 1), terminal("b", 2, 2)]);
    store.setPrompt(thread, `look ${T} and ${T} please`);
    store.addImage(thread, image("i1", "blob:z"));
    store.clearComposerPromptAndImages(thread);
    expect(draft().prompt).toBe(T + T);
    expect(draft().images).toEqual([]);
    expect(revoked).toEqual(["blob:z"]);
    store.removeTerminalContext(thread, "a");
    store.clearTerminalContexts(thread);
    expect(draft()).toMatchObject({ prompt: T + T, terminalContexts: [] });
    store.clearComposerContent(thread);
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
  });
});

describe("element contexts, annotations and review comments", () => {
  const selection = { pageUrl: "http://x/", pageTitle: null, tagName: "DIV", selector: "#a", htmlPreview: "<div>", componentName: null, source: null, styles: "" };

  it("element contexts dedupe case-insensitively and get fresh ids and the pick time", () => {
    const { store, draft } = setup();
    expect(store.addElementContext(thread, selection)).toBe(true);
    expect(store.addElementContext(thread, { ...selection, tagName: "div", pageUrl: "HTTP://X/" })).toBe(false);
    expect(draft().elementContexts).toEqual([{ ...selection, id: "element-0", threadId: "t1", pickedAt: "2026-01-02T03:04:05.000Z" }]);
    store.removeElementContext(thread, "element-0");
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
  });

  it("the page's store names element contexts el_ and a base-36 count, as sent prompts are read back", () => {
    const store = createComposerDraftStore();
    store.addElementContext(thread, selection);
    store.addElementContext(thread, { ...selection, selector: "#b" });
    const ids = selectComposerThreadDraft(store.getState(), thread).elementContexts.map((context) => context.id);
    expect(ids[0]).toMatch(/^el_[0-9a-z]+$/);
    expect(parseInt(ids[1]!.slice(3), 36)).toBe(parseInt(ids[0]!.slice(3), 36) + 1);
  });

  it("an annotation added twice is kept once, at the end, without its screenshot data", () => {
    const { store, draft } = setup();
    const annotation = (id: string, withShot: boolean) =>
      ({ id, screenshot: withShot ? { dataUrl: "data:image/png;base64,AAAA", cropRect: { x: 0, y: 0, width: 1, height: 1 } } : null }) as unknown as PreviewAnnotationPayload;
    store.addPreviewAnnotation(thread, annotation("a1", true));
    store.addPreviewAnnotation(thread, annotation("a2", false));
    store.addPreviewAnnotation(thread, annotation("a1", true));
    expect(draft().previewAnnotations.map((entry) => [entry.id, entry.screenshot?.dataUrl ?? null])).toEqual([
      ["a2", null],
      ["a1", ""],
    ]);
    store.addImages(thread, [image("a1", "data:x", "annotation.png")]);
    store.removePreviewAnnotation(thread, "a1");
    expect(draft().images).toEqual([]);
    expect(draft().previewAnnotations.map((entry) => entry.id)).toEqual(["a2"]);
  });

  it("review comments need an id and replace one with the same id", () => {
    const { store, draft } = setup();
    store.addReviewComment(thread, { body: "no id" });
    store.addReviewComment(thread, null);
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
    store.setReviewComments(thread, [{ id: "c1", body: "one" }, { id: "c2", body: "two" }, "junk"]);
    store.addReviewComment(thread, { id: "c1", body: "one again" });
    expect(draft().reviewComments).toEqual([{ id: "c2", body: "two" }, { id: "c1", body: "one again" }]);
    store.setReviewComments(thread, []);
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
  });
});

describe("persistence", () => {
  const deps = { revokeObjectUrl: () => undefined, now: () => new Date(0), newElementContextId: () => "element-0" };
  const staged = (id: string) => ({ id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 10, dataUrl: "data:image/png;base64,AAAA" });

  function persisted() {
    const values = new Map<string, string>();
    let full = false;
    const writes: string[] = [];
    const storage = {
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => {
        if (full) throw new DOMException("quota", "QuotaExceededError");
        writes.push(key);
        values.set(key, value);
      },
      removeItem: (key: string) => void values.delete(key),
    } as unknown as Storage;
    const page = new EventTarget();
    const store = createComposerDraftStore(EMPTY_COMPOSER_DRAFT_STORE_STATE, deps, { storage, unloadEvents: page });
    const reads = vi.spyOn(storage, "getItem");
    return { store, page, writes, values, reads, fill: () => (full = true) };
  }

  it("ten keystrokes within 300 ms give one versioned write 300 ms after the last", () => {
    vi.useFakeTimers();
    try {
      const { store, writes, values } = persisted();
      for (let index = 1; index <= 10; index += 1) {
        store.setPrompt(thread, "x".repeat(index));
        vi.advanceTimersByTime(20);
      }
      vi.advanceTimersByTime(279);
      expect(writes).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(writes).toEqual(["kavricode:composer-drafts:v1"]);
      expect(JSON.parse(values.get("kavricode:composer-drafts:v1") ?? "")).toMatchObject({
        version: 8,
        state: { draftsByThreadKey: { "env:t1": { prompt: "xxxxxxxxxx", attachments: [] } } },
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it("leaving the page flushes a pending change", () => {
    vi.useFakeTimers();
    try {
      const { store, page, writes } = persisted();
      store.setPrompt(thread, "bye");
      page.dispatchEvent(new Event("pagehide"));
      expect(writes).toHaveLength(1);
      vi.advanceTimersByTime(1000);
      expect(writes).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("the attachment check keeps stored images and marks every image after a refused write", async () => {
    const { store, fill, reads } = persisted();
    store.addImages(thread, [image("i1", "blob:1"), image("i2", "blob:2", "two.png")]);
    store.syncPersistedAttachments(thread, [staged("i1"), staged("i2")]);
    await Promise.resolve();
    expect(store.getComposerDraft(thread)).toMatchObject({ nonPersistedImageIds: [], persistedAttachments: [staged("i1"), staged("i2")] });
    // a write the storage took is not read back
    expect(reads).not.toHaveBeenCalled();

    store.addImage(thread, image("i3", "blob:3", "three.png"));
    fill();
    store.syncPersistedAttachments(thread, [staged("i1"), staged("i2"), staged("i3")]);
    await Promise.resolve();
    // The previous document is still in place, so only i3 is missing from it.
    expect(store.getComposerDraft(thread)).toMatchObject({ nonPersistedImageIds: ["i3"], persistedAttachments: [staged("i1"), staged("i2")] });
    expect(reads).toHaveBeenCalledTimes(1);
  });

  it("after a quota-exceeding first write every image of the draft is marked not persisted", async () => {
    const { store, fill } = persisted();
    store.addImages(thread, [image("i1", "blob:1"), image("i2", "blob:2", "two.png")]);
    fill();
    store.syncPersistedAttachments(thread, [staged("i1"), staged("i2")]);
    await Promise.resolve();
    expect(store.getComposerDraft(thread)).toMatchObject({ nonPersistedImageIds: ["i1", "i2"], persistedAttachments: [] });
    store.clearPersistedAttachments(thread);
    expect(store.getComposerDraft(thread)).toMatchObject({ nonPersistedImageIds: [], persistedAttachments: [] });
  });
});
