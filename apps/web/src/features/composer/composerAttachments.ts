// Images the user pastes or drops into the composer: checked and given their slots at once, compressed to the
// wire's size limit, then added to the draft of the thread they were pasted in. An image being re-encoded shows
// a small preview of itself as a busy thumbnail meanwhile. Also the drag highlight of the
// composer frame and the copies of the draft's images kept in browser storage.
import { PROVIDER_SEND_TURN_MAX_ATTACHMENTS, PROVIDER_SEND_TURN_MAX_IMAGE_BYTES } from "@kavri/contracts";
import { createEffect, createSignal, on, onCleanup, type Accessor } from "solid-js";
import type { ByteLimitImageResult } from "./drafts/imageCompression.ts";
import type { ComposerImageAttachment, ComposerThreadTarget, PersistedComposerImageAttachment } from "./drafts/composerDraftState.ts";

export const COMPOSER_MAX_IMAGES = PROVIDER_SEND_TURN_MAX_ATTACHMENTS;
export const COMPOSER_MAX_IMAGE_BYTES = PROVIDER_SEND_TURN_MAX_IMAGE_BYTES;

export const imageLimitMessage = (max: number = COMPOSER_MAX_IMAGES): string => `You can attach up to ${max} images per message.`;
export const unsupportedFileMessage = (name: string): string => `Unsupported file type for '${name}'. Please attach image files only.`;
export const compressionFailureMessage = (name: string, reason: "too-large" | "unreadable"): string =>
  reason === "unreadable" ? `'${name}' could not be read as an image.` : `'${name}' is too large to attach, even after compression.`;

const isImage = (file: { readonly type: string }): boolean => file.type.startsWith("image/");

/**
 * Which files fit, given the slots already taken (draft images plus compressions in flight). Non-images are
 * skipped with an error; at the limit the loop stops. The last error set wins.
 */
export const selectAttachableImages = <F extends { readonly name: string; readonly type: string }>(
  files: ReadonlyArray<F>,
  reserved: number,
  max: number = COMPOSER_MAX_IMAGES,
): { readonly accepted: F[]; readonly error: string | null } => {
  const accepted: F[] = [];
  let error: string | null = null;
  let taken = reserved;
  for (const file of files) {
    if (!isImage(file)) {
      error = unsupportedFileMessage(file.name);
      continue;
    }
    if (taken >= max) {
      error = imageLimitMessage(max);
      break;
    }
    accepted.push(file);
    taken += 1;
  }
  return { accepted, error };
};

/** The preview of an image still compressing, shown as a busy thumbnail until the image lands or fails. */
export interface PendingImagePreview {
  readonly key: string;
  readonly name: string;
  readonly url: string;
}

const NO_PREVIEWS: ReadonlyArray<PendingImagePreview> = Object.freeze([]);

/** Per-thread count of accepted images still compressing: they hold their slots until they land or fail. */
export interface PendingCompressions {
  readonly count: (threadId: string | null) => number;
  /** The count right now, not subscribing: a second paste in the same task must see the first one's slots. */
  readonly peek: (threadId: string) => number;
  readonly add: (threadId: string, amount: number) => void;
  readonly release: (threadId: string, amount: number) => void;
  /** The previews of the thread's images still compressing, in the order they came. */
  readonly previews: (threadId: string | null) => ReadonlyArray<PendingImagePreview>;
  readonly showPreview: (threadId: string, preview: PendingImagePreview) => void;
  readonly dropPreviews: (threadId: string, keys: ReadonlyArray<string>) => void;
}

export const createPendingCompressions = (): PendingCompressions => {
  const [counts, setCounts] = createSignal<ReadonlyMap<string, number>>(new Map());
  const current = new Map<string, number>();
  const publish = () => setCounts(new Map(current));
  const [previews, setPreviews] = createSignal<ReadonlyMap<string, ReadonlyArray<PendingImagePreview>>>(new Map());
  const changePreviews = (threadId: string, change: (list: ReadonlyArray<PendingImagePreview>) => ReadonlyArray<PendingImagePreview>) =>
    setPreviews((map) => {
      const next = new Map(map);
      const list = change(map.get(threadId) ?? NO_PREVIEWS);
      if (list.length > 0) next.set(threadId, list);
      else next.delete(threadId);
      return next;
    });
  return {
    previews: (threadId) => (threadId === null ? NO_PREVIEWS : (previews().get(threadId) ?? NO_PREVIEWS)),
    showPreview: (threadId, preview) => changePreviews(threadId, (list) => [...list, preview]),
    dropPreviews: (threadId, keys) => {
      if (keys.length === 0) return;
      const dropped = new Set(keys);
      changePreviews(threadId, (list) => list.filter((preview) => !dropped.has(preview.key)));
    },
    count: (threadId) => (threadId === null ? 0 : (counts().get(threadId) ?? 0)),
    peek: (threadId) => current.get(threadId) ?? 0,
    add: (threadId, amount) => {
      current.set(threadId, (current.get(threadId) ?? 0) + amount);
      publish();
    },
    release: (threadId, amount) => {
      const next = (current.get(threadId) ?? 0) - amount;
      if (next > 0) current.set(threadId, next);
      else current.delete(threadId);
      publish();
    },
  };
};

