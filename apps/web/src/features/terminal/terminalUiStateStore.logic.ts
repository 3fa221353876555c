// The drawer layout of every thread, by thread key, written through to browser storage at every change; and, for
// the running page only, the terminal ids the user closed, so server metadata still listing them cannot revive them.
import { scopedThreadKey, type ScopedThreadRef } from "@kavri/client-runtime";
import { createPlainStore, type PlainStore } from "../../lib/plainStore.ts";
import { resolveStorage, type StateStorage } from "../../lib/storage.ts";
import { DEFAULT_THREAD_TERMINAL_ID, type ThreadTerminalGroup } from "../../lib/types.ts";
import {
  DEFAULT_THREAD_TERMINAL_UI_STATE,
  closeThreadTerminal,
  ensureThreadTerminal,
  isDefaultThreadTerminalUiState,
  normalizeThreadTerminalUiState,
  reconcileThreadTerminalIds,
  setThreadActiveTerminal,
  setThreadTerminalHeight,
  setThreadTerminalOpen,
  upsertTerminalIntoGroups,
  type ThreadTerminalUiState,
} from "./terminalUiState.logic.ts";

// The key keeps the name of an earlier layout format so older drawer preferences migrate.
export const TERMINAL_UI_STATE_STORAGE_KEY = "kavricode:terminal-state:v1";
export const TERMINAL_UI_STATE_STORAGE_VERSION = 4;

type StateByThreadKey = Readonly<Record<string, ThreadTerminalUiState>>;

