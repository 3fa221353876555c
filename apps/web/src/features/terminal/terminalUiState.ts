// The one terminal UI store of the page and a thread's drawer layout as a Solid value.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { Accessor } from "solid-js";
import { createStoreSelector } from "../../lib/reactive.ts";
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
  return createStoreSelector(store.store, (state) => selectThreadTerminalUiState(state.terminalUiStateByThreadKey, ref()));
}
