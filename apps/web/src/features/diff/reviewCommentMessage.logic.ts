// Reading review-comment blocks back out of a sent message, so the timeline can show them as cards between the
// message's own text.
import type { ReviewCommentContext } from "./reviewCommentContext.ts";

export type ReviewCommentMessageSegment =
  | { readonly kind: "text"; readonly id: string; readonly text: string }
  | { readonly kind: "comment"; readonly id: string; readonly comment: ReviewCommentContext };

const BLOCK = /<review_comment\b([^>]*)>\s*([\s\S]*?)<\/review_comment>/g;
const ATTRIBUTE = /([A-Za-z][A-Za-z0-9_-]*)="([^"]*)"/g;
const FENCE = /(^|\n)(`{3,})([A-Za-z0-9_+.#-]*)[^\n]*\n([\s\S]*?)\n\2[ \t]*(?=\n|$)/g;
const DIGITS = /^\d+$/;

const unescapeAttribute = (value: string) => value.replace(/&gt;/g, ">").replace(/&lt;/g, "<").replace(/&quot;/g, '"').replace(/&amp;/g, "&");

function readAttributes(source: string): Record<string, string> {
  const attributes: Record<string, string> = {};
  for (const match of source.matchAll(ATTRIBUTE)) attributes[match[1]!] = unescapeAttribute(match[2]!);
  return attributes;
}

function readBody(body: string): { text: string; diff: string; fenceLanguage: string } {
  const fences = Array.from(body.matchAll(FENCE));
  const last = fences[fences.length - 1];
  if (!last) return { text: body.trim(), diff: "", fenceLanguage: "diff" };
  return { text: body.slice(0, last.index).trim(), diff: last[4]!, fenceLanguage: last[3] || "diff" };
}

export function parseReviewCommentMessageSegments(text: string): ReviewCommentMessageSegment[] {
  const segments: ReviewCommentMessageSegment[] = [];
  let offset = 0;
  let valid = 0;
  const pushText = (from: number, to: number) => {
    if (to > from) segments.push({ kind: "text", id: `review-comment-text:${from}`, text: text.slice(from, to) });
  };
  for (const match of text.matchAll(BLOCK)) {
    const at = match.index;
    pushText(offset, at);
    offset = at + match[0].length;
    const attributes = readAttributes(match[1]!);
    const filePath = attributes.filePath?.trim() ?? "";
    const sectionId = attributes.sectionId?.trim() ?? "";
    const start = attributes.startIndex ?? "";
    const end = attributes.endIndex ?? "";
    if (filePath === "" || sectionId === "" || !DIGITS.test(start) || !DIGITS.test(end)) {
      segments.push({ kind: "text", id: `review-comment-invalid:${at}`, text: match[0] });
      continue;
    }
    const [low, high] = [Number(start), Number(end)].sort((a, b) => a - b) as [number, number];
    const body = readBody(match[2]!);
    const id = `review-comment:${valid}:${sectionId}:${filePath}:${start}:${end}`;
    valid += 1;
    segments.push({
      kind: "comment",
      id,
      comment: {
        id,
        sectionId,
        sectionTitle: attributes.sectionTitle ?? "Review",
        filePath,
        startIndex: low,
        endIndex: high,
        rangeLabel: attributes.rangeLabel ?? "line",
        text: body.text,
        diff: body.diff,
        fenceLanguage: body.fenceLanguage,
      },
    });
  }
  pushText(offset, text.length);
  return segments;
}