export interface TerminalUiStoreState {
  readonly terminalUiStateByThreadKey: StateByThreadKey;
  readonly suppressedTerminalIdsByThreadKey: Readonly<Record<string, ReadonlyArray<string>>>;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

const strings = (value: unknown): Array<string> => (Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : []);

/** A thread key names an environment and a thread: its first colon is neither its first nor its last character. */
const isThreadKey = (key: string): boolean => {
  const colon = key.indexOf(":");
  return colon > 0 && colon < key.length - 1;
};

const readGroup = (value: unknown): ThreadTerminalGroup | null => {
  if (!isRecord(value)) return null;
  const id = typeof value["id"] === "string" ? value["id"] : "";
  const terminalIds = strings(value["terminalIds"]);
  return value["splitDirection"] === "vertical" ? { id, terminalIds, splitDirection: "vertical" } : { id, terminalIds };
};

/** One stored thread entry in normal form, or null when it is not an object or equals the default. */
const readThreadEntry = (value: unknown): ThreadTerminalUiState | null => {
  if (!isRecord(value)) return null;
  const height = value["terminalHeight"];
  const state = normalizeThreadTerminalUiState({
    terminalOpen: value["terminalOpen"] === true,
    terminalHeight: typeof height === "number" ? height : Number.NaN,
    terminalIds: strings(value["terminalIds"]),
    activeTerminalId: typeof value["activeTerminalId"] === "string" ? value["activeTerminalId"] : "",
    terminalGroups: (Array.isArray(value["terminalGroups"]) ? value["terminalGroups"] : [])
      .map(readGroup)
      .filter((group): group is ThreadTerminalGroup => group !== null),
    activeTerminalGroupId: typeof value["activeTerminalGroupId"] === "string" ? value["activeTerminalGroupId"] : "",
  });
  return isDefaultThreadTerminalUiState(state) ? null : state;
};

/**
 * The per-thread map of a stored document's `state`, whatever its version: the older field name is read too,
 * entries under keys that name no thread and malformed entries are dropped.
 */
export const migratePersistedTerminalUiState = (persisted: unknown): StateByThreadKey => {
  if (!isRecord(persisted)) return {};
  const stored = isRecord(persisted["terminalUiStateByThreadKey"])
    ? persisted["terminalUiStateByThreadKey"]
    : isRecord(persisted["terminalStateByThreadKey"])
      ? persisted["terminalStateByThreadKey"]
      : {};
  const out: Record<string, ThreadTerminalUiState> = {};
  for (const [key, value] of Object.entries(stored)) {
    if (!isThreadKey(key)) continue;
    const entry = readThreadEntry(value);
    if (entry) out[key] = entry;
  }
  return out;
};

const readStored = (storage: StateStorage): StateByThreadKey => {
  try {
    const text = storage.getItem(TERMINAL_UI_STATE_STORAGE_KEY);
    if (typeof text !== "string" || text === "") return {};
    const document: unknown = JSON.parse(text);
    return migratePersistedTerminalUiState(isRecord(document) ? document["state"] : undefined);
  } catch {
    return {};
  }
};

/** The thread's layout, or the shared frozen default (no thread, an empty thread id, or no entry). */
export const selectThreadTerminalUiState = (
  byThreadKey: StateByThreadKey,
  ref: ScopedThreadRef | null | undefined,
): ThreadTerminalUiState =>
  (ref && ref.threadId !== "" && byThreadKey[scopedThreadKey(ref)]) || DEFAULT_THREAD_TERMINAL_UI_STATE;

export interface TerminalUiStateStore {
  readonly store: PlainStore<TerminalUiStoreState>;
  readonly setTerminalOpen: (ref: ScopedThreadRef, open: boolean) => void;
  readonly setTerminalHeight: (ref: ScopedThreadRef, height: number) => void;
  readonly splitTerminal: (ref: ScopedThreadRef, terminalId: string) => void;
  readonly splitTerminalVertical: (ref: ScopedThreadRef, terminalId: string) => void;
  readonly newTerminal: (ref: ScopedThreadRef, terminalId: string) => void;
  readonly ensureTerminal: (ref: ScopedThreadRef, terminalId: string, options?: { readonly open?: boolean; readonly active?: boolean }) => void;
  readonly setActiveTerminal: (ref: ScopedThreadRef, terminalId: string) => void;
  readonly closeTerminal: (ref: ScopedThreadRef, terminalId: string) => void;
  readonly reconcileTerminalIds: (ref: ScopedThreadRef, nextIds: ReadonlyArray<string>) => void;
  readonly clearTerminalUiState: (ref: ScopedThreadRef) => void;
  readonly removeTerminalUiState: (ref: ScopedThreadRef) => void;
  readonly removeOrphanedTerminalUiStates: (activeThreadKeys: ReadonlySet<string>) => void;
}

/** A store over `storage` (localStorage by default; an unusable one is replaced by memory until the page reloads). */
export const createTerminalUiStateStore = (
  storage: Storage | StateStorage | undefined = typeof window === "undefined" ? undefined : window.localStorage,
): TerminalUiStateStore => {
  const target = resolveStorage(storage);
  const store = createPlainStore<TerminalUiStoreState>({ terminalUiStateByThreadKey: readStored(target), suppressedTerminalIdsByThreadKey: {} });
  store.subscribe((state, previous) => {
    if (state.terminalUiStateByThreadKey === previous.terminalUiStateByThreadKey) return;
    try {
      void target.setItem(
        TERMINAL_UI_STATE_STORAGE_KEY,
        JSON.stringify({ state: { terminalUiStateByThreadKey: state.terminalUiStateByThreadKey }, version: TERMINAL_UI_STATE_STORAGE_VERSION }),
      );
    } catch {
      // a refused write (quota) keeps the previous document; the drawers go on from memory
    }
  });

  const withEntry = (map: StateByThreadKey, key: string, next: ThreadTerminalUiState): StateByThreadKey => {
    const previous = map[key];
    if (isDefaultThreadTerminalUiState(next)) {
      if (previous === undefined) return map;
      const { [key]: _removed, ...rest } = map;
      return rest;
    }
    return previous === next ? map : { ...map, [key]: next };
  };
  const withSuppression = (
    map: TerminalUiStoreState["suppressedTerminalIdsByThreadKey"],
    key: string,
    id: string,
    suppressed: boolean,
  ): TerminalUiStoreState["suppressedTerminalIdsByThreadKey"] => {
    const current = map[key] ?? [];
    if (current.includes(id) === suppressed) return map;
    const next = suppressed ? [...current, id] : current.filter((member) => member !== id);
    if (next.length > 0) return { ...map, [key]: next };
    const { [key]: _removed, ...rest } = map;
    return rest;
  };

  /** Applies an operation to one thread (none for an empty thread id), then sets or lifts one id's suppression. */
  const update = (
    ref: ScopedThreadRef,
    operation: (state: ThreadTerminalUiState, suppressed: ReadonlyArray<string>) => ThreadTerminalUiState,
    suppression?: { readonly id: string; readonly suppressed: boolean },
  ) => {
    if (ref.threadId === "") return;
    const key = scopedThreadKey(ref);
    store.set((current) => {
      const previous = current.terminalUiStateByThreadKey[key] ?? DEFAULT_THREAD_TERMINAL_UI_STATE;
      const terminalUiStateByThreadKey = withEntry(
        current.terminalUiStateByThreadKey,
        key,
        operation(previous, current.suppressedTerminalIdsByThreadKey[key] ?? []),
      );
      const id = suppression?.id.trim() ?? "";
      const suppressedTerminalIdsByThreadKey =
        suppression && id !== "" ? withSuppression(current.suppressedTerminalIdsByThreadKey, key, id, suppression.suppressed) : current.suppressedTerminalIdsByThreadKey;
      return terminalUiStateByThreadKey === current.terminalUiStateByThreadKey &&
        suppressedTerminalIdsByThreadKey === current.suppressedTerminalIdsByThreadKey
        ? current
        : { terminalUiStateByThreadKey, suppressedTerminalIdsByThreadKey };
    });
  };
  const lift = (id: string) => ({ id, suppressed: false });

  const removeEntry = (ref: ScopedThreadRef) => {
    if (ref.threadId === "") return;
    const key = scopedThreadKey(ref);
    store.set((current) => {
      if (!(key in current.terminalUiStateByThreadKey) && !(key in current.suppressedTerminalIdsByThreadKey)) return current;
      const { [key]: _state, ...terminalUiStateByThreadKey } = current.terminalUiStateByThreadKey;
      const { [key]: _suppressed, ...suppressedTerminalIdsByThreadKey } = current.suppressedTerminalIdsByThreadKey;
      return {
        terminalUiStateByThreadKey: key in current.terminalUiStateByThreadKey ? terminalUiStateByThreadKey : current.terminalUiStateByThreadKey,
        suppressedTerminalIdsByThreadKey,
      };
    });
  };

  return {
    store,
    setTerminalOpen: (ref, open) =>
      update(ref, (state) => setThreadTerminalOpen(state, open), open && state(ref).terminalIds.length === 0 ? lift(DEFAULT_THREAD_TERMINAL_ID) : undefined),
    setTerminalHeight: (ref, height) => update(ref, (state) => setThreadTerminalHeight(state, height)),
    splitTerminal: (ref, id) => update(ref, (state) => upsertTerminalIntoGroups(state, id, "split", "horizontal"), lift(id)),
    splitTerminalVertical: (ref, id) => update(ref, (state) => upsertTerminalIntoGroups(state, id, "split", "vertical"), lift(id)),
    newTerminal: (ref, id) => update(ref, (state) => upsertTerminalIntoGroups(state, id, "new"), lift(id)),
    ensureTerminal: (ref, id, options) => update(ref, (state) => ensureThreadTerminal(state, id, options), lift(id)),
    setActiveTerminal: (ref, id) => update(ref, (state) => setThreadActiveTerminal(state, id)),
    closeTerminal: (ref, id) => update(ref, (state) => closeThreadTerminal(state, id), { id, suppressed: true }),
    reconcileTerminalIds: (ref, nextIds) => update(ref, (state, suppressed) => reconcileThreadTerminalIds(state, nextIds, suppressed)),
    clearTerminalUiState: removeEntry,
    removeTerminalUiState: removeEntry,
    removeOrphanedTerminalUiStates: (activeThreadKeys) =>
      store.set((current) => {
        const keep = <V>(map: Readonly<Record<string, V>>): Readonly<Record<string, V>> => {
          const entries = Object.entries(map);
          const kept = entries.filter(([key]) => activeThreadKeys.has(key));
          return kept.length === entries.length ? map : Object.fromEntries(kept);
        };
        const terminalUiStateByThreadKey = keep(current.terminalUiStateByThreadKey);
        const suppressedTerminalIdsByThreadKey = keep(current.suppressedTerminalIdsByThreadKey);
        return terminalUiStateByThreadKey === current.terminalUiStateByThreadKey &&
          suppressedTerminalIdsByThreadKey === current.suppressedTerminalIdsByThreadKey
          ? current
          : { terminalUiStateByThreadKey, suppressedTerminalIdsByThreadKey };
      }),
  };

  function state(ref: ScopedThreadRef): ThreadTerminalUiState {
    return selectThreadTerminalUiState(store.getState().terminalUiStateByThreadKey, ref);
  }
};
