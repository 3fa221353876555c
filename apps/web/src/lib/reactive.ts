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

/** A store the page keeps outside Solid: its current state and a subscription to its changes. */
export interface SubscribableStore<S> {
  readonly getState: () => S;
  readonly subscribe: (listener: () => void) => () => void;
}

/**
 * A slice of a store that recomputes when the store or anything `select` reads changes and publishes only when the
 * slice changes under `equals`. Must run inside a reactive owner; the subscription ends with it.
 */
export const createStoreSelector = <S, T>(
  store: SubscribableStore<S>,
  select: (state: S) => T,
  equals: (a: T, b: T) => boolean = Object.is,
): Accessor<T> => {
  const state = createExternalStore(store.subscribe, store.getState);
  return createMemo(() => select(state()), undefined, { equals });
};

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

/**
 * A plain copy of the reference (never a store proxy) that keeps its identity while the ids stay the same, so keyed
 * atom families and effects see one value.
 */
export const createOptionalThreadRef = <R extends ThreadRef>(input: Accessor<R | null | undefined>): Accessor<R | null> =>
  createMemo<R | null>(
    () => {
      const ref = input();
      return ref ? ({ environmentId: ref.environmentId, threadId: ref.threadId } as R) : null;
    },
    null,
    { equals: sameThreadRef },
  );

export const createThreadRef = <R extends ThreadRef>(input: Accessor<R>): Accessor<R> => createOptionalThreadRef(input) as Accessor<R>;

/** A draft id or thread reference as one stable value: the same id, or a reference with the same ids, keeps it. */
export const createDraftTarget = <R extends ThreadRef>(input: Accessor<R | string | null | undefined>): Accessor<R | string | null> =>
  createMemo<R | string | null>(
    () => {
      const target = input();
      if (target === null || target === undefined || typeof target === "string") return target ?? null;
      return { environmentId: target.environmentId, threadId: target.threadId } as R;
    },
    null,
    { equals: sameDraftTarget },
  );

const sameDraftTarget = (left: ThreadRef | string | null, right: ThreadRef | string | null): boolean =>
  typeof left === "string" || typeof right === "string" ? left === right : sameThreadRef(left, right);
