// The global search overlay: one state says whether it is open, which surface it shows (palette, file picker or
// content search) and what the palette was opened for, so surfaces never stack and a surface's shortcut pressed
// again closes it. Anyone can open the palette through a window event without holding the state.

export type SearchOverlayMode = "command" | "files" | "content";

export interface CommandPaletteOpenIntent {
  readonly kind: "add-project" | "new-thread-in";
}

export interface CommandPaletteUiState {
  readonly open: boolean;
  readonly mode: SearchOverlayMode;
  readonly openIntent: CommandPaletteOpenIntent | null;
}

export type CommandPaletteUiAction =
  | { readonly _tag: "SetOpen"; readonly open: boolean }
  | { readonly _tag: "ToggleMode"; readonly mode: SearchOverlayMode }
  | { readonly _tag: "OpenAddProject" }
  | { readonly _tag: "OpenNewThreadIn" }
  | { readonly _tag: "ClearOpenIntent" };

export const INITIAL_COMMAND_PALETTE_UI_STATE: CommandPaletteUiState = { open: false, mode: "command", openIntent: null };

const CLOSED: CommandPaletteUiState = INITIAL_COMMAND_PALETTE_UI_STATE;

export const reduceCommandPaletteUiState = (state: CommandPaletteUiState, action: CommandPaletteUiAction): CommandPaletteUiState => {
  switch (action._tag) {
    case "SetOpen":
      return action.open ? { open: true, mode: "command", openIntent: state.openIntent } : CLOSED;
    case "ToggleMode":
      if (state.open && state.mode === action.mode) return CLOSED;
      return { open: true, mode: action.mode, openIntent: null };
    case "OpenAddProject":
      return { open: true, mode: "command", openIntent: { kind: "add-project" } };
    case "OpenNewThreadIn":
      return { open: true, mode: "command", openIntent: { kind: "new-thread-in" } };
    case "ClearOpenIntent":
      return state.openIntent === null ? state : { ...state, openIntent: null };
  }
};

export const OPEN_COMMAND_PALETTE_EVENT = "kavricode:open-command-palette";

export interface OpenCommandPaletteDetail {
  readonly open?: "add-project" | "new-thread-in";
}

/** Opens the palette from anywhere; the event carries a detail only when one is given. */
export const openCommandPalette = (detail?: OpenCommandPaletteDetail): void => {
  window.dispatchEvent(detail === undefined ? new CustomEvent(OPEN_COMMAND_PALETTE_EVENT) : new CustomEvent(OPEN_COMMAND_PALETTE_EVENT, { detail }));
};

export const onOpenCommandPalette = (listener: (detail: OpenCommandPaletteDetail) => void): (() => void) => {
  const handle = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    listener(typeof detail === "object" && detail !== null ? (detail as OpenCommandPaletteDetail) : {});
  };
  window.addEventListener(OPEN_COMMAND_PALETTE_EVENT, handle);
  return () => window.removeEventListener(OPEN_COMMAND_PALETTE_EVENT, handle);
};

/** The action an open event asks for. */
export const actionForOpenDetail = (detail: OpenCommandPaletteDetail): CommandPaletteUiAction =>
  detail.open === "new-thread-in"
    ? { _tag: "OpenNewThreadIn" }
    : detail.open === "add-project"
      ? { _tag: "OpenAddProject" }
      : { _tag: "SetOpen", open: true };

/** Read at event time: whether the palette's dialog is in the page (not what its host last asked for). */
export const isCommandPaletteOpen = (): boolean =>
  typeof document !== "undefined" && document.querySelector("[data-command-palette]") !== null;

/** The overlay mode of a resolved shortcut command, or null for any other command. */
export const overlayModeForCommand = (command: string | null): SearchOverlayMode | null =>
  command === "commandPalette.toggle" ? "command" : command === "filePicker.toggle" ? "files" : command === "projectSearch.toggle" ? "content" : null;

export const commandPaletteAccessibleLabel = (mode: SearchOverlayMode): string =>
  mode === "files" ? "File picker" : mode === "content" ? "Search project contents" : "Command palette";
