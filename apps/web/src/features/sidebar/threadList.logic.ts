// The thread list as an inbox: which section each thread lands in, how the settled tail pages, which rows take
// part in keyboard traversal, where the user goes after parking the open thread, and the bulk snooze wording.
import { effectiveSettled, effectiveSnoozed, type ThreadLifecycleInput } from "@kavri/client-runtime";
import {
  firstValidTimestampMs,
  prepareSortTime,
  sortPinnedThreadsForSidebarV2,
  sortSettledThreadsForSidebarV2,
  sortThreadsForSidebarV2,
  type SidebarThreadLike,
} from "./Sidebar.logic.ts";
import { orderItemsByPreferredIds } from "../projects/index.ts";

export type ThreadListCapability = "threadSettlement" | "threadSnooze" | "threadPinning" | "threadPinReorder";

export type ThreadListThread = SidebarThreadLike &
  ThreadLifecycleInput & {
    readonly id: string;
    readonly environmentId: string;
    readonly projectId: string;
    readonly pinnedAt?: string | null;
    readonly pinOrderKey?: string | null;
  };

// One key string per shell: the list keys thousands of shells into maps on every change of any of them, and a
// string made once keeps the hash the maps computed for it.
const keyOfShell = new WeakMap<object, string>();
export const threadListKey = (thread: { readonly environmentId: string; readonly id: string }): string => {
  let key = keyOfShell.get(thread);
  if (key === undefined) keyOfShell.set(thread, (key = `${thread.environmentId}:${thread.id}`));
  return key;
};

export interface ThreadListSections<T> {
  readonly pinned: ReadonlyArray<T>;
  readonly active: ReadonlyArray<T>;
  readonly snoozed: ReadonlyArray<T>;
  readonly settled: ReadonlyArray<T>;
  /** Keys of the pinned threads whose server lets them be dragged. */
  readonly reorderablePinnedKeys: ReadonlySet<string>;
  /** The precise time the snooze checks used, for the rows' wake signals. */
  readonly snoozeNow: string;
}

export interface PartitionInput<T> {
  readonly threads: ReadonlyArray<T>;
  /** Scoped project keys ("<environment>:<project>") in scope, or null for every project. */
  readonly scopeProjectKeys: ReadonlySet<string> | null;
  readonly supports: (environmentId: string, capability: ThreadListCapability) => boolean;
  /** The UTC minute for settling ("…T10:04:00.000Z"); auto-settle thresholds are whole days. */
  readonly minuteNow: string;
  /** The precise current time for snoozes. */
  readonly snoozeNow: string;
  readonly autoSettleAfterDays: number | null;
}

// Whether a shell was settled at a minute with an auto-settle setting: the list is partitioned again on every change
// of any thread (and at a snooze's wake), and within one minute only the shells that changed need the rules again.
const settledAtMinute = new WeakMap<object, { readonly minute: string; readonly days: number | null; readonly settled: boolean }>();
const settledCached = (thread: ThreadListThread, minute: string, days: number | null): boolean => {
  const known = settledAtMinute.get(thread);
  if (known && known.minute === minute && known.days === days) return known.settled;
  const settled = effectiveSettled(thread, { now: minute, autoSettleAfterDays: days, changeRequestState: null });
  settledAtMinute.set(thread, { minute, days, settled });
  return settled;
};

/** Snooze outranks a pin (the pin survives underneath), a pin outranks settling, everything else is active. */
export const partitionThreadList = <T extends ThreadListThread>(input: PartitionInput<T>): ThreadListSections<T> => {
  const { pinned, active, snoozed, settled, supports } = classifyThreadList(input);
  const sortedPinned = sortPinnedThreadsForSidebarV2(pinned);
  const wakeOrder = snoozed
    .map((thread, index) => ({ thread, index, wake: firstValidTimestampMs(thread.snoozedUntil) }))
    .sort((a, b) => a.wake - b.wake || a.index - b.index)
    .map((entry) => entry.thread);
  return {
    pinned: sortedPinned,
    active: sortThreadsForSidebarV2(active),
    snoozed: wakeOrder,
    settled: sortSettledThreadsForSidebarV2(settled),
    reorderablePinnedKeys: new Set(
      sortedPinned.filter((thread) => supports(thread.environmentId, "threadPinReorder")).map(threadListKey),
    ),
    snoozeNow: input.snoozeNow,
  };
};

