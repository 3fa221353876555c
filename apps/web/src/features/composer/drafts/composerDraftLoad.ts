// Reading the stored composer document once at page start: older versions are migrated (and written back),
// every document is normalized, and drafts get their images rebuilt from the stored data URLs.
import {
  COMPOSER_DRAFT_STORAGE_KEY,
  COMPOSER_DRAFT_STORAGE_VERSION,
  hydrateImagesFromPersisted,
  resolveComposerStorage,
} from "./composerDraftPersistence.ts";
import type { SyncStateStorage } from "../../../lib/storage.ts";
import { normalizePersistedComposerDraftState } from "./composerDraftMigration.logic.ts";
import { isProviderInstanceId } from "./composerModelSelection.logic.ts";
import type { ComposerDraftStore, LoadedComposerDraftState } from "./composerDraftStore.ts";
import {
  EMPTY_COMPOSER_DRAFT_STORE_STATE,
  type ComposerDraftStoreState,
  type ComposerThreadDraftState,
  type PersistedComposerImageAttachment,
} from "./composerDraftState.ts";

type Raw = Record<string, unknown>;

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? [...(value as T[])] : []);

function hydrateDraft(stored: Raw): ComposerThreadDraftState {
  const attachments = list<PersistedComposerImageAttachment>(stored.attachments);
  return {
    prompt: typeof stored.prompt === "string" ? stored.prompt : "",
    images: hydrateImagesFromPersisted(attachments),
    nonPersistedImageIds: [],
    persistedAttachments: attachments,
    terminalContexts: list<Raw>(stored.terminalContexts).map((context) => ({ ...context, text: "" })) as never,
    elementContexts: list(stored.elementContexts),
    previewAnnotations: list(stored.previewAnnotations),
    reviewComments: list(stored.reviewComments),
    modelSelectionByProvider: (typeof stored.modelSelectionByProvider === "object" && stored.modelSelectionByProvider !== null
      ? stored.modelSelectionByProvider
      : {}) as ComposerThreadDraftState["modelSelectionByProvider"],
    activeProvider: isProviderInstanceId(stored.activeProvider) ? stored.activeProvider : null,
    runtimeMode: (stored.runtimeMode ?? null) as ComposerThreadDraftState["runtimeMode"],
    interactionMode: (stored.interactionMode ?? null) as ComposerThreadDraftState["interactionMode"],
  };
}

/** The state of a stored document, or the empty state when it is missing or unreadable. */
export function loadComposerDraftDocument(storage: SyncStateStorage, now: () => Date = () => new Date()): LoadedComposerDraftState {
  let document: unknown;
  try {
    const text = storage.getItem(COMPOSER_DRAFT_STORAGE_KEY);
    if (text === null) return { state: EMPTY_COMPOSER_DRAFT_STORE_STATE, rewrite: false };
    document = JSON.parse(text);
  } catch {
    return { state: EMPTY_COMPOSER_DRAFT_STORE_STATE, rewrite: false };
  }
  const raw = typeof document === "object" && document !== null ? (document as Raw) : {};
  // a document without a numeric version is taken as current
  const migrate = typeof raw.version === "number" && raw.version !== COMPOSER_DRAFT_STORAGE_VERSION;
  const persisted = normalizePersistedComposerDraftState(raw.state, { migrate, now });
  const state: ComposerDraftStoreState = {
    draftsByThreadKey: Object.fromEntries(Object.entries(persisted.draftsByThreadKey).map(([key, draft]) => [key, hydrateDraft(draft)])),
    draftThreadsByThreadKey: persisted.draftThreadsByThreadKey,
    logicalProjectDraftThreadKeyByLogicalProjectKey: persisted.logicalProjectDraftThreadKeyByLogicalProjectKey,
    stickyModelSelectionByProvider: persisted.stickyModelSelectionByProvider,
    stickyActiveProvider: persisted.stickyActiveProvider,
  };
  return { state, rewrite: migrate };
}

/** Page start: the page's store takes over the stored drafts and from then on writes to the page's storage. */
export function startComposerDraftStorage(store: ComposerDraftStore, target: Window = window): void {
  const storage = resolveComposerStorage();
  store.startPersistence({ storage, unloadEvents: target }, loadComposerDraftDocument(storage));
}
