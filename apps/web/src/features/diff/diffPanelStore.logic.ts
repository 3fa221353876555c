// Which diff each thread's panel shows (a turn, the working tree, or the branch against a base ref), and the last
// base ref chosen per thread, kept in browser storage.
import type { ScopedThreadRef } from "@kavri/contracts";
import { scopedThreadKey } from "@kavri/client-runtime";
import { createPlainStore, type PlainStore } from "../../lib/plainStore.ts";

export const DIFF_PANEL_STORAGE_KEY = "kavricode:diff-panel-state:v1";
export const DIFF_PANEL_STORAGE_VERSION = 1;

export type DiffPanelSelection =
  | { readonly kind: "branch"; readonly baseRef: string | null }
  | { readonly kind: "unstaged" }
  | { readonly kind: "turn"; readonly turnId: string; readonly filePath: string | null; readonly revealRequestId: number };

export type DiffGitScope = "branch" | "unstaged";

export interface DiffPanelStoreState {
  readonly byThreadKey: Readonly<Record<string, DiffPanelSelection>>;
  readonly branchBaseRefByThreadKey: Readonly<Record<string, string | null>>;
}

export const EMPTY_DIFF_PANEL_STATE: DiffPanelStoreState = { byThreadKey: {}, branchBaseRefByThreadKey: {} };

const trimmedOrNull = (value: string | null | undefined): string | null => {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
};

/** The stored selection, else the working tree when the panel starts there, else the branch against the automatic base. */
export const selectThreadDiffPanelSelection = (
  byThreadKey: DiffPanelStoreState["byThreadKey"],
  ref: ScopedThreadRef,
  initialGitScope: DiffGitScope,
): DiffPanelSelection => byThreadKey[scopedThreadKey(ref)] ?? (initialGitScope === "unstaged" ? { kind: "unstaged" } : { kind: "branch", baseRef: null });

const withSelection = (state: DiffPanelStoreState, key: string, selection: DiffPanelSelection, baseRef?: string | null): DiffPanelStoreState => ({
  byThreadKey: { ...state.byThreadKey, [key]: selection },
  branchBaseRefByThreadKey: baseRef === undefined ? state.branchBaseRefByThreadKey : { ...state.branchBaseRefByThreadKey, [key]: baseRef },
});

export const selectGitScope = (state: DiffPanelStoreState, ref: ScopedThreadRef, scope: DiffGitScope): DiffPanelStoreState => {
  const key = scopedThreadKey(ref);
  const current = state.byThreadKey[key];
  if (scope === "unstaged") {
    // Leaving a branch selection remembers its base ref for the way back.
    return withSelection(state, key, { kind: "unstaged" }, current?.kind === "branch" ? current.baseRef : undefined);
  }
  const baseRef = current?.kind === "branch" ? current.baseRef : (state.branchBaseRefByThreadKey[key] ?? null);
  return withSelection(state, key, { kind: "branch", baseRef });
};

export const selectBranchBaseRef = (state: DiffPanelStoreState, ref: ScopedThreadRef, baseRef: string | null): DiffPanelStoreState => {
  const value = trimmedOrNull(baseRef);
  return withSelection(state, scopedThreadKey(ref), { kind: "branch", baseRef: value }, value);
};

export const selectTurn = (state: DiffPanelStoreState, ref: ScopedThreadRef, turnId: string, filePath?: string | null): DiffPanelStoreState => {
  const key = scopedThreadKey(ref);
  const previous = state.byThreadKey[key];
  const revealRequestId = previous?.kind === "turn" ? previous.revealRequestId + 1 : 1;
  return withSelection(state, key, { kind: "turn", turnId, filePath: trimmedOrNull(filePath), revealRequestId }, previous?.kind === "branch" ? previous.baseRef : undefined);
};

/** A selected turn that is gone (reverted) gives way to the first id, the latest turn. */
export const reconcileTurnSelection = (state: DiffPanelStoreState, ref: ScopedThreadRef, availableTurnIds: ReadonlyArray<string>): DiffPanelStoreState => {
  const key = scopedThreadKey(ref);
  const current = state.byThreadKey[key];
  if (current?.kind !== "turn" || availableTurnIds.length === 0 || availableTurnIds.includes(current.turnId)) return state;
  return withSelection(state, key, { ...current, turnId: availableTurnIds[0]! });
};

export const removeDiffPanelThread = (state: DiffPanelStoreState, ref: ScopedThreadRef): DiffPanelStoreState => {
  const key = scopedThreadKey(ref);
  if (!(key in state.byThreadKey) && !(key in state.branchBaseRefByThreadKey)) return state;
  const { [key]: _selection, ...byThreadKey } = state.byThreadKey;
  const { [key]: _baseRef, ...branchBaseRefByThreadKey } = state.branchBaseRefByThreadKey;
  return { byThreadKey, branchBaseRefByThreadKey };
};

const isSelection = (value: unknown): value is DiffPanelSelection => {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  switch (record.kind) {
    case "unstaged":
      return true;
    case "branch":
      return record.baseRef === null || typeof record.baseRef === "string";
    case "turn":
      return (
        typeof record.turnId === "string" &&
        (record.filePath === null || typeof record.filePath === "string") &&
        Number.isSafeInteger(record.revealRequestId) &&
        (record.revealRequestId as number) >= 0
      );
    default:
      return false;
  }
};

/** Whatever was stored: entries that are not selections (or base refs) are dropped. */
export const readPersistedDiffPanelState = (text: string | null): DiffPanelStoreState => {
  if (text === null) return EMPTY_DIFF_PANEL_STATE;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return EMPTY_DIFF_PANEL_STATE;
  }
  const state = (parsed as { state?: unknown } | null)?.state as Record<string, unknown> | undefined;
  if (typeof state !== "object" || state === null) return EMPTY_DIFF_PANEL_STATE;
  const byThreadKey: Record<string, DiffPanelSelection> = {};
  const branchBaseRefByThreadKey: Record<string, string | null> = {};
  for (const [key, value] of Object.entries((state.byThreadKey as Record<string, unknown>) ?? {})) if (isSelection(value)) byThreadKey[key] = value;
  for (const [key, value] of Object.entries((state.branchBaseRefByThreadKey as Record<string, unknown>) ?? {}))
    if (value === null || typeof value === "string") branchBaseRefByThreadKey[key] = value;
  return { byThreadKey, branchBaseRefByThreadKey };
};

export interface DiffPanelStore {
  readonly store: PlainStore<DiffPanelStoreState>;
  readonly apply: (operation: (state: DiffPanelStoreState) => DiffPanelStoreState) => void;
}

export const createDiffPanelStore = (storage: Pick<Storage, "getItem" | "setItem"> | undefined): DiffPanelStore => {
  let initial = EMPTY_DIFF_PANEL_STATE;
  try {
    initial = readPersistedDiffPanelState(storage?.getItem(DIFF_PANEL_STORAGE_KEY) ?? null);
  } catch {
    // unreadable storage: start empty
  }
  const store = createPlainStore(initial);
  store.subscribe((state) => {
    try {
      storage?.setItem(DIFF_PANEL_STORAGE_KEY, JSON.stringify({ state, version: DIFF_PANEL_STORAGE_VERSION }));
    } catch {
      // a refused write keeps the previous document; the panel goes on from memory
    }
  });
  return { store, apply: (operation) => store.set(operation) };
};
