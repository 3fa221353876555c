// Pure decisions about the timeline's messages: attachment preview URLs, the local previews a sent message keeps
// until the server's copies load, sent messages the server has not echoed yet, and turn diffs by reply.
import type { ChatAttachment, MessageId, OrchestrationCheckpointSummary, OrchestrationMessage } from "@kavri/contracts";
import { sharedPrefix } from "@kavri/shared/sharedPrefix";

export type TimelineAttachment = ChatAttachment & { readonly previewUrl?: string };
export interface TimelineMessage extends Omit<OrchestrationMessage, "attachments"> {
  readonly attachments?: ReadonlyArray<TimelineAttachment>;
}

/** Message id → the local (blob) preview URLs it was sent with. */
export type AttachmentPreviewHandoffMap = Readonly<Record<string, ReadonlyArray<string>>>;

/** Displayed copies per source message, valid for one key (the URL or handoff map they were built against). */
export interface MessageCopyCache<K> {
  key: K | null;
  copies: WeakMap<TimelineMessage, TimelineMessage>;
}

export const createMessageCopyCache = <K>(): MessageCopyCache<K> => ({ key: null, copies: new WeakMap() });

const cacheFor = <K>(cache: MessageCopyCache<K>, key: K): WeakMap<TimelineMessage, TimelineMessage> => {
  if (cache.key !== key) {
    cache.key = key;
    cache.copies = new WeakMap();
  }
  return cache.copies;
};

const hasAttachments = (message: TimelineMessage): boolean => (message.attachments?.length ?? 0) > 0;

/** Where in a message list the messages with attachments are, for the list it was found in. */
export interface AttachmentPositions {
  readonly messages: ReadonlyArray<TimelineMessage>;
  /** Ascending indices into `messages`. */
  readonly at: ReadonlyArray<number>;
}

/**
 * The positions of the messages with attachments. A streamed token replaces one message of thousands: the part of
 * the list that holds the same objects as `previous` keeps its positions, and only the rest is looked at, so the
 * thousands of messages themselves are not read again on each token. The previous value while nothing moved.
 */
export const findAttachmentPositions = (
  messages: ReadonlyArray<TimelineMessage>,
  previous: AttachmentPositions | null = null,
): AttachmentPositions => {
  let from = 0;
  const at: Array<number> = [];
  if (previous) {
    from = sharedPrefix(messages, previous.messages);
    for (const index of previous.at) {
      if (index >= from) break;
      at.push(index);
    }
  }
  for (let index = from; index < messages.length; index++) if (hasAttachments(messages[index]!)) at.push(index);
  if (previous && at.length === previous.at.length && at.every((index, i) => index === previous.at[i])) {
    return previous.messages === messages ? previous : { messages, at: previous.at };
  }
  return { messages, at };
};

/** Every attachment id of the messages; the previous list while the ids are the same, so URL lookups do not restart. */
export const collectMessageAttachmentIds = (
  messages: ReadonlyArray<TimelineMessage>,
  previous: ReadonlyArray<string> = [],
  positions: AttachmentPositions = findAttachmentPositions(messages),
): ReadonlyArray<string> => {
  const ids: Array<string> = [];
  for (const index of positions.at) for (const attachment of messages[index]!.attachments!) ids.push(attachment.id);
  return ids.length === previous.length && ids.every((id, index) => id === previous[index]) ? previous : ids;
};

export const buildAttachmentUrlById = (
  ids: ReadonlyArray<string>,
  urls: ReadonlyArray<string | null>,
): ReadonlyMap<string, string> => {
  const byId = new Map<string, string>();
  ids.forEach((id, index) => {
    const url = urls[index];
    if (url) byId.set(id, url);
  });
  return byId;
};

