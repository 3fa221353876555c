// One queue of put-aside prompts for the whole interface, newest first, at most 20. An entry holds only what every
// provider accepts (text and images), so restoring never changes the composer's model. It shares the origin's ~5 MB
// of local storage with the drafts, so every change is written at once and its durability reported: the composer
// clears itself only once a stash has landed.
import { Schema } from "effect";
import { composerImageDedupKey } from "./composerDraftStore.ts";
import type { ComposerImageAttachment, PersistedComposerImageAttachment } from "./composerDraftState.ts";
import { createMemoryStorage, type SyncStateStorage } from "../../../lib/storage.ts";
import { PersistedAttachment } from "./composerDraftPersistence.ts";
import { createPlainStore, type PlainStore } from "../../../lib/plainStore.ts";

export const MAX_STASH_ENTRIES = 20;
export const MAX_STASH_ENTRY_ATTACHMENT_CHARS = 2_700_000;
export const PROMPT_STASH_STORAGE_KEY = "kavricode:prompt-stash:v2";
export const LEGACY_PROMPT_STASH_STORAGE_KEY = "kavricode:prompt-stash:v1";
const PROMPT_STASH_VERSION = 2;

export const PromptStashEntry = Schema.Struct({
  id: Schema.String,
  createdAt: Schema.String,
  prompt: Schema.String,
  attachments: Schema.Array(PersistedAttachment),
  droppedImageNames: Schema.Array(Schema.String),
  unreadableImageNames: Schema.optional(Schema.Array(Schema.String)),
  pendingImageCount: Schema.optional(Schema.Number),
});
export type PromptStashEntry = typeof PromptStashEntry.Type;

const StoredState = Schema.Struct({ entries: Schema.Array(PromptStashEntry) });

export interface PromptStashState {
  readonly entries: ReadonlyArray<PromptStashEntry>;
}

export interface PromptStashStore extends PlainStore<PromptStashState> {
  readonly stashEntry: (entry: PromptStashEntry) => { evicted: PromptStashEntry | null; written: boolean; durable: boolean };
  readonly takeEntry: (entryId: string) => { entry: PromptStashEntry | null; durable: boolean };
  readonly finalizeEntryImages: (
    entryId: string,
    images: {
      readonly attachments: ReadonlyArray<PersistedComposerImageAttachment>;
      readonly droppedImageNames: ReadonlyArray<string>;
      readonly unreadableImageNames: ReadonlyArray<string>;
    },
  ) => { attached: boolean; durable: boolean };
}

export interface PromptStashStoreOptions {
  /** The page's local storage; reading it may throw under a storage policy, which selects memory. */
  readonly storage?: () => SyncStateStorage;
  readonly logError?: (message: string, error: unknown) => void;
}

/** A page that closed while images were encoding left a count; name each lost image so the prompt still restores. */
const settleOrphan = (entry: PromptStashEntry): PromptStashEntry => {
  const pending = entry.pendingImageCount ?? 0;
  if (!(pending > 0)) return entry;
  const lost = Array.from({ length: Math.floor(pending) }, (_, index) => `image ${index + 1} (not saved before reload)`);
  return { ...entry, pendingImageCount: 0, unreadableImageNames: [...(entry.unreadableImageNames ?? []), ...lost] };
};

const readEntries = (storage: SyncStateStorage): PromptStashEntry[] => {
  try {
    const text = storage.getItem(PROMPT_STASH_STORAGE_KEY);
    if (!text) return [];
    const state = (JSON.parse(text) as { state?: unknown } | null)?.state;
    const decoded = Schema.decodeUnknownOption(StoredState)(state);
    return decoded._tag === "Some" ? decoded.value.entries.map(settleOrphan) : [];
  } catch {
    return [];
  }
};

