// The thread view's own frame: the draft hero, where the panel layout controls sit, which threads keep their
// terminal drawers mounted, and how a key press is routed.

export const MAX_HIDDEN_MOUNTED_TERMINAL_THREADS = 10;

export const isDraftHeroState = (input: {
  readonly isLocalDraftThread: boolean;
  readonly timelineEntryCount: number;
  readonly isWorking: boolean;
  readonly dockRequested: boolean;
}): boolean => input.isLocalDraftThread && input.timelineEntryCount === 0 && !input.isWorking && !input.dockRequested;

export type PanelLayoutControlsPlacement = "header" | "root" | "sheet";

export const resolvePanelLayoutControlsPlacement = (input: { readonly rightPanelOpen: boolean; readonly useSheet: boolean }): PanelLayoutControlsPlacement =>
  !input.rightPanelOpen ? "header" : input.useSheet ? "sheet" : "root";

export const shouldShowRightPanelMaximizeControl = (input: { readonly rightPanelOpen: boolean; readonly useSheet: boolean }): boolean =>
  input.rightPanelOpen && !input.useSheet;

export const reconcileRetainedMountedThreadIds = (input: {
  readonly currentThreadIds: ReadonlyArray<string>;
  readonly openThreadIds: ReadonlyArray<string>;
  readonly activeThreadId: string | null;
  readonly activeThreadOpen: boolean;
  readonly maxHiddenThreadCount: number;
  readonly retainInactiveActiveThread?: boolean;
}): ReadonlyArray<string> => {
  const open = new Set(input.openThreadIds);
  let kept = input.currentThreadIds.filter(
    (id) => open.has(id) && (input.retainInactiveActiveThread === true || id !== input.activeThreadId),
  );
  if (kept.length > input.maxHiddenThreadCount) kept = kept.slice(kept.length - input.maxHiddenThreadCount);
  if (input.activeThreadOpen && input.activeThreadId !== null && !kept.includes(input.activeThreadId)) kept = [...kept, input.activeThreadId];
  return kept;
};

export const reconcileMountedTerminalThreadIds = (input: {
  readonly currentThreadIds: ReadonlyArray<string>;
  readonly openThreadIds: ReadonlyArray<string>;
  readonly activeThreadId: string | null;
  readonly activeThreadTerminalOpen: boolean;
  readonly maxHiddenThreadCount?: number;
}): ReadonlyArray<string> =>
  reconcileRetainedMountedThreadIds({
    currentThreadIds: input.currentThreadIds,
    openThreadIds: input.openThreadIds,
    activeThreadId: input.activeThreadId,
    activeThreadOpen: input.activeThreadTerminalOpen,
    maxHiddenThreadCount: input.maxHiddenThreadCount ?? MAX_HIDDEN_MOUNTED_TERMINAL_THREADS,
  });

export interface ProjectScriptLike {
  readonly id: string;
}

export type TerminalSplitDirection = "horizontal" | "vertical";
export type TerminalFocusOwner = "drawer" | "right-panel";

export type ChatShortcutAction =
  | { readonly kind: "toggle-terminal" }
  | { readonly kind: "toggle-right-panel" }
  | { readonly kind: "split-panel-terminal"; readonly direction: TerminalSplitDirection }
  | { readonly kind: "split-drawer-terminal"; readonly direction: TerminalSplitDirection; readonly openDrawer: boolean }
  | { readonly kind: "close-panel-terminal"; readonly terminalId: string }
  | { readonly kind: "close-drawer-terminal"; readonly terminalId: string }
  | { readonly kind: "new-panel-terminal" }
  | { readonly kind: "new-drawer-terminal"; readonly openDrawer: boolean }
  | { readonly kind: "toggle-diff" }
  | { readonly kind: "toggle-model-picker" }
  | { readonly kind: "run-script"; readonly script: ProjectScriptLike }
  | { readonly kind: "consume" };

const SCRIPT_COMMAND_PREFIX = "script.";
const SCRIPT_COMMAND_SUFFIX = ".run";

/** The command of a project script's run shortcut. */
export const projectScriptRunCommand = (scriptId: string): string => `${SCRIPT_COMMAND_PREFIX}${scriptId}${SCRIPT_COMMAND_SUFFIX}`;

/** The right panel's active terminal surface, as far as key routing needs it. */
export interface PanelTerminalSurfaceLike {
  readonly kind: string;
  readonly activeTerminalId?: string;
}

/**
 * The action of a resolved command. Terminal commands go to the right panel's terminal when it holds the focus, else
 * to the drawer (opening it first); a script the project lacks resolves to nothing, so the key goes on to whoever
 * else wants it.
 */
