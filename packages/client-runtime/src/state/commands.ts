// Commands over the value registry: how runs of one lane key are serialised, shared or coalesced, and how their
// outcomes are reported. The lane tables belong to the value registry, so a discarded registry takes its lanes along.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import { Cause, Effect, Exit } from "effect";

/** The settled outcome of a command: success with a value, or failure with a cause (failures, defects, interruptions). */
export type AtomCommandResult<A, E = unknown> = Exit.Exit<A, E>;

export type AtomCommandConcurrency<I> =
  | "parallel"
  | { readonly mode: "serial" | "singleFlight" | "latest"; readonly key: (input: I) => string };

export interface AtomCommand<I, A, E = unknown> {
  readonly label: string;
  readonly run: (registry: Registry.Registry, input: I) => Promise<AtomCommandResult<A, E>>;
}

interface LatestBatch {
  run: () => Promise<AtomCommandResult<unknown, unknown>>;
  readonly callers: Array<(result: AtomCommandResult<unknown, unknown>) => void>;
}
interface LatestLane {
  running: boolean;
  pending: LatestBatch | undefined;
}
interface LaneTables {
  readonly singleFlight: Map<string, Promise<unknown>>;
  readonly serial: Map<string, Promise<unknown>>;
  readonly latest: Map<string, LatestLane>;
}

export interface AtomCommandScheduler {
  readonly schedule: <I, A, E>(
    registry: Registry.Registry,
    concurrency: AtomCommandConcurrency<I>,
    input: I,
    run: () => Promise<AtomCommandResult<A, E>>,
  ) => Promise<AtomCommandResult<A, E>>;
}

/** A run that throws (or rejects) becomes a failure with a defect. */
const guarded = async <A, E>(run: () => Promise<AtomCommandResult<A, E>>): Promise<AtomCommandResult<A, E>> => {
  try {
    return await run();
  } catch (defect) {
    return Exit.die(defect);
  }
};

export const createAtomCommandScheduler = (): AtomCommandScheduler => {
  const tables = new WeakMap<Registry.Registry, LaneTables>();
  const tablesOf = (registry: Registry.Registry): LaneTables => {
    let found = tables.get(registry);
    if (!found) {
      found = { singleFlight: new Map(), serial: new Map(), latest: new Map() };
      tables.set(registry, found);
    }
    return found;
  };

  const latest = <A, E>(
    lanes: Map<string, LatestLane>,
    key: string,
    run: () => Promise<AtomCommandResult<A, E>>,
  ): Promise<AtomCommandResult<A, E>> =>
    new Promise((resolve) => {
      let lane = lanes.get(key);
      if (!lane) {
        lane = { running: false, pending: undefined };
        lanes.set(key, lane);
      }
      const caller = resolve as (result: AtomCommandResult<unknown, unknown>) => void;
      if (lane.pending) {
        lane.pending.run = run as LatestBatch["run"];
        lane.pending.callers.push(caller);
      } else {
        lane.pending = { run: run as LatestBatch["run"], callers: [caller] };
      }
      if (lane.running) return;
      lane.running = true;
      const owned = lane;
      void (async () => {
        while (owned.pending) {
          const batch = owned.pending;
          owned.pending = undefined;
          const result = await guarded(batch.run);
          for (const deliver of batch.callers) deliver(result);
        }
        owned.running = false;
        if (lanes.get(key) === owned) lanes.delete(key);
      })();
    });

  return {
    schedule: (registry, concurrency, input, run) => {
      if (concurrency === "parallel") return guarded(run);
      const key = concurrency.key(input);
      const lanes = tablesOf(registry);
      switch (concurrency.mode) {
        case "singleFlight": {
          const inFlight = lanes.singleFlight.get(key);
          if (inFlight) return inFlight as Promise<never>;
          const started = guarded(run);
          lanes.singleFlight.set(key, started);
          void started.then(() => {
            if (lanes.singleFlight.get(key) === started) lanes.singleFlight.delete(key);
          });
          return started;
        }
        case "serial": {
          const previous = lanes.serial.get(key) ?? Promise.resolve();
          // Results never reject, so a failed run never blocks the next one.
          const next = previous.then(() => guarded(run));
          lanes.serial.set(key, next);
          void next.then(() => {
            if (lanes.serial.get(key) === next) lanes.serial.delete(key);
          });
          return next;
        }
        case "latest":
          return latest(lanes.latest, key, run);
      }
    },
  };
};

export interface AtomCommandReporter {
  readonly error: (message: string, attributes?: Record<string, unknown>) => void;
  readonly warn: (message: string, attributes?: Record<string, unknown>) => void;
}
export const consoleCommandReporter: AtomCommandReporter = {
  error: (message, attributes) => console.error(message, attributes ?? {}),
  warn: (message, attributes) => console.warn(message, attributes ?? {}),
};

export interface AtomCommandReportOptions {
  readonly label?: string;
  readonly reportFailure?: boolean;
  readonly reportDefect?: boolean;
}

/** True when the failure holds interruptions only. */
export const isAtomCommandInterrupted = <A, E>(result: AtomCommandResult<A, E>): boolean =>
  Exit.isFailure(result) && Cause.isInterruptedOnly(result.cause);

