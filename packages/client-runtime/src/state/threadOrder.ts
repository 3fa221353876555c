// How thread lists sort, and the fractional keys that order the pinned block. A key is text over a-z read as a base-26
// fraction, stored on the thread's own server, so moving one thread writes one key to one thread even when its
// neighbours live on other servers, and every client converges on the same order.
import type { SidebarThreadSortOrder } from "@kavri/contracts";

export interface ThreadSortInput {
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly latestUserMessageAt?: string | null;
  readonly messages?: ReadonlyArray<{ readonly createdAt: string; readonly role: string }>;
}

export type ThreadOrder = SidebarThreadSortOrder;

/** Milliseconds of a time text, or null when it is absent or not a date. */
export const toSortableTimestamp = (text: string | null | undefined): number | null => {
  if (text === null || text === undefined) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
};

export const getThreadSortTimestamp = (thread: ThreadSortInput, order: ThreadOrder): number => {
  if (order === "created_at") {
    return toSortableTimestamp(thread.createdAt) ?? toSortableTimestamp(thread.updatedAt) ?? Number.NEGATIVE_INFINITY;
  }
  const latestUser = toSortableTimestamp(thread.latestUserMessageAt);
  if (latestUser !== null) return latestUser;
  let newestUserMessage: number | null = null;
  for (const message of thread.messages ?? []) {
    if (message.role !== "user") continue;
    const ms = toSortableTimestamp(message.createdAt);
    if (ms !== null && (newestUserMessage === null || ms > newestUserMessage)) newestUserMessage = ms;
  }
  return (
    newestUserMessage ??
    toSortableTimestamp(thread.updatedAt) ??
    toSortableTimestamp(thread.createdAt) ??
    Number.NEGATIVE_INFINITY
  );
};

const compareText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

/** Newest first, equal times by id descending. */
const compareSorted = (a: { time: number; id: string }, b: { time: number; id: string }): number =>
  a.time !== b.time ? (a.time > b.time ? -1 : 1) : compareText(b.id, a.id);

export const sortThreads = <T extends ThreadSortInput & { readonly id: string }>(
  threads: ReadonlyArray<T>,
  order: ThreadOrder,
): Array<T> =>
  threads
    .map((thread) => ({ thread, time: getThreadSortTimestamp(thread, order), id: thread.id }))
    .sort(compareSorted)
    .map((entry) => entry.thread);

/** The first thread of the project in sorted order, without sorting the whole list. */
export const getLatestThreadForProject = <T extends ThreadSortInput & { readonly id: string; readonly projectId: string }>(
  threads: ReadonlyArray<T>,
  projectId: string,
  order: ThreadOrder,
): T | null => {
  let best: { thread: T; time: number; id: string } | null = null;
  for (const thread of threads) {
    if (thread.projectId !== projectId) continue;
    const entry = { thread, time: getThreadSortTimestamp(thread, order), id: thread.id };
    if (best === null || compareSorted(entry, best) < 0) best = entry;
  }
  return best?.thread ?? null;
};

// Pin order keys -------------------------------------------------------------------------------------------------

const DIGITS = "abcdefghijklmnopqrstuvwxyz";
const digitOf = (letter: string): number => letter.charCodeAt(0) - 97;
const letterOf = (digit: number): string => DIGITS[digit]!;

/** Not empty, only a-z, and not ending in "a" (a trailing minimum digit leaves no room before it). */
export const isValidPinOrderKey = (key: string): boolean => /^[a-z]*[b-z]$/.test(key);

/** A key strictly between a < b, the empty text standing for an open end on either side. */
const midpoint = (a: string, b: string): string => {
  if (b !== "") {
    let common = 0;
    while (common < b.length && (a[common] ?? "a") === b[common]) common++;
    if (common > 0) return b.slice(0, common) + midpoint(a.slice(common), b.slice(common));
  }
  const low = a === "" ? 0 : digitOf(a[0]!);
  const high = b === "" ? 26 : digitOf(b[0]!);
  if (high - low > 1) return letterOf(Math.floor((low + high) / 2 + 0.5));
  if (b.length > 1) return b[0]!;
  // An empty before key reads as "a", so between nothing and "b" is "an".
  return (a === "" ? "a" : a[0]!) + midpoint(a.slice(1), "");
};

