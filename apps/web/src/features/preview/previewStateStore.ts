// The window's record of every thread's preview tabs, keyed by scoped thread key; reactive readers per thread.
import { createPlainStore } from "../../lib/plainStore.ts";
import { removePreviewMiniPlayerThread } from "./previewMiniPlayerStore.ts";
import { createStoreSelector } from "../../lib/reactive.ts";
import type { Accessor } from "solid-js";
import { EMPTY_THREAD_PREVIEW_STATE, type ThreadPreviewState } from "./previewState.logic.ts";

export type PreviewStateRecords = Readonly<Record<string, ThreadPreviewState>>;

export const previewStateStore = createPlainStore<PreviewStateRecords>({});

export const readThreadPreviewState = (threadKey: string): ThreadPreviewState => previewStateStore.getState()[threadKey] ?? EMPTY_THREAD_PREVIEW_STATE;

/** Applies one transition to a thread; a transition that returns the same state notifies nobody. */
export const updateThreadPreviewState = (threadKey: string, transition: (state: ThreadPreviewState) => ThreadPreviewState): void =>
  previewStateStore.set((records) => {
    const current = records[threadKey] ?? EMPTY_THREAD_PREVIEW_STATE;
    const next = transition(current);
    return next === current ? records : { ...records, [threadKey]: next };
  });

/** A deleted thread's record goes back to the empty state and leaves the index of threads with tabs. */
export const removePreviewThread = (threadKey: string): void =>
  previewStateStore.set((records) => {
    if (!(threadKey in records)) return records;
    const next = { ...records };
    delete next[threadKey];
    return next;
  });

/** A deleted thread leaves nothing of its browser behind in this window: its tabs' record and its floating player. */
export const clearPreviewThread = (threadKey: string): void => {
  removePreviewThread(threadKey);
  removePreviewMiniPlayerThread(threadKey);
};

/** Must run inside a reactive owner. */
export function createThreadPreviewState(threadKey: Accessor<string | null>): Accessor<ThreadPreviewState> {
  return createStoreSelector(previewStateStore, (records) => {
    const key = threadKey();
    return key === null ? EMPTY_THREAD_PREVIEW_STATE : (records[key] ?? EMPTY_THREAD_PREVIEW_STATE);
  });
}