export interface AddComposerImagesDeps {
  readonly threadId: string | null;
  readonly target: ComposerThreadTarget;
  readonly questionPending: boolean;
  /** Images already in the captured draft. */
  readonly draftImageCount: number;
  readonly pending: PendingCompressions;
  readonly setThreadError: (threadId: string, message: string | null) => void;
  readonly toastError: (title: string) => void;
  /** `onPreview` hears a small preview of the image before the result (it becomes the image's thumbnail). */
  readonly compress: (file: File, limit: number, onPreview?: (preview: Blob) => void) => Promise<ByteLimitImageResult>;
  readonly newId: () => string;
  readonly objectUrl: (file: Blob) => string;
  readonly revokeObjectUrl: (url: string) => void;
  readonly addImages: (target: ComposerThreadTarget, images: ReadonlyArray<ComposerImageAttachment>) => void;
}

/**
 * Attach files as images to the draft of the thread they were pasted in. Everything up to the slot reservation
 * runs before the first await, so a second paste right after sees the first one's images.
 */
export const addComposerImages = async (files: ReadonlyArray<File>, deps: AddComposerImagesDeps): Promise<void> => {
  const threadId = deps.threadId;
  if (threadId === null || files.length === 0) return;
  if (deps.questionPending) {
    deps.toastError("Attach images after answering plan questions.");
    return;
  }
  const target = deps.target;
  const { accepted, error } = selectAttachableImages(files, deps.draftImageCount + deps.pending.peek(threadId));
  deps.setThreadError(threadId, error);
  if (accepted.length === 0) return;
  deps.pending.add(threadId, accepted.length);
  const previews: PendingImagePreview[] = [];
  // each image's preview, which becomes its tile's thumbnail once it lands
  const previewByIndex = new Map<number, PendingImagePreview>();
  let landed = false;
  const showPreview = (file: File, index: number) => (blob: Blob) => {
    if (landed || previewByIndex.has(index)) return;
    const preview = { key: deps.newId(), name: file.name || "image", url: deps.objectUrl(blob) };
    previews.push(preview);
    previewByIndex.set(index, preview);
    deps.pending.showPreview(threadId, preview);
  };
  const kept = new Set<string>();
  try {
    const images: ComposerImageAttachment[] = [];
    let failure: string | null = null;
    // all at once (the compression paces itself); attached in the order pasted
    const results = await Promise.all(
      accepted.map((file, index) =>
        deps.compress(file, COMPOSER_MAX_IMAGE_BYTES, showPreview(file, index)).catch((): ByteLimitImageResult => ({ ok: false, reason: "unreadable" })),
      ),
    );
    for (const [index, file] of accepted.entries()) {
      const result = results[index]!;
      const name = file.name || "image";
      if (!result.ok) {
        failure = compressionFailureMessage(name, result.reason);
        continue;
      }
      const attached = result.file;
      const thumbnail = previewByIndex.get(index);
      if (thumbnail !== undefined) kept.add(thumbnail.url);
      images.push({
        type: "image",
        id: deps.newId(),
        name: attached.name || "image",
        mimeType: attached.type,
        sizeBytes: attached.size,
        previewUrl: deps.objectUrl(attached),
        ...(thumbnail === undefined ? {} : { thumbnailUrl: thumbnail.url }),
        file: attached,
      });
    }
    if (images.length > 0) deps.addImages(target, images);
    // Success leaves the error line alone: a failed send or another paste may have set it meanwhile.
    if (failure !== null) deps.setThreadError(threadId, failure);
  } finally {
    // the previews go in the same task that adds the images, so no tile blinks out between them
    landed = true;
    deps.pending.dropPreviews(threadId, previews.map((preview) => preview.key));
    for (const preview of previews) if (!kept.has(preview.url)) deps.revokeObjectUrl(preview.url);
    deps.pending.release(threadId, accepted.length);
  }
};

