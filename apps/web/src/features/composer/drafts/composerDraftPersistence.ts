// The stored form of the composer drafts and the writer that puts it into local storage. Drafts carry their
// images as data URLs, so projecting and encoding happen once per quiet period, never on a keystroke, and each
// image's JSON is made once.
import { Schema } from "effect";
import { createDebouncedStorage, resolveStorage, type SyncStateStorage } from "../../../lib/storage.ts";
import { base64ToBytes } from "./imageCompression.ts";
import type { ComposerDraftStoreState, ComposerImageAttachment, ComposerThreadDraftState, PersistedComposerImageAttachment } from "./composerDraftState.ts";

export const COMPOSER_DRAFT_STORAGE_KEY = "kavricode:composer-drafts:v1";
export const COMPOSER_DRAFT_STORAGE_VERSION = 8;
export const COMPOSER_DRAFT_WRITE_DELAY_MS = 300;

/** One stored image: the drafts and the prompt stash keep images in this form. */
export const PersistedAttachment = Schema.Struct({
  id: Schema.String,
  name: Schema.String,
  mimeType: Schema.String,
  sizeBytes: Schema.Number,
  dataUrl: Schema.String,
});

/** Only what the attachment check reads back; other members pass undecoded. */
export const PersistedComposerDraftAttachmentsDocument = Schema.Struct({
  version: Schema.Number,
  state: Schema.Struct({
    draftsByThreadKey: Schema.Record({ key: Schema.String, value: Schema.Struct({ attachments: Schema.Array(PersistedAttachment) }) }),
  }),
});

export interface PersistedComposerDraftDocument {
  readonly version: number;
  readonly state: Record<string, unknown>;
}

/** The page's local storage, or a map kept for the life of the page when storage is blocked or unavailable. */
export function resolveComposerStorage(): SyncStateStorage {
  let candidate: SyncStateStorage | undefined;
  try {
    candidate = typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    // reading the property throws where the page may not use storage
  }
  return resolveStorage(candidate);
}

/** What a flush did: nothing pending (undefined), or the state it wrote and whether the storage took it. */
export type StorageFlush<S> = { readonly state: S; readonly stored: boolean } | undefined;

export interface DraftDocumentWriter<S> {
  /** Remembers the latest state and restarts the quiet period. */
  readonly schedule: (state: S) => void;
  /** Writes a pending state now. */
  readonly flush: () => StorageFlush<S>;
  /** Removes the stored document and forgets a pending write. */
  readonly remove: () => void;
}

export interface DraftDocumentWriterOptions<S> {
  readonly storage: SyncStateStorage;
  readonly key: string;
  readonly encode: (state: S) => string;
  readonly delayMs?: number;
}

/**
 * The drafts document's writer: the debounced storage holds the latest state untouched, and the state is encoded
 * only when its write fires; a flush says whether the storage took the write.
 */
export function createDraftDocumentWriter<S>(options: DraftDocumentWriterOptions<S>): DraftDocumentWriter<S> {
  let written: StorageFlush<S>;
  const debounced = createDebouncedStorage<S>(
    {
      getItem: (name) => options.storage.getItem(name),
      setItem: (name, state) => {
        try {
          options.storage.setItem(name, options.encode(state));
          written = { state, stored: true };
        } catch {
          // A refused write (quota) leaves the previous document; the attachment check reports what is missing.
          written = { state, stored: false };
        }
      },
      removeItem: (name) => {
        try {
          options.storage.removeItem(name);
        } catch {
          // Nothing stored to remove.
        }
      },
    },
    options.delayMs ?? COMPOSER_DRAFT_WRITE_DELAY_MS,
  );
  return {
    schedule: (state) => debounced.setItem(options.key, state),
    flush: () => {
      written = undefined;
      debounced.flush();
      return written;
    },
    remove: () => void debounced.removeItem(options.key),
  };
}

