// Timing an update against the frame budget: the update is made at the start of a frame (right after its animation
// callbacks), and timed until that frame, or the first later one whose layout holds the update, has been painted.
// A resize observer's first report comes after the frame's style and layout, before its paint, so it sees exactly
// what the frame paints; a message posted from there arrives once the paint is done. An update that fits in one
// frame therefore measures its own script, style, layout and paint, without the wait for the display's next refresh.
//
// `installFramePaintProbe` is handed to `page.addInitScript`; pages then call `window.kavriFrameStart()` and
// `window.kavriUntilPainted(start, ready)`.

declare global {
  interface Window {
    /** Resolves inside the animation callbacks of the next frame, before its style and layout. */
    kavriFrameStart(): Promise<void>;
    /** The time from `start` until the end of the paint of the first frame in which `ready()` holds. */
    kavriUntilPainted(start: number, ready: () => boolean): Promise<number>;
  }
}

export function installFramePaintProbe(): void {
  window.kavriFrameStart = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  window.kavriUntilPainted = (start, ready) =>
    new Promise<number>((resolve) => {
      const probe = () => {
        const observer = new ResizeObserver(() => {
          observer.disconnect();
          if (!ready()) {
            requestAnimationFrame(probe);
            return;
          }
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - start);
          channel.port2.postMessage(null);
        });
        observer.observe(document.documentElement);
      };
      probe();
    });
}
