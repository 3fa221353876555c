// The order in which every list shows projects (the sidebar, the palette, the new-thread picker): by their newest
// thread, by creation, or by hand, and a hand-made order of any items by id. Pure functions over project and
// thread shells; a malformed time sorts last.
import type { SidebarProjectSortOrder, SidebarThreadSortOrder } from "@kavri/contracts";
import { getThreadSortTimestamp, type ThreadSortInput } from "@kavri/client-runtime";
import { compareLocale } from "../../lib/collation.ts";

export const orderItemsByPreferredIds = <T>(input: {
  readonly items: ReadonlyArray<T>;
  readonly preferredIds: ReadonlyArray<string>;
  readonly getId: (item: T) => string;
  readonly getPreferenceIds?: ((item: T) => ReadonlyArray<string>) | undefined;
}): Array<T> => {
  const { items, preferredIds } = input;
  if (preferredIds.length === 0) return [...items];
  const carriers = new Map<string, Array<number>>();
  items.forEach((item, index) => {
    const ids = input.getPreferenceIds ? input.getPreferenceIds(item) : [input.getId(item)];
    for (const id of new Set(ids)) {
      const list = carriers.get(id);
      if (list) list.push(index);
      else carriers.set(id, [index]);
    }
  });
  const emitted = new Array<boolean>(items.length).fill(false);
  const result: Array<T> = [];
  for (const id of preferredIds) {
    const index = carriers.get(id)?.find((candidate) => !emitted[candidate]);
    if (index === undefined) continue;
    emitted[index] = true;
    result.push(items[index]!);
  }
  items.forEach((item, index) => {
    if (!emitted[index]) result.push(item);
  });
  return result;
};

export interface SidebarProjectLike {
  readonly id: string;
  readonly environmentId: string;
  readonly title: string;
  readonly createdAt: string;
  readonly updatedAt?: string;
}

type SortableThread = ThreadSortInput & { readonly id: string; readonly environmentId: string; readonly projectId: string };

const timestampOrNegativeInfinity = (iso: string | null | undefined): number => {
  const ms = typeof iso === "string" ? Date.parse(iso) : Number.NaN;
  return Number.isFinite(ms) ? ms : Number.NEGATIVE_INFINITY;
};

export const getProjectSortTimestamp = (
  project: SidebarProjectLike,
  projectThreads: ReadonlyArray<ThreadSortInput>,
  sortOrder: SidebarThreadSortOrder,
): number => {
  if (projectThreads.length > 0) {
    let best = Number.NEGATIVE_INFINITY;
    for (const thread of projectThreads) best = Math.max(best, getThreadSortTimestamp(thread, sortOrder));
    return best;
  }
  if (sortOrder === "created_at") return timestampOrNegativeInfinity(project.createdAt);
  return timestampOrNegativeInfinity(project.updatedAt ?? project.createdAt);
};

const refPairKey = (environmentId: string, projectId: string): string => `${environmentId}\u0000${projectId}`;

const sortProjectsByTimestamp = <P>(
  entries: ReadonlyArray<P>,
  sortOrder: SidebarProjectSortOrder,
  timestampOf: (entry: P, order: SidebarThreadSortOrder) => number,
  tieBreak: (a: P, b: P) => number,
): Array<P> => {
  if (sortOrder === "manual") return [...entries];
  return entries
    .map((entry) => ({ entry, time: timestampOf(entry, sortOrder) }))
    .sort((a, b) => (a.time === b.time ? tieBreak(a.entry, b.entry) : a.time > b.time ? -1 : 1))
    .map((item) => item.entry);
};

const threadsByPair = (threads: ReadonlyArray<SortableThread>): Map<string, Array<SortableThread>> => {
  const byPair = new Map<string, Array<SortableThread>>();
  for (const thread of threads) {
    const key = refPairKey(thread.environmentId, thread.projectId);
    const list = byPair.get(key);
    if (list) list.push(thread);
    else byPair.set(key, [thread]);
  }
  return byPair;
};

export const sortLogicalProjectsForSidebar = <G extends SidebarProjectLike & {
  readonly projectKey: string;
  readonly memberProjectRefs: ReadonlyArray<{ readonly environmentId: string; readonly projectId: string }>;
}>(
  groups: ReadonlyArray<G>,
  threads: ReadonlyArray<SortableThread>,
  sortOrder: SidebarProjectSortOrder,
): Array<G> => {
  if (sortOrder === "manual") return [...groups];
  const byPair = threadsByPair(threads);
  return sortProjectsByTimestamp(
    groups,
    sortOrder,
    (group, order) => {
      const members: Array<SortableThread> = [];
      for (const ref of group.memberProjectRefs) members.push(...(byPair.get(refPairKey(ref.environmentId, ref.projectId)) ?? []));
      return getProjectSortTimestamp(group, members, order);
    },
    (a, b) => compareLocale(a.title, b.title) || compareLocale(a.projectKey, b.projectKey),
  );
};

export const sortScopedProjectsForSidebar = <P extends SidebarProjectLike>(
  projects: ReadonlyArray<P>,
  threads: ReadonlyArray<SortableThread>,
  sortOrder: SidebarProjectSortOrder,
): Array<P> => {
  if (sortOrder === "manual") return [...projects];
  const byPair = threadsByPair(threads);
  return sortProjectsByTimestamp(
    projects,
    sortOrder,
    (project, order) => getProjectSortTimestamp(project, byPair.get(refPairKey(project.environmentId, project.id)) ?? [], order),
    (a, b) =>
      compareLocale(a.title, b.title) || compareLocale(a.environmentId, b.environmentId) || compareLocale(a.id, b.id),
  );
};
