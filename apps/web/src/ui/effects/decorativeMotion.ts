// Endless decorative motion (the brand word's sheen, the metal titles, the composer's breathing beam, the empty
// states' orb) shows nothing that changes, yet each of its frames is drawn: without a graphics processor the
// sidebar's sheen alone kept several cores busy and the web process growing while the window sat untouched, and the
// composer's beam two more. It moves only while someone is using the window: the document element carries
// `data-motion-rest` while the page is hidden, the window has lost focus, or no input came for a while (a page just
// opened counts as one without input until the first: one left to itself, a tab opened in the background or a window
// restored at login, never moves, where its first 15 s of motion were most of the processor time it took); the
// stylesheets pause their animations under it (they resume where they stopped; the beam's fades end at once) and
// script-driven motion stops its frame loop (`watchDecorativeMotionRest`).

import { PAGE_INPUT_EVENTS, PAGE_REST_ATTRIBUTE, watchPageRest } from "../../lib/pageInUse.ts";

/** How long after the last input the sweeps come to rest. */
export const DECORATIVE_MOTION_IDLE_MS = 15_000;

export const DECORATIVE_MOTION_REST_ATTRIBUTE = PAGE_REST_ATTRIBUTE;

export interface DecorativeMotionOptions {
  readonly idleMs?: number;
  readonly now?: () => number;
}

/**
 * Keeps `data-motion-rest` on the window's document element in step with the page's activity. Input only records
 * its time while the page is awake, so a moving pointer costs a subtraction, not a timer. Returns the uninstaller.
 */
export function installDecorativeMotionRest(win: Window = window, options: DecorativeMotionOptions = {}): () => void {
  const idleMs = options.idleMs ?? DECORATIVE_MOTION_IDLE_MS;
  const now = options.now ?? (() => win.performance.now());
  const root = win.document.documentElement;
  // At rest from the start: the first input, or the window gaining focus, wakes it.
  let lastInput = Number.NEGATIVE_INFINITY;
  let focused = true;
  let timer: number | undefined;

  const resting = () => win.document.visibilityState === "hidden" || !focused || now() - lastInput >= idleMs;
  const apply = () => {
    const rest = resting();
    if (rest) root.setAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE, "");
    else root.removeAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE);
    if (timer !== undefined) win.clearTimeout(timer);
    timer = undefined;
    // Awake: look again when the quiet period since the last input would end; input meanwhile pushes it on.
    if (!rest) timer = win.setTimeout(apply, Math.max(0, lastInput + idleMs - now()));
  };
  const onInput = () => {
    lastInput = now();
    if (root.hasAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE)) apply();
  };
  const onFocus = () => {
    focused = true;
    lastInput = now();
    apply();
  };
  const onBlur = () => {
    focused = false;
    apply();
  };

  for (const type of PAGE_INPUT_EVENTS) win.addEventListener(type, onInput, { capture: true, passive: true });
  win.addEventListener("focus", onFocus);
  win.addEventListener("blur", onBlur);
  win.document.addEventListener("visibilitychange", apply);
  apply();

  return () => {
    for (const type of PAGE_INPUT_EVENTS) win.removeEventListener(type, onInput, { capture: true });
    win.removeEventListener("focus", onFocus);
    win.removeEventListener("blur", onBlur);
    win.document.removeEventListener("visibilitychange", apply);
    if (timer !== undefined) win.clearTimeout(timer);
    root.removeAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE);
  };
}

/**
 * Calls `onChange` with whether decorative motion rests, now and at each change of the mark (the same state may be
 * reported twice). Returns the unsubscriber.
 */
export function watchDecorativeMotionRest(onChange: (resting: boolean) => void, root: HTMLElement = document.documentElement): () => void {
  return watchPageRest(onChange, root);
}
