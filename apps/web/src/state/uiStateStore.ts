// Small interface state that survives a reload on this machine but is not a setting: sidebar project order and
// expansion, last visits (the unread marker), expanded changed-file lists, sidebar shelf and agent choices.
import { normalizeProjectPathForComparison } from "@kavri/shared/projectPaths";
import { createSignal, type Accessor } from "solid-js";
import { createDebouncedStorage } from "../lib/storage.ts";

export const PERSISTED_STATE_KEY = "kavricode:ui-state:v1";
export const LEGACY_PERSISTED_STATE_KEYS = [
  "kavricode:renderer-state:v8",
  "kavricode:renderer-state:v7",
  "kavricode:renderer-state:v6",
  "kavricode:renderer-state:v5",
  "kavricode:renderer-state:v4",
  "kavricode:renderer-state:v3",
  "brindle:renderer-state:v4",
  "brindle:renderer-state:v3",
  "brindle:renderer-state:v2",
  "brindle:renderer-state:v1",
] as const;
export const LEGACY_PROJECT_EXPANSION_DEFAULT_KEY = "legacy-project-expansion-default";
export const SIDEBAR_SHELF_DEFAULTS = { settled: true, snoozed: false } as const;
const WRITE_DELAY_MS = 500;

export interface UiState {
  readonly projectExpandedById: Readonly<Record<string, boolean>>;
  readonly projectOrder: ReadonlyArray<string>;
  readonly threadLastVisitedAtById: Readonly<Record<string, string>>;
  readonly threadChangedFilesExpandedById: Readonly<Record<string, Readonly<Record<string, boolean>>>>;
  readonly defaultAdvertisedEndpointKey: string | null;
  readonly sidebarSettledShelfExpanded: boolean;
  readonly sidebarSnoozedShelfExpanded: boolean;
  readonly sidebarAgentGroupCollapsedByThreadKey: Readonly<Record<string, boolean>>;
  readonly sidebarAgentsRunningOnly: boolean;
  readonly sidebarAgentsClearedByThreadKey: Readonly<Record<string, ReadonlyArray<string>>>;
}

export const DEFAULT_UI_STATE: UiState = {
  projectExpandedById: {},
  projectOrder: [],
  threadLastVisitedAtById: {},
  threadChangedFilesExpandedById: {},
  defaultAdvertisedEndpointKey: null,
  sidebarSettledShelfExpanded: SIDEBAR_SHELF_DEFAULTS.settled,
  sidebarSnoozedShelfExpanded: SIDEBAR_SHELF_DEFAULTS.snoozed,
  sidebarAgentGroupCollapsedByThreadKey: {},
  sidebarAgentsRunningOnly: false,
  sidebarAgentsClearedByThreadKey: {},
};

export const legacyProjectCwdPreferenceKey = (cwd: string): string =>
  `legacy-project-cwd:${normalizeProjectPathForComparison(cwd)}`;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

const uniqueStrings = (value: unknown): Array<string> => {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const item of value) if (typeof item === "string" && item !== "" && !seen.has(item)) seen.add(item);
  return [...seen];
};

const booleanMap = (value: unknown): Record<string, boolean> => {
  const out: Record<string, boolean> = {};
  if (!isRecord(value)) return out;
  for (const [key, flag] of Object.entries(value)) if (key !== "" && typeof flag === "boolean") out[key] = flag;
  return out;
};

const parsesAsDate = (text: string): boolean => !Number.isNaN(Date.parse(text));

