// Where a thread's terminals start (folder and project variables from one source), what a drawer toggle does,
// including a press made before the thread's folder is known, and where a project script runs.
import { nextTerminalId, projectScriptRuntimeEnv } from "@kavri/shared/smallHelpers";
import { DEFAULT_THREAD_TERMINAL_ID } from "../../lib/types.ts";

/** Where a new terminal of the active thread starts: its folder, its worktree and the project's variables. */
export interface TerminalLaunchTarget {
  readonly cwd: string;
  readonly worktreePath: string | null;
  readonly env: Readonly<Record<string, string>>;
}

/**
 * The launch target, or null until the thread's project is known. The folder and KAVRICODE_PROJECT_ROOT come from
 * the same project, so a shell never starts in a worktree that is known before its project without the variables.
 */
export const resolveTerminalLaunchTarget = (input: {
  readonly launchContext: { readonly cwd: string; readonly worktreePath: string | null } | null;
  readonly gitCwd: string | null;
  readonly workspaceRoot: string | null;
  readonly threadWorktreePath: string | null;
}): TerminalLaunchTarget | null => {
  const root = input.workspaceRoot;
  if (!root) return null;
  const worktreePath = input.launchContext ? input.launchContext.worktreePath : input.threadWorktreePath;
  return { cwd: input.launchContext?.cwd ?? input.gitCwd ?? root, worktreePath, env: projectScriptRuntimeEnv({ cwd: root }, worktreePath) };
};

export const sameTerminalLaunchTarget = (a: TerminalLaunchTarget | null, b: TerminalLaunchTarget | null): boolean =>
  a === b ||
  (a !== null &&
    b !== null &&
    a.cwd === b.cwd &&
    a.worktreePath === b.worktreePath &&
    Object.keys(a.env).length === Object.keys(b.env).length &&
    Object.entries(a.env).every(([key, value]) => b.env[key] === value));

/** What one press of the drawer toggle does. */
export type TerminalToggleStep =
  | { readonly kind: "none" }
  /** Allocate the first terminal, show the drawer and start the shell. */
  | { readonly kind: "open-first" }
  /** The folder is not known yet: remember the press and open the first terminal once it is. */
  | { readonly kind: "await-folder" }
  /** A second press before the folder is known takes the first back. */
  | { readonly kind: "withdraw" }
  | { readonly kind: "set-open"; readonly open: boolean };

export const decideTerminalToggle = (input: {
  readonly hasThread: boolean;
  readonly awaitingFolder: boolean;
  readonly drawerOpen: boolean;
  readonly terminalCount: number;
  readonly hasTarget: boolean;
}): TerminalToggleStep => {
  if (!input.hasThread) return { kind: "none" };
  if (input.awaitingFolder) return { kind: "withdraw" };
  if (!input.drawerOpen && input.terminalCount === 0) return input.hasTarget ? { kind: "open-first" } : { kind: "await-folder" };
  return { kind: "set-open", open: !input.drawerOpen };
};

/**
 * A press awaiting the folder, as the active thread and its target change: kept while the folder is unknown, dropped
 * once another thread shows (it was meant for that thread), else carried out: the first terminal when the drawer
 * still has none, otherwise the drawer shown (something else gave it terminals meanwhile).
 */
export const settleAwaitedTerminalToggle = (input: {
  readonly awaitingKey: string | null;
  readonly activeKey: string | null;
  readonly hasTarget: boolean;
  readonly terminalCount: number;
}): "idle" | "wait" | "drop" | "open-first" | "show" => {
  if (input.awaitingKey === null) return "idle";
  if (input.awaitingKey !== input.activeKey) return "drop";
  if (!input.hasTarget) return "wait";
  return input.terminalCount === 0 ? "open-first" : "show";
};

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

/**
 * The threads whose drawer layouts survive a sweep: every server thread, every draft and the one shown; null (no
 * sweep) until the catalogue is read and every environment in it has loaded its threads, since a thread of one still
 * loading is not gone (a page that has not read its catalogue yet knows no environment at all).
 */
export const liveTerminalThreadKeys = (input: {
  readonly catalogReady: boolean;
  readonly environmentCount: number;
  readonly environmentsLoaded: boolean;
  readonly serverThreadKeys: ReadonlyArray<string>;
  readonly draftThreads: ReadonlyArray<{ readonly environmentId: string; readonly threadId: string }>;
  readonly activeThreadKey: string | null;
}): ReadonlySet<string> | null => {
  if (!input.catalogReady || input.environmentCount === 0 || !input.environmentsLoaded) return null;
  const keys = new Set(input.serverThreadKeys);
  for (const draft of input.draftThreads) keys.add(`${draft.environmentId}:${draft.threadId}`);
  if (input.activeThreadKey !== null) keys.add(input.activeThreadKey);
  return keys;
};