/**
 * Sorts ahead what a partition of the same shells sorts (it keeps each section's last sort), in two halves that can
 * run in frames of their own: the live sections, then the settled one. A first partition of thousands of shells on
 * a cold page then finds its sorts done. Answers the settled half's sort.
 */
export const sortThreadListAhead = <T extends ThreadListThread>(input: PartitionInput<T>): (() => void) => {
  const { pinned, active, settled } = classifyThreadList(input);
  sortPinnedThreadsForSidebarV2(pinned);
  sortThreadsForSidebarV2(active);
  return () => void sortSettledThreadsForSidebarV2(settled);
};

const classifyThreadList = <T extends ThreadListThread>(input: PartitionInput<T>) => {
  const pinned: Array<T> = [];
  const active: Array<T> = [];
  const snoozed: Array<T> = [];
  const settled: Array<T> = [];
  // Capabilities are per server: asked once per server and capability in a pass (kept by capability, then server,
  // so a pass over thousands of threads builds no key string per thread).
  const answers = new Map<ThreadListCapability, Map<string, boolean>>();
  const supports = (environmentId: string, capability: ThreadListCapability) => {
    let byServer = answers.get(capability);
    if (!byServer) answers.set(capability, (byServer = new Map()));
    let answer = byServer.get(environmentId);
    if (answer === undefined) byServer.set(environmentId, (answer = input.supports(environmentId, capability)));
    return answer;
  };
  for (const thread of input.threads) {
    if (input.scopeProjectKeys && !input.scopeProjectKeys.has(`${thread.environmentId}:${thread.projectId}`)) continue;
    // A thread with no snooze time is not snoozed whatever the time.
    if (thread.snoozedUntil && supports(thread.environmentId, "threadSnooze") && effectiveSnoozed(thread, { now: input.snoozeNow })) {
      snoozed.push(thread);
    } else if (thread.pinnedAt) {
      pinned.push(thread);
    } else if (
      // A thread on a server without settlement could neither be un-settled nor pinned from the tail.
      supports(thread.environmentId, "threadSettlement") &&
      settledCached(thread, input.minuteNow, input.autoSettleAfterDays)
    ) {
      settled.push(thread);
    } else {
      active.push(thread);
    }
  }
  return { pinned, active, snoozed, settled, supports };
};

/**
 * The search result to highlight after the results change. A new query starts at the first; the same query over a
 * changed list (a thread updated, the first sort landing) keeps the thread the user had reached, wherever it moved.
 */
export const highlightAfterResults = (input: {
  readonly sameQuery: boolean;
  /** The key of the result that was highlighted (none when the highlight was past the results). */
  readonly highlightedKey: string | undefined;
  readonly nextKeys: ReadonlyArray<string>;
}): number => {
  if (!input.sameQuery || input.highlightedKey === undefined) return 0;
  const kept = input.nextKeys.indexOf(input.highlightedKey);
  return kept < 0 ? 0 : kept;
};

export const PREPARE_BLOCK = 8;
/**
 * Works out ahead of a partition, from `from` on and while `budgetMs` lasts, what it keeps per shell (whether the
 * shell is settled at the minute, the time it sorts by), so a first partition of thousands of shells can be spread
 * over frames: the partition then only reads it. Answers where it stopped (the list's length once done).
 */
export const prepareThreadListSlice = (input: {
  readonly threads: ReadonlyArray<ThreadListThread>;
  readonly from: number;
  readonly minuteNow: string;
  readonly autoSettleAfterDays: number | null;
  readonly budgetMs: number;
  readonly now?: () => number;
}): number => {
  const now = input.now ?? (() => performance.now());
  const until = now() + input.budgetMs;
  const { threads } = input;
  let at = input.from;
  while (at < threads.length) {
    // the clock is read every few shells, not for each (a few: the first pass runs cold code, a shell a tenth of a
    // millisecond or more)
    const end = Math.min(threads.length, at + PREPARE_BLOCK);
    for (; at < end; at += 1) {
      const thread = threads[at]!;
      prepareSortTime(thread, settledCached(thread, input.minuteNow, input.autoSettleAfterDays));
    }
    if (now() >= until) break;
  }
  return at;
};

