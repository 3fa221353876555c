// A list made by patching a copy of another (a streamed token replaces one item of thousands) records how many of
// its first items are the other's own, so readers that compare the two item by item start where they may differ.

const notes = new WeakMap<ReadonlyArray<unknown>, { readonly of: ReadonlyArray<unknown>; readonly length: number }>();

/** Records that the first `length` items of `next` are those of `previous` (the same objects). */
export function noteSharedPrefix<T>(next: ReadonlyArray<T>, previous: ReadonlyArray<T>, length: number): void {
  if (next === previous) return;
  notes.set(next, { of: previous, length });
  // The note holds `previous`; were `previous` to keep its own note, each list would hold the one before it and
  // every list of a long stream would stay alive behind the newest. Comparing `previous` with its own predecessor
  // from now on only goes item by item.
  notes.delete(previous);
}

/** How many first items `next` and `previous` have in common (the same objects); what was recorded is not compared again. */
export function sharedPrefix<T>(next: ReadonlyArray<T>, previous: ReadonlyArray<T>): number {
  const end = Math.min(next.length, previous.length);
  if (next === previous) return end;
  const note = notes.get(next);
  let at = note !== undefined && note.of === previous ? Math.min(note.length, end) : 0;
  while (at < end && next[at] === previous[at]) at += 1;
  return at;
}
