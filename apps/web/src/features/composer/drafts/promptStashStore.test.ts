import { describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../../lib/storage.ts";
import {
  LEGACY_PROMPT_STASH_STORAGE_KEY,
  MAX_STASH_ENTRIES,
  PROMPT_STASH_STORAGE_KEY,
  createPromptStashStore,
  describeUnrestoredStashImages,
  mergeRestoredStashPrompt,
  partitionRestorableStashImages,
  partitionStashAttachments,
  type PromptStashEntry,
} from "./promptStashStore.ts";

const entry = (id: string, extra: Partial<PromptStashEntry> = {}): PromptStashEntry => ({
  id,
  createdAt: "2026-12-14T10:00:00.000Z",
  prompt: `prompt ${id}`,
  attachments: [],
  droppedImageNames: [],
  ...extra,
});

/** Storage whose writes can be refused, as a full quota refuses them. */
const quotaStorage = () => {
  const memory = createMemoryStorage();
  let refuse = false;
  const storage = {
    ...memory,
    setItem: (key: string, value: string) => {
      if (refuse) throw new DOMException("quota", "QuotaExceededError");
      memory.setItem(key, value);
    },
  };
  return { storage, refuse: (value: boolean) => void (refuse = value) };
};

const quiet = () => undefined;

describe("the prompt stash queue", () => {
  it("keeps 20 entries newest first, evicting the oldest; a refused write changes nothing", () => {
    const { storage, refuse } = quotaStorage();
    const store = createPromptStashStore({ storage: () => storage, logError: quiet });
    for (let index = 1; index <= MAX_STASH_ENTRIES; index++) expect(store.stashEntry(entry(`e${index}`)).evicted).toBeNull();
    const result = store.stashEntry(entry("e21"));
    expect(result).toEqual({ evicted: entry("e1"), written: true, durable: true });
    expect(store.getState().entries.map((item) => item.id).slice(0, 2)).toEqual(["e21", "e20"]);

    refuse(true);
    const before = store.getState();
    expect(store.stashEntry(entry("e22"))).toEqual({ evicted: null, written: false, durable: false });
    expect(store.getState()).toBe(before);
    const stored = JSON.parse(storage.getItem(PROMPT_STASH_STORAGE_KEY)!);
    expect(stored.version).toBe(2);
    expect(stored.state.entries).toHaveLength(20);
  });

  it("takes an entry once, keeping the removal in memory when the write is refused", () => {
    const { storage, refuse } = quotaStorage();
    const logged: Array<string> = [];
    const store = createPromptStashStore({ storage: () => storage, logError: (message) => logged.push(message) });
    store.stashEntry(entry("a"));
    store.stashEntry(entry("b"));
    refuse(true);
    expect(store.takeEntry("a")).toEqual({ entry: entry("a"), durable: false });
    expect(store.takeEntry("a")).toEqual({ entry: null, durable: true });
    expect(store.getState().entries.map((item) => item.id)).toEqual(["b"]);
    expect(logged).toEqual(["[PROMPT-STASH] Could not persist stash (storage quota?)."]);
  });

  it("finalizes an entry's images, and reports an entry restored meanwhile as not attached", () => {
    const storage = createMemoryStorage();
    const store = createPromptStashStore({ storage: () => storage });
    store.stashEntry(entry("a", { pendingImageCount: 1 }));
    const image = { id: "i1", name: "one.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "data:image/png;base64,AAAA" };
    const images = { attachments: [image], droppedImageNames: ["big.png"], unreadableImageNames: [] };
    expect(store.finalizeEntryImages("a", images)).toEqual({ attached: true, durable: true });
    expect(store.getState().entries[0]).toMatchObject({ attachments: [image], droppedImageNames: ["big.png"], pendingImageCount: 0 });
    store.takeEntry("a");
    expect(store.finalizeEntryImages("a", images)).toEqual({ attached: false, durable: true });
  });

  it("starts from storage: deletes the old key, settles orphans, and ignores an unreadable document", () => {
    const storage = createMemoryStorage();
    storage.setItem(LEGACY_PROMPT_STASH_STORAGE_KEY, "[]");
    storage.setItem(
      PROMPT_STASH_STORAGE_KEY,
      JSON.stringify({ version: 9, state: { entries: [entry("a", { pendingImageCount: 2, unreadableImageNames: ["x.png"] })] } }),
    );
    const store = createPromptStashStore({ storage: () => storage });
    expect(storage.getItem(LEGACY_PROMPT_STASH_STORAGE_KEY)).toBeNull();
    expect(store.getState().entries[0]).toMatchObject({
      prompt: "prompt a",
      pendingImageCount: 0,
      unreadableImageNames: ["x.png", "image 1 (not saved before reload)", "image 2 (not saved before reload)"],
    });
    for (const text of ["", "{", '{"version":2}', '{"state":{"entries":[{"id":1}]}}']) {
      storage.setItem(PROMPT_STASH_STORAGE_KEY, text);
      expect(createPromptStashStore({ storage: () => storage }).getState().entries).toEqual([]);
    }
  });

  it("falls back to memory when storage cannot be reached, never durable", () => {
    const store = createPromptStashStore({
      storage: () => {
        throw new DOMException("denied", "SecurityError");
      },
    });
    expect(store.stashEntry(entry("a"))).toEqual({ evicted: null, written: true, durable: false });
    expect(store.takeEntry("a").durable).toBe(false);
  });
});

describe("stash helpers", () => {
  const image = (name: string, chars: number) => ({ id: name, name, mimeType: "image/webp", sizeBytes: chars, dataUrl: "x".repeat(chars) });

  it.each([
    [[1_300_000, 1_300_000, 200_000], ["c"]],
    [[1_300_000, 1_500_000, 1_000_000], ["b"]],
  ])("partitions images of %j by the entry ceiling, dropping %j", (sizes, dropped) => {
    const attachments = sizes.map((size, index) => image("abc"[index]!, size));
    const { kept, droppedNames } = partitionStashAttachments(attachments);
    expect(droppedNames).toEqual(dropped);
    expect(kept.map((item) => item.name)).toEqual(attachments.map((item) => item.name).filter((name) => !dropped.includes(name)));
  });

  it.each([
    ["draft", "", "draft"],
    ["  \n", "stashed", "stashed"],
    ["draft  \n\n ", "stashed", "draft\n\nstashed"],
  ])("merges current %j with stashed %j into %j", (current, stashed, merged) => {
    expect(mergeRestoredStashPrompt(current, stashed)).toBe(merged);
  });

  it("skips duplicates without using capacity and overflows past the limit", () => {
    const current = Array.from({ length: 7 }, (_, index) => ({ id: `c${index}`, name: `c${index}.png`, mimeType: "image/png", sizeBytes: index + 1 }));
    const stashed = [
      { id: "s1", name: "c0.png", mimeType: "image/png", sizeBytes: 1 },
      { id: "s2", name: "two.png", mimeType: "image/png", sizeBytes: 2 },
      { id: "s3", name: "three.png", mimeType: "image/png", sizeBytes: 3 },
    ];
    const result = partitionRestorableStashImages({ stashed, current, maxAttachments: 8 });
    expect(result.restorable.map((item) => item.id)).toEqual(["s2"]);
    expect(result.overflowNames).toEqual(["three.png"]);
  });

  it("describes unrestored images one sentence per reason", () => {
    expect(describeUnrestoredStashImages({ droppedImageNames: [], unreadableImageNames: [], overflowNames: ["x", "y"], maxAttachments: 8 })).toEqual([
      "x, y could not be restored: the composer is at its 8-image limit.",
    ]);
    expect(describeUnrestoredStashImages({ droppedImageNames: ["a"], unreadableImageNames: ["b"], overflowNames: [], maxAttachments: 8 })).toEqual([
      "a exceeded the stash size limit when this prompt was saved.",
      "b could not be read when this prompt was saved.",
    ]);
  });
});
