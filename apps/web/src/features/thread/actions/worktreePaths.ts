// Which worktree a thread leaves behind when it goes, and how a worktree path reads in a sentence.

export interface WorktreeThreadLike {
  readonly id: string;
  readonly worktreePath?: string | null;
}

/** The thread's trimmed worktree path when no other thread of the list uses the same path; otherwise null. */
export const getOrphanedWorktreePathForThread = (threads: ReadonlyArray<WorktreeThreadLike>, threadId: string): string | null => {
  const target = threads.find((thread) => thread.id === threadId);
  const path = target?.worktreePath?.trim() ?? "";
  if (path === "") return null;
  for (const thread of threads) {
    if (thread.id !== threadId && thread.worktreePath?.trim() === path) return null;
  }
  return path;
};

/** The last segment of the path (backslashes read as slashes, trailing slashes dropped), else the path itself. */
export const formatWorktreePathForDisplay = (path: string): string => {
  const segment = path.replace(/\\/g, "/").replace(/\/+$/, "").split("/").at(-1) ?? "";
  return segment === "" ? path : segment;
};
