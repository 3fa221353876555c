// Moving the new-draft composer from under its headline to the bottom of the screen on the first send: a slide on
// wide screens, a view transition of the composer's group on narrow ones. The draft route waits for either before it
// hands over to the thread route, so the navigation never cuts the movement short.
import { prefersReducedMotion } from "../../ui/effects/preferences.ts";

export const DRAFT_HERO_TRANSITION_ANIMATION_ID = "kavricode-draft-hero-transition";
export const DRAFT_HERO_TRANSITION_DURATION_MS = 180;
export const DRAFT_HERO_TRANSITION_EASING = "cubic-bezier(0.4, 0, 0.2, 1)";
export const MOBILE_COMPOSER_VIEW_TRANSITION_NAME = "kavricode-mobile-composer";
export const MOBILE_DRAFT_HEADLINE_VIEW_TRANSITION_NAME = "kavricode-mobile-draft-headline";
const NARROW_SCREEN_QUERY = "(max-width: 639px)";
const ROUTE_TRANSITION_MARKER = "mobileComposerRouteTransition";

interface ViewTransitionLike {
  readonly finished: Promise<unknown>;
}
type StartViewTransition = (update: () => void | Promise<void>) => ViewTransitionLike;

/** The narrow-screen transition in progress, so the route can wait for it. */
let mobileTransitionInProgress: Promise<void> | null = null;

export interface ComposerRect {
  readonly left: number;
  readonly top: number;
}

const isNarrowScreen = (): boolean => typeof window.matchMedia === "function" && window.matchMedia(NARROW_SCREEN_QUERY).matches;

/** Runs `update` exactly once: inside the narrow-screen view transition when one applies, else directly. */
export async function runMobileComposerTransition(update: () => void): Promise<void> {
  if (typeof document === "undefined") return update();
  const start = (document as Document & { startViewTransition?: StartViewTransition }).startViewTransition;
  if (!isNarrowScreen() || prefersReducedMotion() || typeof start !== "function") return update();
  let ran = false;
  const runOnce = () => {
    if (ran) return;
    ran = true;
    update();
  };
  const root = document.documentElement;
  root.dataset[ROUTE_TRANSITION_MARKER] = "true";
  let own: Promise<void> | null = null;
  try {
    const transition = start.call(document, runOnce);
    own = transition.finished.then(
      () => undefined,
      () => undefined,
    );
    mobileTransitionInProgress = own;
    try {
      await transition.finished;
    } catch {
      runOnce();
    }
  } catch {
    runOnce();
  } finally {
    if (own !== null && mobileTransitionInProgress === own) mobileTransitionInProgress = null;
    delete root.dataset[ROUTE_TRANSITION_MARKER];
  }
}

/** Resolves once no draft hero movement is left running; a cancelled slide counts as finished. */
export async function waitForDraftHeroTransition(): Promise<void> {
  const waits: Promise<unknown>[] = [];
  if (mobileTransitionInProgress) waits.push(mobileTransitionInProgress);
  if (typeof document !== "undefined" && typeof document.getAnimations === "function") {
    for (const animation of document.getAnimations()) {
      if (animation.id === DRAFT_HERO_TRANSITION_ANIMATION_ID) waits.push(animation.finished.catch(() => undefined));
    }
  }
  await Promise.all(waits);
}

/** The slide from the previous place; none under reduced motion, during the view transition, or for a tiny move. */
export function startDraftHeroLayoutTransition(input: {
  readonly stateChanged: boolean;
  readonly transitionGroup: HTMLElement | null;
  readonly previousComposerRect: ComposerRect | null;
  readonly nextComposerRect: ComposerRect | null;
}): Animation | null {
  const { transitionGroup: group, previousComposerRect: from, nextComposerRect: to } = input;
  if (!input.stateChanged || prefersReducedMotion()) return null;
  if (document.documentElement.dataset[ROUTE_TRANSITION_MARKER] === "true") return null;
  if (!group || !from || !to || typeof group.animate !== "function") return null;
  const dx = from.left - to.left;
  const dy = from.top - to.top;
  if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) return null;
  const animation = group.animate([{ transform: `translate3d(${dx}px, ${dy}px, 0)` }, { transform: "translate3d(0, 0, 0)" }], {
    duration: DRAFT_HERO_TRANSITION_DURATION_MS,
    easing: DRAFT_HERO_TRANSITION_EASING,
  });
  animation.id = DRAFT_HERO_TRANSITION_ANIMATION_ID;
  return animation;
}
