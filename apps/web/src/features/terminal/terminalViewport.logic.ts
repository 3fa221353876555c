// Rules of one terminal view over its server terminal: what to attach, when a surface must be rebuilt, how new output
// continues what the surface already shows, exit handling, the keys the view takes before the terminal, and where the
// selection's action menu goes.
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import {
  isTerminalClearShortcut,
  resolveShortcutCommand,
  terminalDeleteShortcutData,
  terminalNavigationShortcutData,
} from "@kavri/shared/keybindings";

/** The parts of an attach stream's state the view itself shows (the output goes to the surface directly). */
export type TerminalAttachView =
  | { readonly _tag: "Initial" }
  | { readonly _tag: "Success"; readonly value: { readonly status: string; readonly error: string | null } }
  | { readonly _tag: "Failure"; readonly cause: unknown };

/** Whether two attach states show the same: the same kind, and the same status and error or the same failure. */
export const sameTerminalAttachView = (left: TerminalAttachView, right: TerminalAttachView): boolean => {
  if (left === right) return true;
  if (left._tag === "Success" && right._tag === "Success") return left.value.status === right.value.status && left.value.error === right.value.error;
  if (left._tag === "Failure" && right._tag === "Failure") return left.cause === right.cause;
  return left._tag === "Initial" && right._tag === "Initial";
};

export interface TerminalAttachRequest {
  readonly threadId: string;
  readonly terminalId: string;
  readonly cwd: string;
  readonly worktreePath?: string | null;
  readonly env?: Record<string, string>;
}

/** The attach input: worktree path only when the property is defined (null included), a copy of the environment only when given. */
export const buildTerminalAttachInput = (input: {
  readonly threadId: string;
  readonly terminalId: string;
  readonly cwd: string;
  readonly worktreePath?: string | null | undefined;
  readonly runtimeEnv?: Readonly<Record<string, string>> | undefined;
}): TerminalAttachRequest => ({
  threadId: input.threadId,
  terminalId: input.terminalId,
  cwd: input.cwd,
  ...(input.worktreePath !== undefined ? { worktreePath: input.worktreePath } : {}),
  ...(input.runtimeEnv ? { env: { ...input.runtimeEnv } } : {}),
});

/** The environment's entries with a non-empty key and a string value, sorted by key, as JSON text. */
export const runtimeEnvSignature = (env: Readonly<Record<string, unknown>> | null | undefined): string =>
  JSON.stringify(
    Object.entries(env ?? {})
      .filter((entry): entry is [string, string] => entry[0] !== "" && typeof entry[1] === "string")
      .sort(([left], [right]) => (left < right ? -1 : left > right ? 1 : 0)),
  );

/** What identifies a running surface: a change of any of these disposes it and creates a new one. */
export const terminalSurfaceIdentity = (input: {
  readonly cwd: string;
  readonly environmentId: string;
  readonly runtimeEnv?: Readonly<Record<string, string>> | undefined;
  readonly terminalId: string;
  readonly threadId: string;
  readonly worktreePath?: string | null | undefined;
}): string =>
  JSON.stringify([input.cwd, input.environmentId, runtimeEnvSignature(input.runtimeEnv), input.terminalId, input.threadId, input.worktreePath ?? null]);

export type TerminalLifecycleStatus = "starting" | "running" | "exited" | "error" | "closed";

export interface TerminalExitSync {
  readonly status: TerminalLifecycleStatus;
  readonly handled: boolean;
}

/**
 * One step of exit synchronisation: "running" re-arms; the first "closed" or "exited" that differs from the last
 * synchronised status gives the message to write (and the exit callback to run).
 */
export const shouldHandleTerminalExit = (
  sync: TerminalExitSync,
  status: TerminalLifecycleStatus,
): { readonly next: TerminalExitSync; readonly message: "Terminal closed" | "Process exited" | null } => {
  const handled = status === "running" ? false : sync.handled;
  if ((status === "closed" || status === "exited") && status !== sync.status && !handled) {
    return { next: { status, handled: true }, message: status === "closed" ? "Terminal closed" : "Process exited" };
  }
  return { next: { status, handled }, message: null };
};

/** A line the view writes into the terminal itself. */
export const terminalSystemMessage = (message: string): string => `\r\n[terminal] ${message}\r\n`;

