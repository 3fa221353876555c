// Terminals of a thread: the emulator surface over the VT core (vt/), each thread's drawer layout kept in browser
// storage, and the drawer's layout rules.

export * from "./ThreadTerminalDrawer.logic.ts";
export * from "./terminalUiState.logic.ts";
export {
  TERMINAL_UI_STATE_STORAGE_KEY,
  TERMINAL_UI_STATE_STORAGE_VERSION,
  createTerminalUiStateStore,
  migratePersistedTerminalUiState,
  selectThreadTerminalUiState,
  type TerminalUiStateStore,
  type TerminalUiStoreState,
} from "./terminalUiStateStore.logic.ts";
export { terminalUiStateStore, createThreadTerminalUiState } from "./terminalUiState.ts";
