// The drafts this tab has handed over to their threads, kept in the tab's session storage. A reload asks for the
// address the browser last heard of, and the page keeps running until the new one arrives: it can let a draft go
// (and store that) while the reload is still for the draft's address. The draft route then finds its thread here.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { resolveStorage, type SyncStateStorage } from "../../../lib/storage.ts";

export const PROMOTED_DRAFT_ADDRESSES_KEY = "kavricode:promoted-drafts:v1";
// A tab hands over a few drafts between reloads; the oldest go first.
const KEPT = 20;

type Notes = ReadonlyArray<readonly [draftId: string, environmentId: string, threadId: string]>;

// Resolved once: resolving probes the storage with a write.
let resolved: SyncStateStorage | undefined;
const tabStorage = (): SyncStateStorage => {
  if (resolved) return resolved;
  try {
    resolved = resolveStorage(typeof window === "undefined" ? undefined : window.sessionStorage);
  } catch {
    // reading the property throws where the page may not use storage
    resolved = resolveStorage(undefined);
  }
  return resolved;
};

const text = (value: unknown): value is string => typeof value === "string" && value !== "";

const read = (storage: SyncStateStorage): Notes => {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(PROMOTED_DRAFT_ADDRESSES_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((entry): entry is Notes[number] => Array.isArray(entry) && entry.length === 3 && entry.every(text)) : [];
  } catch {
    return [];
  }
};

/** Notes that the draft `draftId` became the thread `ref`, before the route moves there. */
export function rememberPromotedDraft(draftId: string, ref: ScopedThreadRef, storage: SyncStateStorage = tabStorage()): void {
  const kept = read(storage).filter(([id]) => id !== draftId);
  const next = [...kept, [draftId, ref.environmentId, ref.threadId] as const].slice(-KEPT);
  try {
    storage.setItem(PROMOTED_DRAFT_ADDRESSES_KEY, JSON.stringify(next));
  } catch {
    // a full storage loses only this note: the route falls back to Home as without it
  }
}

/** The thread the draft `draftId` became in this tab, or null. */
export function promotedDraftThread(draftId: string, storage: SyncStateStorage = tabStorage()): ScopedThreadRef | null {
  const found = read(storage).find(([id]) => id === draftId);
  return found ? { environmentId: found[1], threadId: found[2] } : null;
}
