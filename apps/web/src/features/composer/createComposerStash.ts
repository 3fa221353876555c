// The composer's prompt stash: one shortcut puts the current prompt aside into the global queue (or, on an empty
// composer, opens the queue's menu), and an entry comes back into whatever thread or provider is open later.
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import { resolveShortcutCommand, shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createSignal, onCleanup, type Accessor } from "solid-js";
import {
  MAX_COMPOSER_IMAGES,
  STASH_BADGE_PULSE_MS,
  stashImagesNotAttachedDescription,
  stashSnapshotKey,
  stashTextFromPrompt,
} from "./composerStash.logic.ts";
import type { ComposerImageAttachment, PersistedComposerImageAttachment } from "./drafts/composerDraftState.ts";
import {
  describeUnrestoredStashImages,
  MAX_STASH_ENTRIES,
  mergeRestoredStashPrompt,
  partitionRestorableStashImages,
  partitionStashAttachments,
  type PromptStashEntry,
  type PromptStashStore,
} from "./drafts/promptStashStore.ts";
import type { StashImageResult } from "./drafts/imageCompression.ts";

export interface StashToast {
  readonly type: "error" | "warning";
  readonly title: string;
  readonly description: string;
}

export interface ComposerStashDeps {
  readonly store: Pick<PromptStashStore, "getState" | "subscribe" | "stashEntry" | "takeEntry" | "finalizeEntryImages">;
  readonly compressImageForStash: (file: File) => Promise<StashImageResult>;
  readonly hydrateImagesFromPersisted: (attachments: ReadonlyArray<PersistedComposerImageAttachment>) => ComposerImageAttachment[];
  readonly toast: (toast: StashToast) => void;
  readonly newId: () => string;
  readonly now: () => Date;
}

export interface ComposerStashInput {
  /** The draft target as text: a stash of the same prompt in another thread is another snapshot. */
  readonly targetKey: Accessor<string>;
  readonly prompt: () => string;
  readonly images: () => ReadonlyArray<ComposerImageAttachment>;
  /** Empties prompt and images only (contexts stay: none of them can be stashed), the cursor and the trigger. */
  readonly clearPromptAndImages: () => void;
  /** Puts a merged prompt into the composer with the caret at its end. */
  readonly setPrompt: (prompt: string) => void;
  readonly addImages: (images: ReadonlyArray<ComposerImageAttachment>) => void;
  readonly focusAtEndNextFrame: () => void;
  readonly keybindings: Accessor<ReadonlyArray<ResolvedKeybindingRule>>;
  readonly shortcutContext: () => { readonly terminalFocus: boolean; readonly terminalOpen: boolean; readonly modelPickerOpen: boolean };
  /** An approval, a question, a missing project or the command palette holds the composer. */
  readonly stashBlocked: () => boolean;
  readonly platform?: () => string;
}

