// The composer's slide between the centred empty-draft layout and its docked place: the new position is measured
// after layout and before paint, and the group moves from where it was.
import { createRenderEffect, on, onCleanup, type Accessor } from "solid-js";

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

export interface DraftHeroLayoutTransition {
  readonly setTransitionGroup: (element: HTMLElement | undefined) => void;
  readonly setComposerAnchor: (element: HTMLElement | undefined) => void;
  readonly captureComposerRect: () => void;
}

export const createDraftHeroLayoutTransition = (
  isDraftHero: Accessor<boolean>,
  start: StartDraftHeroLayoutTransition,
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
