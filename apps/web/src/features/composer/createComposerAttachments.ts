// The composer's attachment wiring: paste and file drops into the draft store, mention drags from the file tree,
// stored copies of the draft's images, and the image viewer for a thumbnail.
import { createEffect, createMemo, onCleanup, untrack, type Accessor } from "solid-js";
import { buildExpandedImagePreview, type ExpandedImagePreviewModel } from "../imageViewer/index.ts";
import { COMPOSER_MENTION_DRAG_TYPE, makeComposerMentionDragHandlers } from "./editor/composerMentionDrag.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { randomUUID } from "../../lib/random.ts";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";
import type { ComposerImageAttachment, ComposerThreadTarget, PersistedComposerImageAttachment } from "./drafts/composerDraftState.ts";
import { compressImageOffThread } from "./drafts/offThreadImageCompression.ts";
import { readBlobAsDataUrl } from "./drafts/imageCompression.ts";
import {
  addComposerImages,
  createComposerFileDrop,
  createComposerImagePersistence,
  createPendingCompressions,
  pastedImageFiles,
  type AddComposerImagesDeps,
} from "./composerAttachments.ts";

export interface ComposerAttachmentsInput {
  readonly target: Accessor<ComposerThreadTarget>;
  readonly activeThreadId: Accessor<string | null>;
  readonly questionPending: Accessor<boolean>;
  readonly images: Accessor<ReadonlyArray<ComposerImageAttachment>>;
  /** Ids of preview annotations: an image with one of them is that annotation's screenshot, shown on its card. */
  readonly annotationIds: Accessor<ReadonlyArray<string>>;
  readonly persisted: Accessor<ReadonlyArray<PersistedComposerImageAttachment>>;
  readonly setThreadError: (threadId: string, message: string | null) => void;
  readonly insertTextAtEnd: (text: string, options: { readonly ensureLeadingBoundary: boolean }) => boolean;
  readonly focusComposer: () => void;
  readonly onExpandImage: (preview: ExpandedImagePreviewModel) => void;
  /** Images compressing outside this composer that also hold back a send. */
  readonly compressingElsewhere?: Accessor<number>;
  /** Stand-ins for the page's compression, for tests. */
  readonly compress?: AddComposerImagesDeps["compress"];
}

export const createComposerAttachments = (input: ComposerAttachmentsInput) => {
  const pending = createPendingCompressions();
  const addImages = (files: ReadonlyArray<File>): Promise<void> =>
    untrack(() =>
      addComposerImages(files, {
        threadId: input.activeThreadId(),
        target: input.target(),
        questionPending: input.questionPending(),
        draftImageCount: composerDraftStore.getComposerDraft(input.target())?.images.length ?? 0,
        pending,
        setThreadError: input.setThreadError,
        toastError: (title) => toastManager.add({ type: "error", title } as never),
        compress: input.compress ?? compressImageOffThread,
        newId: randomUUID,
        objectUrl: (file) => URL.createObjectURL(file),
        revokeObjectUrl: (url) => URL.revokeObjectURL(url),
        addImages: (target, images) =>
          images.length === 1 ? composerDraftStore.addImage(target, images[0]!) : composerDraftStore.addImages(target, images),
      }),
    );

  // A send refused while images compress says so once; the notice goes when the last of them has landed or failed.
  const compressing = () => pending.count(input.activeThreadId()) + (input.compressingElsewhere?.() ?? 0);
  let compressingNotice: string | undefined;
  const closeCompressingNotice = () => {
    if (compressingNotice !== undefined) toastManager.close(compressingNotice);
    compressingNotice = undefined;
  };
  createEffect(() => {
    if (compressing() === 0) closeCompressingNotice();
  });
  onCleanup(closeCompressingNotice);

  const drop = createComposerFileDrop({ onFiles: (files) => void addImages(files), focus: input.focusComposer });
  const mention = makeComposerMentionDragHandlers({
    insertMentionAtEnd: (text) => input.insertTextAtEnd(text, { ensureLeadingBoundary: true }),
    setDragActive: drop.setDragOver,
    onInsertRejected: () =>
      toastManager.add({ type: "error", title: "Unable to add to chat", description: "The composer is busy; try again once it is ready." } as never),
  });
  const asMentionEvent = (event: DragEvent) =>
    Object.assign(event, { nativeEvent: event }) as unknown as Parameters<typeof mention.onDrop>[0];

  createComposerImagePersistence({
    target: input.target,
    images: input.images,
    persisted: () => untrack(input.persisted),
    readAsDataUrl: readBlobAsDataUrl,
    sync: (target, copies) => composerDraftStore.syncPersistedAttachments(target, copies),
    clear: (target) => composerDraftStore.clearPersistedAttachments(target),
  });

  const thumbnailImages = createMemo(() => {
    const annotations = new Set(input.annotationIds());
    const images = input.images();
    return annotations.size === 0 ? images : images.filter((image) => !annotations.has(image.id));
  });

  return {
    addImages,
    thumbnailImages,
    /** Busy thumbnails of the active thread's images still compressing. */
    pendingPreviews: () => pending.previews(input.activeThreadId()),
    /**
     * Before a send: true (and the notice shown until they are done) while pasted images of the active thread or
     * images elsewhere still compress.
     */
    refuseWhileCompressing: (): boolean => {
      if (untrack(compressing) === 0) return false;
      compressingNotice = toastManager.add({
        ...(compressingNotice === undefined ? {} : { id: compressingNotice }),
        type: "info",
        title: "Still compressing a pasted image.",
        description: "Send again once its thumbnail appears.",
      } as never);
      return true;
    },
    dragOver: drop.dragOver,
    resetDrag: drop.reset,
    onPaste: (event: ClipboardEvent) => {
      const files = pastedImageFiles(event.clipboardData);
      if (files.length === 0) return;
      event.preventDefault();
      void addImages(files);
    },
    /** Puts the drag listeners on the composer frame: system files bubbling, file-tree mentions in capture. */
    attachFrame: (frame: HTMLElement) => {
      const mentionLeave = (event: DragEvent) => {
        if (!Array.from(event.dataTransfer?.types ?? []).includes(COMPOSER_MENTION_DRAG_TYPE)) return;
        event.stopPropagation();
        const next = event.relatedTarget as Node | null;
        if (!(next && frame.contains(next))) drop.setDragOver(false);
      };
      const listeners: ReadonlyArray<readonly [string, (event: DragEvent) => void, boolean]> = [
        ["dragenter", (event) => mention.onDragEnter(asMentionEvent(event)), true],
        ["dragover", (event) => mention.onDragOver(asMentionEvent(event)), true],
        ["drop", (event) => mention.onDrop(asMentionEvent(event)), true],
        ["dragleave", mentionLeave, true],
        ["dragenter", drop.onDragEnter, false],
        ["dragover", drop.onDragOver, false],
        ["dragleave", drop.onDragLeave, false],
        ["drop", drop.onDrop, false],
      ];
      for (const [type, listener, capture] of listeners) frame.addEventListener(type, listener as EventListener, capture);
      onCleanup(() => {
        for (const [type, listener, capture] of listeners) frame.removeEventListener(type, listener as EventListener, capture);
      });
    },
    expandImage: (imageId: string) => {
      const preview = buildExpandedImagePreview(input.images(), imageId);
      if (preview) input.onExpandImage(preview);
    },
    removeImage: (imageId: string) => composerDraftStore.removeImage(input.target(), imageId),
  };
};
