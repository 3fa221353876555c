// Code the first screen does not need (the thread view, the prompt editor with Lexical, the chat Markdown pipeline)
// is fetched and compiled while the page is idle after its first paint, one chunk per idle moment, so that its first
// use does not wait for the network or the compiler, and the first paint does not wait for it.
import { LazyComposerPromptEditor } from "../features/composer/editor/lazyPromptEditor.tsx";
import { LazyChatMarkdown } from "../features/markdown/lazyChatMarkdown.ts";
import { LazyChatView } from "./lazyThreadViews.ts";

const IDLE_TIMEOUT_MS = 3_000;
// Where the engine has no idle callbacks (WebKit), a short pause stands in for one.
const NO_IDLE_PAUSE_MS = 150;

export interface IdleHost {
  readonly requestAnimationFrame: (run: () => void) => number;
  readonly cancelAnimationFrame: (handle: number) => void;
  readonly setTimeout: (run: () => void, ms: number) => number;
  readonly clearTimeout: (handle: number) => void;
  readonly requestIdleCallback?: ((run: () => void, options: { timeout: number }) => number) | undefined;
  readonly cancelIdleCallback?: ((handle: number) => void) | undefined;
}

const windowHost = (): IdleHost => ({
  requestAnimationFrame: (run) => window.requestAnimationFrame(run),
  cancelAnimationFrame: (handle) => window.cancelAnimationFrame(handle),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle),
  requestIdleCallback: typeof window.requestIdleCallback === "function" ? (run, options) => window.requestIdleCallback(run, options) : undefined,
  cancelIdleCallback: typeof window.cancelIdleCallback === "function" ? (handle) => window.cancelIdleCallback(handle) : undefined,
});

/**
 * Runs `loaders` one after another, each in an idle moment after the page's next paint; a failed load is left to the
 * first real use, which retries it. Returns the cancel.
 */
export function preloadWhenIdle(loaders: ReadonlyArray<() => Promise<unknown>>, host: IdleHost = windowHost()): () => void {
  let cancelled = false;
  let cancelPending = () => undefined as void;
  const whenIdle = (run: () => void) => {
    if (host.requestIdleCallback) {
      const handle = host.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
      cancelPending = () => host.cancelIdleCallback?.(handle);
    } else {
      const handle = host.setTimeout(run, NO_IDLE_PAUSE_MS);
      cancelPending = () => host.clearTimeout(handle);
    }
  };
  const next = (index: number) => {
    if (cancelled || index >= loaders.length) return;
    whenIdle(() => {
      if (cancelled) return;
      void loaders[index]!()
        .catch(() => undefined)
        .then(() => next(index + 1));
    });
  };
  // The frame that paints the first screen, then a task after it.
  const frame = host.requestAnimationFrame(() => {
    const handle = host.setTimeout(() => next(0), 0);
    cancelPending = () => host.clearTimeout(handle);
  });
  cancelPending = () => host.cancelAnimationFrame(frame);
  return () => {
    cancelled = true;
    cancelPending();
  };
}

/** The chunks the app preloads after its first paint. */
export const FIRST_USE_CHUNKS: ReadonlyArray<() => Promise<unknown>> = [
  () => LazyChatView.preload(),
  () => LazyComposerPromptEditor.preload(),
  () => LazyChatMarkdown.preload(),
];
