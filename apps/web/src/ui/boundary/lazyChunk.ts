// A code-split component whose loading survives an update: its import runs through the shell's chunk loader, which
// retries once and then recovers from a stale build (reload, or a StaleChunkError the nearest SafeBoundary shows).
// Each place that renders it before the chunk is there waits on a resource of its own: with one shared resource
// (Solid's `lazy`), the first place leaving while the chunk loads left the others showing nothing for good.
import { type Component, createComponent, createMemo, createResource, type JSX, untrack } from "solid-js";
import { boundaryServices } from "./boundaryServices.ts";

const loadsInFlight = new Set<Promise<unknown>>();

export function lazyChunk<P extends object>(load: () => Promise<{ default: Component<P> }>): Component<P> & { preload: () => Promise<{ default: Component<P> }> } {
  let loaded: Component<P> | undefined;
  let loading: Promise<{ default: Component<P> }> | undefined;
  const preload = () => {
    if (!loading) {
      const current = (loading = boundaryServices().loadChunk(load));
      loadsInFlight.add(current);
      current.then(
        (module) => {
          loaded = module.default;
          loadsInFlight.delete(current);
        },
        () => {
          loadsInFlight.delete(current);
          // A failed load is tried again by the next place that renders it.
          if (loading === current) loading = undefined;
        },
      );
    }
    return loading;
  };
  const wrap = (props: P): JSX.Element => {
    const ready = loaded;
    if (ready) return untrack(() => createComponent(ready, props));
    const [component] = createResource(() => preload().then((module) => module.default));
    return createMemo(() => {
      const Loaded = component();
      return Loaded ? untrack(() => createComponent(Loaded, props)) : undefined;
    }) as unknown as JSX.Element;
  };
  return Object.assign(wrap, { preload });
}

/** Resolves once no chunk load is under way, however it ended (a test file must not end with an import pending). */
export async function chunkLoadsSettled(): Promise<void> {
  while (loadsInFlight.size > 0) await Promise.allSettled([...loadsInFlight]);
}
