import type { ScopedThreadRef } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  createDiffPanelStore,
  DIFF_PANEL_STORAGE_KEY,
  EMPTY_DIFF_PANEL_STATE,
  reconcileTurnSelection,
  selectBranchBaseRef,
  selectGitScope,
  selectThreadDiffPanelSelection,
  selectTurn,
  type DiffPanelStoreState,
} from "./diffPanelStore.logic.ts";

const ref = { environmentId: "env", threadId: "t1" } as unknown as ScopedThreadRef;
const selection = (state: DiffPanelStoreState, initial: "branch" | "unstaged" = "branch") => selectThreadDiffPanelSelection(state.byThreadKey, ref, initial);

describe("diff panel selection", () => {
  it("defaults to the working tree or the automatic branch base by the initial scope", () => {
    expect(selection(EMPTY_DIFF_PANEL_STATE, "unstaged")).toEqual({ kind: "unstaged" });
    expect(selection(EMPTY_DIFF_PANEL_STATE, "branch")).toEqual({ kind: "branch", baseRef: null });
  });

  it("Branch changes, base main, Working tree, Branch changes again restores main", () => {
    let state = selectGitScope(EMPTY_DIFF_PANEL_STATE, ref, "branch");
    state = selectBranchBaseRef(state, ref, "main");
    state = selectGitScope(state, ref, "unstaged");
    expect(selection(state)).toEqual({ kind: "unstaged" });
    state = selectGitScope(state, ref, "branch");
    expect(selection(state)).toEqual({ kind: "branch", baseRef: "main" });
  });

  it("a base ref of blanks selects the automatic base", () => {
    expect(selection(selectBranchBaseRef(EMPTY_DIFF_PANEL_STATE, ref, "   "))).toEqual({ kind: "branch", baseRef: null });
  });

  it("selecting a turn again raises the reveal request; the file path is trimmed, blank is none", () => {
    let state = selectTurn(EMPTY_DIFF_PANEL_STATE, ref, "turn-1", " src/a.ts ");
    expect(selection(state)).toEqual({ kind: "turn", turnId: "turn-1", filePath: "src/a.ts", revealRequestId: 1 });
    state = selectTurn(state, ref, "turn-2", "  ");
    expect(selection(state)).toEqual({ kind: "turn", turnId: "turn-2", filePath: null, revealRequestId: 2 });
  });

  it("a selected turn that disappeared (a revert) moves to the latest, keeping the file and request", () => {
    const state = selectTurn(EMPTY_DIFF_PANEL_STATE, ref, "turn-3", "a.ts");
    expect(selection(reconcileTurnSelection(state, ref, ["turn-2", "turn-1"]))).toEqual({ kind: "turn", turnId: "turn-2", filePath: "a.ts", revealRequestId: 1 });
    expect(reconcileTurnSelection(state, ref, [])).toBe(state);
    expect(reconcileTurnSelection(state, ref, ["turn-3"])).toBe(state);
  });

  it("persists under its key and drops malformed entries when read back", () => {
    const items = new Map<string, string>();
    const storage = { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
    const store = createDiffPanelStore(storage);
    store.apply((state) => selectBranchBaseRef(state, ref, "main"));
    const stored = JSON.parse(items.get(DIFF_PANEL_STORAGE_KEY)!);
    expect(stored.version).toBe(1);
    stored.state.byThreadKey["env:bad"] = { kind: "turn", turnId: 5 };
    items.set(DIFF_PANEL_STORAGE_KEY, JSON.stringify(stored));
    const reloaded = createDiffPanelStore(storage).store.getState();
    expect(Object.values(reloaded.byThreadKey)).toEqual([{ kind: "branch", baseRef: "main" }]);
    expect(Object.values(reloaded.branchBaseRefByThreadKey)).toEqual(["main"]);
  });
});
