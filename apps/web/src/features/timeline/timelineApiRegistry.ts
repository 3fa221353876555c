// Where the thread's send flow finds the mounted conversation column, to anchor the message it just sent.
import type { ChatTimelineApi } from "./ChatTimeline.tsx";

const apis = new Map<string, ChatTimelineApi>();

export const chatTimelineKey = (environmentId: string, threadId: string): string => `${environmentId}:${threadId}`;

/** Registers the column's handle under its thread key; the returned function removes it (only if still its own). */
export const registerChatTimelineApi = (threadKey: string, api: ChatTimelineApi): (() => void) => {
  apis.set(threadKey, api);
  return () => {
    if (apis.get(threadKey) === api) apis.delete(threadKey);
  };
};

/** The mounted column of a thread, if one is on screen. */
export const chatTimelineApiFor = (threadKey: string): ChatTimelineApi | undefined => apis.get(threadKey);
