// Keeps idle threads' cached snapshots current in the background, so that opening a thread that was busy elsewhere
// resumes from a recent sequence instead of paying for the whole gap. It fetches, stores and forgets.
import type {
  OrchestrationShellSnapshot,
  OrchestrationThreadDetailSnapshot,
  OrchestrationThreadShell,
} from "@kavri/contracts";
import type { PreparedConnection } from "../connection/model.ts";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import type { Scheduler } from "../connection/scheduler.ts";
import type { EnvironmentCache } from "./cache.ts";
import type { StateLogger } from "./environment.ts";
import type { ThreadSnapshotLoader } from "./snapshotLoaders.ts";
import { LatestDebouncer } from "./timing.ts";

export const THREAD_WARMER_MAX_PER_PASS = 64;
export const THREAD_WARMER_CONCURRENCY = 2;
export const THREAD_WARMER_QUIET_MS = 1_500;

export interface ThreadWarmerDeps {
  readonly environmentId: string;
  readonly prepared: () => PreparedConnection | undefined;
  readonly cache: EnvironmentCache;
  readonly loader: ThreadSnapshotLoader;
  readonly clock: Scheduler;
  readonly logger: StateLogger;
}

/** Thread id to the `updatedAt` its cache is known to hold. */
export type ThreadWarmerKnown = Map<string, string>;

const isBusy = (thread: OrchestrationThreadShell) =>
  thread.session?.status === "starting" || thread.session?.status === "running";

/** The threads that may need a fetch: idle, changed since known, newest first, at most one pass's worth. */
export const planThreadWarming = (input: {
  readonly snapshot: OrchestrationShellSnapshot;
  readonly known: ReadonlyMap<string, string>;
}): ReadonlyArray<OrchestrationThreadShell> => {
  const candidates = input.snapshot.threads.filter((thread) => {
    if (isBusy(thread)) return false;
    const known = input.known.get(thread.id);
    return known === undefined || known < thread.updatedAt;
  });
  // Array sort is stable: equal times keep their snapshot order.
  candidates.sort((a, b) => (a.updatedAt > b.updatedAt ? -1 : a.updatedAt < b.updatedAt ? 1 : 0));
  return candidates.slice(0, THREAD_WARMER_MAX_PER_PASS);
};

export const cacheIsCurrent = (
  cached: OrchestrationThreadDetailSnapshot | undefined,
  shell: OrchestrationThreadShell,
): boolean => cached !== undefined && !(cached.thread.updatedAt < shell.updatedAt);

/** One pass; returns the number of planned threads. */
export const runThreadWarmingPass = async (
  deps: ThreadWarmerDeps,
  snapshot: OrchestrationShellSnapshot,
  known: ThreadWarmerKnown,
): Promise<number> => {
  const prepared = deps.prepared();
  if (!prepared) return 0;
  const planned = planThreadWarming({ snapshot, known });
  let next = 0;
  const warm = async (shell: OrchestrationThreadShell) => {
    try {
      const cached = await deps.cache.loadThread(deps.environmentId, shell.id).catch(() => undefined);
      if (cacheIsCurrent(cached, shell)) {
        known.set(shell.id, cached!.thread.updatedAt);
        return;
      }
      const loaded = await deps.loader.load(prepared, shell.id);
      if (!loaded) {
        // The server cannot return it: leave it alone until its shell changes.
        known.set(shell.id, shell.updatedAt);
        return;
      }
      await deps.cache.saveThread(deps.environmentId, loaded);
      known.set(shell.id, loaded.thread.updatedAt);
    } catch (error) {
      deps.logger.debug?.("Could not warm a thread's cache.", {
        environmentId: deps.environmentId,
        threadId: shell.id,
        ...safeErrorLogAttributes(error),
      });
    }
  };
  const worker = async () => {
    while (next < planned.length) await warm(planned[next++]!);
  };
  await Promise.all(Array.from({ length: Math.min(THREAD_WARMER_CONCURRENCY, planned.length) }, worker));
  return planned.length;
};

/**
 * Runs passes for the offered live shell snapshots: each waits for 1,500 ms without a newer one, passes run one after
 * another, and a full pass is followed at once by another on the same snapshot while the previous one made progress.
 */
export const startThreadWarmer = (deps: ThreadWarmerDeps) => {
  const known: ThreadWarmerKnown = new Map();
  let stopped = false;
  const run = async (snapshot: OrchestrationShellSnapshot) => {
    for (;;) {
      if (stopped) return;
      const before = new Map(known);
      const planned = await runThreadWarmingPass(deps, snapshot, known);
      if (planned < THREAD_WARMER_MAX_PER_PASS) return;
      // Failures leave threads unknown; repeat only while a pass learns something, so recurring failures end it.
      const learned = known.size !== before.size || [...known].some(([id, at]) => before.get(id) !== at);
      if (!learned) return;
    }
  };
  const queue = new LatestDebouncer<OrchestrationShellSnapshot>(deps.clock, THREAD_WARMER_QUIET_MS, run);
  return {
    offer: (snapshot: OrchestrationShellSnapshot) => queue.offer(snapshot),
    stop: () => {
      stopped = true;
      queue.close();
    },
    known: known as ReadonlyMap<string, string>,
  };
};
