// The window's one diff panel store, over localStorage.
import { createDiffPanelStore, type DiffPanelStore } from "./diffPanelStore.logic.ts";

let shared: DiffPanelStore | null = null;

export const diffPanelStore = (): DiffPanelStore => (shared ??= createDiffPanelStore(typeof window === "undefined" ? undefined : window.localStorage));
