// How the sidebar classifies, orders, searches and labels threads (projects are ordered in features/projects). Pure
// functions over thread shells: no state, no view, nothing throws on bad data. A malformed time sorts as the epoch or
// falls through to the next candidate; an id that is not in a list answers null.
import type { ContextMenuItem } from "@kavri/contracts";
import {
  generateSpreadPinOrderKeys,
  pinOrderKeyBetween,
  planPinnedReorder,
  sortPinnedThreadsByOrderKey,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { compareLocale } from "../../lib/collation.ts";

export { generateSpreadPinOrderKeys, pinOrderKeyBetween, planPinnedReorder };

export type SidebarV2Status = "approval" | "input" | "working" | "monitoring" | "failed" | "ready";
export type ThreadTraversalDirection = "previous" | "next";

/** The members of a thread shell these rules read. */
export interface SidebarThreadLike {
  readonly id: string;
  readonly environmentId?: string;
  readonly projectId?: string;
  readonly title?: string;
  readonly createdAt: string;
  readonly updatedAt?: string;
  readonly latestUserMessageAt?: string | null;
  readonly latestTurn?: {
    readonly requestedAt?: string | null;
    readonly startedAt?: string | null;
    readonly completedAt?: string | null;
  } | null;
  readonly session?: { readonly status: string; readonly updatedAt?: string | null } | null;
  readonly hasPendingApprovals?: boolean;
  readonly hasPendingUserInput?: boolean;
  readonly backgroundLiveness?: "working" | "monitoring" | null;
  readonly settledAt?: string | null;
  readonly pinOrderKey?: string | null;
}

// Thread status ----------------------------------------------------------------------------------------------------

export const resolveSidebarV2Status = (thread: SidebarThreadLike): SidebarV2Status => {
  if (thread.hasPendingApprovals === true) return "approval";
  if (thread.hasPendingUserInput === true) return "input";
  const status = thread.session?.status;
  if (status === "running" || status === "starting") return "working";
  // A failed session outranks background work that is still reported alive.
  if (status === "error") return "failed";
  if (thread.backgroundLiveness === "working") return "working";
  if (thread.backgroundLiveness === "monitoring") return "monitoring";
  return "ready";
};

const parseOrNull = (iso: string | null | undefined): number | null => {
  if (typeof iso !== "string") return null;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? ms : null;
};

/** A thread never visited on this device counts as read, so a fresh device does not light up every old thread. */
export const hasUnseenCompletion = (thread: SidebarThreadLike & { readonly lastVisitedAt?: string | null | undefined }): boolean =>
  completionUnseenSince(thread.latestTurn?.completedAt, thread.lastVisitedAt);

/** The same rule over the two times, for callers that keep the visit time apart from the thread. */
export const completionUnseenSince = (completedAtText: string | null | undefined, lastVisitedAt: string | null | undefined): boolean => {
  if (lastVisitedAt === undefined || lastVisitedAt === null) return false;
  const completedAt = parseOrNull(completedAtText);
  if (completedAt === null) return false;
  const visitedAt = parseOrNull(lastVisitedAt);
  if (visitedAt === null) return true;
  return completedAt > visitedAt;
};

export interface ThreadStatusPill {
  readonly label: "Working" | "Monitoring" | "Connecting" | "Completed" | "Pending Approval" | "Awaiting Input";
  readonly colorClass: string;
  readonly dotClass: string;
  readonly pulse: boolean;
}

const WORKING_COLOR = "text-sky-600 dark:text-sky-300/80";
const WORKING_DOT = "bg-sky-500 dark:bg-sky-300/80";

export const resolveThreadStatusPill = (input: {
  readonly thread: SidebarThreadLike & { readonly lastVisitedAt?: string | null | undefined };
}): ThreadStatusPill | null => {
  const { thread } = input;
  if (thread.hasPendingApprovals === true) {
    return {
      label: "Pending Approval",
      colorClass: "text-amber-600 dark:text-amber-300/90",
      dotClass: "bg-amber-500 dark:bg-amber-300/90",
      pulse: false,
    };
  }
  if (thread.hasPendingUserInput === true) {
    return {
      label: "Awaiting Input",
      colorClass: "text-indigo-600 dark:text-indigo-300/90",
      dotClass: "bg-indigo-500 dark:bg-indigo-300/90",
      pulse: false,
    };
  }
  const status = thread.session?.status;
  if (status === "running") return { label: "Working", colorClass: WORKING_COLOR, dotClass: WORKING_DOT, pulse: true };
  if (status === "starting") return { label: "Connecting", colorClass: WORKING_COLOR, dotClass: WORKING_DOT, pulse: true };
  if (thread.backgroundLiveness === "working") {
    return { label: "Working", colorClass: WORKING_COLOR, dotClass: WORKING_DOT, pulse: true };
  }
  if (thread.backgroundLiveness === "monitoring") {
    return { label: "Monitoring", colorClass: WORKING_COLOR, dotClass: WORKING_DOT, pulse: false };
  }
  if (hasUnseenCompletion(thread)) {
    return {
      label: "Completed",
      colorClass: "text-emerald-600 dark:text-emerald-300/90",
      dotClass: "bg-emerald-500 dark:bg-emerald-300/90",
      pulse: false,
    };
  }
  return null;
};

export interface WorkingDurationStartInput {
  readonly latestTurn?: SidebarThreadLike["latestTurn"];
  readonly session?: SidebarThreadLike["session"];
}

export const resolveWorkingStartedAt = (thread: WorkingDurationStartInput): string | null => {
  const turn = thread.latestTurn;
  if (turn && (turn.completedAt === null || turn.completedAt === undefined)) {
    return firstValidTimestamp(turn.startedAt, turn.requestedAt, thread.session?.updatedAt);
  }
  return firstValidTimestamp(thread.session?.updatedAt);
};

export const formatWorkingDurationLabel = (elapsedMs: number): string => {
  const safe = Number.isFinite(elapsedMs) ? elapsedMs : 0;
  const seconds = Math.max(0, Math.floor(safe / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
};

// Timestamps -------------------------------------------------------------------------------------------------------

/** The parsed time, or 0 (the epoch) so a malformed value sinks to the bottom of a newest-first order. */
export const parseTimestampMs = (iso: string | null | undefined): number => parseOrNull(iso) ?? 0;

export const firstValidTimestamp = (...candidates: ReadonlyArray<string | null | undefined>): string | null => {
  for (const candidate of candidates) {
    if (parseOrNull(candidate) !== null) return candidate as string;
  }
  return null;
};

export const firstValidTimestampMs = (...candidates: ReadonlyArray<string | null | undefined>): number => {
  for (const candidate of candidates) {
    const ms = parseOrNull(candidate);
    if (ms !== null) return ms;
  }
  return 0;
};

export const resolveSettledTimestamp = (thread: SidebarThreadLike): string | null => {
  if (parseOrNull(thread.settledAt) !== null) return thread.settledAt as string;
  let best: { text: string; ms: number } | null = null;
  const turn = thread.latestTurn;
  for (const text of [thread.latestUserMessageAt, turn?.requestedAt, turn?.startedAt, turn?.completedAt]) {
    const ms = parseOrNull(text);
    if (ms === null) continue;
    if (best === null || ms > best.ms) best = { text: text as string, ms };
  }
  if (best !== null) return best.text;
  return parseOrNull(thread.updatedAt) !== null ? (thread.updatedAt as string) : null;
};

// Orderings and search ---------------------------------------------------------------------------------------------


// Sort times per shell: a shell is replaced when it changes, so a list sorted again after one thread changed parses
// only that thread's times.
const createdTimes = new WeakMap<object, number>();
const settledTimes = new WeakMap<object, number>();
const timeOf = <T extends SidebarThreadLike>(cache: WeakMap<object, number>, thread: T, read: (thread: T) => number): number => {
  let time = cache.get(thread);
  if (time === undefined) cache.set(thread, (time = read(thread)));
  return time;
};

// Ids of lower-case ASCII letters, digits and hyphens (uuids, slugs) collate in code-unit order (hyphen, then digits,
// then letters; a prefix first), so their ties need no collator, whose first comparisons in a page are slow.
const PLAIN_ID = /^[0-9a-z-]*$/;

// Collation ranks of the strings that break time ties: a string is placed among the ranked ones once (a binary
// search with the collator) and keeps its place, so sorting the same list again compares numbers. Strings that
// collate equal share a rank. Only strings of tied times are ranked, and the table starts over when it grows large.
interface CollationGroup {
  rank: number;
}
const rankedGroups: Array<{ readonly first: string; readonly group: CollationGroup }> = [];
const groupOfString = new Map<string, CollationGroup>();
const MAX_RANKED_STRINGS = 50_000;
const rankStrings = (strings: ReadonlyArray<string>): void => {
  let added = false;
  for (const text of strings) {
    if (groupOfString.has(text)) continue;
    if (groupOfString.size >= MAX_RANKED_STRINGS) {
      groupOfString.clear();
      rankedGroups.length = 0;
    }
    let low = 0;
    let high = rankedGroups.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compareLocale(rankedGroups[middle]!.first, text) < 0) low = middle + 1;
      else high = middle;
    }
    const same = low < rankedGroups.length && compareLocale(rankedGroups[low]!.first, text) === 0 ? rankedGroups[low]!.group : null;
    if (same) {
      groupOfString.set(text, same);
      continue;
    }
    const group: CollationGroup = { rank: 0 };
    rankedGroups.splice(low, 0, { first: text, group });
    groupOfString.set(text, group);
    added = true;
  }
  if (added) rankedGroups.forEach((entry, index) => (entry.group.rank = index));
};

/**
 * Newest first by a time kept per shell, ties by id in collation order (equal ids keep the given order): one
 * numeric sort, then each run of equal times sorted by the ids' collation ranks.
 */
// The last sort of each order: the list is partitioned again on every change of any thread (and on every mount of the
// sidebar), and the same shells in the same order sort the same.
const lastSorts = new WeakMap<object, { readonly given: ReadonlyArray<object>; readonly sorted: ReadonlyArray<object> }>();
const sortNewestFirst = <T extends SidebarThreadLike>(threads: ReadonlyArray<T>, cache: WeakMap<object, number>, read: (thread: T) => number): Array<T> => {
  const last = lastSorts.get(cache);
  if (last && last.given.length === threads.length && threads.every((thread, index) => thread === last.given[index])) return [...last.sorted] as Array<T>;
  const sorted = sortAnew(threads, cache, read);
  lastSorts.set(cache, { given: [...threads], sorted });
  return [...sorted];
};
const sortAnew = <T extends SidebarThreadLike>(threads: ReadonlyArray<T>, cache: WeakMap<object, number>, read: (thread: T) => number): Array<T> => {
  const entries = threads.map((thread) => ({ thread, time: timeOf(cache, thread, read), rank: 0 }));
  entries.sort((a, b) => b.time - a.time);
  const runs: Array<readonly [number, number]> = [];
  for (let start = 0, end = 1; start < entries.length; end += 1) {
    if (end < entries.length && entries[end]!.time === entries[start]!.time) continue;
    if (end - start > 1) runs.push([start, end]);
    start = end;
  }
  if (runs.length > 0) {
    const plain = runs.map(([start, end]) => {
      for (let index = start; index < end; index += 1) if (!PLAIN_ID.test(entries[index]!.thread.id)) return false;
      return true;
    });
    const tied: Array<string> = [];
    runs.forEach(([start, end], at) => {
      if (!plain[at]) for (let index = start; index < end; index += 1) tied.push(entries[index]!.thread.id);
    });
    if (tied.length > 0) rankStrings(tied);
    runs.forEach(([start, end], at) => {
      const run = entries.slice(start, end);
      if (plain[at]) run.sort((a, b) => (a.thread.id < b.thread.id ? -1 : a.thread.id > b.thread.id ? 1 : 0));
      else {
        for (const entry of run) entry.rank = groupOfString.get(entry.thread.id)!.rank;
        run.sort((a, b) => a.rank - b.rank);
      }
      for (let index = start; index < end; index += 1) entries[index] = run[index - start]!;
    });
  }
  return entries.map((entry) => entry.thread);
};

/** Creation order, newest first: activity never moves a row while it stays in the inbox. */
const readCreatedTime = (shell: SidebarThreadLike) => parseTimestampMs(shell.createdAt);
const readSettledTime = (shell: SidebarThreadLike) => parseTimestampMs(resolveSettledTimestamp(shell));

export const sortThreadsForSidebarV2 = <T extends SidebarThreadLike>(threads: ReadonlyArray<T>): Array<T> =>
  sortNewestFirst(threads, createdTimes, readCreatedTime);

export const sortSettledThreadsForSidebarV2 = <T extends SidebarThreadLike>(threads: ReadonlyArray<T>): Array<T> =>
  sortNewestFirst(threads, settledTimes, readSettledTime);

/** Parses the time a shell sorts by (its settled one when `settled`) ahead of the sort, which then only reads it. */
export const prepareSortTime = (shell: SidebarThreadLike, settled: boolean): void => {
  if (settled) timeOf(settledTimes, shell, readSettledTime);
  else timeOf(createdTimes, shell, readCreatedTime);
};

export const sortPinnedThreadsForSidebarV2 = <T extends SidebarThreadLike>(threads: ReadonlyArray<T>): Array<T> =>
  sortPinnedThreadsByOrderKey(threads);

/** Titles containing the query in any case, in the given order; a blank query finds nothing. */
export const searchSidebarThreadsByTitle = <T extends { readonly title?: string }>(
  threads: ReadonlyArray<T>,
  query: string,
): Array<T> => {
  const needle = query.trim().toLowerCase();
  if (needle.length === 0) return [];
  return threads.filter((thread) => lowerTitleOf(thread).includes(needle));
};

/**
 * Lower-cases the titles a search will scan ahead of it (in idle moments), so the first keystroke does not: from
 * `from` on, in blocks, while `more` answers true (an idle moment's time left). Answers where it stopped (the list's
 * length once done).
 */
export const prepareSidebarTitleSearch = (
  threads: ReadonlyArray<{ readonly title?: string }>,
  from = 0,
  more: () => boolean = () => true,
): number => {
  let at = from;
  while (at < threads.length && more()) {
    for (const end = Math.min(threads.length, at + TITLE_BLOCK); at < end; at += 1) lowerTitleOf(threads[at]!);
  }
  return at;
};
// Titles lower-cased between two looks at the idle moment's time left.
const TITLE_BLOCK = 64;

// Lower-cased titles per shell: every keystroke of a search scans every title.
const lowerTitles = new WeakMap<object, { readonly title: string; readonly lower: string }>();
const lowerTitleOf = (thread: { readonly title?: string }): string => {
  const title = thread.title ?? "";
  const known = lowerTitles.get(thread);
  if (known && known.title === title) return known.lower;
  const lower = title.toLowerCase();
  lowerTitles.set(thread, { title, lower });
  return lower;
};

/** The neighbour in the list, no wrap-around; with no current thread, an end of the list. */
export const resolveAdjacentThreadId = <Id extends string>(input: {
  readonly threadIds: ReadonlyArray<Id>;
  readonly currentThreadId: Id | null | undefined;
  readonly direction: ThreadTraversalDirection;
}): Id | null => {
  const { threadIds, currentThreadId, direction } = input;
  if (threadIds.length === 0) return null;
  if (currentThreadId === null || currentThreadId === undefined) {
    return direction === "previous" ? threadIds[threadIds.length - 1]! : threadIds[0]!;
  }
  const index = threadIds.indexOf(currentThreadId);
  if (index < 0) return null;
  return threadIds[direction === "previous" ? index - 1 : index + 1] ?? null;
};

/** A click count above 1; keyboard or synthetic activations report 0. */
export const isTrailingDoubleClick = (detail: number): boolean => detail > 1;

// Flows ------------------------------------------------------------------------------------------------------------

export type ThreadRouteTargetLike =
  | { readonly kind: "draft"; readonly draftId: string }
  | { readonly kind: "server"; readonly threadRef: ScopedThreadRef };

export const shouldNavigateAfterProjectRemoval = (input: {
  readonly routeTarget: ThreadRouteTargetLike | null;
  readonly projectThreads: ReadonlyArray<{ readonly id: string; readonly environmentId: string }>;
  readonly projectDraftId: string | null;
}): boolean => {
  const target = input.routeTarget;
  if (target === null) return false;
  if (target.kind === "draft") return input.projectDraftId !== null && input.projectDraftId === target.draftId;
  return input.projectThreads.some(
    (thread) => thread.environmentId === target.threadRef.environmentId && thread.id === target.threadRef.threadId,
  );
};

export const buildBulkTitleRegenerationContextMenuItem = (input: {
  readonly supportedCount: number;
  readonly actionableCount: number;
}): ContextMenuItem | null => {
  if (input.supportedCount === 0) return null;
  if (input.actionableCount === 0) {
    return { id: "regenerate-title", label: `Regenerating\u2026 (${input.supportedCount})`, disabled: true };
  }
  return { id: "regenerate-title", label: `Regenerate titles (${input.actionableCount})` };
};