/** The image files of a paste, or none when the editor should take the paste as text. */
export const pastedImageFiles = (data: DataTransfer | null): File[] => {
  const files = data ? Array.from(data.files) : [];
  return files.some(isImage) ? files.filter(isImage) : [];
};

const isFileDrag = (event: DragEvent): boolean => Array.from(event.dataTransfer?.types ?? []).includes("Files");

/** The frame's handlers for files dragged in from the system, with the highlight they drive. */
export const createComposerFileDrop = (options: { readonly onFiles: (files: File[]) => void; readonly focus: () => void }) => {
  const [dragOver, setDragOver] = createSignal(false);
  let depth = 0;
  const reset = () => {
    depth = 0;
    setDragOver(false);
  };
  // Escape can end a drag without a dragleave on the hovered element; dragend always reaches the window.
  createEffect(() => {
    if (!dragOver()) return;
    window.addEventListener("dragend", reset);
    onCleanup(() => window.removeEventListener("dragend", reset));
  });
  return {
    dragOver: dragOver as Accessor<boolean>,
    setDragOver,
    reset,
    onDragEnter: (event: DragEvent) => {
      if (!isFileDrag(event)) return;
      event.preventDefault();
      depth += 1;
      setDragOver(true);
    },
    onDragOver: (event: DragEvent) => {
      if (!isFileDrag(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
      setDragOver(true);
    },
    onDragLeave: (event: DragEvent) => {
      if (!isFileDrag(event)) return;
      event.preventDefault();
      const frame = event.currentTarget as Element | null;
      const next = event.relatedTarget as Node | null;
      if (frame && next && frame.contains(next)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragOver(false);
    },
    onDrop: (event: DragEvent) => {
      if (!isFileDrag(event)) return;
      event.preventDefault();
      reset();
      options.onFiles(Array.from(event.dataTransfer?.files ?? []));
      options.focus();
    },
  };
};

/**
 * Keeps the draft's stored copies in step with its images. A newer image list or target supersedes a slower,
 * older read before it writes. An image that already has a copy (stored or refused) is not read again, and the
 * others are read one after another, so the page handles one image's bytes at a time, and stops reading once
 * superseded.
 */
export const createComposerImagePersistence = (input: {
  readonly target: Accessor<ComposerThreadTarget>;
  readonly images: Accessor<ReadonlyArray<ComposerImageAttachment>>;
  readonly persisted: () => ReadonlyArray<PersistedComposerImageAttachment>;
  readonly readAsDataUrl: (file: Blob) => Promise<string>;
  readonly sync: (target: ComposerThreadTarget, copies: ReadonlyArray<PersistedComposerImageAttachment>) => void;
  readonly clear: (target: ComposerThreadTarget) => void;
}) => {
  let generation = 0;
  // every copy read, the stored ones and those the storage refused: a refused copy is not read again when the
  // list changes (the shorter list may fit), and goes with its image
  const made = new Map<string, PersistedComposerImageAttachment>();
  onCleanup(() => (generation += 1));
  createEffect(
    on([input.target, input.images], ([target, images]) => {
      const mine = ++generation;
      const ids = new Set(images.map((image) => image.id));
      for (const id of made.keys()) if (!ids.has(id)) made.delete(id);
      if (images.length === 0) {
        input.clear(target);
        return;
      }
      const existing = new Map([...made, ...input.persisted().map((copy) => [copy.id, copy] as const)]);
      const stage = async (): Promise<PersistedComposerImageAttachment[] | null> => {
        const copies: PersistedComposerImageAttachment[] = [];
        for (const image of images) {
          // an image's file never changes under its id: its copy stands
          const kept = existing.get(image.id);
          if (kept !== undefined) {
            copies.push(kept);
            continue;
          }
          try {
            const dataUrl = await input.readAsDataUrl(image.file);
            const copy = { id: image.id, name: image.name, mimeType: image.mimeType, sizeBytes: image.sizeBytes, dataUrl };
            made.set(image.id, copy);
            copies.push(copy);
          } catch {
            // no copy: the store marks it as not stored
          }
          if (mine !== generation) return null;
        }
        return copies;
      };
      stage().then(
        (copies) => {
          if (copies !== null && mine === generation) input.sync(target, copies);
        },
        () => {
          if (mine !== generation) return;
          input.sync(target, [...existing.values()].filter((copy) => ids.has(copy.id)));
        },
      );
    }),
  );
};
