// Writes an edited file back shortly after typing stops: one write in flight at a time, the newest text always
// written last, and whatever is still unsaved written once more when the view goes away.

export interface SaveTimers {
  readonly now: () => number;
  readonly set: (run: () => void, ms: number) => unknown;
  readonly clear: (handle: unknown) => void;
}

export const FILE_SAVE_DEBOUNCE_MS = 500;

const browserTimers: SaveTimers = {
  now: () => Date.now(),
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface FileSaveCoordinatorOptions {
  readonly debounceMs?: number;
  /** Writes the text; resolves true on success. A rejection counts as a failure. */
  readonly persist: (contents: string) => Promise<boolean>;
  readonly onPendingChange?: (pending: boolean) => void;
  readonly onConfirmed?: (contents: string) => void;
  readonly timers?: SaveTimers;
}

export interface FileSaveCoordinator {
  readonly change: (contents: string) => void;
  readonly dispose: () => void;
}

export function createFileSaveCoordinator(options: FileSaveCoordinatorOptions): FileSaveCoordinator {
  const timers = options.timers ?? browserTimers;
  const debounceMs = options.debounceMs ?? FILE_SAVE_DEBOUNCE_MS;
  let latest = "";
  let revision = 0;
  let writtenRevision = 0;
  let lastChangeAt = 0;
  let timer: unknown = null;
  let saving = false;
  let disposed = false;

  const schedule = (ms: number) => {
    if (timer !== null) timers.clear(timer);
    timer = timers.set(() => {
      timer = null;
      void flush();
    }, Math.max(0, ms));
  };

  async function flush(): Promise<void> {
    if (saving || revision === writtenRevision) return;
    saving = true;
    const contents = latest;
    const at = revision;
    let ok = false;
    try {
      ok = await options.persist(contents);
    } catch {
      ok = false;
    }
    saving = false;
    if (ok) {
      writtenRevision = at;
      options.onConfirmed?.(contents);
    }
    if (revision === at) {
      // A failed write stays pending until the next change retries it.
      if (ok) options.onPendingChange?.(false);
      return;
    }
    // Typed during the write: write again once the rest of the pause has passed (at once after unmount).
    schedule(disposed ? 0 : debounceMs - (timers.now() - lastChangeAt));
  }

  return {
    change(contents) {
      latest = contents;
      revision += 1;
      lastChangeAt = timers.now();
      options.onPendingChange?.(true);
      if (!disposed) schedule(debounceMs);
    },
    dispose() {
      disposed = true;
      if (timer !== null) timers.clear(timer);
      timer = null;
      if (revision !== writtenRevision) void flush();
    },
  };
}
