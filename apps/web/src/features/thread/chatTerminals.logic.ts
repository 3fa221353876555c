// Where a project script runs: the drawer's active terminal when it is idle, else a new terminal.
import { nextTerminalId } from "@kavri/shared/smallHelpers";
import { DEFAULT_THREAD_TERMINAL_ID } from "../../lib/types.ts";

export interface ProjectScriptRunPlan {
  readonly cwd: string;
  readonly worktreePath: string | null;
  readonly terminalId: string;
  readonly createNewTerminal: boolean;
}

export const planProjectScriptRun = (input: {
  readonly options?: { readonly cwd?: string; readonly worktreePath?: string | null; readonly preferNewTerminal?: boolean };
  readonly gitCwd: string | null;
  readonly workspaceRoot: string;
  readonly threadWorktreePath: string | null;
  readonly activeTerminalId: string;
  readonly knownTerminalIds: ReadonlyArray<string>;
  readonly runningTerminalIds: ReadonlyArray<string>;
  readonly allocatableTerminalIds: ReadonlyArray<string>;
}): ProjectScriptRunPlan => {
  const cwd = input.options?.cwd ?? input.gitCwd ?? input.workspaceRoot;
  const base = input.activeTerminalId || input.knownTerminalIds[0] || DEFAULT_THREAD_TERMINAL_ID;
  const createNewTerminal = input.options?.preferNewTerminal === true || input.runningTerminalIds.includes(base);
  const worktreePath = input.options && "worktreePath" in input.options ? (input.options.worktreePath ?? null) : input.threadWorktreePath;
  return { cwd, worktreePath, terminalId: createNewTerminal ? nextTerminalId(input.allocatableTerminalIds) : base, createNewTerminal };
};

/** Every terminal id that a terminal surface of the right panel shows (the drawer never allocates these). */
export const collectPanelTerminalIds = (surfaces: ReadonlyArray<{ readonly kind: string; readonly terminalIds?: ReadonlyArray<string> }>): Array<string> => [
  ...new Set(surfaces.flatMap((surface) => (surface.kind === "terminal" ? (surface.terminalIds ?? []) : []))),
];