export function createPromptStashStore(options: PromptStashStoreOptions = {}): PromptStashStore {
  const logError =
    options.logError ?? ((message: string, error: unknown) => console.error(message, error));
  let storage: SyncStateStorage;
  let durableStorage = true;
  try {
    storage = (options.storage ?? (() => window.localStorage))();
    if (!storage) throw new Error("no local storage");
  } catch {
    storage = createMemoryStorage();
    durableStorage = false;
  }
  try {
    storage.removeItem(LEGACY_PROMPT_STASH_STORAGE_KEY);
  } catch {
    // the old queue is only ever deleted
  }
  const store = createPlainStore<PromptStashState>({ entries: readEntries(storage) });

  const write = (entries: ReadonlyArray<PromptStashEntry>): boolean => {
    try {
      storage.setItem(PROMPT_STASH_STORAGE_KEY, JSON.stringify({ version: PROMPT_STASH_VERSION, state: { entries } }));
      return true;
    } catch (error) {
      logError("[PROMPT-STASH] Could not persist stash (storage quota?).", error);
      return false;
    }
  };

  return {
    ...store,
    stashEntry: (entry) => {
      const all = [entry, ...store.getState().entries];
      const evicted = all.length > MAX_STASH_ENTRIES ? all.pop()! : null;
      if (!write(all)) return { evicted: null, written: false, durable: false };
      store.set(() => ({ entries: all }));
      return { evicted, written: true, durable: durableStorage };
    },
    takeEntry: (entryId) => {
      const entries = store.getState().entries;
      const entry = entries.find((candidate) => candidate.id === entryId) ?? null;
      if (!entry) return { entry: null, durable: true };
      const rest = entries.filter((candidate) => candidate !== entry);
      store.set(() => ({ entries: rest }));
      return { entry, durable: write(rest) && durableStorage };
    },
    finalizeEntryImages: (entryId, images) => {
      const entries = store.getState().entries;
      if (!entries.some((entry) => entry.id === entryId)) return { attached: false, durable: true };
      const next = entries.map((entry) =>
        entry.id === entryId
          ? {
              ...entry,
              attachments: [...images.attachments],
              droppedImageNames: [...images.droppedImageNames],
              unreadableImageNames: [...images.unreadableImageNames],
              pendingImageCount: 0,
            }
          : entry,
      );
      store.set(() => ({ entries: next }));
      return { attached: true, durable: write(next) && durableStorage };
    },
  };
}

/** Earliest images win; one that would pass the entry's ceiling is dropped and the walk goes on. */
export function partitionStashAttachments(attachments: ReadonlyArray<PersistedComposerImageAttachment>): {
  kept: PersistedComposerImageAttachment[];
  droppedNames: string[];
} {
  const kept: PersistedComposerImageAttachment[] = [];
  const droppedNames: string[] = [];
  let total = 0;
  for (const attachment of attachments) {
    if (total + attachment.dataUrl.length > MAX_STASH_ENTRY_ATTACHMENT_CHARS) {
      droppedNames.push(attachment.name);
      continue;
    }
    total += attachment.dataUrl.length;
    kept.push(attachment);
  }
  return { kept, droppedNames };
}

export function mergeRestoredStashPrompt(currentPrompt: string, stashedPrompt: string): string {
  if (stashedPrompt === "") return currentPrompt;
  if (currentPrompt.trim() === "") return stashedPrompt;
  return `${currentPrompt.trimEnd()}\n\n${stashedPrompt}`;
}

/** Stashed images already in the composer are skipped; the rest fill the free places, the others overflow. */
export function partitionRestorableStashImages<A extends Pick<PersistedComposerImageAttachment, "id" | "name" | "mimeType" | "sizeBytes">>(input: {
  readonly stashed: ReadonlyArray<A>;
  readonly current: ReadonlyArray<Pick<ComposerImageAttachment, "id" | "name" | "mimeType" | "sizeBytes">>;
  readonly maxAttachments: number;
}): { restorable: A[]; overflowNames: string[] } {
  const ids = new Set(input.current.map((image) => image.id));
  const keys = new Set(input.current.map((image) => composerImageDedupKey(image)));
  const fresh = input.stashed.filter((image) => !ids.has(image.id) && !keys.has(composerImageDedupKey(image)));
  const capacity = Math.max(0, input.maxAttachments - input.current.length);
  return { restorable: fresh.slice(0, capacity), overflowNames: fresh.slice(capacity).map((image) => image.name) };
}

export function describeUnrestoredStashImages(input: {
  readonly droppedImageNames: ReadonlyArray<string>;
  readonly unreadableImageNames: ReadonlyArray<string>;
  readonly overflowNames: ReadonlyArray<string>;
  readonly maxAttachments: number;
}): string[] {
  const sentences: string[] = [];
  if (input.droppedImageNames.length > 0) {
    sentences.push(`${input.droppedImageNames.join(", ")} exceeded the stash size limit when this prompt was saved.`);
  }
  if (input.unreadableImageNames.length > 0) {
    sentences.push(`${input.unreadableImageNames.join(", ")} could not be read when this prompt was saved.`);
  }
  if (input.overflowNames.length > 0) {
    sentences.push(
      `${input.overflowNames.join(", ")} could not be restored: the composer is at its ${input.maxAttachments}-image limit.`,
    );
  }
  return sentences;
}

export const promptStashStore: PromptStashStore = createPromptStashStore();
