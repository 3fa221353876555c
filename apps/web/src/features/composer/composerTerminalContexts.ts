// Terminal selections sit in the prompt as one placeholder character each, in the order of the draft's
// terminal contexts: inserting one puts a placeholder at the caret, removing one cuts its placeholder out.
import { INLINE_TERMINAL_CONTEXT_PLACEHOLDER } from "./drafts/composerDraftStore.ts";

export type { TerminalContextSelection } from "../../lib/terminalContext.ts";

const countPlaceholders = (text: string): number => text.split(INLINE_TERMINAL_CONTEXT_PLACEHOLDER).length - 1;

/**
 * A placeholder at `cursor` (expanded offset), spaced from the text before it unless that ends in whitespace or
 * is empty, and followed by a space (an existing one is reused). The cursor lands after that space; the index is
 * the number of placeholders before it.
 */
export const insertInlineTerminalContextPlaceholder = (
  prompt: string,
  cursor: number,
): { readonly prompt: string; readonly cursor: number; readonly contextIndex: number } => {
  const at = Math.min(Math.max(cursor, 0), prompt.length);
  const before = prompt.slice(0, at);
  const after = prompt.slice(at);
  const leading = before === "" || /\s$/u.test(before) ? "" : " ";
  const trailing = after.startsWith(" ") ? "" : " ";
  const next = `${before}${leading}${INLINE_TERMINAL_CONTEXT_PLACEHOLDER}${trailing}${after}`;
  return { prompt: next, cursor: before.length + leading.length + 2, contextIndex: countPlaceholders(before) };
};

/** The prompt without its `index`-th placeholder, with the cursor where it was; null when there is no such one. */
export const removeInlineTerminalContextPlaceholder = (prompt: string, index: number): { readonly prompt: string; readonly cursor: number } | null => {
  let from = -1;
  for (let seen = 0; seen <= index; seen += 1) {
    from = prompt.indexOf(INLINE_TERMINAL_CONTEXT_PLACEHOLDER, from + 1);
    if (from < 0) return null;
  }
  return { prompt: prompt.slice(0, from) + prompt.slice(from + 1), cursor: from };
};
