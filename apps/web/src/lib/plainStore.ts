// A minimal observable state holder. An update that returns the same state object changes nothing and
// notifies nobody, which is what lets callers skip work (and storage writes) on no-op operations.

export interface PlainStore<S> {
  readonly getState: () => S;
  readonly set: (update: (current: S) => S) => void;
  readonly subscribe: (listener: (state: S, previous: S) => void) => () => void;
}

export function createPlainStore<S>(initial: S): PlainStore<S> {
  let state = initial;
  const listeners = new Set<(state: S, previous: S) => void>();
  return {
    getState: () => state,
    set: (update) => {
      const previous = state;
      const next = update(previous);
      if (Object.is(next, previous)) return;
      state = next;
      for (const listener of [...listeners]) listener(next, previous);
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
