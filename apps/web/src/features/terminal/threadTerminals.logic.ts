// Rules shared by the drawer and the chat view's terminal actions: the open input, the close with its fallback, and
// how the server's terminal list compares with the layout's.

export interface TerminalOpenRequest {
  readonly threadId: string;
  readonly terminalId: string;
  readonly cwd: string;
  readonly worktreePath?: string;
  readonly env: Record<string, string>;
  readonly cols?: number;
  readonly rows?: number;
}

/** The `terminal.open` input: the worktree path only when there is one, the environment always, a size only when pinned. */
export const buildTerminalOpenInput = (input: {
  readonly threadId: string;
  readonly terminalId: string;
  readonly cwd: string;
  readonly worktreePath?: string | null | undefined;
  readonly env: Readonly<Record<string, string>>;
  readonly size?: { readonly cols: number; readonly rows: number } | undefined;
}): TerminalOpenRequest => ({
  threadId: input.threadId,
  terminalId: input.terminalId,
  cwd: input.cwd,
  ...(input.worktreePath !== null && input.worktreePath !== undefined ? { worktreePath: input.worktreePath } : {}),
  env: { ...input.env },
  ...(input.size ? { cols: input.size.cols, rows: input.size.rows } : {}),
});

/** The same ids, in any order. */
export const terminalIdListsEqual = (left: ReadonlyArray<string>, right: ReadonlyArray<string>): boolean => {
  const a = new Set(left);
  const b = new Set(right);
  return a.size === b.size && [...a].every((id) => b.has(id));
};

/** The server knows fewer ids than the client and every one of them exists on the client (a just-opened terminal). */
export const serverTerminalIdsStrictSubsetOfClient = (server: ReadonlyArray<string>, client: ReadonlyArray<string>): boolean => {
  const known = new Set(client);
  const serverSet = new Set(server);
  return serverSet.size < known.size && [...serverSet].every((id) => known.has(id));
};

export type TerminalCommandOutcome = "ok" | "interrupted" | "failed";

/** Runs the close; when it fails (not merely interrupted) types "exit" into the terminal so the shell still ends. */
export const closeTerminalWithExitFallback = async (
  close: () => Promise<TerminalCommandOutcome>,
  writeExit: () => Promise<unknown>,
): Promise<void> => {
  if ((await close()) === "failed") await writeExit();
};
