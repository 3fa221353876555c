// The composer's side of the prompt stash: what a stash carries, how an entry reads in the menu, and the texts of
// its notices. The queue itself is the prompt stash store.

/** Terminal contexts refer to live sessions a stash cannot carry, so their placeholders never enter it. */
const TERMINAL_PLACEHOLDER = "\uFFFC";

export const SNIPPET_MAX_CHARS = 90;
export const STASH_BADGE_PULSE_MS = 1_200;
export const MAX_COMPOSER_IMAGES = 8;

export function stashTextFromPrompt(prompt: string): string {
  return prompt.replaceAll(TERMINAL_PLACEHOLDER, "").trim();
}

/** Identifies one stash of one snapshot while its images encode, so a repeated shortcut cannot stash it twice. */
export function stashSnapshotKey(target: string, text: string, imageIds: ReadonlyArray<string>): string {
  return `${target}\u0000${text}\u0000${imageIds.join(",")}`;
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

export function formatStashSnippet(entry: {
  readonly prompt: string;
  readonly attachments: ReadonlyArray<unknown>;
  readonly droppedImageNames: ReadonlyArray<string>;
}): string {
  const text = entry.prompt.trim().replace(/\s+/gu, " ");
  if (text === "") {
    const images = entry.attachments.length + entry.droppedImageNames.length;
    return images > 0 ? `(${plural(images, "image")})` : "(empty)";
  }
  return text.length > SNIPPET_MAX_CHARS ? `${text.slice(0, SNIPPET_MAX_CHARS)}…` : text;
}

export function formatStashStatus(entry: {
  readonly pendingImageCount?: number | undefined;
  readonly droppedImageNames: ReadonlyArray<string>;
  readonly unreadableImageNames?: ReadonlyArray<string> | undefined;
}): string | null {
  const pending = entry.pendingImageCount ?? 0;
  if (pending > 0) return `saving ${plural(pending, "image")}…`;
  const dropped = entry.droppedImageNames.length + (entry.unreadableImageNames?.length ?? 0);
  return dropped > 0 ? `${plural(dropped, "image")} dropped` : null;
}

export function stashEmptyMenuText(shortcutLabel: string | null): string {
  return shortcutLabel ? `Nothing stashed yet. Press ${shortcutLabel} with a prompt in the composer to stash it.` : "Nothing stashed yet.";
}

export function stashImagesNotAttachedDescription(count: number): string {
  const it = count === 1 ? "it" : "them";
  return `That prompt was restored or deleted before ${plural(count, "image")} finished saving. Re-attach ${it} if you still need ${it}.`;
}

export function stashBadgeLabel(count: number): string {
  return `Stashed prompts: ${count}. Open stash.`;
}

/** Wrap-around highlight movement over the menu's entries; from nothing, down goes first and up goes last. */
export function moveStashHighlight(ids: ReadonlyArray<string>, current: string | null, key: "ArrowDown" | "ArrowUp"): string | null {
  if (ids.length === 0) return null;
  const index = current === null ? -1 : ids.indexOf(current);
  if (index < 0) return key === "ArrowDown" ? ids[0]! : ids[ids.length - 1]!;
  const step = key === "ArrowDown" ? 1 : -1;
  return ids[(index + step + ids.length) % ids.length]!;
}