/** The one error that best represents the cause: the first failure, else the first defect, else the cause. */
export const squashAtomCommandFailure = <E>(cause: Cause.Cause<E>): unknown => Cause.squash(cause);

export const mapAtomCommandResult = <A, B, E>(
  result: AtomCommandResult<A, E>,
  f: (value: A) => B,
): AtomCommandResult<B, E> => Exit.map(result, f);

export const reportAtomCommandResult = <A, E>(
  result: AtomCommandResult<A, E>,
  options: AtomCommandReportOptions,
  reporter: AtomCommandReporter = consoleCommandReporter,
  fallbackLabel = "atom command",
): void => {
  if (Exit.isSuccess(result) || Cause.isInterruptedOnly(result.cause)) return;
  const label = options.label ?? fallbackLabel;
  if (Cause.isDie(result.cause)) {
    if (options.reportDefect !== false) reporter.error(`[atom-command] ${label} defected`, { cause: Cause.pretty(result.cause) });
    return;
  }
  if (options.reportFailure !== false) {
    reporter.warn(`[atom-command] ${label} failed`, { error: squashAtomCommandFailure(result.cause) });
  }
};

/** A promise's outcome as a result: a rejection is a failure, never a thrown exception. */
export const settlePromise = async <A>(promise: () => Promise<A>): Promise<AtomCommandResult<A, unknown>> => {
  try {
    return Exit.succeed(await promise());
  } catch (error) {
    return Exit.fail(error);
  }
};

/** A settled value's result as a command result; undefined while it has none. */
export const settleAsyncResult = <A, E>(result: Result.Result<A, E>): AtomCommandResult<A, E> | undefined => {
  if (result._tag === "Initial" || result.waiting) return undefined;
  return result._tag === "Success" ? Exit.succeed(result.value) : Exit.failCause(result.cause);
};

/** Mounts a request-backed value and waits for its settled result. */
export const executeAtomQuery = <A, E>(
  registry: Registry.Registry,
  atom: Atom.Atom<Result.Result<A, E>>,
): Promise<AtomCommandResult<A, E>> =>
  new Promise((resolve) => {
    const unmount = registry.mount(atom);
    let done = false;
    let cancel: () => void = () => undefined;
    const check = (value: Result.Result<A, E>) => {
      if (done) return;
      const settled = settleAsyncResult(value);
      if (!settled) return;
      done = true;
      cancel();
      unmount();
      resolve(settled);
    };
    cancel = registry.subscribe(atom, check, { immediate: false });
    check(registry.get(atom));
  });

/** Runs an operation and reports its outcome. */
export const executeAtomCommand = async <A>(
  operation: () => Promise<A>,
  options: AtomCommandReportOptions = {},
  reporter?: AtomCommandReporter,
): Promise<AtomCommandResult<A, unknown>> => {
  const result = await settlePromise(operation);
  reportAtomCommandResult(result, options, reporter);
  return result;
};

/** Runs a command and reports its outcome under the given label, else the command's own. */
export const runAtomCommand = async <I, A, E>(
  registry: Registry.Registry,
  command: AtomCommand<I, A, E>,
  input: I,
  options: AtomCommandReportOptions = {},
  reporter?: AtomCommandReporter,
): Promise<AtomCommandResult<A, E>> => {
  const result = await command.run(registry, input);
  reportAtomCommandResult(result, options, reporter, command.label);
  return result;
};

export type AtomOperation<A> = (signal: AbortSignal) => Promise<A>;

/**
 * A command whose run takes its lane, wraps the operation `execute` makes in a one-shot value labelled with the
 * command's label, mounts it and returns its settled result. A rejection is a failure; a throw is a defect.
 */
export const createRuntimeCommand = <I, A>(options: {
  readonly label: string;
  readonly execute: (input: I, registry: Registry.Registry) => AtomOperation<A>;
  readonly scheduler?: AtomCommandScheduler;
  readonly concurrency?: AtomCommandConcurrency<I>;
}): AtomCommand<I, A, unknown> => {
  const scheduler = options.scheduler ?? createAtomCommandScheduler();
  const concurrency = options.concurrency ?? "parallel";
  return {
    label: options.label,
    run: (registry, input) =>
      scheduler.schedule(registry, concurrency, input, async () => {
        let operation: AtomOperation<A>;
        try {
          operation = options.execute(input, registry);
        } catch (defect) {
          return Exit.die(defect);
        }
        const oneShot = Atom.make(
          Effect.tryPromise({ try: (signal) => operation(signal), catch: (error) => error }),
        ).pipe(Atom.withLabel(options.label));
        return executeAtomQuery(registry, oneShot);
      }),
  };
};

/** Runs one operation inside an existing lane and returns its value, or rejects with its squashed cause. */
export const scheduleAtomCommandEffect = async <I, A>(
  registry: Registry.Registry,
  scheduler: AtomCommandScheduler,
  concurrency: AtomCommandConcurrency<I>,
  input: I,
  operation: () => Promise<A>,
): Promise<A> => {
  const result = await scheduler.schedule(registry, concurrency, input, () => settlePromise(operation));
  if (Exit.isSuccess(result)) return result.value;
  throw squashAtomCommandFailure(result.cause);
};
