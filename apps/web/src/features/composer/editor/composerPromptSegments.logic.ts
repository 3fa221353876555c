// Splits a stored prompt into the pieces the composer shows as chips: file links and "@path" mentions, "$skill"
// names and terminal-context placeholders. The token grammar is the shared one (packages/shared composerTokens).
import { collectComposerInlineTokens } from "@kavri/shared/composerTokens";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";

export const INLINE_TERMINAL_CONTEXT_PLACEHOLDER = "\uFFFC";

export type ComposerPromptSegment =
  | { readonly type: "text"; readonly text: string }
  | { readonly type: "mention"; readonly path: string; readonly source: string }
  | { readonly type: "skill"; readonly name: string }
  | { readonly type: "terminal-context"; readonly context: TerminalContextDraft | null };

export type ComposerPromptSplitter = (prompt: string) => readonly ComposerPromptSegment[];

type SliceVisitor = (slice: { readonly kind: "text"; readonly text: string; readonly offset: number } | { readonly kind: "placeholder"; readonly index: number }) => boolean | void;

/** Walks the text runs between placeholders and the placeholders themselves; a visitor answering true stops the walk. */
function forEachPromptSlice(prompt: string, visit: SliceVisitor): void {
  let start = 0;
  let placeholders = 0;
  for (;;) {
    const at = prompt.indexOf(INLINE_TERMINAL_CONTEXT_PLACEHOLDER, start);
    const end = at === -1 ? prompt.length : at;
    if (end > start && visit({ kind: "text", text: prompt.slice(start, end), offset: start }) === true) return;
    if (at === -1) return;
    if (visit({ kind: "placeholder", index: placeholders }) === true) return;
    placeholders += 1;
    start = at + 1;
  }
}

function pushText(out: ComposerPromptSegment[], text: string, mergeFrom: number): void {
  if (text.length === 0) return;
  const last = out[out.length - 1];
  if (out.length > mergeFrom && last?.type === "text") out[out.length - 1] = { type: "text", text: last.text + text };
  else out.push({ type: "text", text });
}

export function splitPromptTextIntoComposerSegments(slice: string, out: ComposerPromptSegment[] = []): ComposerPromptSegment[] {
  const mergeFrom = out.length;
  let position = 0;
  for (const token of collectComposerInlineTokens(slice)) {
    if (token.start < position) continue;
    pushText(out, slice.slice(position, token.start), mergeFrom);
    out.push(token.type === "mention" ? { type: "mention", path: token.value, source: token.source } : { type: "skill", name: token.value });
    position = token.end;
  }
  pushText(out, slice.slice(position), mergeFrom);
  return out;
}

export function splitPromptIntoComposerSegments(
  prompt: string,
  terminalContexts: readonly TerminalContextDraft[] = [],
): ComposerPromptSegment[] {
  const out: ComposerPromptSegment[] = [];
  if (prompt.length === 0) return out;
  // Tokens are looked for within the runs between placeholders, so none spans a terminal context, and text of
  // two runs never merges (a terminal-context segment always stands between them).
  forEachPromptSlice(prompt, (slice) => {
    if (slice.kind === "text") splitPromptTextIntoComposerSegments(slice.text, out);
    else out.push({ type: "terminal-context", context: terminalContexts[slice.index] ?? null });
  });
  return out;
}

const WHITESPACE = /\s/u;

/** Whether the expanded range [start, end) holds the whitespace right before or right after a mention. */
export function selectionTouchesMentionBoundary(prompt: string, start: number, end: number): boolean {
  if (prompt.length === 0 || start >= end) return false;
  const inRange = (index: number) => index >= start && index < end;
  let touches = false;
  forEachPromptSlice(prompt, (slice) => {
    if (slice.kind !== "text") return false;
    for (const token of collectComposerInlineTokens(slice.text)) {
      if (token.type !== "mention") continue;
      const before = slice.offset + token.start - 1;
      const after = slice.offset + token.end;
      if ((before >= 0 && WHITESPACE.test(prompt[before]!) && inRange(before)) || (after < prompt.length && WHITESPACE.test(prompt[after]!) && inRange(after))) {
        touches = true;
        return true;
      }
    }
    return false;
  });
  return touches;
}