export const applyAttachmentPreviewUrls = (
  messages: ReadonlyArray<TimelineMessage>,
  urlById: ReadonlyMap<string, string>,
  cache: MessageCopyCache<ReadonlyMap<string, string>>,
  positions: AttachmentPositions = findAttachmentPositions(messages),
): ReadonlyArray<TimelineMessage> => {
  if (positions.at.length === 0) return messages;
  const copies = cacheFor(cache, urlById);
  const shown = messages.slice();
  for (const index of positions.at) {
    const message = messages[index]!;
    let copy = copies.get(message);
    if (!copy) {
      copy = {
        ...message,
        attachments: message.attachments!.map((attachment) => {
          const url = urlById.get(attachment.id);
          return url === undefined ? attachment : { ...attachment, previewUrl: url };
        }),
      };
      copies.set(message, copy);
    }
    shown[index] = copy;
  }
  return shown;
};

/** `positions` may be those of a list the messages were copied from one for one (the same attachments at each index). */
export const selectUserAttachmentMessages = (
  messages: ReadonlyArray<TimelineMessage>,
  positions: AttachmentPositions = findAttachmentPositions(messages),
): Array<TimelineMessage> => positions.at.map((index) => messages[index]!).filter((message) => message.role === "user");

export interface AttachmentHandoffPromotion {
  readonly messageId: string;
  readonly serverPreviewUrls: ReadonlyArray<string>;
}

/** Handoffs ready to give way: the server's previews of that message are all present, none local, one per image. */
export const collectAttachmentHandoffPromotions = (
  handoffs: AttachmentPreviewHandoffMap,
  userMessages: ReadonlyArray<TimelineMessage>,
  promoting: ReadonlySet<string>,
): Array<AttachmentHandoffPromotion> => {
  const promotions: Array<AttachmentHandoffPromotion> = [];
  for (const message of userMessages) {
    const local = handoffs[message.id];
    if (!local || promoting.has(message.id) || !hasAttachments(message)) continue;
    const images = message.attachments!.filter((attachment) => attachment.type === "image");
    const urls = images.map((attachment) => attachment.previewUrl);
    if (urls.length !== local.length || urls.some((url) => !url || url.startsWith("blob:"))) continue;
    promotions.push({ messageId: message.id, serverPreviewUrls: urls as Array<string> });
  }
  return promotions;
};

export const setAttachmentPreviewHandoff = (
  handoffs: AttachmentPreviewHandoffMap,
  messageId: string,
  previewUrls: ReadonlyArray<string>,
): AttachmentPreviewHandoffMap => (previewUrls.length === 0 ? handoffs : { ...handoffs, [messageId]: [...previewUrls] });

export const removeAttachmentPreviewHandoff = (
  handoffs: AttachmentPreviewHandoffMap,
  messageId: string,
): AttachmentPreviewHandoffMap => {
  if (!Object.hasOwn(handoffs, messageId)) return handoffs;
  const { [messageId]: _removed, ...rest } = handoffs;
  return rest;
};

/** The URLs a replaced handoff no longer uses (to revoke). */
export const previewUrlsReleasedByHandoff = (
  previous: ReadonlyArray<string> | undefined,
  next: ReadonlyArray<string>,
): Array<string> => (previous ?? []).filter((url) => !next.includes(url));

export const applyAttachmentPreviewHandoff = (
  messages: ReadonlyArray<TimelineMessage>,
  handoffs: AttachmentPreviewHandoffMap,
  cache: MessageCopyCache<AttachmentPreviewHandoffMap>,
): ReadonlyArray<TimelineMessage> => {
  // Without handoffs (nearly always) the messages are shown as they are: no copy of a long thread per token.
  let empty = true;
  for (const _id in handoffs) {
    empty = false;
    break;
  }
  if (empty) return messages;
  const copies = cacheFor(cache, handoffs);
  return messages.map((message) => {
    if (message.role !== "user" || !hasAttachments(message)) return message;
    const local = handoffs[message.id];
    if (!local) return message;
    const cached = copies.get(message);
    if (cached) return cached;
    let imageIndex = 0;
    let changed = false;
    const attachments = message.attachments!.map((attachment) => {
      if (attachment.type !== "image") return attachment;
      const url = local[imageIndex++];
      if (url === undefined || url === attachment.previewUrl) return attachment;
      changed = true;
      return { ...attachment, previewUrl: url };
    });
    const result = changed ? { ...message, attachments } : message;
    copies.set(message, result);
    return result;
  });
};

