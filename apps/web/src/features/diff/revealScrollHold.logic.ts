// After a revealed line is scrolled to the middle, late scroll resets (the editor restoring its focus or state a
// frame or two later) would carry it away again: the position is held for a few frames, and given up at once when
// the user scrolls, touches, presses in the view or types. The line stays marked while the view draws its rows anew.

export const REVEAL_HOLD_FRAMES = 20;
export const REVEAL_HOLD_TOLERANCE_PX = 2;

export interface ScrollHoldHost {
  readonly read: () => number;
  readonly write: (top: number) => void;
  readonly requestFrame: (run: () => void) => number;
  readonly cancelFrame: (handle: number) => void;
}

/**
 * Holds `target` for the next `frames` frames; the returned function ends the hold early. `onDone` runs once when
 * the hold ends either way.
 */
export function holdScrollTop(host: ScrollHoldHost, target: number, onDone: () => void = () => {}, frames = REVEAL_HOLD_FRAMES): () => void {
  let left = frames;
  let handle = 0;
  let done = false;
  const finish = () => {
    done = true;
    onDone();
  };
  const frame = () => {
    if (done) return;
    if (Math.abs(host.read() - target) > REVEAL_HOLD_TOLERANCE_PX) host.write(target);
    if (--left > 0) handle = host.requestFrame(frame);
    else finish();
  };
  if (left > 0) handle = host.requestFrame(frame);
  else finish();
  return () => {
    if (done) return;
    host.cancelFrame(handle);
    finish();
  };
}

/** What ends a hold: the user taking the view over. Pointer presses are caught before the view's own handlers. */
export function endHoldOnUserInput(scroller: HTMLElement, end: () => void): () => void {
  const targets: ReadonlyArray<readonly [EventTarget, string, AddEventListenerOptions]> = [
    [scroller, "wheel", { passive: true }],
    [scroller, "touchstart", { passive: true }],
    [scroller, "pointerdown", { capture: true }],
    [window, "keydown", { capture: true }],
  ];
  const stop = () => {
    for (const [target, type, options] of targets) target.removeEventListener(type, onInput, options);
  };
  function onInput() {
    stop();
    end();
  }
  for (const [target, type, options] of targets) target.addEventListener(type, onInput, options);
  return stop;
}

export const REVEAL_MARK_ATTRIBUTE = "data-file-link-reveal";

/**
 * Marks the rows of `line` (its number and its text) under `root`, clearing any other line's mark, and marks them
 * again whenever the view draws them anew: the view replaces its rows when their colours arrive (seconds after a
 * fresh page opens a file), when an edit redraws them and when they scroll out and back, and a mark set once was lost
 * with the first of these. The returned function stops following the redraws.
 */
export function keepLineMarked(root: ParentNode & Node, line: number): () => void {
  const selector = `[data-line="${line}"]`;
  for (const marked of Array.from(root.querySelectorAll(`[${REVEAL_MARK_ATTRIBUTE}]`))) {
    if (!marked.matches(selector)) marked.removeAttribute(REVEAL_MARK_ATTRIBUTE);
  }
  const mark = () => {
    for (const row of Array.from(root.querySelectorAll(`${selector}:not([${REVEAL_MARK_ATTRIBUTE}])`))) row.setAttribute(REVEAL_MARK_ATTRIBUTE, "");
  };
  mark();
  // only added rows need it; marking sets an attribute, which is not watched, so it does not call itself again
  const observer = new MutationObserver(mark);
  observer.observe(root, { childList: true, subtree: true });
  return () => observer.disconnect();
}
