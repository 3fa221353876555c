// Composer draft hot paths with ~4 MB of staged images spread over 40 drafts: one keystroke (`setPrompt` on a
// store that persists, so the writer is rescheduled but nothing is projected or encoded) and the one debounced
// write of that state (projection, JSON encoding, storage set). Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts
import { bench, describe } from "vitest";
import { encodeComposerDraftDocument } from "../../apps/web/src/features/composer/drafts/composerDraftPersistence.ts";
import { createMemoryStorage } from "../../apps/web/src/lib/storage.ts";
import { createComposerDraftStore } from "../../apps/web/src/features/composer/drafts/composerDraftStore.ts";
import {
  type ComposerDraftStoreState,
  type ComposerThreadDraftState,
  EMPTY_COMPOSER_DRAFT_STORE_STATE,
  EMPTY_THREAD_DRAFT,
} from "../../apps/web/src/features/composer/drafts/composerDraftState.ts";

const DRAFTS = 40;
const IMAGE_CHARS = 100_000; // 40 drafts x 1 image x 100,000 characters = ~4 MB of data URLs

function seededState(): ComposerDraftStoreState {
  const drafts: Record<string, ComposerThreadDraftState> = {};
  for (let index = 0; index < DRAFTS; index += 1) {
    const dataUrl = `data:image/png;base64,${String.fromCharCode(65 + (index % 26)).repeat(IMAGE_CHARS)}`;
    const id = `img-${index}`;
    drafts[`env:t${index}`] = {
      ...EMPTY_THREAD_DRAFT,
      prompt: `draft ${index}`,
      images: [{ type: "image", id, name: `${id}.png`, mimeType: "image/png", sizeBytes: IMAGE_CHARS, previewUrl: dataUrl, file: new Blob([]) }],
      persistedAttachments: [{ id, name: `${id}.png`, mimeType: "image/png", sizeBytes: IMAGE_CHARS, dataUrl }],
    };
  }
  return { ...EMPTY_COMPOSER_DRAFT_STORE_STATE, draftsByThreadKey: drafts };
}

const state = seededState();
const storage = createMemoryStorage();
const store = createComposerDraftStore(state, undefined, { storage });
const target = { environmentId: "env", threadId: "t7" };
let typed = "";

describe("composer drafts with ~4 MB of stored images", () => {
  bench("one keystroke (setPrompt)", () => {
    typed = typed.length > 2000 ? "" : `${typed}x`;
    store.setPrompt(target, typed);
  });

  bench("one debounced write (project, encode, store)", () => {
    storage.setItem("kavricode:composer-drafts:v1", encodeComposerDraftDocument(store.getState()));
  });
});
