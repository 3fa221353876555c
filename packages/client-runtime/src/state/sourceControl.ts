// Source control as the client holds it: the branch list of a working directory (its unfiltered first page cached on
// the device so the new-task picker works offline), the live status, and the mutating commands, which run one at a
// time per directory and invalidate the environment's cached branch lists however they end (refs are shared by
// every worktree of a repository).
import { Atom, Result, type Registry } from "@effect-atom/atom";
import {
  WS_METHODS,
  type VcsListRefsInput,
  type VcsListRefsResult,
  type VcsStatusResult,
  type VcsStatusStreamEvent,
} from "@kavri/contracts";
import { applyGitStatusStreamEvent } from "@kavri/shared";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import { sleep } from "../connection/scheduler.ts";
import { createAtomCommandScheduler, type AtomCommandConcurrency, type AtomCommandScheduler } from "./commands.ts";
import {
  connectedGenerationAtom,
  createEnvironmentRpcCommand,
  createEnvironmentSubscriptionAtomFamily,
  durableServiceOptions,
  type EnvironmentStateRuntime,
  requestInEnvironment,
  subscribeDurable,
} from "./environment.ts";
import { environmentRpcKey, type EnvironmentTarget } from "./keys.ts";
import { ApplyLock } from "./timing.ts";

/** The device cache of branch lists; every operation rejects on failure. */
export interface VcsRefsCache {
  readonly loadVcsRefs: (environmentId: string, cwd: string) => Promise<VcsListRefsResult | undefined>;
  readonly saveVcsRefs: (environmentId: string, cwd: string, result: VcsListRefsResult) => Promise<void>;
  /** Removes every cached branch list of the environment. */
  readonly clearVcsRefs: (environmentId: string) => Promise<void>;
}

export class InMemoryVcsRefsCache implements VcsRefsCache {
  readonly lists = new Map<string, VcsListRefsResult>();
  readonly writes: Array<string> = [];
  readonly failing = new Set<"load" | "save" | "clear">();
  private check(operation: "load" | "save" | "clear"): void {
    if (this.failing.has(operation)) throw new Error(`vcs refs ${operation} unavailable`);
  }
  loadVcsRefs = async (environmentId: string, cwd: string) => {
    this.check("load");
    return this.lists.get(JSON.stringify([environmentId, cwd]));
  };
  saveVcsRefs = async (environmentId: string, cwd: string, result: VcsListRefsResult) => {
    this.check("save");
    this.writes.push(`save ${environmentId} ${cwd}`);
    this.lists.set(JSON.stringify([environmentId, cwd]), result);
  };
  clearVcsRefs = async (environmentId: string) => {
    this.check("clear");
    this.writes.push(`clear ${environmentId}`);
    for (const key of [...this.lists.keys()]) if ((JSON.parse(key) as [string])[0] === environmentId) this.lists.delete(key);
  };
}

export const VCS_REFS_CACHED_LIMIT = 100;
export const VCS_REFS_IDLE_TTL_MS = 30_000;
export const VCS_REFS_RETRY_INITIAL_MS = 1_000;
export const VCS_REFS_RETRY_MAX_MS = 30_000;

/** Only the unfiltered first page is cached; filtered or paged lists are live only. */
export const isCacheableVcsListRefsInput = (input: VcsListRefsInput): boolean =>
  input.query === undefined &&
  input.cursor === undefined &&
  input.includeMatchingRemoteRefs === undefined &&
  input.refKind === undefined &&
  input.limit === VCS_REFS_CACHED_LIMIT;

export interface VcsRefsCacheState {
  readonly revision: number;
  readonly persistedCacheReadable: boolean;
}
const INITIAL_CACHE_STATE: VcsRefsCacheState = { revision: 0, persistedCacheReadable: true };

interface VcsRefsCacheContext {
  readonly runtime: EnvironmentStateRuntime;
  readonly cache: VcsRefsCache;
  readonly stateAtom: (environmentId: string) => Atom.Writable<VcsRefsCacheState>;
  /** The revision alone, so a change of readability does not restart the branch lists. */
  readonly revisionAtom: (environmentId: string) => Atom.Atom<number>;
  readonly lock: (environmentId: string) => ApplyLock;
}

const contexts = new WeakMap<EnvironmentStateRuntime, VcsRefsCacheContext>();

/** The cache state and lock of each environment, one set per runtime, kept for the life of the interface. */
const cacheContext = (runtime: EnvironmentStateRuntime, cache: VcsRefsCache): VcsRefsCacheContext => {
  let context = contexts.get(runtime);
  if (!context) {
    const locks = new Map<string, ApplyLock>();
    const stateAtom = Atom.family((_environmentId: string) => Atom.make(INITIAL_CACHE_STATE).pipe(Atom.keepAlive));
    context = {
      runtime,
      cache,
      stateAtom,
      revisionAtom: Atom.family((environmentId: string) => Atom.readable((get) => get(stateAtom(environmentId)).revision)),
      lock: (environmentId) => {
        let lock = locks.get(environmentId);
        if (!lock) locks.set(environmentId, (lock = new ApplyLock()));
        return lock;
      },
    };
    contexts.set(runtime, context);
  }
  return context;
};

