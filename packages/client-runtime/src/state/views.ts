// The small derived values views read. Each hands out the same object while its content is unchanged, so a change to
// one thread refreshes only the views that show it.
import { Atom } from "@effect-atom/atom";
import type {
  OrchestrationCheckpointSummary,
  OrchestrationLatestTurn,
  OrchestrationMessage,
  OrchestrationProjectShell,
  OrchestrationProposedPlan,
  OrchestrationSession,
  OrchestrationShellSnapshot,
  OrchestrationThreadActivity,
  OrchestrationThreadShell,
} from "@kavri/contracts";
import {
  arrayElementsEqual,
  parseProjectRefCollectionKey,
  parseThreadKey,
  parseProjectKey,
  projectKey,
  projectRefCollectionKey,
  projectRefsEqual,
  scopeProject,
  scopeThread,
  scopeThreadShell,
  threadKey,
  threadRefsEqual,
  type EnvironmentProject,
  type EnvironmentThread,
  type EnvironmentThreadShell,
  type ScopedProjectRef,
  type ScopedThreadRef,
} from "./keys.ts";
import {
  EMPTY_ENVIRONMENT_THREAD_STATE,
  THREAD_STATE_IDLE_TTL_MS,
  type EnvironmentThreadState,
  type EnvironmentThreadStatus,
} from "./threadState.ts";

export interface ShellViewSources {
  /** Environment ids in catalog order. */
  readonly catalog: Atom.Atom<ReadonlyArray<string>>;
  readonly snapshot: (environmentId: string) => Atom.Atom<OrchestrationShellSnapshot | null>;
}

const EMPTY_LIST: ReadonlyArray<never> = Object.freeze([]);
const EMPTY_MAP: ReadonlyMap<string, never> = new Map<string, never>();

/** Returns the previous value while `equal` holds, so readers are not disturbed. */
const stable = <A>(equal: (a: A, b: A) => boolean) => {
  let previous: { value: A } | undefined;
  return (next: A): A => {
    if (previous && equal(previous.value, next)) return previous.value;
    previous = { value: next };
    return next;
  };
};

/** Scopes a record, reusing the last result while the source object is the same one. */
const scopedBy = <S, R>(scope: (source: S) => R) => {
  let last: { source: S; result: R } | undefined;
  return (source: S): R => {
    if (last && last.source === source) return last.result;
    const result = scope(source);
    last = { source, result };
    return result;
  };
};

interface Identified {
  readonly id: string;
}

/** The shared per-environment set (lists, index, references) of projects or thread shells. */
const environmentSet = <Row extends Identified, Scoped, Ref>(
  sources: ShellViewSources,
  rows: (snapshot: OrchestrationShellSnapshot) => ReadonlyArray<Row>,
  scope: (environmentId: string, row: Row) => Scoped,
  ref: (environmentId: string, id: string) => Ref,
  refsEqual: (a: ReadonlyArray<Ref>, b: ReadonlyArray<Ref>) => boolean,
) => {
  const scopedRows = Atom.family((environmentId: string) => {
    const cache = new WeakMap<Row, Scoped>();
    const keep = stable<ReadonlyArray<Scoped>>(arrayElementsEqual);
    return Atom.readable((get): ReadonlyArray<Scoped> => {
      const snapshot = get(sources.snapshot(environmentId));
      if (!snapshot) return EMPTY_LIST;
      const list = rows(snapshot).map((row) => {
        let scoped = cache.get(row);
        if (!scoped) {
          scoped = scope(environmentId, row);
          cache.set(row, scoped);
        }
        return scoped;
      });
      return list.length === 0 ? EMPTY_LIST : keep(list);
    });
  });
  const index = Atom.family((environmentId: string) =>
    Atom.readable((get): ReadonlyMap<string, Scoped> => {
      const list = get(scopedRows(environmentId));
      if (list.length === 0) return EMPTY_MAP;
      const map = new Map<string, Scoped>();
      for (const item of list) {
        const id = (item as unknown as Identified).id;
        if (!map.has(id)) map.set(id, item);
      }
      return map;
    }),
  );
  const refs = Atom.family((environmentId: string) => {
    const keep = stable<ReadonlyArray<Ref>>(refsEqual);
    return Atom.readable((get): ReadonlyArray<Ref> => {
      const snapshot = get(sources.snapshot(environmentId));
      if (!snapshot) return keep(EMPTY_LIST);
      return keep(rows(snapshot).map((row) => ref(environmentId, row.id)));
    });
  });
  const allRefs = (() => {
    const keep = stable<ReadonlyArray<Ref>>(refsEqual);
    return Atom.readable((get) => keep(get(sources.catalog).flatMap((id) => get(refs(id)))));
  })();
  const allRows = (() => {
    const keep = stable<ReadonlyArray<Scoped>>(arrayElementsEqual);
    return Atom.readable((get) => keep(get(sources.catalog).flatMap((id) => get(scopedRows(id)))));
  })();
  return { scopedRows, index, refs, allRefs, allRows };
};

