// The pure half of the user's message row: when a message collapses, and which attachments are shown where.
// A trailing terminal-context block is cut off and shown as chips, review-comment blocks from the diff panel as cards;
// trailing preview annotations and a trailing element-context block are cut off and shown as cards and chips.
import type { OrchestrationMessage } from "@kavri/contracts";
import {
  buildReviewCommentRenderablePatch,
  formatReviewCommentFence,
  parseReviewCommentMessageSegments,
  type ReviewCommentContext,
  type ReviewCommentMessageSegment,
} from "../diff/index.ts";
import { formatWorkspaceRelativePath } from "../../lib/filePathDisplay.ts";
import {
  extractTrailingTerminalContexts,
  planTerminalContextMessageBody,
  type TerminalContextMessagePart,
} from "../../lib/terminalContext.ts";
import { extractTrailingElementContexts, extractTrailingPreviewAnnotations, type ParsedElementContextEntry, type ParsedPreviewAnnotation } from "../preview/index.ts";

export const USER_MESSAGE_COLLAPSE_CHARS = 600;
export const USER_MESSAGE_COLLAPSE_LINES = 8;
export const COLLAPSED_USER_MESSAGE_FADE_MASK = "linear-gradient(to bottom, black calc(100% - 1.75rem), transparent)";
export const PREVIEW_ANNOTATION_PREFIX = "preview-annotation-";

export const shouldCollapseUserMessage = (text: string): boolean =>
  text.trim().length > 0 && (text.length > USER_MESSAGE_COLLAPSE_CHARS || text.split("\n").length > USER_MESSAGE_COLLAPSE_LINES);

export const splitOuterWhitespace = (text: string): { readonly leading: string; readonly content: string; readonly trailing: string } => {
  const leading = /^\s*/.exec(text)![0];
  if (leading.length === text.length) return { leading, content: "", trailing: "" };
  const trailing = /\s*$/.exec(text)![0];
  return { leading, content: text.slice(leading.length, text.length - trailing.length), trailing };
};

type Attachment = NonNullable<OrchestrationMessage["attachments"]>[number];

export interface UserRowPresentation {
  /** The text shown: without a trailing terminal-context block. */
  readonly text: string;
  /** The whole message. */
  readonly copyText: string;
  /** Text and comment cards in the order written; null when the text holds no review comment. */
  readonly reviewCommentSegments: ReadonlyArray<ReviewCommentMessageSegment> | null;
  /** Text and chips in place of their inline labels; null when the message carries no terminal contexts. */
  readonly terminalContextParts: ReadonlyArray<TerminalContextMessagePart> | null;
  readonly collapsible: boolean;
  readonly previewImages: ReadonlyArray<Attachment>;
  readonly regularImages: ReadonlyArray<Attachment>;
  /** Elements picked in the preview, from the message's trailing block. */
  readonly elementContexts: ReadonlyArray<ParsedElementContextEntry>;
  /** Preview annotations, from the message's trailing blocks, in the order written. */
  readonly previewAnnotations: ReadonlyArray<ParsedPreviewAnnotation>;
}

export const deriveUserRowPresentation = (text: string, images: ReadonlyArray<Attachment> | undefined): UserRowPresentation => {
  const previewImages: Array<Attachment> = [];
  const regularImages: Array<Attachment> = [];
  for (const image of images ?? []) {
    const name = "name" in image && typeof image.name === "string" ? image.name : "";
    (name.startsWith(PREVIEW_ANNOTATION_PREFIX) ? previewImages : regularImages).push(image);
  }
  // Written after the terminal block, so read off first: annotations one at a time, then the element block.
  const annotated = extractTrailingPreviewAnnotations(text);
  const elements = extractTrailingElementContexts(annotated.promptText);
  const { promptText, contexts } = extractTrailingTerminalContexts(elements.promptText);
  const segments = parseReviewCommentMessageSegments(promptText);
  return {
    text: promptText,
    copyText: text,
    reviewCommentSegments: segments.some((segment) => segment.kind === "comment") ? segments : null,
    terminalContextParts: contexts.length > 0 ? planTerminalContextMessageBody(promptText, contexts) : null,
    collapsible: shouldCollapseUserMessage(promptText),
    previewImages,
    regularImages,
    elementContexts: elements.contexts,
    previewAnnotations: annotated.annotations,
  };
};

/** What a review comment's card shows, top to bottom. */
export interface ReviewCommentCardContent {
  /** The file, relative to the workspace. */
  readonly path: string;
  /** Section title, " · " and range label. */
  readonly label: string;
  readonly text: string;
  /** A file comment's quoted lines as a fenced Markdown block; null for diff comments and blank quotes. */
  readonly snippetMarkdown: string | null;
  /** A diff comment's quoted lines as a one-file patch; null otherwise. */
  readonly patch: string | null;
  /** Keys the parsed patch among the page's cached ones. */
  readonly patchCacheScope: string;
}

export const reviewCommentCardContent = (comment: ReviewCommentContext, workspaceRoot: string | undefined): ReviewCommentCardContent => {
  const language = comment.fenceLanguage ?? "diff";
  return {
    path: formatWorkspaceRelativePath(comment.filePath, workspaceRoot),
    label: `${comment.sectionTitle} · ${comment.rangeLabel}`,
    text: comment.text,
    snippetMarkdown: language !== "diff" && comment.diff.trim() !== "" ? formatReviewCommentFence(language, comment.diff) : null,
    patch: buildReviewCommentRenderablePatch(comment),
    patchCacheScope: `review-comment:${comment.id}`,
  };
};

/** Rows sent moments ago animate in; older rows mount still. */
export const ENTRANCE_WINDOW_MS = 4000;
export const isFreshRow = (iso: string, nowMs: number = Date.now()): boolean => {
  const at = Date.parse(iso);
  return !Number.isNaN(at) && nowMs - at < ENTRANCE_WINDOW_MS;
};
