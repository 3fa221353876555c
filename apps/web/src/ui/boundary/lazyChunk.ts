// A code-split component whose loading survives an update: its import runs through the shell's chunk loader, which
// retries once and then recovers from a stale build (reload, or a StaleChunkError the nearest SafeBoundary shows).
import { type Component, lazy } from "solid-js";
import { boundaryServices } from "./boundaryServices.ts";

const loadsInFlight = new Set<Promise<unknown>>();

export function lazyChunk<P extends object>(load: () => Promise<{ default: Component<P> }>): Component<P> & { preload: () => Promise<{ default: Component<P> }> } {
  return lazy(() => {
    const loading = boundaryServices().loadChunk(load);
    loadsInFlight.add(loading);
    const forget = () => void loadsInFlight.delete(loading);
    loading.then(forget, forget);
    return loading;
  });
}

/** Resolves once no chunk load is under way, however it ended (a test file must not end with an import pending). */
export async function chunkLoadsSettled(): Promise<void> {
  while (loadsInFlight.size > 0) await Promise.allSettled([...loadsInFlight]);
}
