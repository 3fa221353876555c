// Streams bound to one environment's connection: `followStreamOver` turns a follow of the environment's scope (the
// callback that runs while the environment is registered and again when its entry changes) into one stream that
// restarts its source with every scope and ends only when its reader stops or the source fails; `runStreamOver`
// runs a stream once against the scope it acquires; `pushStream` reads a subscription that pushes to a callback.

/** Starts `start` with the environment's scope while it is registered; the returned function stops the follow. */
export type FollowScope<S> = (environmentId: string, start: (scope: S) => () => void) => () => void;

/** A stream made for one scope; it ends (its iteration is returned) once `signal` aborts. */
export type ScopedStream<S, A> = (scope: S, signal: AbortSignal) => AsyncIterable<A>;

type Pending<A> = { readonly kind: "item"; readonly value: A } | { readonly kind: "failure"; readonly cause: unknown };

/** Items handed in by a producer, read in order by one reader; `onEnd` runs once, when either side ends it. */
const itemQueue = <A>(onEnd: () => void) => {
  const pending: Array<Pending<A>> = [];
  let wake: (() => void) | undefined;
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    onEnd();
    wake?.();
  };
  const iterator: AsyncIterableIterator<A> = {
    [Symbol.asyncIterator]: () => iterator,
    next: async () => {
      for (;;) {
        const entry = pending.shift();
        if (entry?.kind === "item") return { done: false, value: entry.value };
        if (entry?.kind === "failure") {
          end();
          throw entry.cause;
        }
        if (ended) return { done: true, value: undefined };
        await new Promise<void>((resolve) => (wake = resolve));
        wake = undefined;
      }
    },
    return: async () => {
      end();
      pending.length = 0;
      return { done: true, value: undefined };
    },
  };
  const offer = (entry: Pending<A>) => {
    if (ended) return;
    pending.push(entry);
    wake?.();
  };
  return {
    iterator,
    push: (value: A) => offer({ kind: "item", value }),
    fail: (cause: unknown) => offer({ kind: "failure", cause }),
    end,
    isEnded: () => ended,
  };
};

/**
 * The items of `stream` run against each scope the follow hands over, in order; a new scope (the entry changed) stops
 * the stream of the previous one first. While there is no scope nothing is yielded. A failure of a stream that was
 * not stopped ends this one with that failure.
 */
export const followStreamOver = <S, A>(
  follow: FollowScope<S>,
  environmentId: string,
  stream: ScopedStream<S, A>,
): AsyncIterableIterator<A> => {
  let stopFollow: (() => void) | undefined;
  const queue = itemQueue<A>(() => stopFollow?.());
  const runOn = async (scope: S, abort: AbortController) => {
    const iterator = stream(scope, abort.signal)[Symbol.asyncIterator]();
    const stop = () => void iterator.return?.();
    abort.signal.addEventListener("abort", stop, { once: true });
    try {
      for (;;) {
        const next = await iterator.next();
        if (next.done || abort.signal.aborted) return;
        queue.push(next.value);
      }
    } catch (cause) {
      if (!abort.signal.aborted) queue.fail(cause);
    } finally {
      abort.signal.removeEventListener("abort", stop);
    }
  };
  stopFollow = follow(environmentId, (scope) => {
    const abort = new AbortController();
    void runOn(scope, abort);
    return () => abort.abort();
  });
  // A follow that handed over a scope and was ended in the same turn is stopped now.
  if (queue.isEnded()) stopFollow();
  return queue.iterator;
};

/** The items of `stream` run against the scope `acquire` gives; a failure to acquire fails the first read. */
export async function* runStreamOver<S, A>(acquire: () => Promise<S>, stream: ScopedStream<S, A>, signal?: AbortSignal): AsyncGenerator<A> {
  const scope = await acquire();
  const abort = new AbortController();
  const forward = () => abort.abort();
  signal?.addEventListener("abort", forward, { once: true });
  try {
    yield* stream(scope, abort.signal);
  } finally {
    signal?.removeEventListener("abort", forward);
    abort.abort();
  }
}

/**
 * A stream over a subscription that pushes its items to a callback: `start` begins it and returns its stop, which
 * runs once `signal` aborts or the reader stops.
 */
export const pushStream = <A>(start: (push: (item: A) => void) => () => void, signal: AbortSignal): AsyncIterableIterator<A> => {
  let stop: (() => void) | undefined;
  const queue = itemQueue<A>(() => {
    signal.removeEventListener("abort", queue.end);
    stop?.();
  });
  if (signal.aborted) {
    queue.end();
    return queue.iterator;
  }
  signal.addEventListener("abort", queue.end, { once: true });
  stop = start(queue.push);
  return queue.iterator;
};
