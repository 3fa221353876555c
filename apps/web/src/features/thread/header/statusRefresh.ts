// Refreshing the repository status when the window comes back: focus and visibility often fire together, so each
// (re)starts one short timer and a burst sends one refresh.
export const STATUS_REFRESH_DEBOUNCE_MS = 250;

export interface DebounceClock {
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
}

export const createDebouncedRefresh = (refresh: () => void, clock: DebounceClock, delayMs = STATUS_REFRESH_DEBOUNCE_MS) => {
  let handle: unknown = null;
  const cancel = () => {
    if (handle !== null) clock.clearTimeout(handle);
    handle = null;
  };
  return {
    trigger: () => {
      cancel();
      handle = clock.setTimeout(() => {
        handle = null;
        refresh();
      }, delayMs);
    },
    cancel,
  };
};