/** Sanitises a stored document (current or older form) into a complete state. */
export const parsePersistedState = (document: unknown): UiState => {
  const doc = isRecord(document) ? document : {};
  let projectExpandedById: Record<string, boolean>;
  if (doc["projectExpandedById"] !== undefined) {
    projectExpandedById = booleanMap(doc["projectExpandedById"]);
  } else {
    projectExpandedById = {};
    const collapsed = uniqueStrings(doc["collapsedProjectCwds"]);
    const expanded = uniqueStrings(doc["expandedProjectCwds"]);
    for (const cwd of collapsed) projectExpandedById[legacyProjectCwdPreferenceKey(cwd)] = false;
    for (const cwd of expanded) projectExpandedById[legacyProjectCwdPreferenceKey(cwd)] = true;
    if (!Array.isArray(doc["collapsedProjectCwds"]) && expanded.length > 0) {
      projectExpandedById[LEGACY_PROJECT_EXPANSION_DEFAULT_KEY] = false;
    }
  }
  const projectOrder =
    doc["projectOrder"] !== undefined
      ? uniqueStrings(doc["projectOrder"])
      : [...new Set(uniqueStrings(doc["projectOrderCwds"]).map(legacyProjectCwdPreferenceKey))];
  const threadLastVisitedAtById: Record<string, string> = {};
  if (isRecord(doc["threadLastVisitedAtById"])) {
    for (const [id, at] of Object.entries(doc["threadLastVisitedAtById"])) {
      if (id !== "" && typeof at === "string" && at !== "" && parsesAsDate(at)) threadLastVisitedAtById[id] = at;
    }
  }
  const threadChangedFilesExpandedById: Record<string, Record<string, boolean>> = {};
  if (doc["threadChangedFilesExpansionVersion"] === 1 && isRecord(doc["threadChangedFilesExpandedById"])) {
    for (const [threadId, turns] of Object.entries(doc["threadChangedFilesExpandedById"])) {
      const map = booleanMap(turns);
      if (threadId !== "" && Object.keys(map).length > 0) threadChangedFilesExpandedById[threadId] = map;
    }
  }
  const endpoint = doc["defaultAdvertisedEndpointKey"];
  const cleared: Record<string, Array<string>> = {};
  if (isRecord(doc["sidebarAgentsClearedByThreadKey"])) {
    for (const [key, ids] of Object.entries(doc["sidebarAgentsClearedByThreadKey"])) {
      const list = uniqueStrings(ids);
      if (key !== "" && list.length > 0) cleared[key] = list;
    }
  }
  const flag = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
  return {
    projectExpandedById,
    projectOrder,
    threadLastVisitedAtById,
    threadChangedFilesExpandedById,
    defaultAdvertisedEndpointKey: typeof endpoint === "string" && endpoint !== "" ? endpoint : null,
    sidebarSettledShelfExpanded: flag(doc["sidebarSettledShelfExpanded"], SIDEBAR_SHELF_DEFAULTS.settled),
    sidebarSnoozedShelfExpanded: flag(doc["sidebarSnoozedShelfExpanded"], SIDEBAR_SHELF_DEFAULTS.snoozed),
    sidebarAgentGroupCollapsedByThreadKey: booleanMap(doc["sidebarAgentGroupCollapsedByThreadKey"]),
    sidebarAgentsRunningOnly: flag(doc["sidebarAgentsRunningOnly"], false),
    sidebarAgentsClearedByThreadKey: cleared,
  };
};

/** The stored document; the legacy expansion default is never written back. */
export const persistState = (state: UiState): Record<string, unknown> => {
  const { [LEGACY_PROJECT_EXPANSION_DEFAULT_KEY]: _legacyDefault, ...projectExpandedById } = state.projectExpandedById;
  return {
    projectExpandedById,
    projectOrder: state.projectOrder,
    threadLastVisitedAtById: state.threadLastVisitedAtById,
    defaultAdvertisedEndpointKey: state.defaultAdvertisedEndpointKey,
    threadChangedFilesExpansionVersion: 1,
    threadChangedFilesExpandedById: state.threadChangedFilesExpandedById,
    sidebarSettledShelfExpanded: state.sidebarSettledShelfExpanded,
    sidebarSnoozedShelfExpanded: state.sidebarSnoozedShelfExpanded,
    sidebarAgentGroupCollapsedByThreadKey: state.sidebarAgentGroupCollapsedByThreadKey,
    sidebarAgentsRunningOnly: state.sidebarAgentsRunningOnly,
    sidebarAgentsClearedByThreadKey: state.sidebarAgentsClearedByThreadKey,
  };
};

export const resolveProjectExpanded = (
  expansion: Readonly<Record<string, boolean>>,
  preferenceKeys: ReadonlyArray<string>,
): boolean => {
  for (const key of preferenceKeys) {
    const flag = expansion[key];
    if (flag !== undefined) return flag;
  }
  return expansion[LEGACY_PROJECT_EXPANSION_DEFAULT_KEY] ?? true;
};