export const collectMessageIds = (messages: ReadonlyArray<Pick<TimelineMessage, "id">>): Set<string> =>
  new Set(messages.map((message) => message.id));

export const appendPendingOptimisticMessages = (
  serverMessages: ReadonlyArray<TimelineMessage>,
  optimistic: ReadonlyArray<TimelineMessage>,
): ReadonlyArray<TimelineMessage> => {
  if (optimistic.length === 0) return serverMessages;
  const known = collectMessageIds(serverMessages);
  const pending = optimistic.filter((message) => !known.has(message.id));
  return pending.length === 0 ? serverMessages : [...serverMessages, ...pending];
};

export const selectAcknowledgedOptimisticMessages = (
  optimistic: ReadonlyArray<TimelineMessage>,
  serverIds: ReadonlySet<string>,
): Array<TimelineMessage> => optimistic.filter((message) => serverIds.has(message.id));

export const dropAcknowledgedOptimisticMessages = (
  optimistic: ReadonlyArray<TimelineMessage>,
  serverIds: ReadonlySet<string>,
): ReadonlyArray<TimelineMessage> => {
  const kept = optimistic.filter((message) => !serverIds.has(message.id));
  return kept.length === optimistic.length ? optimistic : kept;
};

/** Takes a failed send out of the list and hands it back so its previews can be revoked. */
export const removeOptimisticUserMessage = (
  optimistic: ReadonlyArray<TimelineMessage>,
  messageId: string,
): { readonly messages: ReadonlyArray<TimelineMessage>; readonly removed: TimelineMessage | null } => {
  const index = optimistic.findIndex((message) => message.id === messageId);
  if (index < 0) return { messages: optimistic, removed: null };
  return { messages: [...optimistic.slice(0, index), ...optimistic.slice(index + 1)], removed: optimistic[index]! };
};

export interface ComposerImage {
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly sizeBytes: number;
  readonly previewUrl: string;
}

export const buildOptimisticImageAttachments = (images: ReadonlyArray<ComposerImage>): Array<TimelineAttachment> =>
  images.map(
    (image) =>
      ({
        type: "image",
        id: image.id,
        name: image.name,
        mimeType: image.mimeType,
        sizeBytes: image.sizeBytes,
        previewUrl: image.previewUrl,
      }) as TimelineAttachment,
  );

export const buildOptimisticUserMessage = (input: {
  readonly id: string;
  readonly text: string;
  readonly attachments: ReadonlyArray<TimelineAttachment>;
  readonly sentAt: string;
}): TimelineMessage => {
  const base = {
    id: input.id as MessageId,
    role: "user" as const,
    text: input.text,
    turnId: null,
    streaming: false,
    createdAt: input.sentAt,
    updatedAt: input.sentAt,
  };
  return input.attachments.length > 0 ? { ...base, attachments: input.attachments } : base;
};

/** Each turn diff under its reply; a later summary for the same reply wins. */
export const indexTurnDiffSummariesByAssistantMessageId = (
  summaries: ReadonlyArray<OrchestrationCheckpointSummary>,
): Map<string, OrchestrationCheckpointSummary> => {
  const byMessage = new Map<string, OrchestrationCheckpointSummary>();
  for (const summary of summaries) if (summary.assistantMessageId) byMessage.set(summary.assistantMessageId, summary);
  return byMessage;
};

/** Local previews are blob URLs; only those are ours to revoke. */
export const isRevocablePreviewUrl = (url: string): boolean => url.startsWith("blob:");