export const resolveChatShortcutAction = (input: {
  readonly command: string;
  readonly projectScripts: ReadonlyArray<ProjectScriptLike> | null;
  readonly terminalFocusOwner?: TerminalFocusOwner | null;
  readonly terminalOpen?: boolean;
  readonly activeTerminalId?: string;
  readonly rightPanelActiveSurface?: PanelTerminalSurfaceLike | null;
}): ChatShortcutAction | null => {
  const panelFocused = input.terminalFocusOwner === "right-panel";
  const drawerOpen = input.terminalOpen === true;
  switch (input.command) {
    case "terminal.toggle":
      return { kind: "toggle-terminal" };
    case "terminal.split":
    case "terminal.splitVertical": {
      const direction = input.command === "terminal.split" ? "horizontal" : "vertical";
      return panelFocused ? { kind: "split-panel-terminal", direction } : { kind: "split-drawer-terminal", direction, openDrawer: !drawerOpen };
    }
    case "terminal.close": {
      const surface = input.rightPanelActiveSurface;
      if (panelFocused && surface?.kind === "terminal" && surface.activeTerminalId) return { kind: "close-panel-terminal", terminalId: surface.activeTerminalId };
      if (!drawerOpen) return { kind: "consume" };
      return { kind: "close-drawer-terminal", terminalId: input.activeTerminalId ?? "" };
    }
    case "terminal.new":
      return panelFocused ? { kind: "new-panel-terminal" } : { kind: "new-drawer-terminal", openDrawer: !drawerOpen };
    case "modelPicker.toggle":
      return { kind: "toggle-model-picker" };
    case "rightPanel.toggle":
      return { kind: "toggle-right-panel" };
    case "diff.toggle":
      return { kind: "toggle-diff" };
  }
  if (input.command.startsWith(SCRIPT_COMMAND_PREFIX) && input.command.endsWith(SCRIPT_COMMAND_SUFFIX)) {
    const id = input.command.slice(SCRIPT_COMMAND_PREFIX.length, -SCRIPT_COMMAND_SUFFIX.length);
    const script = input.projectScripts?.find((candidate) => candidate.id === id);
    return script ? { kind: "run-script", script } : null;
  }
  return null;
};

export interface ChatShortcutHandlers {
  readonly toggleTerminalVisibility: () => void;
  readonly toggleRightPanel: () => void;
  readonly onToggleDiff: () => void;
  readonly toggleModelPicker: () => void;
  readonly runProjectScript: (script: ProjectScriptLike) => void;
  readonly splitDrawerTerminal?: (direction: TerminalSplitDirection, openDrawer: boolean) => void;
  readonly newDrawerTerminal?: (openDrawer: boolean) => void;
  readonly closeDrawerTerminal?: (terminalId: string) => void;
  readonly splitPanelTerminal?: (direction: TerminalSplitDirection) => void;
  readonly newPanelTerminal?: () => void;
  readonly closePanelTerminal?: (terminalId: string) => void;
}

export const runChatShortcutAction = (action: ChatShortcutAction, handlers: ChatShortcutHandlers): void => {
  switch (action.kind) {
    case "toggle-terminal":
      return handlers.toggleTerminalVisibility();
    case "toggle-right-panel":
      return handlers.toggleRightPanel();
    case "toggle-diff":
      return handlers.onToggleDiff();
    case "toggle-model-picker":
      return handlers.toggleModelPicker();
    case "run-script":
      return void handlers.runProjectScript(action.script);
    case "split-drawer-terminal":
      return handlers.splitDrawerTerminal?.(action.direction, action.openDrawer);
    case "new-drawer-terminal":
      return handlers.newDrawerTerminal?.(action.openDrawer);
    case "close-drawer-terminal":
      return handlers.closeDrawerTerminal?.(action.terminalId);
    case "split-panel-terminal":
      return handlers.splitPanelTerminal?.(action.direction);
    case "new-panel-terminal":
      return handlers.newPanelTerminal?.();
    case "close-panel-terminal":
      return handlers.closePanelTerminal?.(action.terminalId);
    case "consume":
      return;
  }
};

/** What a key press looks like to the type-to-focus rule, read off the event and the page. */
export interface TypeToFocusKey {
  readonly key: string;
  readonly defaultPrevented: boolean;
  readonly isComposing: boolean;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  /** The key was typed inside an editable or interactive element. */
  readonly targetInteractive: boolean;
  /** A dialog, menu, select, popover, combobox or autocomplete is open. */
  readonly overlayOpen: boolean;
}

export const shouldTypeToFocusComposer = (key: TypeToFocusKey): boolean =>
  !key.defaultPrevented &&
  !key.isComposing &&
  !key.metaKey &&
  !key.ctrlKey &&
  !key.altKey &&
  [...key.key].length === 1 &&
  key.key.trim().length > 0 &&
  !key.targetInteractive &&
  !key.overlayOpen;

export type ChatKeyDecision =
  | { readonly kind: "ignore" }
  | { readonly kind: "type-to-focus" }
  | { readonly kind: "shortcut"; readonly action: ChatShortcutAction };

/** The view's key routing, step by step: palette and thread first, then typing, then shortcuts. */
export const decideChatKey = (input: {
  readonly hasActiveThread: boolean;
  readonly paletteOpen: boolean;
  readonly modelPickerOpen: boolean;
  readonly key: TypeToFocusKey;
  readonly command: string | null;
  readonly projectScripts: ReadonlyArray<ProjectScriptLike> | null;
  readonly terminalFocusOwner?: TerminalFocusOwner | null;
  readonly terminalOpen?: boolean;
  readonly activeTerminalId?: string;
  readonly rightPanelActiveSurface?: PanelTerminalSurfaceLike | null;
  /** The key is held down (an auto-repeat). */
  readonly repeat?: boolean;
}): ChatKeyDecision => {
  if (!input.hasActiveThread || input.paletteOpen) return { kind: "ignore" };
  // Holding the close shortcut closes one terminal, and never the window through the browser's default.
  if (input.repeat && input.command === "terminal.close") return { kind: "shortcut", action: { kind: "consume" } };
  if (input.key.defaultPrevented) return { kind: "ignore" };
  if (!input.modelPickerOpen && shouldTypeToFocusComposer(input.key)) return { kind: "type-to-focus" };
  if (input.command === null) return { kind: "ignore" };
  const action = resolveChatShortcutAction({
    command: input.command,
    projectScripts: input.projectScripts,
    terminalFocusOwner: input.terminalFocusOwner ?? null,
    terminalOpen: input.terminalOpen ?? false,
    activeTerminalId: input.activeTerminalId ?? "",
    rightPanelActiveSurface: input.rightPanelActiveSurface ?? null,
  });
  return action ? { kind: "shortcut", action } : { kind: "ignore" };
};
