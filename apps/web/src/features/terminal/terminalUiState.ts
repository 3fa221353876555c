// The one terminal UI store of the page and a thread's drawer layout as a Solid value.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { createMemo, type Accessor } from "solid-js";
import { createExternalStore } from "../../lib/reactive.ts";
import type { ThreadTerminalUiState } from "./terminalUiState.logic.ts";
import { createTerminalUiStateStore, selectThreadTerminalUiState, type TerminalUiStateStore } from "./terminalUiStateStore.logic.ts";

let shared: TerminalUiStateStore | null = null;

/** Created on first use, over localStorage. */
export const terminalUiStateStore = (): TerminalUiStateStore => (shared ??= createTerminalUiStateStore());

/** The thread's drawer layout (the default without a thread), re-read when the store changes. */
export function createThreadTerminalUiState(
  store: TerminalUiStateStore,
  ref: Accessor<ScopedThreadRef | null>,
): Accessor<ThreadTerminalUiState> {
  const state = createExternalStore(store.store.subscribe, store.store.getState);
  return createMemo(() => selectThreadTerminalUiState(state().terminalUiStateByThreadKey, ref()));
}
