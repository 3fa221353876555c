// A code-split component whose loading survives an update: its import runs through the shell's chunk loader, which
// retries once and then recovers from a stale build (reload, or a StaleChunkError the nearest SafeBoundary shows).
import { type Component, lazy } from "solid-js";
import { boundaryServices } from "./boundaryServices.ts";

export function lazyChunk<P extends object>(load: () => Promise<{ default: Component<P> }>): Component<P> & { preload: () => Promise<{ default: Component<P> }> } {
  return lazy(() => boundaryServices().loadChunk(load));
}
