// The sidebar's multi-selection of threads (scoped thread keys) and the anchor that range selection extends from.
// Lives for the page; every change makes a new state object, and a call that changes nothing notifies nobody.

export interface ThreadSelectionState {
  readonly selectedThreadKeys: ReadonlySet<string>;
  readonly anchorThreadKey: string | null;
}

export interface ThreadSelectionStore {
  readonly getState: () => ThreadSelectionState;
  readonly subscribe: (listener: (state: ThreadSelectionState) => void) => () => void;
  readonly toggleThread: (key: string) => void;
  readonly rangeSelectTo: (key: string, orderedKeys: ReadonlyArray<string>) => void;
  readonly clearSelection: () => void;
  readonly removeFromSelection: (keys: Iterable<string>) => void;
  readonly setAnchor: (key: string) => void;
  readonly hasSelection: () => boolean;
}

const EMPTY: ThreadSelectionState = { selectedThreadKeys: new Set(), anchorThreadKey: null };

export const createThreadSelectionStore = (): ThreadSelectionStore => {
  let state = EMPTY;
  const listeners = new Set<(state: ThreadSelectionState) => void>();
  const commit = (next: ThreadSelectionState) => {
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener(state);
  };
  return {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    toggleThread: (key) => {
      const selected = new Set(state.selectedThreadKeys);
      if (selected.has(key)) {
        selected.delete(key);
        commit({ selectedThreadKeys: selected, anchorThreadKey: state.anchorThreadKey });
      } else {
        selected.add(key);
        commit({ selectedThreadKeys: selected, anchorThreadKey: key });
      }
    },
    rangeSelectTo: (key, orderedKeys) => {
      const anchor = state.anchorThreadKey;
      const from = anchor === null ? -1 : orderedKeys.indexOf(anchor);
      const to = orderedKeys.indexOf(key);
      const selected = new Set(state.selectedThreadKeys);
      // An anchor in another list cannot span a range: the clicked thread starts a new one.
      if (from < 0 || to < 0) {
        selected.add(key);
        commit({ selectedThreadKeys: selected, anchorThreadKey: key });
        return;
      }
      for (let index = Math.min(from, to); index <= Math.max(from, to); index++) selected.add(orderedKeys[index]!);
      commit({ selectedThreadKeys: selected, anchorThreadKey: anchor });
    },
    clearSelection: () => {
      if (state.selectedThreadKeys.size === 0 && state.anchorThreadKey === null) return;
      commit(EMPTY);
    },
    removeFromSelection: (keys) => {
      const given = [...keys];
      if (!given.some((key) => state.selectedThreadKeys.has(key))) return;
      const selected = new Set(state.selectedThreadKeys);
      for (const key of given) selected.delete(key);
      const anchor = state.anchorThreadKey !== null && given.includes(state.anchorThreadKey) ? null : state.anchorThreadKey;
      commit({ selectedThreadKeys: selected, anchorThreadKey: anchor });
    },
    setAnchor: (key) => {
      if (state.anchorThreadKey === key) return;
      commit({ selectedThreadKeys: state.selectedThreadKeys, anchorThreadKey: key });
    },
    hasSelection: () => state.selectedThreadKeys.size > 0,
  };
};

/** The page's one selection store. */
export const threadSelectionStore: ThreadSelectionStore = createThreadSelectionStore();
