// Identifiers from the page's secure random source.
import type { MessageId, ProjectId, ThreadId } from "@kavri/contracts";

const bytes = (count: number): Uint8Array => crypto.getRandomValues(new Uint8Array(count));
const hex = (values: Uint8Array): string => [...values].map((value) => value.toString(16).padStart(2, "0")).join("");

export const randomHex = (byteCount: number): string => hex(bytes(byteCount));

export const randomUUID = (): string => {
  const b = bytes(16);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = hex(b);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
};

/** A draft's own id: the name of a thread not yet sent, local to this page. */
export type DraftId = string;

export const newProjectId = (): ProjectId => randomUUID() as ProjectId;
export const newThreadId = (): ThreadId => randomUUID() as ThreadId;
export const newDraftId = (): DraftId => randomUUID();
export const newMessageId = (): MessageId => randomUUID() as MessageId;