export const SETTLED_PAGE_START = 10;
export const SETTLED_PAGE_STEP = 25;
const LONGEST_TIMER_MS = 2_147_483_647;

/**
 * When the soonest snoozed thread wakes and the delay until then (0 when already past; capped to the longest
 * timer), or null. The caller classifies at `wakeMs` at least when the timer fires, since a timer may fire a
 * millisecond before its time by the wall clock.
 */
export const nextWake = (snoozed: ReadonlyArray<{ readonly snoozedUntil?: string | null }>, nowMs: number): { readonly delayMs: number; readonly wakeMs: number } | null => {
  const first = snoozed[0]?.snoozedUntil;
  if (!first) return null;
  const wakeMs = Date.parse(first);
  if (Number.isNaN(wakeMs)) return null;
  return { delayMs: Math.min(Math.max(0, wakeMs - nowMs), LONGEST_TIMER_MS), wakeMs };
};

export interface ShelfView<T> {
  readonly shown: ReadonlyArray<T>;
  /** How many more a "Show N more" press would add (0: no button). */
  readonly showMoreCount: number;
}

/** The settled tail: `count` rows, the open thread appended when it lies deeper; collapsed, only the open thread. */
export const settledShelfView = <T extends ThreadListThread>(input: {
  readonly settled: ReadonlyArray<T>;
  readonly count: number;
  readonly expanded: boolean;
  readonly routeKey: string | null;
}): ShelfView<T> => {
  if (!input.expanded) return { shown: input.routeKey === null ? [] : input.settled.filter((thread) => threadListKey(thread) === input.routeKey), showMoreCount: 0 };
  const shown = input.settled.slice(0, input.count);
  const hidden = Math.max(0, input.settled.length - input.count);
  if (hidden > 0 && input.routeKey !== null) {
    const routed = input.settled.slice(input.count).find((thread) => threadListKey(thread) === input.routeKey);
    if (routed) shown.push(routed);
  }
  return { shown, showMoreCount: Math.min(SETTLED_PAGE_STEP, hidden) };
};

/** The same items in the same order: a list rebuilt with nothing changed in it. */
export const sameItems = <T>(a: ReadonlyArray<T>, b: ReadonlyArray<T>): boolean => a.length === b.length && a.every((item, index) => item === b[index]);

/** The same shelf: the same threads shown and the same "show more" count. */
export const sameShelfView = <T>(a: ShelfView<T>, b: ShelfView<T>): boolean => a.showMoreCount === b.showMoreCount && sameItems(a.shown, b.shown);

export const snoozedShelfView = <T extends ThreadListThread>(input: {
  readonly snoozed: ReadonlyArray<T>;
  readonly expanded: boolean;
  readonly routeKey: string | null;
}): ReadonlyArray<T> =>
  input.expanded ? input.snoozed : input.routeKey === null ? [] : input.snoozed.filter((thread) => threadListKey(thread) === input.routeKey);

/** "Settled" while expanded, "Settled (12)" while collapsed. */
export const shelfHeaderLabel = (word: "Snoozed" | "Settled", total: number, expanded: boolean): string =>
  expanded ? word : `${word} (${total})`;

/**
 * The pinned order on screen: while a dropped order is pending, its reorderable threads in the dropped order first,
 * then the other pins in their sorted order.
 */
export const displayedPinnedOrder = <T extends ThreadListThread>(pinned: ReadonlyArray<T>, optimistic: OptimisticPinOrder | null): ReadonlyArray<T> =>
  optimistic === null ? pinned : orderItemsByPreferredIds({ items: pinned, preferredIds: optimistic.order, getId: threadListKey });

export interface OptimisticPinOrder {
  readonly order: ReadonlyArray<string>;
  readonly keysAtDrop: ReadonlyMap<string, string | null>;
}

