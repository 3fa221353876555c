// Route changes animate through the document's view transitions where the web view has them. The router starts
// none itself, so the shell holds each navigation back in the router's before-leave hook, starts a transition, and
// lets the navigation through from the transition's update callback, which ends once the router has settled (lazy
// views included). A transition skipped by a newer one rejects its ready and finished promises with an abort, which
// is not a failure.
//
// What a route transition animates (routeTransitions.css): only the routed pane's old image, fading out over the new
// pane, which is drawn live. The window itself is not captured, so the sidebar changes in place. A compositor that
// draws in software (no graphics processor) redraws every captured layer in each frame of the transition: the
// default cross-fade of two whole-window images in an isolated plus-lighter group cost it 60-90 ms a frame.
import "./routeTransitions.css";
import { useBeforeLeave, useIsRouting } from "@solidjs/router";
import { createEffect, createRoot, untrack } from "solid-js";
import { holdBeamMotion } from "../ui/effects/beam/beamMotion.ts";
import { prefersReducedMotion } from "../ui/effects/preferences.ts";

/**
 * The document element's mark while a route transition runs: "leaving" while the old view is captured (the routed
 * pane carries the transition's name), "entering" once the navigation is through (the new view has no captured
 * element, so it is drawn live under the old image).
 */
export const ROUTE_TRANSITION_MARKER = "routeTransition";

interface ViewTransitionLike {
  readonly ready: Promise<unknown>;
  readonly finished: Promise<unknown>;
  readonly updateCallbackDone?: Promise<unknown>;
}
type StartViewTransition = (update: () => Promise<void>) => ViewTransitionLike;

/** What the router's before-leave hook hands each listener (only the members used here). */
export interface RouteLeaveEvent {
  readonly to: string | number;
  readonly defaultPrevented: boolean;
  readonly preventDefault: () => void;
  readonly retry: (force?: boolean) => void;
}

export interface RouteViewTransitionOptions {
  readonly document?: Document;
  readonly prefersReducedMotion: () => boolean;
  /** Called right after the navigation was let through; resolves once the router has finished it. */
  readonly routeSettled: () => Promise<void>;
  /** Holds the page's own motion still while a transition runs; returns its release. */
  readonly holdMotion?: () => () => void;
}

/** The longest an update callback waits for the router before the new view is captured as it stands. */
export const ROUTE_SETTLE_LIMIT_MS = 2_000;

/**
 * A before-leave listener that runs each navigation the app starts inside a view transition. Back and forward (the
 * address has already changed when the router asks) go through untouched: holding them back would move the
 * history twice. So does any navigation while a transition is still running, ours or a view's (its new view is
 * live and shows it), one another listener has already refused, and every navigation without the API or under
 * reduced motion.
 */
export function createRouteViewTransitions(options: RouteViewTransitionOptions) {
  const doc = options.document ?? document;
  let running = false;
  return (event: RouteLeaveEvent): void => {
    const start = (doc as Document & { startViewTransition?: StartViewTransition }).startViewTransition;
    if (typeof start !== "function" || running || event.defaultPrevented) return;
    // A view's own transition (the composer docking) would be cut short by a new one.
    if ((doc as Document & { activeViewTransition?: unknown }).activeViewTransition) return;
    if (typeof event.to !== "string" || `#${event.to}` === doc.defaultView?.location.hash) return;
    if (options.prefersReducedMotion()) return;
    event.preventDefault();
    running = true;
    const marks = doc.documentElement.dataset;
    const update = async () => {
      event.retry(true);
      const settled = options.routeSettled();
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([settled, new Promise<void>((resolve) => (timer = setTimeout(resolve, ROUTE_SETTLE_LIMIT_MS)))]);
      clearTimeout(timer);
      marks[ROUTE_TRANSITION_MARKER] = "entering";
    };
    marks[ROUTE_TRANSITION_MARKER] = "leaving";
    const release = options.holdMotion?.() ?? (() => undefined);
    let transition: ViewTransitionLike;
    try {
      transition = start.call(doc, update);
    } catch {
      // A document that refuses to start one (hidden, or mid-teardown) still navigates.
      running = false;
      delete marks[ROUTE_TRANSITION_MARKER];
      release();
      event.retry(true);
      return;
    }
    transition.ready.catch(() => undefined);
    transition.updateCallbackDone?.catch(() => undefined);
    transition.finished
      .catch(() => undefined)
      .finally(() => {
        running = false;
        delete marks[ROUTE_TRANSITION_MARKER];
        release();
      });
  };
}

/** The shell's hook: every navigation of the app runs as a view transition where the document has them. */
export function useRouteViewTransitions(): void {
  const isRouting = useIsRouting();
  const listener = createRouteViewTransitions({
    prefersReducedMotion,
    // The composer's beam restyles, repaints and (without a graphics processor) rasters its glow in software at each
    // step: it holds still for the fraction of a second the transition's frames take.
    holdMotion: holdBeamMotion,
    routeSettled: () =>
      new Promise<void>((resolve) => {
        if (!untrack(isRouting)) return resolve();
        createRoot((dispose) =>
          createEffect(() => {
            if (isRouting()) return;
            dispose();
            resolve();
          }),
        );
      }),
  });
  useBeforeLeave((event) => listener(event));
}
