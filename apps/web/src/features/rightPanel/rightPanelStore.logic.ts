// The right panel of every thread, by thread key, kept in browser storage. Loading always runs the migration, so a
// stored entry of an older version or edited by hand never reaches the panel: what is malformed is dropped.
import type { ScopedThreadRef } from "@kavri/contracts";
import { scopedThreadKey } from "@kavri/client-runtime";
import { createPlainStore, type PlainStore } from "../../lib/plainStore.ts";
import { resolveStorage, type StateStorage } from "../../lib/storage.ts";
import {
  EMPTY_RIGHT_PANEL_STATE,
  SINGLETON_KINDS,
  BROWSER_PLACEHOLDER_ID,
  browserSurfaceId,
  fileSurfaceId,
  isEmptyRightPanelState,
  normalizeRevealLine,
  terminalSurfaceId,
  type RightPanelSurface,
  type ThreadRightPanelState,
} from "./rightPanelSurfaces.logic.ts";

export const RIGHT_PANEL_STORAGE_KEY = "kavricode:right-panel-state:v2";
export const RIGHT_PANEL_STORAGE_VERSION = 10;

export interface RightPanelStoreState {
  readonly byThreadKey: Readonly<Record<string, ThreadRightPanelState>>;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

/** One stored surface as the panel can use it, or null when it is not one (unknown or dropped kinds among them). */
const normalizeSurface = (value: unknown): RightPanelSurface | null => {
  if (!isRecord(value) || typeof value["id"] !== "string") return null;
  const id = value["id"];
  const kind = value["kind"];
  if ((SINGLETON_KINDS as ReadonlyArray<unknown>).includes(kind)) return id === kind ? ({ kind, id } as RightPanelSurface) : null;
  switch (kind) {
    case "preview": {
      const resourceId = value["resourceId"];
      if (resourceId === null) return id === BROWSER_PLACEHOLDER_ID ? { kind, id, resourceId: null } : null;
      return typeof resourceId === "string" && resourceId !== "" && id === browserSurfaceId(resourceId) ? { kind, id, resourceId } : null;
    }
    case "file": {
      const relativePath = value["relativePath"];
      if (typeof relativePath !== "string" || id !== fileSurfaceId(relativePath)) return null;
      const requestId = value["revealRequestId"];
      return {
        kind,
        id,
        relativePath,
        revealLine: normalizeRevealLine(value["revealLine"]),
        revealRequestId: Number.isSafeInteger(requestId) && (requestId as number) >= 0 ? (requestId as number) : 0,
      };
    }
    case "terminal": {
      const resourceId = value["resourceId"];
      if (typeof resourceId !== "string" || id !== terminalSurfaceId(resourceId)) return null;
      const listed = Array.isArray(value["terminalIds"]) ? [...new Set(value["terminalIds"].filter((entry): entry is string => typeof entry === "string"))] : [];
      const terminalIds = listed.length > 0 ? listed : [resourceId];
      const active = value["activeTerminalId"];
      const split = value["splitDirection"];
      return {
        kind,
        id,
        resourceId,
        terminalIds,
        activeTerminalId: typeof active === "string" && terminalIds.includes(active) ? active : terminalIds[0]!,
        ...(split === "horizontal" || split === "vertical" ? { splitDirection: split } : {}),
      };
    }
    default:
      return null;
  }
};

const normalizeThreadState = (value: unknown): ThreadRightPanelState | null => {
  if (!isRecord(value)) return null;
  const surfaces = (Array.isArray(value["surfaces"]) ? value["surfaces"] : []).map(normalizeSurface).filter((surface): surface is RightPanelSurface => surface !== null);
  const storedActive = value["activeSurfaceId"];
  let activeSurfaceId = typeof storedActive === "string" && surfaces.some((surface) => surface.id === storedActive) ? storedActive : null;
  const storedOpen = value["isOpen"];
  const isOpen = surfaces.length > 0 && (typeof storedOpen === "boolean" ? storedOpen : activeSurfaceId !== null);
  if (isOpen && activeSurfaceId === null) activeSurfaceId = surfaces[0]!.id;
  const state = { isOpen, activeSurfaceId, surfaces };
  return isEmptyRightPanelState(state) ? null : state;
};

/** The stored document's state, whatever its version: malformed parts are dropped, never fatal. */
export const migratePersistedRightPanelState = (persisted: unknown): RightPanelStoreState => {
  const byThreadKey: Record<string, ThreadRightPanelState> = {};
  const stored = isRecord(persisted) && isRecord(persisted["byThreadKey"]) ? persisted["byThreadKey"] : {};
  for (const [key, value] of Object.entries(stored)) {
    const state = normalizeThreadState(value);
    if (state) byThreadKey[key] = state;
  }
  return { byThreadKey };
};

const readStored = (storage: StateStorage): RightPanelStoreState => {
  try {
    const text = storage.getItem(RIGHT_PANEL_STORAGE_KEY);
    if (typeof text !== "string" || text === "") return { byThreadKey: {} };
    const document: unknown = JSON.parse(text);
    return migratePersistedRightPanelState(isRecord(document) ? document["state"] : undefined);
  } catch {
    return { byThreadKey: {} };
  }
};

export interface RightPanelStore {
  readonly store: PlainStore<RightPanelStoreState>;
  /** Applies an operation to one thread's panel; an entry that ends empty is removed. */
  readonly update: (ref: ScopedThreadRef, operation: (state: ThreadRightPanelState) => ThreadRightPanelState) => void;
  readonly removeThread: (ref: ScopedThreadRef) => void;
}

/** The thread's panel, or the empty one. */
export const selectThreadRightPanelState = (state: RightPanelStoreState, ref: ScopedThreadRef | null): ThreadRightPanelState =>
  (ref && state.byThreadKey[scopedThreadKey(ref)]) || EMPTY_RIGHT_PANEL_STATE;

/** A store over `storage` (localStorage by default; an unusable one is replaced by memory until the page reloads). */
export const createRightPanelStore = (
  storage: Storage | StateStorage | undefined = typeof window === "undefined" ? undefined : window.localStorage,
): RightPanelStore => {
  const target = resolveStorage(storage);
  const store = createPlainStore<RightPanelStoreState>(readStored(target));
  store.subscribe((state) => {
    try {
      void target.setItem(RIGHT_PANEL_STORAGE_KEY, JSON.stringify({ state: { byThreadKey: state.byThreadKey }, version: RIGHT_PANEL_STORAGE_VERSION }));
    } catch {
      // a refused write (quota) keeps the previous document; the panel goes on from memory
    }
  });
  const setEntry = (key: string, next: ThreadRightPanelState | null) =>
    store.set((current) => {
      const previous = current.byThreadKey[key];
      if (next === null) {
        if (previous === undefined) return current;
        const { [key]: _removed, ...rest } = current.byThreadKey;
        return { byThreadKey: rest };
      }
      return previous === next ? current : { byThreadKey: { ...current.byThreadKey, [key]: next } };
    });
  return {
    store,
    update: (ref, operation) => {
      const key = scopedThreadKey(ref);
      const previous = store.getState().byThreadKey[key] ?? EMPTY_RIGHT_PANEL_STATE;
      const next = operation(previous);
      if (next === previous) return;
      setEntry(key, isEmptyRightPanelState(next) ? null : next);
    },
    removeThread: (ref) => setEntry(scopedThreadKey(ref), null),
  };
};