/** The dropped order stops applying once the pins changed under it, a write landed, or the server order caught up. */
export const shouldDropOptimisticPinOrder = <T extends ThreadListThread>(
  sortedReorderable: ReadonlyArray<T>,
  optimistic: OptimisticPinOrder,
): boolean => {
  if (sortedReorderable.length !== optimistic.order.length) return true;
  const members = new Set(optimistic.order);
  if (sortedReorderable.some((thread) => !members.has(threadListKey(thread)))) return true;
  if (sortedReorderable.some((thread) => (thread.pinOrderKey ?? null) !== (optimistic.keysAtDrop.get(threadListKey(thread)) ?? null))) return true;
  return sortedReorderable.every((thread, index) => threadListKey(thread) === optimistic.order[index]);
};

/** Moves `dragged` to the index of `target`; null when the drop changes nothing. */
export const reorderAfterDrop = (order: ReadonlyArray<string>, dragged: string, target: string): Array<string> | null => {
  const from = order.indexOf(dragged);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return null;
  const next = [...order];
  next.splice(from, 1);
  next.splice(to, 0, dragged);
  return next;
};

export type PinWriteOutcome = { readonly ok: true } | { readonly ok: false; readonly interrupted: boolean; readonly error?: unknown };

/**
 * Writes the planned keys one after another and stops at the first failure. Earlier writes stay: each is a complete,
 * valid placement on its own, and the next drag repairs the rest.
 */
export const writePinOrderKeys = async <W>(
  writes: ReadonlyArray<W>,
  write: (entry: W) => Promise<PinWriteOutcome>,
): Promise<{ readonly written: number; readonly failure: PinWriteOutcome | null }> => {
  let written = 0;
  for (const entry of writes) {
    const outcome = await write(entry);
    if (!outcome.ok) return { written, failure: outcome };
    written += 1;
  }
  return { written, failure: null };
};

/**
 * Where to go after settling or snoozing the open thread: the first row after it (wrapping to the top) that is not
 * parked and not part of the same batch; else a new draft in its project when its row is known; else home.
 */
export type ForwardPlan = { readonly kind: "open"; readonly key: string } | { readonly kind: "new-draft" } | { readonly kind: "home" };

export const planForwardAfterParking = (input: {
  readonly orderedKeys: ReadonlyArray<string>;
  readonly parkedKey: string;
  readonly parkedBatch: ReadonlySet<string>;
  readonly settledKeys: ReadonlySet<string>;
  readonly snoozedKeys: ReadonlySet<string>;
  readonly threadKnown: boolean;
}): ForwardPlan => {
  const { orderedKeys } = input;
  const position = orderedKeys.indexOf(input.parkedKey);
  for (let step = 1; step <= orderedKeys.length; step += 1) {
    const key = orderedKeys[(position + step + orderedKeys.length) % orderedKeys.length]!;
    if (key === input.parkedKey || input.parkedBatch.has(key) || input.settledKeys.has(key) || input.snoozedKeys.has(key)) continue;
    return { kind: "open", key };
  }
  return input.threadKnown ? { kind: "new-draft" } : { kind: "home" };
};

