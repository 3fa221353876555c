// Reactions keyed by a dependency list: a scheduled pass reruns only those whose list changed (same-value
// comparison per element), running the previous cleanup first.

export interface DepsReaction {
  readonly deps: () => ReadonlyArray<unknown>;
  readonly run: () => void | (() => void);
}

export const createDepsReactions = (
  reactions: ReadonlyArray<DepsReaction>,
  queue: (run: () => void) => void = queueMicrotask,
) => {
  const state = reactions.map(() => ({ deps: undefined as ReadonlyArray<unknown> | undefined, cleanup: undefined as (() => void) | undefined }));
  let queued = false;
  let disposed = false;
  const changed = (previous: ReadonlyArray<unknown> | undefined, next: ReadonlyArray<unknown>) =>
    previous === undefined || previous.length !== next.length || next.some((value, index) => !Object.is(value, previous[index]));
  const flush = () => {
    if (disposed) return;
    reactions.forEach((reaction, index) => {
      const slot = state[index]!;
      const deps = reaction.deps();
      if (!changed(slot.deps, deps)) return;
      slot.deps = deps;
      const cleanup = slot.cleanup;
      slot.cleanup = undefined;
      cleanup?.();
      slot.cleanup = reaction.run() ?? undefined;
    });
  };
  return {
    schedule: () => {
      if (queued || disposed) return;
      queued = true;
      queue(() => {
        queued = false;
        flush();
      });
    },
    flush,
    dispose: () => {
      if (disposed) return;
      disposed = true;
      for (const slot of state) {
        const cleanup = slot.cleanup;
        slot.cleanup = undefined;
        cleanup?.();
      }
    },
  };
};
