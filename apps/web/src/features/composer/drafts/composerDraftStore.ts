// Everything a user put into a composer but has not sent, per composer target. Drafts that hold nothing are
// never stored, and an operation that changes nothing keeps the same state object so nobody is notified.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import {
  DEFAULT_MODEL,
  DEFAULT_MODEL_BY_PROVIDER,
  type ModelSelection,
  type PreviewAnnotationPayload,
  type ProviderInteractionMode,
  type ProviderOptionSelection,
  RuntimeMode,
} from "@kavri/contracts";
import { normalizeModelSlug } from "@kavri/shared/modelOptions";
import { Schema } from "effect";
import { INLINE_TERMINAL_CONTEXT_PLACEHOLDER } from "../editor/composerPromptSegments.logic.ts";
import {
  COMPOSER_DRAFT_STORAGE_KEY,
  createDraftDocumentWriter,
  type DraftDocumentWriter,
  encodeComposerDraftDocument,
  readStoredAttachmentIds,
} from "./composerDraftPersistence.ts";
import { isProviderInstanceId, normalizeComposerModelSelection, normalizeProviderOptionSelections } from "./composerModelSelection.logic.ts";
import { createPlainStore, type PlainStore } from "../../../lib/plainStore.ts";
import type { SyncStateStorage } from "../../../lib/storage.ts";
import { elementContextDedupKey, newElementContextId, type ElementContextSelection } from "../../preview/index.ts";
import { createDraftSessionOperations, type DraftSessionOperations } from "./composerDraftSessions.ts";
import {
  EMPTY_COMPOSER_DRAFT_STORE_STATE,
  EMPTY_THREAD_DRAFT,
  resolveComposerTargetKey,
  type ComposerDraftStoreState,
  type ComposerImageAttachment,
  type ComposerThreadDraftState,
  type ComposerThreadTarget,
  type ElementContextDraft,
  type PersistedComposerImageAttachment,
  type ReviewCommentContext,
  type TerminalContextDraft,
} from "./composerDraftState.ts";

const isRuntimeMode = Schema.is(RuntimeMode);

export { INLINE_TERMINAL_CONTEXT_PLACEHOLDER };

// ---------------------------------------------------------------------------------------------------------------
// Pure helpers

