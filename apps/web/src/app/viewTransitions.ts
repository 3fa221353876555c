// Route changes animate through the document's view transitions where the web view has them. A transition skipped
// by a newer navigation rejects its ready and finished promises with an abort, which is not a failure; the update
// callback's promise is left alone so a failing route update still surfaces.

type StartViewTransition = (update: () => unknown) => { ready: Promise<unknown>; finished: Promise<unknown> };

/** Wraps a router's transition start so skipped transitions never surface as unhandled rejections. */
export const handleRouterViewTransitionSkips = <A>(start: () => A, doc: Document = document): A => {
  const holder = doc as Document & { startViewTransition?: StartViewTransition };
  const native = holder.startViewTransition;
  if (typeof native !== "function") return start();
  const own = Object.prototype.hasOwnProperty.call(holder, "startViewTransition");
  const previous = Object.getOwnPropertyDescriptor(holder, "startViewTransition");
  Object.defineProperty(holder, "startViewTransition", {
    configurable: true,
    writable: true,
    value: (update: () => unknown) => {
      const transition = native.call(holder, update);
      transition.ready.catch(() => undefined);
      transition.finished.catch(() => undefined);
      return transition;
    },
  });
  try {
    return start();
  } finally {
    if (own && previous) Object.defineProperty(holder, "startViewTransition", previous);
    else delete (holder as { startViewTransition?: unknown }).startViewTransition;
  }
};
