// A code-split component whose loading survives an update: its import runs through the shell's chunk loader, which
// retries once and then recovers from a stale build (reload, or a StaleChunkError the nearest SafeBoundary shows).
// Each place that renders it before the chunk is there waits on a load of its own: with one shared resource (Solid's
// `lazy`), the first place leaving while the chunk loads left the others showing nothing for good.
//
// A place that shows something else meanwhile wraps it in a `ChunkBoundary`, not in Solid's `Suspense`: once any
// `Suspense` has rendered, Solid runs every `startTransition` as a real transition, and the router starts one for each
// navigation. A thread switch then wrote every signal twice (the transition's value, then the committed one) and
// cleaned each rerun node's children again at the commit: about 40% of the switch's script.
import { batch, type Component, createComponent, createContext, createMemo, createSignal, type JSX, onCleanup, untrack, useContext } from "solid-js";
import { boundaryServices } from "./boundaryServices.ts";

const loadsInFlight = new Set<Promise<unknown>>();

/** The nearest boundary's count of chunks its content still waits for. */
interface ChunkWaits {
  /** Notes one more wait; the returned release ends it (again is a no-op). */
  readonly hold: () => () => void;
}
const ChunkWaitsContext = createContext<ChunkWaits | undefined>(undefined);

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
    const release = useContext(ChunkWaitsContext)?.hold() ?? (() => undefined);
    const [component, setComponent] = createSignal<{ readonly view: Component<P> } | { readonly error: unknown }>();
    let live = true;
    onCleanup(() => {
      live = false;
      release();
    });
    // The boundary shows the content in the same update that makes it: the component's effects (its onMount) run
    // once its elements are in the page, as under a Suspense, which held them back until it showed its content.
    const settle = (outcome: { readonly view: Component<P> } | { readonly error: unknown }) =>
      batch(() => {
        if (live) setComponent(outcome);
        release();
      });
    preload().then(
      (module) => settle({ view: module.default }),
      (error: unknown) => settle({ error }),
    );
    return createMemo(() => {
      const outcome = component();
      if (outcome === undefined) return undefined;
      // Thrown to the nearest error boundary, as a failed import always was.
      if ("error" in outcome) throw outcome.error;
      const Loaded = outcome.view;
      return untrack(() => createComponent(Loaded, props));
    }) as unknown as JSX.Element;
  };
  return Object.assign(wrap, { preload });
}

/**
 * Shows `fallback` while a code-split component inside is still loading, then the content; content whose chunks are
 * all there shows at once. The content is created first, so it starts its loads.
 */
export function ChunkBoundary(props: { readonly fallback?: JSX.Element; readonly children: JSX.Element }): JSX.Element {
  const [waits, setWaits] = createSignal(0);
  const counter: ChunkWaits = {
    hold: () => {
      setWaits((count) => count + 1);
      let held = true;
      return () => {
        if (!held) return;
        held = false;
        setWaits((count) => count - 1);
      };
    },
  };
  return createComponent(ChunkWaitsContext.Provider, {
    value: counter,
    get children() {
      const content = createMemo(() => props.children);
      const waiting = createMemo(() => waits() > 0);
      return createMemo(() => (waiting() ? untrack(() => props.fallback) : content())) as unknown as JSX.Element;
    },
  });
}

/** Resolves once no chunk load is under way, however it ended (a test file must not end with an import pending). */
export async function chunkLoadsSettled(): Promise<void> {
  while (loadsInFlight.size > 0) await Promise.allSettled([...loadsInFlight]);
}