/** Structural equality over plain objects and arrays; anything else (files, class instances) by identity. */
export function structurallyEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, index) => structurallyEqual(item, b[index]));
  }
  if (Array.isArray(b)) return false;
  const plain = (value: object) => {
    const proto = Object.getPrototypeOf(value) as unknown;
    return proto === Object.prototype || proto === null;
  };
  if (!plain(a) || !plain(b)) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every(
    (key) => Object.prototype.hasOwnProperty.call(b, key) && structurallyEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

export function isEmptyComposerDraft(draft: ComposerThreadDraftState): boolean {
  return (
    draft.prompt === "" &&
    draft.images.length === 0 &&
    draft.nonPersistedImageIds.length === 0 &&
    draft.persistedAttachments.length === 0 &&
    draft.terminalContexts.length === 0 &&
    draft.elementContexts.length === 0 &&
    draft.previewAnnotations.length === 0 &&
    draft.reviewComments.length === 0 &&
    Object.keys(draft.modelSelectionByProvider).length === 0 &&
    draft.activeProvider === null &&
    draft.runtimeMode === null &&
    draft.interactionMode === null
  );
}

export function resolveComposerTargetThreadId(state: ComposerDraftStoreState, target: ComposerThreadTarget): string | null {
  if (typeof target !== "string") return target.threadId;
  const key = target.trim();
  return key === "" ? null : (state.draftThreadsByThreadKey[key]?.threadId ?? null);
}

export function selectComposerThreadDraft(state: ComposerDraftStoreState, target: ComposerThreadTarget): ComposerThreadDraftState {
  const key = resolveComposerTargetKey(state, target);
  return (key === null ? undefined : state.draftsByThreadKey[key]) ?? EMPTY_THREAD_DRAFT;
}

export function composerImageDedupKey(image: Pick<ComposerImageAttachment, "mimeType" | "sizeBytes" | "name">): string {
  // The modification time stays out so images rebuilt from storage still match.
  return `${image.mimeType}\u0000${image.sizeBytes}\u0000${image.name}`;
}

function terminalContextDedupKey(context: Pick<TerminalContextDraft, "terminalId" | "lineStart" | "lineEnd">): string {
  return `${context.terminalId}\u0000${context.lineStart}\u0000${context.lineEnd}`;
}

export function normalizeTerminalContextText(text: string): string {
  return text.replace(/\r\n/gu, "\n").replace(/^\n+|\n+$/gu, "");
}

function normalizeTerminalContext(context: TerminalContextDraft, threadId: string): TerminalContextDraft | null {
  const terminalId = typeof context.terminalId === "string" ? context.terminalId.trim() : "";
  const terminalLabel = typeof context.terminalLabel === "string" ? context.terminalLabel.trim() : "";
  if (terminalId === "" || terminalLabel === "") return null;
  const start = Math.floor(context.lineStart);
  const end = Math.floor(context.lineEnd);
  if (!Number.isFinite(start) || !Number.isFinite(end)) return null;
  const lineStart = Math.max(1, start);
  const lineEnd = Math.max(lineStart, end);
  return { ...context, terminalId, terminalLabel, lineStart, lineEnd, threadId, text: normalizeTerminalContextText(String(context.text ?? "")) };
}

/** Normalizes a list in order, dropping invalid contexts and repeats by id or by terminal lines. */
export function normalizeTerminalContexts(contexts: readonly TerminalContextDraft[], threadId: string): TerminalContextDraft[] {
  const ids = new Set<string>();
  const keys = new Set<string>();
  const out: TerminalContextDraft[] = [];
  for (const raw of contexts) {
    const context = normalizeTerminalContext(raw, threadId);
    if (context === null) continue;
    const key = terminalContextDedupKey(context);
    if (ids.has(context.id) || keys.has(key)) continue;
    ids.add(context.id);
    keys.add(key);
    out.push(context);
  }
  return out;
}

function countPlaceholders(prompt: string): number {
  let count = 0;
  for (const char of prompt) if (char === INLINE_TERMINAL_CONTEXT_PLACEHOLDER) count += 1;
  return count;
}

export function ensureInlineTerminalContextPlaceholders(prompt: string, count: number): string {
  const missing = count - countPlaceholders(prompt);
  return missing > 0 ? INLINE_TERMINAL_CONTEXT_PLACEHOLDER.repeat(missing) + prompt : prompt;
}

export function isReviewCommentContext(value: unknown): value is ReviewCommentContext {
  return typeof value === "object" && value !== null && !Array.isArray(value) && typeof (value as { id?: unknown }).id === "string" && (value as { id: string }).id !== "";
}

function compactAnnotation(annotation: PreviewAnnotationPayload): PreviewAnnotationPayload {
  return annotation.screenshot == null ? annotation : { ...annotation, screenshot: { ...annotation.screenshot, dataUrl: "" } };
}

const BUILT_IN_DRIVER_KINDS = ["codex", "claudeAgent"] as const;

function defaultModelFor(driverKind: string): string {
  return DEFAULT_MODEL_BY_PROVIDER[driverKind] ?? DEFAULT_MODEL;
}

/**
 * The entry after setting its options: a non-empty list gives {instance, its model or the fallback, list};
 * an empty or missing list strips the options of an entry that had some. Undefined means no entry.
 */
function withOptions(entry: ModelSelection | undefined, instanceId: string, fallbackModel: string, options: unknown): ModelSelection | undefined {
  const list: readonly ProviderOptionSelection[] | undefined = normalizeProviderOptionSelections(options);
  if (list !== undefined) return { instanceId, model: entry?.model ?? fallbackModel, options: list } as ModelSelection;
  if (entry?.options === undefined) return entry;
  const { options: _dropped, ...rest } = entry;
  return rest as ModelSelection;
}

// ---------------------------------------------------------------------------------------------------------------
// The store

export interface ComposerDraftStoreDeps {
  readonly revokeObjectUrl: (url: string) => void;
  readonly now: () => Date;
  readonly newElementContextId: () => string;
}

const defaultDeps: ComposerDraftStoreDeps = {
  revokeObjectUrl: (url) => {
    if (typeof URL !== "undefined" && typeof URL.revokeObjectURL === "function") URL.revokeObjectURL(url);
  },
  now: () => new Date(),
  newElementContextId,
};

type DraftChange = (draft: ComposerThreadDraftState, threadId: string | null) => ComposerThreadDraftState;

export interface ComposerDraftStore extends PlainStore<ComposerDraftStoreState>, DraftSessionOperations {
  readonly getComposerDraft: (target: ComposerThreadTarget) => ComposerThreadDraftState | null;
  readonly setPrompt: (target: ComposerThreadTarget, prompt: string) => void;
  readonly addImage: (target: ComposerThreadTarget, image: ComposerImageAttachment) => void;
  readonly addImages: (target: ComposerThreadTarget, images: readonly ComposerImageAttachment[]) => void;
  readonly removeImage: (target: ComposerThreadTarget, imageId: string) => void;
  readonly setTerminalContexts: (target: ComposerThreadTarget, contexts: readonly TerminalContextDraft[]) => void;
  readonly insertTerminalContext: (target: ComposerThreadTarget, prompt: string, context: TerminalContextDraft, index: number) => boolean;
  readonly addTerminalContext: (target: ComposerThreadTarget, context: TerminalContextDraft) => void;
  readonly addTerminalContexts: (target: ComposerThreadTarget, contexts: readonly TerminalContextDraft[]) => void;
  readonly removeTerminalContext: (target: ComposerThreadTarget, contextId: string) => void;
  readonly clearTerminalContexts: (target: ComposerThreadTarget) => void;
  readonly addElementContext: (target: ComposerThreadTarget, selection: ElementContextSelection) => boolean;
  readonly setElementContexts: (target: ComposerThreadTarget, contexts: readonly ElementContextDraft[]) => void;
  readonly removeElementContext: (target: ComposerThreadTarget, contextId: string) => void;
  readonly clearElementContexts: (target: ComposerThreadTarget) => void;
  readonly addPreviewAnnotation: (target: ComposerThreadTarget, annotation: PreviewAnnotationPayload) => void;
  readonly setPreviewAnnotations: (target: ComposerThreadTarget, annotations: readonly PreviewAnnotationPayload[]) => void;
  readonly removePreviewAnnotation: (target: ComposerThreadTarget, annotationId: string) => void;
  readonly addReviewComment: (target: ComposerThreadTarget, comment: unknown) => void;
  readonly setReviewComments: (target: ComposerThreadTarget, comments: readonly unknown[]) => void;
  readonly removeReviewComment: (target: ComposerThreadTarget, commentId: string) => void;
  readonly clearComposerContent: (target: ComposerThreadTarget) => void;
  readonly clearComposerPromptAndImages: (target: ComposerThreadTarget) => void;
  /** Records the staged copies of the draft's images, then checks which of them the storage really holds. */
  readonly syncPersistedAttachments: (target: ComposerThreadTarget, attachments: readonly PersistedComposerImageAttachment[]) => void;
  readonly clearPersistedAttachments: (target: ComposerThreadTarget) => void;
  /** Writes a pending change now. */
  readonly flush: () => void;
  /** Starts writing to storage (once per store), first taking over a document read from it. */
  readonly startPersistence: (persistence: ComposerDraftPersistenceOptions, loaded?: LoadedComposerDraftState) => void;
  readonly setModelSelection: (target: ComposerThreadTarget, selection: unknown, replaceOptions?: boolean) => void;
  readonly setStickyModelSelection: (selection: unknown) => void;
  readonly setModelOptions: (target: ComposerThreadTarget, optionsByDriver: Readonly<Record<string, unknown>> | null) => void;
  readonly setProviderModelOptions: (
    target: ComposerThreadTarget,
    driverKind: string,
    options: unknown,
    extra?: { readonly instanceId?: string; readonly model?: string; readonly persistSticky?: boolean },
  ) => void;
  readonly applyStickyState: (target: ComposerThreadTarget) => void;
  readonly setRuntimeMode: (target: ComposerThreadTarget, mode: unknown) => void;
  readonly setInteractionMode: (target: ComposerThreadTarget, mode: unknown) => void;
}

export interface ComposerDraftPersistenceOptions {
  readonly storage: SyncStateStorage;
  /** Where the page's unload events are heard (the window); flushes on pagehide and beforeunload. */
  readonly unloadEvents?: EventTarget;
}

/** A stored document read at page start; `rewrite` when it was migrated from another version. */
export interface LoadedComposerDraftState {
  readonly state: ComposerDraftStoreState;
  readonly rewrite: boolean;
}

export function createComposerDraftStore(
  initial: ComposerDraftStoreState = EMPTY_COMPOSER_DRAFT_STORE_STATE,
  deps: ComposerDraftStoreDeps = defaultDeps,
  initialPersistence?: ComposerDraftPersistenceOptions,
): ComposerDraftStore {
  const store = createPlainStore(initial);
  let writer: DraftDocumentWriter<ComposerDraftStoreState> | undefined;
  let persistence: ComposerDraftPersistenceOptions | undefined;
  const startPersistence = (options: ComposerDraftPersistenceOptions, loaded?: LoadedComposerDraftState) => {
    if (writer !== undefined) return;
    if (loaded !== undefined) store.set(() => loaded.state);
    persistence = options;
    // The writer is handed the live state untouched; projecting and encoding wait until the write fires.
    const attached = createDraftDocumentWriter({ storage: options.storage, key: COMPOSER_DRAFT_STORAGE_KEY, encode: encodeComposerDraftDocument });
    writer = attached;
    store.subscribe((state) => attached.schedule(state));
    // Web-view windows do not fire beforeunload reliably, so pagehide flushes too.
    options.unloadEvents?.addEventListener("pagehide", attached.flush);
    options.unloadEvents?.addEventListener("beforeunload", attached.flush);
    if (loaded?.rewrite === true) attached.schedule(store.getState());
  };
  if (initialPersistence !== undefined) startPersistence(initialPersistence);
  const revoke = (url: string) => {
    if (url.startsWith("blob:")) deps.revokeObjectUrl(url);
  };
  /** The image's own URLs: its preview and its tile's thumbnail. */
  const revokeImage = (image: ComposerImageAttachment) => {
    revoke(image.previewUrl);
    if (image.thumbnailUrl !== undefined) revoke(image.thumbnailUrl);
  };

  /**
   * Applies a change to one draft. `create` lets it start from an empty draft when none exists (adding
   * operations); `needsThread` refuses targets without a thread id. A result structurally equal to the
   * current draft keeps the state; an empty result is never stored.
   */
  const update = (target: ComposerThreadTarget, change: DraftChange, options: { create: boolean; needsThread?: boolean }): void =>
    store.set((state) => applyDraftChange(state, target, change, options));

  const applyDraftChange = (
    state: ComposerDraftStoreState,
    target: ComposerThreadTarget,
    change: DraftChange,
    options: { create: boolean; needsThread?: boolean },
  ): ComposerDraftStoreState => {
      const key = resolveComposerTargetKey(state, target);
      if (key === null) return state;
      const threadId = resolveComposerTargetThreadId(state, target);
      if (options.needsThread === true && threadId === null) return state;
      const current = state.draftsByThreadKey[key];
      if (current === undefined && !options.create) return state;
      const base = current ?? EMPTY_THREAD_DRAFT;
      const next = change(base, threadId);
      if (next === base || structurallyEqual(next, base)) return state;
      if (isEmptyComposerDraft(next)) {
        if (current === undefined) return state;
        const { [key]: _removed, ...rest } = state.draftsByThreadKey;
        return { ...state, draftsByThreadKey: rest };
      }
      return { ...state, draftsByThreadKey: { ...state.draftsByThreadKey, [key]: next } };
  };

  const withoutImageIds = (draft: ComposerThreadDraftState, ids: ReadonlySet<string>): ComposerThreadDraftState => ({
    ...draft,
    images: draft.images.filter((image) => !ids.has(image.id)),
    nonPersistedImageIds: draft.nonPersistedImageIds.filter((id) => !ids.has(id)),
    persistedAttachments: draft.persistedAttachments.filter((attachment) => !ids.has(attachment.id)),
  });

  const addImages = (target: ComposerThreadTarget, images: readonly ComposerImageAttachment[]) =>
    update(
      target,
      (draft) => {
        const ids = new Set(draft.images.map((image) => image.id));
        const keys = new Set(draft.images.map(composerImageDedupKey));
        const accepted: ComposerImageAttachment[] = [];
        const rejected: ComposerImageAttachment[] = [];
        for (const image of images) {
          const key = composerImageDedupKey(image);
          if (ids.has(image.id) || keys.has(key)) {
            rejected.push(image);
            continue;
          }
          ids.add(image.id);
          keys.add(key);
          accepted.push(image);
        }
        const keptUrls = new Set([...draft.images, ...accepted].flatMap((image) => [image.previewUrl, image.thumbnailUrl]));
        for (const image of rejected) {
          if (!keptUrls.has(image.previewUrl)) revoke(image.previewUrl);
          if (image.thumbnailUrl !== undefined && !keptUrls.has(image.thumbnailUrl)) revoke(image.thumbnailUrl);
        }
        return accepted.length === 0 ? draft : { ...draft, images: [...draft.images, ...accepted] };
      },
      { create: true },
    );

  const addTerminalContexts = (target: ComposerThreadTarget, contexts: readonly TerminalContextDraft[]) =>
    update(
      target,
      (draft, threadId) => {
        const existingIds = new Set(draft.terminalContexts.map((context) => context.id));
        const combined = normalizeTerminalContexts([...draft.terminalContexts, ...contexts], threadId ?? "");
        const added = combined.filter((context) => !existingIds.has(context.id));
        if (added.length === 0) return draft;
        const terminalContexts = [...draft.terminalContexts, ...added];
        return { ...draft, terminalContexts, prompt: ensureInlineTerminalContextPlaceholders(draft.prompt, terminalContexts.length) };
      },
      { create: true, needsThread: true },
    );

  const sessions = createDraftSessionOperations(store, {
    now: deps.now,
    revokeImages: (draft) => {
      for (const image of draft.images) revokeImage(image);
    },
    flush: () => writer?.flush(),
  });

  return {
    ...store,
    ...sessions,
    startPersistence,
    getComposerDraft: (target) => {
      const state = store.getState();
      const key = resolveComposerTargetKey(state, target);
      return (key === null ? undefined : state.draftsByThreadKey[key]) ?? null;
    },
    setPrompt: (target, prompt) => update(target, (draft) => (draft.prompt === prompt ? draft : { ...draft, prompt }), { create: true }),
    addImage: (target, image) => {
      if (resolveComposerTargetThreadId(store.getState(), target) === null) return;
      addImages(target, [image]);
    },
    addImages,
    removeImage: (target, imageId) =>
      update(
        target,
        (draft) => {
          const image = draft.images.find((entry) => entry.id === imageId);
          if (image !== undefined) revokeImage(image);
          return withoutImageIds(draft, new Set([imageId]));
        },
        { create: false },
      ),
    setTerminalContexts: (target, contexts) =>
      update(
        target,
        (draft, threadId) => {
          const terminalContexts = normalizeTerminalContexts(contexts, threadId ?? "");
          return { ...draft, terminalContexts, prompt: ensureInlineTerminalContextPlaceholders(draft.prompt, terminalContexts.length) };
        },
        { create: true, needsThread: true },
      ),
    insertTerminalContext: (target, prompt, context, index) => {
      let inserted = false;
      update(
        target,
        (draft, threadId) => {
          const normalized = normalizeTerminalContext(context, threadId ?? "");
          if (normalized === null) return draft;
          const key = terminalContextDedupKey(normalized);
          if (draft.terminalContexts.some((entry) => entry.id === normalized.id || terminalContextDedupKey(entry) === key)) return draft;
          const at = Math.min(Math.max(Number.isFinite(index) ? Math.floor(index) : draft.terminalContexts.length, 0), draft.terminalContexts.length);
          inserted = true;
          const terminalContexts = [...draft.terminalContexts.slice(0, at), normalized, ...draft.terminalContexts.slice(at)];
          return { ...draft, prompt, terminalContexts };
        },
        { create: true, needsThread: true },
      );
      return inserted;
    },
    addTerminalContext: (target, context) => addTerminalContexts(target, [context]),
    addTerminalContexts,
    removeTerminalContext: (target, contextId) => {
      if (contextId === "") return;
      update(target, (draft) => ({ ...draft, terminalContexts: draft.terminalContexts.filter((context) => context.id !== contextId) }), { create: false });
    },
    clearTerminalContexts: (target) =>
      update(target, (draft) => (draft.terminalContexts.length === 0 ? draft : { ...draft, terminalContexts: [] }), { create: false }),
    addElementContext: (target, selection) => {
      let added = false;
      update(
        target,
        (draft, threadId) => {
          const key = elementContextDedupKey(selection);
          if (draft.elementContexts.some((entry) => elementContextDedupKey(entry) === key)) return draft;
          added = true;
          const context: ElementContextDraft = { ...selection, id: deps.newElementContextId(), threadId: threadId ?? "", pickedAt: deps.now().toISOString() };
          return { ...draft, elementContexts: [...draft.elementContexts, context] };
        },
        { create: true, needsThread: true },
      );
      return added;
    },
    setElementContexts: (target, contexts) => update(target, (draft) => ({ ...draft, elementContexts: [...contexts] }), { create: true }),
    removeElementContext: (target, contextId) => {
      if (contextId === "") return;
      update(target, (draft) => ({ ...draft, elementContexts: draft.elementContexts.filter((context) => context.id !== contextId) }), { create: false });
    },
    clearElementContexts: (target) =>
      update(target, (draft) => (draft.elementContexts.length === 0 ? draft : { ...draft, elementContexts: [] }), { create: false }),
    addPreviewAnnotation: (target, annotation) =>
      update(
        target,
        (draft) => ({
          ...draft,
          previewAnnotations: [...draft.previewAnnotations.filter((entry) => entry.id !== annotation.id), compactAnnotation(annotation)],
        }),
        { create: true },
      ),
    setPreviewAnnotations: (target, annotations) => update(target, (draft) => ({ ...draft, previewAnnotations: [...annotations] }), { create: true }),
    removePreviewAnnotation: (target, annotationId) =>
      update(
        target,
        (draft) => {
          if (!draft.previewAnnotations.some((entry) => entry.id === annotationId)) return draft;
          return {
            ...withoutImageIds(draft, new Set([annotationId])),
            previewAnnotations: draft.previewAnnotations.filter((entry) => entry.id !== annotationId),
          };
        },
        { create: false },
      ),
    addReviewComment: (target, comment) => {
      if (!isReviewCommentContext(comment)) return;
      update(
        target,
        (draft) => ({ ...draft, reviewComments: [...draft.reviewComments.filter((entry) => entry.id !== comment.id), { ...comment }] }),
        { create: true },
      );
    },
    setReviewComments: (target, comments) =>
      update(target, (draft) => ({ ...draft, reviewComments: comments.filter(isReviewCommentContext).map((comment) => ({ ...comment })) }), {
        create: true,
      }),
    removeReviewComment: (target, commentId) => {
      if (commentId === "") return;
      update(target, (draft) => ({ ...draft, reviewComments: draft.reviewComments.filter((comment) => comment.id !== commentId) }), { create: false });
    },
    clearComposerContent: (target) =>
      update(
        target,
        (draft) => {
          // the images' previews go on with the sent message; their tiles' thumbnails end with the draft
          for (const image of draft.images) if (image.thumbnailUrl !== undefined) revoke(image.thumbnailUrl);
          return {
            ...draft,
            prompt: "",
            images: [],
            nonPersistedImageIds: [],
            persistedAttachments: [],
            terminalContexts: [],
            elementContexts: [],
            previewAnnotations: [],
            reviewComments: [],
          };
        },
        { create: false },
      ),
    clearComposerPromptAndImages: (target) =>
      update(
        target,
        (draft) => {
          for (const image of draft.images) revokeImage(image);
          return {
            ...draft,
            prompt: INLINE_TERMINAL_CONTEXT_PLACEHOLDER.repeat(draft.terminalContexts.length),
            images: [],
            nonPersistedImageIds: [],
            persistedAttachments: [],
          };
        },
        { create: false },
      ),
    syncPersistedAttachments: (target, attachments) => {
      const staged = [...attachments];
      const stagedIds = new Set(staged.map((attachment) => attachment.id));
      const key = resolveComposerTargetKey(store.getState(), target);
      if (key === null || store.getState().draftsByThreadKey[key] === undefined) return;
      update(
        target,
        (draft) => ({ ...draft, persistedAttachments: staged, nonPersistedImageIds: draft.nonPersistedImageIds.filter((id) => !stagedIds.has(id)) }),
        { create: false },
      );
      const activeWriter = writer;
      const storage = persistence?.storage;
      if (activeWriter === undefined || storage === undefined) return;
      queueMicrotask(() => {
        const flushed = activeWriter.flush();
        // a write the storage took holds that state's copies; otherwise the storage says what it holds
        const stored: ReadonlySet<string> =
          flushed?.stored === true
            ? new Set((flushed.state.draftsByThreadKey[key]?.persistedAttachments ?? []).map((attachment) => attachment.id))
            : readStoredAttachmentIds(storage, key);
        update(
          target,
          (draft) => {
            const current = new Set(draft.images.map((image) => image.id));
            return {
              ...draft,
              persistedAttachments: staged.filter((attachment) => current.has(attachment.id) && stored.has(attachment.id)),
              nonPersistedImageIds: draft.images.filter((image) => !stored.has(image.id)).map((image) => image.id),
            };
          },
          { create: false },
        );
      });
    },
    clearPersistedAttachments: (target) =>
      update(target, (draft) => ({ ...draft, persistedAttachments: [], nonPersistedImageIds: [] }), { create: false }),
    flush: () => writer?.flush(),
    setModelSelection: (target, candidate, replaceOptions = false) => {
      const selection = normalizeComposerModelSelection(candidate);
      if (selection === null) return;
      update(
        target,
        (draft) => {
          const previous = draft.modelSelectionByProvider[selection.instanceId];
          // A bare model change keeps the options already chosen for that instance.
          const entry =
            selection.options !== undefined || replaceOptions || previous?.options === undefined
              ? selection
              : ({ ...selection, options: previous.options } as ModelSelection);
          return { ...draft, modelSelectionByProvider: { ...draft.modelSelectionByProvider, [selection.instanceId]: entry }, activeProvider: selection.instanceId };
        },
        { create: true },
      );
    },
    setModelOptions: (target, optionsByDriver) =>
      update(
        target,
        (draft) => {
          let map = draft.modelSelectionByProvider;
          for (const kind of BUILT_IN_DRIVER_KINDS) {
            if (optionsByDriver === null || !Object.prototype.hasOwnProperty.call(optionsByDriver, kind)) continue;
            const entry = withOptions(map[kind], kind, defaultModelFor(kind), optionsByDriver[kind]);
            if (entry !== undefined) map = { ...map, [kind]: entry };
          }
          return map === draft.modelSelectionByProvider ? draft : { ...draft, modelSelectionByProvider: map };
        },
        { create: true },
      ),
    setProviderModelOptions: (target, driverKind, options, extra = {}) => {
      if (!isProviderInstanceId(driverKind)) return;
      const instanceId = extra.instanceId !== undefined && isProviderInstanceId(extra.instanceId) ? extra.instanceId : driverKind;
      const fallbackModel = normalizeModelSlug(extra.model, driverKind) || defaultModelFor(driverKind);
      store.set((state) => {
        let next = applyDraftChange(
          state,
          target,
          (draft) => {
            const entry = withOptions(draft.modelSelectionByProvider[instanceId], instanceId, fallbackModel, options);
            const map = entry === undefined ? draft.modelSelectionByProvider : { ...draft.modelSelectionByProvider, [instanceId]: entry };
            return { ...draft, modelSelectionByProvider: map, activeProvider: extra.instanceId !== undefined ? instanceId : draft.activeProvider };
          },
          { create: true },
        );
        if (extra.persistSticky === true) {
          const draft = selectComposerThreadDraft(state, target);
          const base = state.stickyModelSelectionByProvider[instanceId] ?? draft.modelSelectionByProvider[instanceId] ?? ({ instanceId, model: fallbackModel } as ModelSelection);
          const entry = withOptions(base, instanceId, fallbackModel, options) ?? base;
          const stickyActiveProvider = extra.instanceId !== undefined ? instanceId : (draft.activeProvider ?? instanceId);
          next = { ...next, stickyModelSelectionByProvider: { ...next.stickyModelSelectionByProvider, [instanceId]: entry }, stickyActiveProvider };
        }
        // Only the model maps and active instances count: an unchanged outcome keeps the state.
        const sameDrafts = structurallyEqual(
          selectComposerThreadDraft(next, target).modelSelectionByProvider,
          selectComposerThreadDraft(state, target).modelSelectionByProvider,
        );
        const sameSticky =
          structurallyEqual(next.stickyModelSelectionByProvider, state.stickyModelSelectionByProvider) && next.stickyActiveProvider === state.stickyActiveProvider;
        if (sameDrafts && sameSticky) return state;
        return sameSticky
          ? { ...next, stickyModelSelectionByProvider: state.stickyModelSelectionByProvider, stickyActiveProvider: state.stickyActiveProvider }
          : next;
      });
    },
    setStickyModelSelection: (candidate) => {
      const selection = normalizeComposerModelSelection(candidate);
      if (selection === null) return;
      store.set((state) => {
        const sticky = { ...state.stickyModelSelectionByProvider, [selection.instanceId]: selection };
        if (structurallyEqual(sticky, state.stickyModelSelectionByProvider) && state.stickyActiveProvider === selection.instanceId) return state;
        return { ...state, stickyModelSelectionByProvider: sticky, stickyActiveProvider: selection.instanceId };
      });
    },
    applyStickyState: (target) => {
      const { stickyModelSelectionByProvider: sticky, stickyActiveProvider } = store.getState();
      if (Object.keys(sticky).length === 0 && stickyActiveProvider === null) return;
      update(
        target,
        (draft) => {
          const map: Record<string, ModelSelection> = { ...draft.modelSelectionByProvider };
          for (const [instanceId, entry] of Object.entries(sticky)) {
            const own = draft.modelSelectionByProvider[instanceId];
            map[instanceId] = own === undefined ? entry : ({ ...entry, model: own.model } as ModelSelection);
          }
          return { ...draft, modelSelectionByProvider: map, activeProvider: stickyActiveProvider };
        },
        { create: true },
      );
    },
    setRuntimeMode: (target, mode) => {
      const runtimeMode = isRuntimeMode(mode) ? mode : null;
      update(target, (draft) => ({ ...draft, runtimeMode }), { create: true });
    },
    setInteractionMode: (target, mode) => {
      const interactionMode = mode === "plan" || mode === "default" ? mode : null;
      update(target, (draft) => ({ ...draft, interactionMode }), { create: true });
    },
  };
}

/** The page's one draft store. */
export const composerDraftStore: ComposerDraftStore = createComposerDraftStore();
