// Adapters that turn outside stores and media queries into Solid values, and identity-stable thread references.
import { createComputed, createMemo, createSignal, getOwner, onCleanup, untrack, type Accessor, type Setter } from "solid-js";

/** A value holding the store's snapshot, re-read on every notification; unsubscribed with its owner. */
export const createExternalStore = <T>(subscribe: (notify: () => void) => () => void, getSnapshot: () => T): Accessor<T> => {
  const [value, setValue] = createSignal<T>(getSnapshot(), { equals: false });
  onCleanup(subscribe(() => setValue(() => getSnapshot())));
  return value;
};

/** Whether the CSS media query matches; false where media queries are unavailable. */
export const createMediaQuery = (query: string): Accessor<boolean> => {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => false;
  const list = window.matchMedia(query);
  const [matches, setMatches] = createSignal(list.matches);
  const changed = (event: MediaQueryListEvent) => setMatches(event.matches);
  list.addEventListener?.("change", changed);
  onCleanup(() => list.removeEventListener?.("change", changed));
  return matches;
};

/** A slice of a store accessor that publishes only when the slice changes under `equals`. */
export const createStoreSelector = <S, T>(
  store: Accessor<S>,
  select: (state: S) => T,
  equals: (a: T, b: T) => boolean = Object.is,
): Accessor<T> => createMemo(() => select(store()), undefined, { equals });

/**
 * Reads of one entry of a record by key, each rerunning its reader only when that entry changes: a new record
 * (one entry written) wakes the readers of that key, not every reader of the record. Must run inside a reactive
 * owner; a reader's interest ends with its own owner.
 */
export const createKeyedLookup = <V>(record: Accessor<Readonly<Record<string, V>>>): ((key: string) => V | undefined) => {
  const entries = new Map<string, { readonly value: Accessor<V | undefined>; readonly set: Setter<V | undefined>; readers: number }>();
  createComputed(() => {
    const current = record();
    for (const [key, entry] of entries) entry.set(() => current[key]);
  });
  return (key) => {
    if (getOwner() === null) return untrack(record)[key];
    let entry = entries.get(key);
    if (!entry) {
      const [value, set] = createSignal<V | undefined>(untrack(record)[key]);
      entry = { value, set, readers: 0 };
      entries.set(key, entry);
    }
    const held = entry;
    held.readers += 1;
    onCleanup(() => {
      held.readers -= 1;
      if (held.readers === 0 && entries.get(key) === held) entries.delete(key);
    });
    return held.value();
  };
};

export interface ThreadRef {
  readonly environmentId: string;
  readonly threadId: string;
}

export const sameThreadRef = (left: ThreadRef | null | undefined, right: ThreadRef | null | undefined): boolean =>
  left === right || (!!left && !!right && left.environmentId === right.environmentId && left.threadId === right.threadId);

/** A plain copy of the reference that keeps its identity while the ids stay the same. */
export const createOptionalThreadRef = (input: Accessor<ThreadRef | null | undefined>): Accessor<ThreadRef | null> =>
  createMemo<ThreadRef | null>(
    () => {
      const ref = input();
      return ref ? { environmentId: ref.environmentId, threadId: ref.threadId } : null;
    },
    null,
    { equals: sameThreadRef },
  );

export const createThreadRef = (input: Accessor<ThreadRef>): Accessor<ThreadRef> =>
  createOptionalThreadRef(input) as Accessor<ThreadRef>;

export const createDraftTarget = (input: Accessor<string | null | undefined>): Accessor<string | null> =>
  createMemo(() => input() ?? null);
