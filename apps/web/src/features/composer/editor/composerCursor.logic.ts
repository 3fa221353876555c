// Cursor arithmetic between the stored prompt (expanded offsets) and the editor's text where each chip
// counts as one character (collapsed offsets), plus trigger detection and the Enter-to-send rule.
import { type ComposerPromptSegment, splitPromptIntoComposerSegments } from "./composerPromptSegments.logic.ts";

export type ComposerTriggerKind = "path" | "slash-command" | "skill";
export type ComposerSlashCommand = "model";

export interface ComposerTrigger {
  readonly kind: ComposerTriggerKind;
  readonly query: string;
  readonly rangeStart: number;
  readonly rangeEnd: number;
}

export function shouldSubmitComposerOnEnter(input: { readonly isMobileViewport: boolean; readonly shiftKey: boolean }): boolean {
  return !input.isMobileViewport && !input.shiftKey;
}

function clampExpandedCursor(text: string, cursor: number): number {
  if (!Number.isFinite(cursor)) return text.length;
  return Math.min(Math.max(Math.floor(cursor), 0), text.length);
}

function expandedLength(segment: ComposerPromptSegment): number {
  switch (segment.type) {
    case "text":
      return segment.text.length;
    case "mention":
      return segment.source.length;
    case "skill":
      return segment.name.length + 1;
    case "terminal-context":
      return 1;
  }
}

function collapsedLength(segment: ComposerPromptSegment): number {
  return segment.type === "text" ? segment.text.length : 1;
}

function collapsedTextLength(segments: readonly ComposerPromptSegment[]): number {
  let total = 0;
  for (const segment of segments) total += collapsedLength(segment);
  return total;
}

export function clampCollapsedComposerCursor(text: string, cursor: number, split = splitPromptIntoComposerSegments): number {
  const length = collapsedTextLength(split(text));
  if (!Number.isFinite(cursor)) return length;
  return Math.min(Math.max(Math.floor(cursor), 0), length);
}

export function expandCollapsedComposerCursor(text: string, cursor: number, split = splitPromptIntoComposerSegments): number {
  const clamped = clampExpandedCursor(text, cursor);
  const segments = split(text);
  if (segments.length === 0) return clamped;
  let remaining = clamped;
  let expanded = 0;
  for (const segment of segments) {
    const length = expandedLength(segment);
    if (segment.type === "mention" || segment.type === "skill") {
      if (remaining === 0) return expanded;
      if (remaining === 1) return expanded + length;
      remaining -= 1;
    } else if (segment.type === "terminal-context") {
      if (remaining <= 1) return expanded + remaining;
      remaining -= 1;
    } else {
      if (remaining <= length) return expanded + remaining;
      remaining -= length;
    }
    expanded += length;
  }
  return expanded;
}

export function collapseExpandedComposerCursor(text: string, cursor: number, split = splitPromptIntoComposerSegments): number {
  let remaining = clampExpandedCursor(text, cursor);
  let collapsed = 0;
  for (const segment of split(text)) {
    const length = expandedLength(segment);
    if (segment.type === "mention" || segment.type === "skill") {
      if (remaining === 0) return collapsed;
      // A cursor inside a chip's text lands after the chip.
      if (remaining <= length) return collapsed + 1;
      remaining -= length;
      collapsed += 1;
    } else if (segment.type === "terminal-context") {
      if (remaining <= 1) return collapsed + remaining;
      remaining -= 1;
      collapsed += 1;
    } else {
      if (remaining <= length) return collapsed + remaining;
      remaining -= length;
      collapsed += length;
    }
  }
  return collapsed;
}

export function isCollapsedCursorAdjacentToInlineToken(
  text: string,
  cursor: number,
  direction: "left" | "right",
  split = splitPromptIntoComposerSegments,
): boolean {
  const segments = split(text);
  if (!segments.some((segment) => segment.type !== "text")) return false;
  const length = collapsedTextLength(segments);
  const clamped = Number.isFinite(cursor) ? Math.min(Math.max(Math.floor(cursor), 0), length) : length;
  let offset = 0;
  for (const segment of segments) {
    if (segment.type !== "text") {
      if (direction === "left" ? clamped === offset + 1 : clamped === offset) return true;
    }
    offset += collapsedLength(segment);
  }
  return false;
}

function isTokenBoundary(char: string): boolean {
  return char === " " || char === "\n" || char === "\t" || char === "\r" || char === "\uFFFC";
}

export function detectComposerTrigger(text: string, cursor: number): ComposerTrigger | null {
  const end = clampExpandedCursor(text, cursor);
  const lineStart = end === 0 ? 0 : text.lastIndexOf("\n", end - 1) + 1;
  const linePrefix = text.slice(lineStart, end);
  if (/^\/\S*$/u.test(linePrefix)) {
    return { kind: "slash-command", query: linePrefix.slice(1), rangeStart: lineStart, rangeEnd: end };
  }
  let start = end;
  while (start > 0 && !isTokenBoundary(text[start - 1] ?? " ")) start -= 1;
  const token = text.slice(start, end);
  const first = token[0];
  if (first === "$" || first === "@") {
    return { kind: first === "$" ? "skill" : "path", query: token.slice(1), rangeStart: start, rangeEnd: end };
  }
  return null;
}

export function replaceTextRange(text: string, start: number, end: number, replacement: string): { text: string; cursor: number } {
  const from = Math.min(Math.max(start, 0), text.length);
  const to = Math.min(Math.max(end, from), text.length);
  return { text: text.slice(0, from) + replacement + text.slice(to), cursor: from + replacement.length };
}
