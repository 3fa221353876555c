// What the window knows of each desktop tab's surface, by runtime tab id: whether a slot shows it right now. The
// automation host reads it to tell an agent whether the user can see the page.
import { createPlainStore } from "../../lib/plainStore.ts";

export interface BrowserSurfaceState {
  readonly visible: boolean;
}

export const browserSurfaceStore = createPlainStore<Readonly<Record<string, BrowserSurfaceState>>>({});

export const setBrowserSurfaceVisible = (runtimeTabId: string, visible: boolean): void =>
  browserSurfaceStore.set((records) => {
    if ((records[runtimeTabId]?.visible ?? false) === visible) return records;
    if (!visible) {
      const next = { ...records };
      delete next[runtimeTabId];
      return next;
    }
    return { ...records, [runtimeTabId]: { visible } };
  });
