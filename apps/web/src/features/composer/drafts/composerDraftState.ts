// The shape of the composer drafts as every draft module reads it: the per-target draft, the draft sessions of new
// threads, the store's state and its empty values, and how a composer target names its draft.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { ModelSelection, PreviewAnnotationPayload, ProviderInteractionMode, RuntimeMode } from "@kavri/contracts";
import type { DraftId } from "../../../lib/random.ts";
import { sameThreadRef } from "../../../lib/reactive.ts";
import type { ElementContextSelection } from "../../preview/index.ts";

export type DraftThreadEnvMode = "local" | "worktree";

export interface DraftSessionState {
  readonly threadId: string;
  readonly environmentId: string;
  readonly projectId: string;
  readonly logicalProjectKey: string;
  readonly createdAt: string;
  readonly runtimeMode: RuntimeMode;
  readonly interactionMode: ProviderInteractionMode;
  readonly branch: string | null;
  readonly worktreePath: string | null;
  readonly envMode: DraftThreadEnvMode;
  readonly startFromOrigin: boolean;
  readonly promotedTo: ScopedThreadRef | null;
}

/** The client-side id of a new thread that has no server thread yet. */
export type { DraftId };
export type ComposerThreadTarget = ScopedThreadRef | DraftId;

export interface ComposerImageAttachment {
  readonly type: "image";
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly sizeBytes: number;
  /** An object URL ("blob:") for a file picked in this page, or the data URL of a restored image. */
  readonly previewUrl: string;
  /**
   * A small preview ("blob:") for the image's tile, drawn off the page's thread; the tile shows `previewUrl` where
   * there is none. It belongs to the draft: never sent, revoked when the image leaves the draft.
   */
  readonly thumbnailUrl?: string;
  readonly file: Blob;
}

export interface PersistedComposerImageAttachment {
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly sizeBytes: number;
  readonly dataUrl: string;
}

export interface TerminalContextDraft {
  readonly id: string;
  readonly threadId: string;
  readonly createdAt: string;
  readonly terminalId: string;
  readonly terminalLabel: string;
  readonly lineStart: number;
  readonly lineEnd: number;
  readonly text: string;
}

export interface ElementContextDraft extends ElementContextSelection {
  readonly id: string;
  readonly threadId: string;
  readonly pickedAt: string;
}

/** A review comment taken from the diff or file panels; the store only relies on its id. */
export interface ReviewCommentContext {
  readonly id: string;
  readonly [field: string]: unknown;
}

export interface ComposerThreadDraftState {
  readonly prompt: string;
  readonly images: readonly ComposerImageAttachment[];
  readonly nonPersistedImageIds: readonly string[];
  readonly persistedAttachments: readonly PersistedComposerImageAttachment[];
  readonly terminalContexts: readonly TerminalContextDraft[];
  readonly elementContexts: readonly ElementContextDraft[];
  readonly previewAnnotations: readonly PreviewAnnotationPayload[];
  readonly reviewComments: readonly ReviewCommentContext[];
  readonly modelSelectionByProvider: Readonly<Record<string, ModelSelection>>;
  readonly activeProvider: string | null;
  readonly runtimeMode: RuntimeMode | null;
  readonly interactionMode: ProviderInteractionMode | null;
}

/** A new thread living only in this page until its first send. */
export type ComposerDraftThreadState = DraftSessionState;

export interface ComposerDraftStoreState {
  readonly draftsByThreadKey: Readonly<Record<string, ComposerThreadDraftState>>;
  readonly draftThreadsByThreadKey: Readonly<Record<string, ComposerDraftThreadState>>;
  readonly logicalProjectDraftThreadKeyByLogicalProjectKey: Readonly<Record<string, string>>;
  readonly stickyModelSelectionByProvider: Readonly<Record<string, ModelSelection>>;
  readonly stickyActiveProvider: string | null;
}

export const EMPTY_THREAD_DRAFT: ComposerThreadDraftState = Object.freeze({
  prompt: "",
  images: Object.freeze([]),
  nonPersistedImageIds: Object.freeze([]),
  persistedAttachments: Object.freeze([]),
  terminalContexts: Object.freeze([]),
  elementContexts: Object.freeze([]),
  previewAnnotations: Object.freeze([]),
  reviewComments: Object.freeze([]),
  modelSelectionByProvider: Object.freeze({}),
  activeProvider: null,
  runtimeMode: null,
  interactionMode: null,
});

export const EMPTY_COMPOSER_DRAFT_STORE_STATE: ComposerDraftStoreState = Object.freeze({
  draftsByThreadKey: Object.freeze({}),
  draftThreadsByThreadKey: Object.freeze({}),
  logicalProjectDraftThreadKeyByLogicalProjectKey: Object.freeze({}),
  stickyModelSelectionByProvider: Object.freeze({}),
  stickyActiveProvider: null,
});

const scopedKey = (ref: ScopedThreadRef): string => `${ref.environmentId}:${ref.threadId}`;

/** The storage key of a target, or null when the target names nothing. */
export function resolveComposerTargetKey(state: ComposerDraftStoreState, target: ComposerThreadTarget): string | null {
  if (typeof target === "string") {
    const key = target.trim();
    return key === "" ? null : key;
  }
  const key = scopedKey(target);
  if (Object.prototype.hasOwnProperty.call(state.draftsByThreadKey, key)) return key;
  // A server thread that was a draft moments ago keeps showing the draft until the scoped key has its own.
  for (const [draftKey, session] of Object.entries(state.draftThreadsByThreadKey)) {
    if (sameThreadRef(session, target)) return draftKey;
  }
  return key;
}
