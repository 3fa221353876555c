// The desktop tabs that exist right now, by runtime tab id: the panel's controls talk to a tab only once it does.
import { createPlainStore } from "../../lib/plainStore.ts";

export const desktopTabsReady = createPlainStore<ReadonlySet<string>>(new Set());

export const markDesktopTabReady = (runtimeTabId: string, ready: boolean): void =>
  desktopTabsReady.set((tabs) => {
    if (tabs.has(runtimeTabId) === ready) return tabs;
    const next = new Set(tabs);
    if (ready) next.add(runtimeTabId);
    else next.delete(runtimeTabId);
    return next;
  });