export const createEnvironmentThreadShellAtoms = (sources: ShellViewSources) => {
  const set = environmentSet<OrchestrationThreadShell, EnvironmentThreadShell, ScopedThreadRef>(
    sources,
    (snapshot) => snapshot.threads,
    scopeThreadShell,
    (environmentId, threadId) => ({ environmentId, threadId }),
    threadRefsEqual,
  );
  const refsByProject = Atom.family((environmentId: string) => {
    let previous: ReadonlyMap<string, ReadonlyArray<ScopedThreadRef>> = new Map();
    return Atom.readable((get): ReadonlyMap<string, ReadonlyArray<ScopedThreadRef>> => {
      const snapshot = get(sources.snapshot(environmentId));
      if (!snapshot || snapshot.threads.length === 0) {
        previous = new Map();
        return EMPTY_MAP;
      }
      const grouped = new Map<string, Array<ScopedThreadRef>>();
      for (const thread of snapshot.threads) {
        const list = grouped.get(thread.projectId) ?? [];
        list.push({ environmentId, threadId: thread.id });
        grouped.set(thread.projectId, list);
      }
      const next = new Map<string, ReadonlyArray<ScopedThreadRef>>();
      let reused = grouped.size === previous.size;
      for (const [projectId, list] of grouped) {
        const old = previous.get(projectId);
        const kept = old && threadRefsEqual(old, list) ? old : list;
        if (kept !== old) reused = false;
        next.set(projectId, kept);
      }
      if (reused) return previous;
      previous = next;
      return next;
    });
  });
  const threadShellFamily = Atom.family((key: string) => {
    const ref = parseThreadKey(key);
    return Atom.readable((get): EnvironmentThreadShell | null =>
      get(set.index(ref.environmentId)).get(ref.threadId) ?? null,
    );
  });
  const forProjectRefsFamily = Atom.family((key: string) => {
    const projects = parseProjectRefCollectionKey(key);
    const keep = stable<ReadonlyArray<EnvironmentThreadShell>>(arrayElementsEqual);
    return Atom.readable((get) => {
      const seen = new Set<string>();
      const result: Array<EnvironmentThreadShell> = [];
      for (const project of projects) {
        const index = get(set.index(project.environmentId));
        for (const ref of get(refsByProject(project.environmentId)).get(project.projectId) ?? []) {
          const k = threadKey(ref);
          if (seen.has(k)) continue;
          const shell = index.get(ref.threadId);
          if (!shell) continue;
          seen.add(k);
          result.push(shell);
        }
      }
      return keep(result);
    });
  });
  return {
    environmentThreadsAtom: set.scopedRows,
    environmentThreadIndexAtom: set.index,
    environmentThreadRefsAtom: set.refs,
    environmentThreadRefsByProjectAtom: refsByProject,
    threadShellAtom: (ref: ScopedThreadRef) => threadShellFamily(threadKey(ref)),
    threadShellsForProjectRefsAtom: (refs: ReadonlyArray<ScopedProjectRef>) =>
      forProjectRefsFamily(projectRefCollectionKey(refs)),
    threadRefsAtom: set.allRefs,
    threadShellsAtom: set.allRows,
  };
};

export const createEnvironmentProjectAtoms = (sources: ShellViewSources) => {
  const set = environmentSet<OrchestrationProjectShell, EnvironmentProject, ScopedProjectRef>(
    sources,
    (snapshot) => snapshot.projects,
    scopeProject,
    (environmentId, projectId) => ({ environmentId, projectId }),
    projectRefsEqual,
  );
  const projectFamily = Atom.family((key: string) => {
    const ref = parseProjectKey(key);
    return Atom.readable((get): EnvironmentProject | null => get(set.index(ref.environmentId)).get(ref.projectId) ?? null);
  });
  return {
    environmentProjectsAtom: set.scopedRows,
    environmentProjectIndexAtom: set.index,
    environmentProjectRefsAtom: set.refs,
    projectAtom: (ref: ScopedProjectRef) => projectFamily(projectKey(ref)),
    projectRefsAtom: set.allRefs,
    projectsAtom: set.allRows,
  };
};

