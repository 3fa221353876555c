// Viewport changes of one desktop tab reach the server one at a time, so a compensating rollback never overtakes a
// newer resize; the visible view registers the handler that applies a setting for its tab.
import type { PreviewViewportSetting } from "@kavri/contracts";
import { BROWSER_VIEWPORT_COMMIT_TIMEOUT_MS } from "./previewViewport.logic.ts";

type Handler = (setting: PreviewViewportSetting) => Promise<void>;

const handlers = new Map<string, Handler>();
const tails = new Map<string, Promise<unknown>>();

export function subscribeBrowserViewportChange(runtimeTabId: string, handler: Handler): () => void {
  handlers.set(runtimeTabId, handler);
  return () => {
    if (handlers.get(runtimeTabId) === handler) handlers.delete(runtimeTabId);
  };
}

/** Runs after every earlier mutation of the tab settled, whatever their outcome. */
export function runBrowserViewportMutation<A>(runtimeTabId: string, operation: () => Promise<A>): Promise<A> {
  const previous = tails.get(runtimeTabId) ?? Promise.resolve();
  const run = previous.then(operation, operation);
  const tail = run.catch(() => undefined);
  tails.set(runtimeTabId, tail);
  void tail.then(() => {
    if (tails.get(runtimeTabId) === tail) tails.delete(runtimeTabId);
  });
  return run;
}

/**
 * The caller waits at most the commit time-out once its change reached the front; the queue itself still waits
 * for the handler before the next change starts.
 */
export function commitBrowserViewportChange(
  runtimeTabId: string,
  setting: PreviewViewportSetting,
  timeoutMs: number = BROWSER_VIEWPORT_COMMIT_TIMEOUT_MS,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    void runBrowserViewportMutation(runtimeTabId, () => {
      const handler = handlers.get(runtimeTabId);
      if (!handler) {
        const error = new Error(`No visible browser viewport handler for tab ${runtimeTabId}`);
        reject(error);
        return Promise.reject(error);
      }
      const timer = setTimeout(() => reject(new Error(`Timed out committing the browser viewport for tab ${runtimeTabId}`)), timeoutMs);
      const applied = handler(setting);
      applied.then(resolve, reject).finally(() => clearTimeout(timer));
      return applied;
    });
  });
}