export function createComposerStash(input: ComposerStashInput, deps: ComposerStashDeps) {
  const [entries, setEntries] = createSignal(deps.store.getState().entries);
  onCleanup(deps.store.subscribe((state) => setEntries(() => state.entries)));
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [pulse, setPulse] = createSignal({ key: 0, active: false });
  let pulseTimer: ReturnType<typeof setTimeout> | undefined;
  const encoding = new Set<string>();
  onCleanup(() => clearTimeout(pulseTimer));

  const pulseStashBadge = () => {
    clearTimeout(pulseTimer);
    setPulse((current) => ({ key: current.key + 1, active: true }));
    pulseTimer = setTimeout(() => setPulse((current) => ({ ...current, active: false })), STASH_BADGE_PULSE_MS);
  };

  const stashCurrentPrompt = async (): Promise<void> => {
    const text = stashTextFromPrompt(input.prompt());
    const images = [...input.images()];
    if (text === "" && images.length === 0) {
      setMenuOpen((open) => !open);
      return;
    }
    const key = stashSnapshotKey(input.targetKey(), text, images.map((image) => image.id));
    if (encoding.has(key)) return;
    encoding.add(key);
    try {
      // Written before clearing, so a page closed while images encode still has the prompt; cleared before the image
      // work, so what is typed meanwhile stays.
      const entry: PromptStashEntry = {
        id: deps.newId(),
        createdAt: deps.now().toISOString(),
        prompt: text,
        attachments: [],
        droppedImageNames: [],
        unreadableImageNames: [],
        pendingImageCount: images.length,
      };
      const result = deps.store.stashEntry(entry);
      if (!result.written) {
        deps.toast({
          type: "error",
          title: "Could not stash this prompt",
          description: "Browser storage rejected the write, so the composer was left as-is. Free up site data and try again.",
        });
        return;
      }
      if (!result.durable) {
        deps.toast({
          type: "warning",
          title: "Stashed prompt will not survive a reload",
          description: "Browser storage is unavailable, so this stash is kept in memory only for this session.",
        });
      }
      input.clearPromptAndImages();
      pulseStashBadge();
      if (result.evicted) {
        deps.toast({
          type: "warning",
          title: "Oldest stashed prompt discarded",
          description: `The stash holds ${MAX_STASH_ENTRIES} prompts; the oldest was removed to make room.`,
        });
      }
      if (images.length === 0) return;
      const copies: PersistedComposerImageAttachment[] = [];
      const tooLarge: string[] = [];
      const unreadable: string[] = [];
      for (const image of images) {
        const file = image.file instanceof File ? image.file : new File([image.file], image.name, { type: image.mimeType });
        let encoded: StashImageResult;
        try {
          encoded = await deps.compressImageForStash(file);
        } catch {
          encoded = { ok: false, reason: "unreadable" };
        }
        if (!encoded.ok) {
          (encoded.reason === "too-large" ? tooLarge : unreadable).push(image.name);
          continue;
        }
        copies.push({ id: image.id, name: image.name, mimeType: encoded.mimeType, sizeBytes: encoded.sizeBytes, dataUrl: encoded.dataUrl });
      }
      const { kept, droppedNames } = partitionStashAttachments(copies);
      const finalized = deps.store.finalizeEntryImages(entry.id, {
        attachments: kept,
        droppedImageNames: [...tooLarge, ...droppedNames],
        unreadableImageNames: unreadable,
      });
      if (finalized.attached && !finalized.durable && result.durable) {
        deps.toast({
          type: "warning",
          title: "Stashed images were not saved",
          description: "The prompt was stashed, but browser storage rejected its images. They will be missing if you reload.",
        });
      } else if (!finalized.attached && kept.length > 0) {
        deps.toast({ type: "warning", title: "Stashed images did not attach", description: stashImagesNotAttachedDescription(kept.length) });
      }
    } finally {
      // A key left behind would block stashing this snapshot until the composer remounts.
      encoding.delete(key);
    }
  };

  const restoreStashEntry = (entry: PromptStashEntry) => {
    const taken = deps.store.takeEntry(entry.id);
    if (!taken.entry) return;
    if (!taken.durable) {
      deps.toast({
        type: "warning",
        title: "Restored prompt may reappear in the stash",
        description: "Browser storage rejected the update, so this entry could still be there after a reload.",
      });
    }
    setMenuOpen(false);
    const current = input.prompt();
    const merged = mergeRestoredStashPrompt(current, taken.entry.prompt);
    const textChanged = merged !== current;
    if (textChanged) input.setPrompt(merged);
    const { restorable, overflowNames } = partitionRestorableStashImages({
      stashed: taken.entry.attachments,
      current: input.images(),
      maxAttachments: MAX_COMPOSER_IMAGES,
    });
    if (restorable.length > 0) input.addImages(deps.hydrateImagesFromPersisted(restorable));
    const missing = describeUnrestoredStashImages({
      droppedImageNames: taken.entry.droppedImageNames,
      unreadableImageNames: taken.entry.unreadableImageNames ?? [],
      overflowNames,
      maxAttachments: MAX_COMPOSER_IMAGES,
    });
    if (missing.length > 0) deps.toast({ type: "warning", title: "Some images were not restored", description: missing.join(" ") });
    if (textChanged) input.focusAtEndNextFrame();
  };

  const deleteStashEntry = (entry: PromptStashEntry) => {
    const taken = deps.store.takeEntry(entry.id);
    if (taken.entry && !taken.durable) {
      deps.toast({
        type: "warning",
        title: "Stash entry may come back",
        description: "Browser storage rejected the delete, so this prompt could reappear after a reload.",
      });
    }
  };

  /** Claims the stash binding on the window before the editor or the browser see it: no save dialog, ever. */
  const onWindowKeyDown = (event: KeyboardEvent) => {
    const command = resolveShortcutCommand(event, input.keybindings(), {
      context: input.shortcutContext(),
      ...(input.platform ? { platform: input.platform() } : {}),
    });
    if (command !== "composer.stash") return;
    event.preventDefault();
    event.stopPropagation();
    if (input.stashBlocked()) return;
    void stashCurrentPrompt();
  };
  window.addEventListener("keydown", onWindowKeyDown, true);
  onCleanup(() => window.removeEventListener("keydown", onWindowKeyDown, true));

  const shortcutLabel = () =>
    shortcutLabelForCommand(input.keybindings(), "composer.stash", {
      context: { terminalFocus: false },
      ...(input.platform ? { platform: input.platform() } : {}),
    });

  return {
    entries,
    menuOpen,
    setMenuOpen,
    toggleMenu: () => setMenuOpen((open) => !open),
    pulse,
    pulseStashBadge,
    stashCurrentPrompt,
    restoreStashEntry,
    deleteStashEntry,
    shortcutLabel,
  };
}