function withoutUndefined<V>(map: Readonly<Record<string, V | undefined>>): Record<string, V> {
  const out: Record<string, V> = {};
  for (const [key, value] of Object.entries(map)) if (value !== undefined) out[key] = value;
  return out;
}

function keepsDraftInStorage(draft: ComposerThreadDraftState): boolean {
  // Images without a stored copy do not keep a draft: there would be nothing to restore.
  return (
    draft.prompt !== "" ||
    draft.persistedAttachments.length > 0 ||
    draft.terminalContexts.length > 0 ||
    draft.elementContexts.length > 0 ||
    draft.previewAnnotations.length > 0 ||
    draft.reviewComments.length > 0 ||
    Object.keys(draft.modelSelectionByProvider).length > 0 ||
    draft.activeProvider !== null ||
    draft.runtimeMode !== null ||
    draft.interactionMode !== null
  );
}

function partializeDraft(draft: ComposerThreadDraftState): Record<string, unknown> {
  const out: Record<string, unknown> = {
    prompt: draft.prompt,
    attachments: draft.persistedAttachments.map((attachment) => ({
      id: attachment.id,
      name: attachment.name,
      mimeType: attachment.mimeType,
      sizeBytes: attachment.sizeBytes,
      dataUrl: attachment.dataUrl,
    })),
  };
  if (draft.terminalContexts.length > 0) {
    out.terminalContexts = draft.terminalContexts.map(({ id, threadId, createdAt, terminalId, terminalLabel, lineStart, lineEnd }) => ({
      id,
      threadId,
      createdAt,
      terminalId,
      terminalLabel,
      lineStart,
      lineEnd,
    }));
  }
  if (draft.elementContexts.length > 0) {
    out.elementContexts = draft.elementContexts.map((context) => ({
      id: context.id,
      threadId: context.threadId,
      pickedAt: context.pickedAt,
      pageUrl: context.pageUrl,
      pageTitle: context.pageTitle,
      tagName: context.tagName,
      selector: context.selector,
      htmlPreview: context.htmlPreview,
      componentName: context.componentName,
      source: context.source === null ? null : { ...context.source },
      styles: context.styles,
    }));
  }
  if (draft.previewAnnotations.length > 0) out.previewAnnotations = [...draft.previewAnnotations];
  if (draft.reviewComments.length > 0) out.reviewComments = [...draft.reviewComments];
  if (Object.keys(draft.modelSelectionByProvider).length > 0 || draft.activeProvider !== null) {
    out.modelSelectionByProvider = withoutUndefined(draft.modelSelectionByProvider);
    out.activeProvider = draft.activeProvider;
  }
  if (draft.runtimeMode !== null) out.runtimeMode = draft.runtimeMode;
  if (draft.interactionMode !== null) out.interactionMode = draft.interactionMode;
  return out;
}

export function partializeComposerDraftStoreState(state: ComposerDraftStoreState): Record<string, unknown> {
  const drafts: Record<string, unknown> = {};
  for (const [key, draft] of Object.entries(state.draftsByThreadKey)) {
    if (key === "" || !keepsDraftInStorage(draft)) continue;
    drafts[key] = partializeDraft(draft);
  }
  return {
    draftsByThreadKey: drafts,
    draftThreadsByThreadKey: state.draftThreadsByThreadKey,
    logicalProjectDraftThreadKeyByLogicalProjectKey: state.logicalProjectDraftThreadKeyByLogicalProjectKey,
    stickyModelSelectionByProvider: withoutUndefined(state.stickyModelSelectionByProvider),
    stickyActiveProvider: state.stickyActiveProvider,
  };
}

/** Each stored image's JSON, made once: an image's copy never changes, and its data URL is most of the document. */
const encodedAttachments = new WeakMap<PersistedComposerImageAttachment, string>();