/** The thread a workspace view should use: workspace fields from the shell, live turn fields from the newer side. */
export const mergeEnvironmentThread = (
  detail: EnvironmentThread | null,
  shell: EnvironmentThreadShell | null,
): EnvironmentThread | null => {
  if (!detail || !shell || detail.environmentId !== shell.environmentId || detail.id !== shell.id) return detail;
  const shellCurrent = !(shell.updatedAt < detail.updatedAt);
  return {
    ...detail,
    environmentId: shell.environmentId,
    id: shell.id,
    projectId: shell.projectId,
    title: shell.title,
    modelSelection: shell.modelSelection,
    runtimeMode: shell.runtimeMode,
    interactionMode: shell.interactionMode,
    branch: shell.branch,
    worktreePath: shell.worktreePath,
    createdAt: shell.createdAt,
    archivedAt: shell.archivedAt,
    settledOverride: shell.settledOverride,
    settledAt: shell.settledAt,
    snoozedUntil: shell.snoozedUntil ?? null,
    snoozedAt: shell.snoozedAt ?? null,
    pinnedAt: shell.pinnedAt ?? null,
    pinOrderKey: shell.pinOrderKey ?? null,
    latestTurn: shellCurrent ? shell.latestTurn : detail.latestTurn,
    updatedAt: shellCurrent ? shell.updatedAt : detail.updatedAt,
    session: shellCurrent ? shell.session : detail.session,
  };
};

/** Per thread reference, the open thread's state and its fields; dropped five minutes after the last reader. */
export const createEnvironmentThreadDetailAtoms = (
  threadState: (environmentId: string, threadId: string) => Atom.Atom<EnvironmentThreadState>,
) => {
  const ttl = <A extends Atom.Atom<unknown>>(atom: A): A => atom.pipe(Atom.setIdleTTL(THREAD_STATE_IDLE_TTL_MS));
  const stateFamily = Atom.family((key: string) => {
    const ref = parseThreadKey(key);
    return ttl(
      Atom.readable((get) => get(threadState(ref.environmentId, ref.threadId)) ?? EMPTY_ENVIRONMENT_THREAD_STATE),
    );
  });
  const detailFamily = Atom.family((key: string) => {
    const ref = parseThreadKey(key);
    const scoped = scopedBy((thread: NonNullable<EnvironmentThreadState["data"]>) => scopeThread(ref.environmentId, thread));
    return ttl(
      Atom.readable((get): EnvironmentThread | null => {
        const data = get(stateFamily(key)).data;
        return data ? scoped(data) : null;
      }),
    );
  });
  const field = <A>(pick: (thread: EnvironmentThread | null) => A) =>
    Atom.family((key: string) => ttl(Atom.readable((get) => pick(get(detailFamily(key))))));
  const statusFamily = Atom.family((key: string) =>
    ttl(Atom.readable((get): EnvironmentThreadStatus => get(stateFamily(key)).status)),
  );
  const errorFamily = Atom.family((key: string) =>
    ttl(Atom.readable((get): string | null => get(stateFamily(key)).error ?? null)),
  );
  const messages = field((thread): ReadonlyArray<OrchestrationMessage> => thread?.messages ?? EMPTY_LIST);
  const activities = field((thread): ReadonlyArray<OrchestrationThreadActivity> => thread?.activities ?? EMPTY_LIST);
  const plans = field((thread): ReadonlyArray<OrchestrationProposedPlan> => thread?.proposedPlans ?? EMPTY_LIST);
  const checkpoints = field(
    (thread): ReadonlyArray<OrchestrationCheckpointSummary> => thread?.checkpoints ?? EMPTY_LIST,
  );
  const session = field((thread): OrchestrationSession | null => thread?.session ?? null);
  const latestTurn = field((thread): OrchestrationLatestTurn | null => thread?.latestTurn ?? null);
  const byRef =
    <A>(family: (key: string) => Atom.Atom<A>) =>
    (ref: ScopedThreadRef) =>
      family(threadKey(ref));
  return {
    stateAtom: byRef(stateFamily),
    detailAtom: byRef(detailFamily),
    statusAtom: byRef(statusFamily),
    errorAtom: byRef(errorFamily),
    messagesAtom: byRef(messages),
    activitiesAtom: byRef(activities),
    proposedPlansAtom: byRef(plans),
    checkpointsAtom: byRef(checkpoints),
    sessionAtom: byRef(session),
    latestTurnAtom: byRef(latestTurn),
  };
};
