export class ClipboardApiUnavailableError extends Error {
  override readonly name = "ClipboardApiUnavailableError";
  constructor(readonly target: string) {
    super(`Clipboard API is unavailable while copying ${target}.`);
  }
}

export class ClipboardWriteError extends Error {
  override readonly name = "ClipboardWriteError";
  constructor(
    readonly target: string,
    override readonly cause: unknown,
  ) {
    super(`Failed to copy ${target} to the clipboard.`);
  }
}

/** True when copied, false for empty text. */
export const writeTextToClipboard = async (text: string, target = "text"): Promise<boolean> => {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard || typeof clipboard.writeText !== "function") throw new ClipboardApiUnavailableError(target);
  if (text === "") return false;
  try {
    await clipboard.writeText(text);
  } catch (cause) {
    throw new ClipboardWriteError(target, cause);
  }
  return true;
};
