// The arithmetic of the sidebar's windowed list: entry offsets from measured or estimated heights, the entries that
// lie near the viewport, and the scroll that brings one entry into view. Only those entries are in the document, so
// a sidebar of thousands of threads costs what a screenful costs.

/** Offsets of every entry from the top of the list: `offsets[i]` is where entry i starts, `offsets[n]` the height. */
export function entryOffsets(sizes: ReadonlyArray<number>): Float64Array {
  const offsets = new Float64Array(sizes.length + 1);
  for (let index = 0; index < sizes.length; index += 1) offsets[index + 1] = offsets[index]! + Math.max(0, sizes[index]!);
  return offsets;
}

/** The index of the entry that holds `y` (clamped to the list). */
export function entryIndexAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return -1;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle]! <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

export interface WindowInput {
  readonly offsets: Float64Array;
  /** The list's scroll position relative to its own top (negative while the list starts below the viewport top). */
  readonly scrollTop: number;
  readonly viewportHeight: number;
  /** Extra pixels rendered above and below the viewport. */
  readonly overscan: number;
  /** Entries kept in the document wherever they are (the focused row, the dragged pin, the renamed row). */
  readonly keep?: ReadonlyArray<number>;
}

/**
 * The indices to render, ascending: the entries meeting the viewport widened by the overscan, plus the kept ones. An
 * entry of no height meets it when it lies within it (one measured empty at the list's end or top stays rendered, so
 * it is measured again when it takes its height).
 */
export function windowIndices(input: WindowInput): Array<number> {
  const offsets = input.offsets;
  const count = offsets.length - 1;
  if (count <= 0) return [];
  const top = Math.max(0, input.scrollTop - input.overscan);
  // not cut at the list's end: a view that reaches past it holds the entries of no height there
  const bottom = input.scrollTop + Math.max(0, input.viewportHeight) + input.overscan;
  const meets = (index: number) => {
    const start = offsets[index]!;
    const end = offsets[index + 1]!;
    return start < bottom && (end > top || (start === end && start >= top));
  };
  const indices: Array<number> = [];
  // the search finds the last entry starting at or above the top: those of no height before it lie at the top too
  let first = entryIndexAt(offsets, top);
  while (first > 0 && offsets[first - 1]! >= top) first -= 1;
  for (let index = first; index < count && offsets[index]! < bottom; index += 1) if (meets(index)) indices.push(index);
  // a view of no height over a list of no height still renders its first entry
  if (indices.length === 0 && offsets[count] === 0) indices.push(first);
  const kept = (input.keep ?? []).filter((index) => index >= 0 && index < count && !indices.includes(index));
  if (kept.length === 0) return indices;
  return [...indices, ...kept].sort((a, b) => a - b);
}

/** The scroll position (relative to the list top) that shows the entry, moving to the nearest edge; null when shown. */
export function revealScrollTop(input: {
  readonly start: number;
  readonly size: number;
  readonly scrollTop: number;
  readonly viewportHeight: number;
}): number | null {
  const end = input.start + input.size;
  if (input.start < input.scrollTop) return input.start;
  if (end > input.scrollTop + input.viewportHeight) return Math.min(input.start, end - input.viewportHeight);
  return null;
}

export type ThreadListSection = "pinned" | "active" | "snoozed" | "settled";

/** One entry of the thread list; a card and a slim row of one thread are keyed apart, pinned and active cards alike. */
export type ThreadListEntry =
  | { readonly kind: "thread"; readonly key: string; readonly threadKey: string; readonly section: ThreadListSection }
  | { readonly kind: "divider"; readonly key: "pinned-divider" }
  | { readonly kind: "shelf"; readonly key: "snoozed-shelf-header" | "settled-shelf-header"; readonly shelf: "snoozed" | "settled" }
  | { readonly kind: "show-more"; readonly key: "settled-show-more" };

export const threadEntryKey = (threadKey: string, section: ThreadListSection): string =>
  `${threadKey}#${section === "pinned" || section === "active" ? "card" : "slim"}`;

/** Pinned cards, a rule, active cards, then each shelf's header and shown rows, then the settled tail's Show more. */
export function buildThreadListEntries(input: {
  readonly pinned: ReadonlyArray<string>;
  readonly active: ReadonlyArray<string>;
  readonly snoozedTotal: number;
  readonly shownSnoozed: ReadonlyArray<string>;
  readonly settledTotal: number;
  readonly shownSettled: ReadonlyArray<string>;
  readonly showMore: boolean;
}): Array<ThreadListEntry> {
  const entries: Array<ThreadListEntry> = [];
  const threads = (keys: ReadonlyArray<string>, section: ThreadListSection) => {
    for (const threadKey of keys) entries.push({ kind: "thread", key: threadEntryKey(threadKey, section), threadKey, section });
  };
  threads(input.pinned, "pinned");
  if (input.pinned.length > 0) entries.push({ kind: "divider", key: "pinned-divider" });
  threads(input.active, "active");
  if (input.snoozedTotal > 0) {
    entries.push({ kind: "shelf", key: "snoozed-shelf-header", shelf: "snoozed" });
    threads(input.shownSnoozed, "snoozed");
  }
  if (input.settledTotal > 0) {
    entries.push({ kind: "shelf", key: "settled-shelf-header", shelf: "settled" });
    threads(input.shownSettled, "settled");
    if (input.showMore) entries.push({ kind: "show-more", key: "settled-show-more" });
  }
  return entries;
}

/** Heights (px, with the 1 px gap) of entries not measured yet; an agent group adds its header and a row per agent. */
export const THREAD_LIST_ENTRY_HEIGHTS = { card: 83, slim: 37, divider: 9, shelf: 32, showMore: 24, agentHeader: 24, agentRow: 32 } as const;

export function estimateThreadListEntry(entry: ThreadListEntry, agentRows: number): number {
  const h = THREAD_LIST_ENTRY_HEIGHTS;
  switch (entry.kind) {
    case "thread":
      return entry.section === "pinned" || entry.section === "active"
        ? h.card + (agentRows > 0 ? h.agentHeader + agentRows * h.agentRow : 0)
        : h.slim;
    case "divider":
      return h.divider;
    case "shelf":
      return h.shelf;
    case "show-more":
      return h.showMore;
  }
}
