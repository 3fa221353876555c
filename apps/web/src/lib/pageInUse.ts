// Work done ahead for what someone may do next (a panel's workers started and warmed) waits until someone uses the
// page: a page opened and left to itself (a tab restored in the background, a reload nobody looks at) did it all for
// nothing, and its processor time was most of what such a page cost. The page is in use from its first input, or
// once its window gains focus; `main.tsx` installs the watch before anything renders.

/** The inputs that show someone at the page. */
export const PAGE_INPUT_EVENTS = ["pointerdown", "pointermove", "keydown", "wheel", "touchstart"] as const;

interface PageUse {
  used: boolean;
  readonly waiting: Set<() => void>;
}

const uses = new WeakMap<Window, PageUse>();

/** Watches `win` for its first input or focus gain; returns the uninstaller. */
export function installPageInUse(win: Window = window): () => void {
  const use: PageUse = { used: false, waiting: new Set() };
  uses.set(win, use);
  const remove = () => {
    for (const type of PAGE_INPUT_EVENTS) win.removeEventListener(type, onUse, { capture: true });
    win.removeEventListener("focus", onUse);
  };
  function onUse() {
    remove();
    use.used = true;
    const waiting = [...use.waiting];
    use.waiting.clear();
    for (const run of waiting) run();
  }
  for (const type of PAGE_INPUT_EVENTS) win.addEventListener(type, onUse, { capture: true, passive: true });
  win.addEventListener("focus", onUse);
  return () => {
    remove();
    uses.delete(win);
  };
}

/**
 * Runs `run` once the page is in use: at once when it already is, or where nothing watches it (no document, a page
 * without the watch). Returns the cancel of a run still waiting.
 */
export function whenPageInUse(run: () => void, win: Window | undefined = typeof window === "undefined" ? undefined : window): () => void {
  const use = win ? uses.get(win) : undefined;
  if (!use || use.used) {
    run();
    return () => undefined;
  }
  use.waiting.add(run);
  return () => void use.waiting.delete(run);
}

/**
 * The mark the document element carries while nobody is at the page: hidden, its window unfocused, or no input for a
 * while (`installDecorativeMotionRest`, which keeps it, says how long). Decorative motion stops under it and idle
 * workers are let go.
 */
export const PAGE_REST_ATTRIBUTE = "data-motion-rest";

/**
 * Calls `onChange` with whether the page rests, now and at each change of the mark (the same state may be reported
 * twice). Nothing to watch without a document (a worker, a test in node). Returns the unsubscriber.
 */
export function watchPageRest(onChange: (resting: boolean) => void, root: HTMLElement | undefined = typeof document === "undefined" ? undefined : document.documentElement): () => void {
  if (!root) return () => undefined;
  const read = () => onChange(root.hasAttribute(PAGE_REST_ATTRIBUTE));
  const observer = new MutationObserver(read);
  observer.observe(root, { attributes: true, attributeFilter: [PAGE_REST_ATTRIBUTE] });
  read();
  return () => observer.disconnect();
}
