// Work that reads sizes or positions, run once the page's next layout is done and before that frame is painted: a
// read made earlier, while a change is still being built (a route change rebuilding a view), forces a layout of the
// half-built page, which the frame then lays out again.

/**
 * Calls `read` once after the next layout (a new size observation is reported then); returns a cancel. Where the
 * page has no size observer (tests without layout) it calls `read` at once. Not for use inside a size observer's
 * callback: an observation started there is skipped until the next frame, with a loop error.
 */
export function afterNextLayout(read: () => void): () => void {
  if (typeof ResizeObserver !== "function") {
    read();
    return () => undefined;
  }
  const observer = new ResizeObserver(() => {
    observer.disconnect();
    read();
  });
  observer.observe(document.documentElement);
  return () => observer.disconnect();
}