/** A block dragged downwards lands after the target, one dragged upwards before it; null when nothing changes. */
export const reorderProjectKeys = (
  order: ReadonlyArray<string>,
  dragged: ReadonlyArray<string>,
  targets: ReadonlyArray<string>,
): Array<string> | null => {
  if (dragged.length === 0 || dragged.every((key) => targets.includes(key))) return null;
  const targetIndex = order.findIndex((key) => targets.includes(key));
  if (targetIndex < 0) return null;
  const draggedSet = new Set(dragged);
  const removed: Array<string> = [];
  const rest: Array<string> = [];
  let before = 0;
  order.forEach((key, index) => {
    if (draggedSet.has(key)) {
      removed.push(key);
      if (index < targetIndex) before += 1;
    } else rest.push(key);
  });
  if (removed.length === 0) return null;
  const at = targetIndex - Math.max(0, before - 1);
  return [...rest.slice(0, at), ...removed, ...rest.slice(at)];
};

const readStored = (storage: Storage): UiState => {
  try {
    let text = storage.getItem(PERSISTED_STATE_KEY);
    if (!text) {
      for (const key of LEGACY_PERSISTED_STATE_KEYS) {
        text = storage.getItem(key);
        if (text) break;
      }
    }
    if (!text) return DEFAULT_UI_STATE;
    return parsePersistedState(JSON.parse(text));
  } catch {
    return DEFAULT_UI_STATE;
  }
};

const sameList = (a: ReadonlyArray<string>, b: ReadonlyArray<string>) =>
  a.length === b.length && a.every((item, index) => item === b[index]);

export interface UiStateStore {
  readonly state: Accessor<UiState>;
  readonly markThreadVisited: (threadId: string, visitedAt: string) => void;
  readonly markThreadUnread: (threadId: string, latestTurnCompletedAt: string | null | undefined) => void;
  readonly setThreadChangedFilesExpanded: (threadId: string, turnId: string, expanded: boolean) => void;
  readonly setDefaultAdvertisedEndpointKey: (key: string | null) => void;
  readonly setSidebarShelfExpanded: (shelf: "settled" | "snoozed", expanded: boolean) => void;
  readonly setSidebarAgentGroupCollapsed: (threadKey: string, collapsed: boolean) => void;
  readonly setSidebarAgentsRunningOnly: (flag: boolean) => void;
  readonly setSidebarAgentsCleared: (threadKey: string, taskIds: ReadonlyArray<string>) => void;
  readonly setProjectExpanded: (keys: string | ReadonlyArray<string>, expanded: boolean) => void;
  readonly reorderProjects: (order: ReadonlyArray<string>, dragged: ReadonlyArray<string>, targets: ReadonlyArray<string>) => void;
  /** Replaces the project expansion and order at once (the synced settings hand them over whole). */
  readonly setProjectPreferences: (patch: Partial<Pick<UiState, "projectExpandedById" | "projectOrder">>) => void;
  /** Calls the listener after every change, synchronously; returns the function that removes it. */
  readonly subscribe: (listener: () => void) => () => void;
  /** Writes a pending change now (also done when the page is about to unload). */
  readonly flush: () => void;
}

