// A resize observer whose reports the test gives, for views that place what they draw by its measured size: nothing
// is reported until the test names elements and their heights, and those one report names reach each observer that
// watches them in one call, as the page gives them.
import { vi } from "vitest";

interface Watcher {
  readonly callback: ResizeObserverCallback;
  readonly targets: Set<Element>;
  readonly self: ResizeObserver;
}

export function drivenResizeObserver(inlineSize: number) {
  const watchers: Watcher[] = [];
  /** Puts the observer in place of the page's; call before each test, which starts with no observer. */
  const install = () => {
    watchers.length = 0;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        private readonly watcher: Watcher;
        constructor(callback: ResizeObserverCallback) {
          this.watcher = { callback, targets: new Set(), self: this as unknown as ResizeObserver };
          watchers.push(this.watcher);
        }
        observe(target: Element) {
          this.watcher.targets.add(target);
        }
        unobserve(target: Element) {
          this.watcher.targets.delete(target);
        }
        disconnect() {
          this.watcher.targets.clear();
        }
      },
    );
  };
  /** One report: each element at its height, to every observer that watches it. */
  const report = (sizes: ReadonlyArray<readonly [Element, number]>) => {
    for (const watcher of watchers) {
      const records = sizes
        .filter(([target]) => watcher.targets.has(target))
        .map(([target, blockSize]) => {
          const box = { blockSize, inlineSize };
          return { target, borderBoxSize: [box], contentBoxSize: [box], devicePixelContentBoxSize: [box], contentRect: new DOMRect(0, 0, inlineSize, blockSize) };
        });
      if (records.length > 0) watcher.callback(records, watcher.self);
    }
  };
  return { install, report };
}