export const vcsRefsCacheStateAtom = (runtime: EnvironmentStateRuntime, cache: VcsRefsCache, environmentId: string) =>
  cacheContext(runtime, cache).stateAtom(environmentId);

/**
 * Clears every persisted list of the environment, then raises the revision: a restarted value cannot reload the old
 * list, and a refresh still in flight sees the new revision and cannot write its result.
 */
export const invalidateVcsRefs = (
  runtime: EnvironmentStateRuntime,
  cache: VcsRefsCache,
  registry: Registry.Registry,
  environmentId: string,
  readability?: boolean,
): Promise<void> => {
  const context = cacheContext(runtime, cache);
  return context.lock(environmentId).run(async () => {
    let cleared = true;
    try {
      await cache.clearVcsRefs(environmentId);
    } catch (error) {
      cleared = false;
      runtime.logger.warn("Could not remove invalidated cached Git refs.", { environmentId, ...safeErrorLogAttributes(error) });
    }
    const atom = context.stateAtom(environmentId);
    const state = registry.get(atom);
    registry.set(atom, {
      revision: state.revision + 1,
      persistedCacheReadable: cleared && (readability ?? true),
    });
  });
};

export const invalidateCachedVcsRefs = (
  runtime: EnvironmentStateRuntime,
  cache: VcsRefsCache,
  registry: Registry.Registry,
  target: { readonly environmentId: string; readonly cwd: string },
): Promise<void> => invalidateVcsRefs(runtime, cache, registry, target.environmentId);

/** Stores a fresh list unless an invalidation came in between; true when the list may be shown. */
export const commitVcsRefsRefresh = (
  runtime: EnvironmentStateRuntime,
  cache: VcsRefsCache,
  registry: Registry.Registry,
  refresh: {
    readonly environmentId: string;
    readonly input: VcsListRefsInput;
    readonly result: VcsListRefsResult;
    readonly startedRevision: number;
  },
): Promise<boolean> => {
  const context = cacheContext(runtime, cache);
  const { environmentId } = refresh;
  return context.lock(environmentId).run(async () => {
    const atom = context.stateAtom(environmentId);
    const state = registry.get(atom);
    if (state.revision !== refresh.startedRevision) return false;
    if (!isCacheableVcsListRefsInput(refresh.input)) return true;
    let readable = state.persistedCacheReadable;
    if (!readable) {
      try {
        await cache.clearVcsRefs(environmentId);
        readable = true;
      } catch (error) {
        runtime.logger.warn("Could not recover invalidated cached Git refs.", { environmentId, ...safeErrorLogAttributes(error) });
      }
    }
    try {
      await cache.saveVcsRefs(environmentId, refresh.input.cwd, refresh.result);
    } catch (error) {
      runtime.logger.warn("Could not persist cached Git refs.", { environmentId, ...safeErrorLogAttributes(error) });
    }
    const now = registry.get(atom);
    if (now.revision === state.revision && now.persistedCacheReadable !== readable) {
      registry.set(atom, { ...now, persistedCacheReadable: readable });
    }
    return true;
  });
};

/**
 * Per target, the branch list: the cached copy first (for a cacheable input), then a fresh list for every connected
 * generation, retried with a growing wait, shown only when its refresh committed. A new cache revision restarts it.
 */