function encodeAttachment(attachment: PersistedComposerImageAttachment): string {
  let text = encodedAttachments.get(attachment);
  if (text === undefined) {
    const { id, name, mimeType, sizeBytes, dataUrl } = attachment;
    text = JSON.stringify({ id, name, mimeType, sizeBytes, dataUrl });
    encodedAttachments.set(attachment, text);
  }
  return text;
}

/** An object's JSON members without its braces, or "" for none. */
const members = (value: Record<string, unknown>): string => JSON.stringify(value).slice(1, -1);
const joinMembers = (...parts: string[]): string => parts.filter((part) => part !== "").join(",");

/**
 * The same text as `JSON.stringify({ state: partializeComposerDraftStoreState(state), version })`, put together
 * from each stored image's JSON made once, so a write after a keystroke encodes the prompt, not the images again.
 */
export function encodeComposerDraftDocument(state: ComposerDraftStoreState): string {
  const drafts: string[] = [];
  for (const [key, draft] of Object.entries(state.draftsByThreadKey)) {
    if (key === "" || !keepsDraftInStorage(draft)) continue;
    const { prompt, attachments: _attachments, ...rest } = partializeDraft({ ...draft, persistedAttachments: [] });
    const attachments = `"attachments":[${draft.persistedAttachments.map(encodeAttachment).join(",")}]`;
    drafts.push(`${JSON.stringify(key)}:{${joinMembers(members({ prompt }), attachments, members(rest))}}`);
  }
  const { draftsByThreadKey: _drafts, ...rest } = partializeComposerDraftStoreState({ ...state, draftsByThreadKey: {} });
  const stateText = `{${joinMembers(`"draftsByThreadKey":{${drafts.join(",")}}`, members(rest))}}`;
  return `{"state":${stateText},"version":${JSON.stringify(COMPOSER_DRAFT_STORAGE_VERSION)}}`;
}

/** Rebuilds image attachments from their stored data URLs; an image that cannot be decoded is left out. */
export function hydrateImagesFromPersisted(attachments: readonly PersistedComposerImageAttachment[]): ComposerImageAttachment[] {
  const images: ComposerImageAttachment[] = [];
  for (const attachment of attachments) {
    const comma = attachment.dataUrl.indexOf(",");
    const header = comma < 0 ? attachment.dataUrl : attachment.dataUrl.slice(0, comma);
    const payload = comma < 0 ? "" : attachment.dataUrl.slice(comma + 1);
    if (payload === "") continue;
    let file: File;
    try {
      if (header.includes(";base64")) {
        file = new File([base64ToBytes(payload)], attachment.name, { type: attachment.mimeType });
      } else {
        const semicolon = header.indexOf(";");
        const type = header.startsWith("data:") && semicolon >= 0 ? header.slice(5, semicolon) : attachment.mimeType;
        file = new File([decodeURIComponent(payload)], attachment.name, { type });
      }
    } catch {
      continue;
    }
    images.push({
      type: "image",
      id: attachment.id,
      name: attachment.name,
      mimeType: attachment.mimeType,
      sizeBytes: attachment.sizeBytes,
      previewUrl: attachment.dataUrl,
      file,
    });
  }
  return images;
}

/** The attachment ids stored under a draft key, or none when the document is missing, unreadable or of another version. */
export function readStoredAttachmentIds(storage: SyncStateStorage, draftKey: string): ReadonlySet<string> {
  try {
    const text = storage.getItem(COMPOSER_DRAFT_STORAGE_KEY);
    if (text === null) return new Set();
    const decoded = Schema.decodeUnknownOption(PersistedComposerDraftAttachmentsDocument)(JSON.parse(text));
    if (decoded._tag === "None" || decoded.value.version !== COMPOSER_DRAFT_STORAGE_VERSION) return new Set();
    return new Set((decoded.value.state.draftsByThreadKey[draftKey]?.attachments ?? []).map((attachment) => attachment.id));
  } catch {
    return new Set();
  }
}