/** A key strictly between the two (null: an open end), or null for a corrupt key or keys out of order. */
export const pinOrderKeyBetween = (before: string | null, after: string | null): string | null => {
  if (before !== null && !isValidPinOrderKey(before)) return null;
  if (after !== null && !isValidPinOrderKey(after)) return null;
  if (before !== null && after !== null && before >= after) return null;
  return midpoint(before ?? "", after ?? "");
};

const KEY_SPACE = 676;

/** Evenly spaced two-letter keys for a whole section of `count` threads. */
export const generateSpreadPinOrderKeys = (count: number): Array<string> => {
  const keys: Array<string> = [];
  const step = KEY_SPACE / (count + 1);
  let previous = 0;
  for (let index = 1; index <= count; index++) {
    let value = Math.max(Math.floor(step * index + 0.5), previous + 1);
    if (value % 26 === 0) value += 1;
    value = Math.min(value, KEY_SPACE - 1);
    previous = value;
    keys.push(letterOf(Math.floor(value / 26)) + letterOf(value % 26));
  }
  return keys;
};

export interface PinOrderWrite {
  readonly id: string;
  readonly orderKey: string;
}

export interface PinnedReorderInput {
  /** The pinned ids in their desired order, after the move. */
  readonly orderedIds: ReadonlyArray<string>;
  readonly keysById: ReadonlyMap<string, string | null | undefined>;
  readonly movedId: string;
}

/** The key writes that realise the desired order: one key between usable neighbours, else the section respread. */
export const planPinnedReorder = (input: PinnedReorderInput): Array<PinOrderWrite> => {
  const index = input.orderedIds.indexOf(input.movedId);
  if (index < 0) return [];
  const keyOf = (id: string | undefined) => (id === undefined ? null : (input.keysById.get(id) ?? null));
  const beforeId = input.orderedIds[index - 1];
  const afterId = input.orderedIds[index + 1];
  const beforeKey = keyOf(beforeId);
  const afterKey = keyOf(afterId);
  const usable = (id: string | undefined, key: string | null) => id === undefined || key !== null;
  if (usable(beforeId, beforeKey) && usable(afterId, afterKey)) {
    const key = pinOrderKeyBetween(beforeKey, afterKey);
    if (key !== null) return [{ id: input.movedId, orderKey: key }];
  }
  const spread = generateSpreadPinOrderKeys(input.orderedIds.length);
  const writes: Array<PinOrderWrite> = [];
  input.orderedIds.forEach((id, position) => {
    const orderKey = spread[position]!;
    if (keyOf(id) !== orderKey) writes.push({ id, orderKey });
  });
  return writes;
};

/** Swaps the thread with its displayed neighbour and plans that order; null for a move off either end. */
export const planPinnedMove = (input: PinnedReorderInput & { readonly direction: "up" | "down" }): Array<PinOrderWrite> | null => {
  const index = input.orderedIds.indexOf(input.movedId);
  const target = input.direction === "up" ? index - 1 : index + 1;
  if (index < 0 || target < 0 || target >= input.orderedIds.length) return null;
  const orderedIds = [...input.orderedIds];
  orderedIds[index] = orderedIds[target]!;
  orderedIds[target] = input.movedId;
  return planPinnedReorder({ orderedIds, keysById: input.keysById, movedId: input.movedId });
};

export interface PinnedThreadLike {
  readonly id: string;
  readonly environmentId?: string;
  readonly pinOrderKey?: string | null;
  readonly createdAt: string;
}

const compareIdentity = (a: PinnedThreadLike, b: PinnedThreadLike): number =>
  a.id.localeCompare(b.id) || (a.environmentId ?? "").localeCompare(b.environmentId ?? "");

/** Keyed threads by key (character codes), then keyless ones newest first; ties by id, then environment. */
export const sortPinnedThreadsByOrderKey = <T extends PinnedThreadLike>(threads: ReadonlyArray<T>): Array<T> =>
  [...threads].sort((a, b) => {
    const keyA = a.pinOrderKey ?? null;
    const keyB = b.pinOrderKey ?? null;
    if (keyA !== null && keyB !== null) return compareText(keyA, keyB) || compareIdentity(a, b);
    if (keyA !== null) return -1;
    if (keyB !== null) return 1;
    const timeA = toSortableTimestamp(a.createdAt) ?? 0;
    const timeB = toSortableTimestamp(b.createdAt) ?? 0;
    return timeB - timeA || compareIdentity(a, b);
  });
