// The agent's last pointer event per desktop tab, fed by the desktop's pointer relay.
import type { DesktopPreviewPointerEvent } from "@kavri/contracts";
import { createPlainStore } from "../../lib/plainStore.ts";

const store = createPlainStore<Readonly<Record<string, DesktopPreviewPointerEvent>>>({});

export const browserPointerStore = {
  getState: store.getState,
  subscribe: store.subscribe,
  apply: (event: DesktopPreviewPointerEvent) => store.set((byTabId) => ({ ...byTabId, [event.tabId]: event })),
  clear: (tabId: string) =>
    store.set((byTabId) => {
      if (!(tabId in byTabId)) return byTabId;
      const next = { ...byTabId };
      delete next[tabId];
      return next;
    }),
};