export interface BulkSnoozeToast {
  readonly kind: "success" | "warning" | "error";
  readonly title: string;
  readonly description?: string;
  readonly undo: boolean;
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

/** The single toast after a bulk snooze; skipped and interrupted snoozes count as neither; null shows nothing. */
export const bulkSnoozeToast = (input: {
  readonly selected: number;
  readonly succeeded: number;
  readonly failed: number;
  readonly firstFailureMessage?: string | null;
}): BulkSnoozeToast | null => {
  if (input.succeeded > 0 && input.failed > 0) {
    return {
      kind: "warning",
      title: `Snoozed ${input.succeeded} of ${input.selected} threads`,
      description: `${plural(input.failed, "thread")} couldn't be snoozed.`,
      undo: true,
    };
  }
  if (input.succeeded > 0) return { kind: "success", title: `Snoozed ${plural(input.succeeded, "thread")}`, undo: true };
  if (input.failed > 0) {
    return { kind: "error", title: "Failed to snooze threads", description: input.firstFailureMessage || "An error occurred.", undo: false };
  }
  return null;
};

/** The empty list's words when nothing matches. */
export const emptyThreadListText = (input: { readonly projectCount: number; readonly scopeDisplayName: string | null }): string =>
  input.projectCount === 0 ? "No projects yet" : input.scopeDisplayName !== null ? `No threads in ${input.scopeDisplayName} yet` : "No threads yet";

/** Rows that take part in jumps, traversal and range selection: pins in their sorted order, then the shown rows. */
export const orderedThreadListKeys = <T extends ThreadListThread>(input: {
  readonly pinned: ReadonlyArray<T>;
  readonly active: ReadonlyArray<T>;
  readonly shownSnoozed: ReadonlyArray<T>;
  readonly shownSettled: ReadonlyArray<T>;
}): Array<string> => [...input.pinned, ...input.active, ...input.shownSnoozed, ...input.shownSettled].map(threadListKey);

export interface SelectionMenuThread {
  readonly environmentId: string;
  /** Whether the thread can be snoozed now (not waiting on the user). */
  readonly canSnoozeNow: boolean;
  readonly isRegeneratingTitle: boolean;
}

export interface SelectionMenuItem {
  readonly id: string;
  readonly label: string;
  readonly destructive?: boolean;
  readonly disabled?: boolean;
  readonly icon?: string;
  readonly children?: ReadonlyArray<SelectionMenuItem>;
}

/**
 * The menu of a multi-selection, over the selected threads whose rows are on screen. Snooze is offered only when
 * every one of them may be snoozed; title regeneration when at least one server supports it.
 */
export const buildSelectionMenuItems = (input: {
  readonly threads: ReadonlyArray<SelectionMenuThread>;
  readonly supports: (environmentId: string, capability: "threadSnooze" | "threadTitleRegeneration") => boolean;
  readonly snoozePresets: ReadonlyArray<{ readonly id: string; readonly label: string; readonly whenLabel: string }>;
}): Array<SelectionMenuItem> => {
  const count = input.threads.length;
  if (count === 0) return [];
  const items: Array<SelectionMenuItem> = [{ id: "settle", label: `Settle (${count})` }];
  if (input.threads.every((thread) => thread.canSnoozeNow && input.supports(thread.environmentId, "threadSnooze"))) {
    items.push({
      id: "snooze",
      label: `Snooze (${count})`,
      children: input.snoozePresets.map((preset) => ({ id: `snooze:${preset.id}`, label: `${preset.label} (${preset.whenLabel})` })),
    });
  }
  const regenerable = input.threads.filter((thread) => input.supports(thread.environmentId, "threadTitleRegeneration"));
  if (regenerable.length > 0) {
    const actionable = regenerable.filter((thread) => !thread.isRegeneratingTitle).length;
    items.push(
      actionable === 0
        ? { id: "regenerate-title", label: `Regenerating\u2026 (${regenerable.length})`, disabled: true }
        : { id: "regenerate-title", label: `Regenerate titles (${actionable})` },
    );
  }
  items.push({ id: "mark-unread", label: `Mark unread (${count})` });
  items.push({ id: "delete", label: `Delete (${count})`, destructive: true, icon: "trash" });
  return items;
};

export const deleteThreadsConfirmMessage = (count: number): string =>
  `Delete ${plural(count, "thread")}?\nThis permanently clears conversation history for these threads.`;

/** What a bulk snooze counts: skipped and interrupted snoozes are neither a success nor a failure. */
export type SnoozeOutcome =
  | { readonly kind: "snoozed" }
  | { readonly kind: "skipped" }
  | { readonly kind: "interrupted" }
  | { readonly kind: "failure"; readonly error: unknown };

const messageOf = (error: unknown): string | null => {
  const message = (error as { readonly message?: unknown } | null | undefined)?.message;
  return typeof message === "string" && message !== "" ? message : null;
};

export const tallySnoozeOutcomes = (
  outcomes: ReadonlyArray<SnoozeOutcome>,
): { readonly succeeded: number; readonly failed: number; readonly firstFailureMessage: string | null } => {
  const failures = outcomes.filter((outcome): outcome is Extract<SnoozeOutcome, { kind: "failure" }> => outcome.kind === "failure");
  const first = failures[0]?.error;
  return {
    succeeded: outcomes.filter((outcome) => outcome.kind === "snoozed").length,
    failed: failures.length,
    firstFailureMessage: messageOf(first),
  };
};
