// Terminals of a thread: the emulator surface over the VT core (vt/), the view of one server terminal, the drawer
// with its split groups, each thread's drawer layout kept in browser storage, and the focus owner.

import { lazyChunk } from "../../ui/boundary/lazyChunk.ts";
import type { ThreadTerminalDrawerProps } from "./ThreadTerminalDrawer.tsx";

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
export * from "./threadTerminals.logic.ts";
export { getTerminalFocusOwner, isTerminalFocused, type TerminalFocusOwner } from "./terminalFocus.ts";
export type { TerminalViewportProps } from "./TerminalViewport.tsx";
export type { ThreadTerminalDrawerProps, TerminalLaunchLocation } from "./ThreadTerminalDrawer.tsx";

// The drawer (and with it the terminal core) loads when a terminal first opens.
export const LazyThreadTerminalDrawer = lazyChunk<ThreadTerminalDrawerProps>(() =>
  import("./ThreadTerminalDrawer.tsx").then((module) => ({ default: module.ThreadTerminalDrawer })),
);
export type { VtTerminalSurface, VtTerminalFont } from "./vt/VtTerminalSurface.ts";
/** The emulator surface's code, and with it the terminal core, loaded on first use (a settings preview). */
export const loadVtTerminalSurface = () => import("./vt/VtTerminalSurface.ts").then((module) => module.VtTerminalSurface);
export { terminalThemeFromApp } from "./terminalTheme.ts";