/** The family trimmed and left out when empty, so the surface uses its default. */
export const terminalFontOptions = (family: string | null | undefined, size: number | null | undefined): { family?: string; size?: number } => {
  const trimmed = family?.trim() ?? "";
  return { ...(trimmed !== "" ? { family: trimmed } : {}), ...(typeof size === "number" && Number.isFinite(size) ? { size } : {}) };
};

export interface TerminalKeyEvent {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

/** What the view does with a key before the terminal core sees it. */
export type TerminalViewportKeyDecision =
  | { readonly kind: "terminal" }
  | { readonly kind: "window" }
  | { readonly kind: "close" }
  | { readonly kind: "send"; readonly data: string; readonly failure: string };

const WINDOW_COMMANDS = new Set(["terminal.toggle", "terminal.split", "terminal.splitVertical", "terminal.new", "diff.toggle"]);

/** Decides a key: the window's terminal commands stay out of the terminal, editing shortcuts become their control data. */
export const terminalViewportKeyDecision = (
  event: TerminalKeyEvent,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  platform: string,
): TerminalViewportKeyDecision => {
  const command = resolveShortcutCommand(event, keybindings, { context: { terminalFocus: true, terminalOpen: true }, platform });
  if (command === "terminal.close") return { kind: "close" };
  if (command !== null && WINDOW_COMMANDS.has(command)) return { kind: "window" };
  const navigation = terminalNavigationShortcutData(event, platform);
  if (navigation !== null) return { kind: "send", data: navigation, failure: "Failed to move cursor" };
  const deletion = terminalDeleteShortcutData(event, platform);
  if (deletion !== null) return { kind: "send", data: deletion, failure: "Failed to delete terminal input" };
  if (isTerminalClearShortcut(event, platform)) return { kind: "send", data: "\u000c", failure: "Failed to clear terminal" };
  return { kind: "terminal" };
};

export const TERMINAL_SELECTION_MULTI_CLICK_DELAY_MS = 260;
const SELECTION_MENU_EDGE = 8;

export const terminalSelectionActionDelayForClickCount = (clickCount: number): number =>
  clickCount >= 2 ? TERMINAL_SELECTION_MULTI_CLICK_DELAY_MS : 0;

/** A mouse up ends a selection gesture only when one started in this view and the main button was released. */
export const shouldHandleTerminalSelectionMouseUp = (gestureMarked: boolean, button: number): boolean => gestureMarked && button === 0;

/** 1-based screen lines (scrollback counted from the top) of a selection's rows. */
export const terminalSelectionLineRange = (startRow: number, endRow: number): { readonly lineStart: number; readonly lineEnd: number } => {
  const lineStart = startRow + 1;
  return { lineStart, lineEnd: Math.max(lineStart, endRow + 1) };
};

/** The selection's text for a prompt: CR LF as LF, leading and trailing line feeds removed. */
export const normalizeTerminalSelectionText = (text: string): string => text.replace(/\r\n/g, "\n").replace(/^\n+|\n+$/g, "");

interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

/** Where the action menu shows: below the selection's end, else at the pointer, else near the top right; within the window. */
export const resolveTerminalSelectionActionPosition = (input: {
  readonly selectionEnd: { readonly right: number; readonly bottom: number } | null;
  readonly pointer: { readonly x: number; readonly y: number } | null;
  readonly container: Rect;
  readonly viewport: { readonly width: number; readonly height: number };
}): { readonly x: number; readonly y: number } => {
  const { container } = input;
  const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));
  let x: number;
  let y: number;
  if (input.selectionEnd) {
    x = input.selectionEnd.right;
    y = input.selectionEnd.bottom + 4;
  } else if (input.pointer) {
    x = clamp(input.pointer.x, container.left, container.right);
    y = clamp(input.pointer.y, container.top, container.bottom);
  } else {
    x = container.right - 140;
    y = container.top + 12;
  }
  return {
    x: clamp(x, SELECTION_MENU_EDGE, input.viewport.width - SELECTION_MENU_EDGE),
    y: clamp(y, SELECTION_MENU_EDGE, input.viewport.height - SELECTION_MENU_EDGE),
  };
};

