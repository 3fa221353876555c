// The composer's slide between the centred empty-draft layout and its docked place: the new position is measured
// after layout and before paint, and the group moves from where it was.
import { createRenderEffect, on, onCleanup, type Accessor } from "solid-js";
import { prefersReducedMotion } from "../../../ui/effects/preferences.ts";

export interface ComposerRect {
  readonly left: number;
  readonly top: number;
}

export type StartDraftHeroLayoutTransition = (input: {
  readonly stateChanged: boolean;
  readonly transitionGroup: HTMLElement | null;
  readonly previousComposerRect: ComposerRect | null;
  readonly nextComposerRect: ComposerRect | null;
}) => Animation | null;

const SLIDE_MS = 180;
const SLIDE_EASING = "cubic-bezier(0.4, 0, 0.2, 1)";


/** The slide itself, until the composer's own lands: nothing under reduced motion, a route transition or a tiny move. */
export const startDraftHeroSlide: StartDraftHeroLayoutTransition = (input) => {
  const { transitionGroup: group, previousComposerRect: from, nextComposerRect: to } = input;
  if (!input.stateChanged || !group || !from || !to || prefersReducedMotion()) return null;
  if (document.documentElement.dataset["mobileComposerRouteTransition"] === "true") return null;
  const dx = from.left - to.left;
  const dy = from.top - to.top;
  if ((Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) || typeof group.animate !== "function") return null;
  return group.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], {
    duration: SLIDE_MS,
    easing: SLIDE_EASING,
    id: "kavricode-draft-hero-transition",
  });
};

export interface DraftHeroLayoutTransition {
  readonly setTransitionGroup: (element: HTMLElement | undefined) => void;
  readonly setComposerAnchor: (element: HTMLElement | undefined) => void;
  readonly captureComposerRect: () => void;
}

export const createDraftHeroLayoutTransition = (
  isDraftHero: Accessor<boolean>,
  start: StartDraftHeroLayoutTransition = startDraftHeroSlide,
): DraftHeroLayoutTransition => {
  let group: HTMLElement | undefined;
  let anchor: HTMLElement | undefined;
  let previousState = isDraftHero();
  let previousRect: ComposerRect | null = null;
  let running: Animation | null = null;
  const measure = (): ComposerRect | null => {
    const rect = anchor?.getBoundingClientRect();
    return rect ? { left: rect.left, top: rect.top } : null;
  };
  createRenderEffect(
    on(
      isDraftHero,
      (state) => {
        queueMicrotask(() => {
          const next = measure();
          running?.cancel();
          const slide = start({
            stateChanged: state !== previousState,
            transitionGroup: group ?? null,
            previousComposerRect: previousRect,
            nextComposerRect: next,
          });
          running = slide;
          if (slide) {
            const forget = () => {
              if (running === slide) running = null;
            };
            slide.addEventListener("finish", forget);
            slide.addEventListener("cancel", forget);
          }
          previousState = state;
          previousRect = next;
        });
      },
      { defer: true },
    ),
  );
  onCleanup(() => running?.cancel());
  return {
    setTransitionGroup: (element) => {
      group = element;
    },
    setComposerAnchor: (element) => {
      anchor = element;
    },
    captureComposerRect: () => {
      previousRect = measure();
    },
  };
};