export const makeCachedVcsRefsChanges = (runtime: EnvironmentStateRuntime, cache: VcsRefsCache) => {
  const context = cacheContext(runtime, cache);
  return Atom.family((key: string) => {
    const [environmentId, input] = JSON.parse(key) as [string, VcsListRefsInput];
    return Atom.readable((get): Result.Result<VcsListRefsResult, never> => {
      const startedRevision = get(context.revisionAtom(environmentId));
      const readable = get.once(context.stateAtom(environmentId)).persistedCacheReadable;
      const abort = new AbortController();
      get.addFinalizer(() => abort.abort());
      const emit = (value: VcsListRefsResult) => {
        if (!abort.signal.aborted) get.setSelf(Result.success(value));
      };
      const cacheable = isCacheableVcsListRefsInput(input);
      const loadCached = async () => {
        if (!cacheable || !readable) return;
        try {
          const cached = await cache.loadVcsRefs(environmentId, input.cwd);
          if (cached) emit(cached);
        } catch (error) {
          runtime.logger.warn("Could not load cached Git refs.", { environmentId, ...safeErrorLogAttributes(error) });
        }
      };
      let refreshing: AbortController | undefined;
      const refresh = async (signal: AbortSignal) => {
        let wait = VCS_REFS_RETRY_INITIAL_MS;
        for (;;) {
          try {
            const result = (await requestInEnvironment(
              runtime.environments,
              environmentId,
              WS_METHODS.vcsListRefs,
              input,
              signal,
              runtime.requestObserver,
            )) as VcsListRefsResult;
            if (signal.aborted) return;
            const committed = await commitVcsRefsRefresh(runtime, cache, get.registry, {
              environmentId,
              input,
              result,
              startedRevision,
            });
            if (committed && !signal.aborted) emit(result);
            return;
          } catch (error) {
            if (signal.aborted) return;
            runtime.logger.warn("Could not refresh Git refs.", { environmentId, ...safeErrorLogAttributes(error) });
            if (!(await sleep(runtime.clock, wait, signal))) return;
            wait = Math.min(wait * 2, VCS_REFS_RETRY_MAX_MS);
          }
        }
      };
      void loadCached();
      const generations = connectedGenerationAtom(runtime.environments, environmentId);
      const onGeneration = (generation: number | null) => {
        if (generation === null || abort.signal.aborted) return;
        refreshing?.abort();
        refreshing = new AbortController();
        const signal = refreshing.signal;
        abort.signal.addEventListener("abort", () => refreshing?.abort(), { once: true });
        void refresh(signal);
      };
      get.subscribe(generations, onGeneration, { immediate: true });
      return Result.initial(true);
    }).pipe(Atom.setIdleTTL(VCS_REFS_IDLE_TTL_MS), Atom.withLabel(`vcs-refs:${key}`));
  });
};

// Source-control actions ---------------------------------------------------------------------------------------

export type VcsActionOperation =
  | "refresh_status"
  | "run_change_request"
  | "pull"
  | "switch_ref"
  | "create_ref"
  | "create_worktree"
  | "init"
  | "publish_repository"
  | "prepare_pull_request_thread";

export interface VcsActionTarget {
  readonly environmentId: string | null;
  readonly cwd: string | null;
}

/** Every source-control command and action of one working directory shares this lane (the action target key). */
export const vcsDirectoryLane = <I extends { readonly cwd: string }>(): AtomCommandConcurrency<EnvironmentTarget<I>> => ({
  mode: "serial",
  key: (target) => JSON.stringify([target.environmentId, target.input.cwd]),
});

export const createVcsEnvironmentAtoms = (
  runtime: EnvironmentStateRuntime,
  options: { readonly cache: VcsRefsCache; readonly scheduler?: AtomCommandScheduler },
) => {
  const refs = makeCachedVcsRefsChanges(runtime, options.cache);
  const scheduler = options.scheduler ?? createAtomCommandScheduler();
  const mutation = <I extends { readonly cwd: string }, A>(label: string, tag: string) =>
    createEnvironmentRpcCommand<I, A>(runtime, {
      label,
      tag,
      scheduler,
      concurrency: vcsDirectoryLane<I>(),
      onSettled: (target, registry) =>
        void invalidateCachedVcsRefs(runtime, options.cache, registry, { environmentId: target.environmentId, cwd: target.input.cwd }),
    });
  return {
    scheduler,
    listRefs: (target: EnvironmentTarget<VcsListRefsInput>) => refs(environmentRpcKey(target)),
    status: createEnvironmentSubscriptionAtomFamily<{ readonly cwd: string }, VcsStatusResult>(runtime, {
      label: "vcs-status",
      subscribe: (scope, input, onItem) => {
        let current: VcsStatusResult | undefined;
        return subscribeDurable(scope, {
          method: WS_METHODS.subscribeVcsStatus,
          makeInput: async () => {
            current = undefined;
            return input;
          },
          onItem: (item) => {
            current = applyGitStatusStreamEvent(current, item as VcsStatusStreamEvent);
            onItem(current);
          },
          ...durableServiceOptions(runtime),
        }).stop;
      },
    }),
    pull: mutation(`vcs-pull`, WS_METHODS.vcsPull),
    refreshStatus: mutation(`vcs-refresh-status`, WS_METHODS.vcsRefreshStatus),
    createWorktree: mutation(`vcs-create-worktree`, WS_METHODS.vcsCreateWorktree),
    removeWorktree: mutation(`vcs-remove-worktree`, WS_METHODS.vcsRemoveWorktree),
    createRef: mutation(`vcs-create-ref`, WS_METHODS.vcsCreateRef),
    switchRef: mutation(`vcs-switch-ref`, WS_METHODS.vcsSwitchRef),
    init: mutation(`vcs-init`, WS_METHODS.vcsInit),
  };
};
