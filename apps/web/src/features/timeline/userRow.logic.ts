// The pure half of the user's message row: when a message collapses, and which attachments are shown where.
// A trailing terminal-context block is cut off and shown as chips; other surfaces' blocks (element picks, review
// comments) are shown as the text stands.
import type { OrchestrationMessage } from "@kavri/contracts";
import {
  extractTrailingTerminalContexts,
  planTerminalContextMessageBody,
  type TerminalContextMessagePart,
} from "../../lib/terminalContext.ts";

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
  /** Text and chips in place of their inline labels; null when the message carries no terminal contexts. */
  readonly terminalContextParts: ReadonlyArray<TerminalContextMessagePart> | null;
  readonly collapsible: boolean;
  readonly previewImages: ReadonlyArray<Attachment>;
  readonly regularImages: ReadonlyArray<Attachment>;
}

export const deriveUserRowPresentation = (text: string, images: ReadonlyArray<Attachment> | undefined): UserRowPresentation => {
  const previewImages: Array<Attachment> = [];
  const regularImages: Array<Attachment> = [];
  for (const image of images ?? []) {
    const name = "name" in image && typeof image.name === "string" ? image.name : "";
    (name.startsWith(PREVIEW_ANNOTATION_PREFIX) ? previewImages : regularImages).push(image);
  }
  const { promptText, contexts } = extractTrailingTerminalContexts(text);
  return {
    text: promptText,
    copyText: text,
    terminalContextParts: contexts.length > 0 ? planTerminalContextMessageBody(promptText, contexts) : null,
    collapsible: shouldCollapseUserMessage(promptText),
    previewImages,
    regularImages,
  };
};

/** Rows sent moments ago animate in; older rows mount still. */
export const ENTRANCE_WINDOW_MS = 4000;
export const isFreshRow = (iso: string, nowMs: number = Date.now()): boolean => {
  const at = Date.parse(iso);
  return !Number.isNaN(at) && nowMs - at < ENTRANCE_WINDOW_MS;
};