/** A store over `storage` (the page's localStorage by default; none gives an unpersisted store). */
export const createUiStateStore = (
  storage: Storage | undefined = typeof window === "undefined" ? undefined : window.localStorage,
): UiStateStore => {
  const [state, setState] = createSignal<UiState>(storage ? readStored(storage) : DEFAULT_UI_STATE);
  let legacyRemoved = false;
  // The state is encoded only when its write fires, never on each change of a burst.
  const writes = createDebouncedStorage<UiState>(
    {
      getItem: (name) => storage?.getItem(name) ?? null,
      setItem: (name, value) => {
        if (!storage) return;
        try {
          storage.setItem(name, JSON.stringify(persistState(value)));
          if (!legacyRemoved) {
            for (const key of LEGACY_PERSISTED_STATE_KEYS) storage.removeItem(key);
            legacyRemoved = true;
          }
        } catch {
          // Quota or unavailable storage: the in-memory state keeps working.
        }
      },
      removeItem: () => undefined,
    },
    WRITE_DELAY_MS,
  );
  const update = (change: (current: UiState) => UiState) => {
    const current = state();
    const next = change(current);
    if (next === current) return;
    setState(() => next);
    void writes.setItem(PERSISTED_STATE_KEY, next);
    for (const listener of [...listeners]) listener();
  };
  const listeners = new Set<() => void>();
  if (typeof window !== "undefined") window.addEventListener("beforeunload", () => writes.flush());

  return {
    state,
    flush: () => writes.flush(),
    subscribe: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    setProjectPreferences: (patch) => update((s) => ({ ...s, ...patch })),
    markThreadVisited: (threadId, visitedAt) =>
      update((s) => {
        const next = Date.parse(visitedAt);
        if (Number.isNaN(next)) return s;
        const stored = s.threadLastVisitedAtById[threadId];
        if (stored !== undefined && !Number.isNaN(Date.parse(stored)) && Date.parse(stored) >= next) return s;
        return { ...s, threadLastVisitedAtById: { ...s.threadLastVisitedAtById, [threadId]: visitedAt } };
      }),
    markThreadUnread: (threadId, completedAt) =>
      update((s) => {
        if (!completedAt) return s;
        const at = Date.parse(completedAt);
        if (Number.isNaN(at)) return s;
        const visit = new Date(at - 1).toISOString();
        if (s.threadLastVisitedAtById[threadId] === visit) return s;
        return { ...s, threadLastVisitedAtById: { ...s.threadLastVisitedAtById, [threadId]: visit } };
      }),
    setThreadChangedFilesExpanded: (threadId, turnId, expanded) =>
      update((s) => {
        const turns = s.threadChangedFilesExpandedById[threadId] ?? {};
        if (turns[turnId] === expanded) return s;
        return {
          ...s,
          threadChangedFilesExpandedById: { ...s.threadChangedFilesExpandedById, [threadId]: { ...turns, [turnId]: expanded } },
        };
      }),
    setDefaultAdvertisedEndpointKey: (key) =>
      update((s) => {
        const value = key === "" ? null : key;
        return s.defaultAdvertisedEndpointKey === value ? s : { ...s, defaultAdvertisedEndpointKey: value };
      }),
    setSidebarShelfExpanded: (shelf, expanded) =>
      update((s) => {
        const field = shelf === "settled" ? "sidebarSettledShelfExpanded" : "sidebarSnoozedShelfExpanded";
        return s[field] === expanded ? s : { ...s, [field]: expanded };
      }),
    setSidebarAgentGroupCollapsed: (threadKey, collapsed) =>
      update((s) => {
        if (threadKey === "" || s.sidebarAgentGroupCollapsedByThreadKey[threadKey] === collapsed) return s;
        return {
          ...s,
          sidebarAgentGroupCollapsedByThreadKey: { ...s.sidebarAgentGroupCollapsedByThreadKey, [threadKey]: collapsed },
        };
      }),
    setSidebarAgentsRunningOnly: (flag) =>
      update((s) => (s.sidebarAgentsRunningOnly === flag ? s : { ...s, sidebarAgentsRunningOnly: flag })),
    setSidebarAgentsCleared: (threadKey, taskIds) =>
      update((s) => {
        if (threadKey === "") return s;
        const list = uniqueStrings(taskIds);
        if (sameList(list, s.sidebarAgentsClearedByThreadKey[threadKey] ?? [])) return s;
        const { [threadKey]: _old, ...rest } = s.sidebarAgentsClearedByThreadKey;
        return { ...s, sidebarAgentsClearedByThreadKey: list.length === 0 ? rest : { ...rest, [threadKey]: list } };
      }),
    setProjectExpanded: (keys, expanded) =>
      update((s) => {
        const changed = (typeof keys === "string" ? [keys] : keys).filter((key) => s.projectExpandedById[key] !== expanded);
        if (changed.length === 0) return s;
        const map = { ...s.projectExpandedById };
        for (const key of changed) map[key] = expanded;
        return { ...s, projectExpandedById: map };
      }),
    reorderProjects: (order, dragged, targets) =>
      update((s) => {
        const next = reorderProjectKeys(order, dragged, targets);
        return next === null || sameList(next, s.projectOrder) ? s : { ...s, projectOrder: next };
      }),
  };
};

let shared: UiStateStore | undefined;
/** The page's one UI state store, created on first use. */
export const uiStateStore = (): UiStateStore => (shared ??= createUiStateStore());
