// Desktop tabs are shared by the views that show them: the first view creates the tab, the last one to let go
// closes it on the next turn of the event loop, so a tab moved from one view to another within a turn survives.
import type { DesktopPreviewBridge } from "@kavri/contracts";

interface Lease {
  count: number;
  closeTimer: ReturnType<typeof setTimeout> | null;
  ready: Promise<void>;
}

const leases = new Map<string, Lease>();
const queues = new Map<string, Promise<unknown>>();

/** Operations of one tab run strictly one after another, failures included. */
const enqueue = (tabId: string, operation: () => Promise<unknown>): Promise<void> => {
  const run = (queues.get(tabId) ?? Promise.resolve()).then(operation, operation).then(
    () => undefined,
    () => undefined,
  );
  queues.set(tabId, run);
  return run;
};

export function acquireDesktopTab(bridge: Pick<DesktopPreviewBridge, "createTab" | "closeTab">, tabId: string): { readonly ready: Promise<void>; readonly release: () => void } {
  let lease = leases.get(tabId);
  if (!lease) {
    lease = { count: 0, closeTimer: null, ready: enqueue(tabId, () => bridge.createTab(tabId)) };
    leases.set(tabId, lease);
  }
  if (lease.closeTimer !== null) clearTimeout(lease.closeTimer);
  lease.closeTimer = null;
  lease.count += 1;
  const held = lease;
  let released = false;
  return {
    ready: held.ready,
    release: () => {
      if (released) return;
      released = true;
      held.count = Math.max(0, held.count - 1);
      if (held.count > 0) return;
      held.closeTimer = setTimeout(() => {
        held.closeTimer = null;
        if (held.count > 0 || leases.get(tabId) !== held) return;
        leases.delete(tabId);
        void enqueue(tabId, () => bridge.closeTab(tabId));
      }, 0);
    },
  };
}
