import type { TerminalSummary } from "@kavri/contracts";

export const CHAT_LIST_ANCHOR_OFFSET = 16;

export const getTerminalLabel = (terminalId: string): string => {
  const match = /^(?:term|terminal)-(\d+)$/i.exec(terminalId);
  return match ? `Terminal ${match[1]}` : terminalId;
};

export const resolveTerminalSessionLabel = (
  terminalId: string,
  summary?: Pick<TerminalSummary, "label"> | null,
): string => {
  const label = (summary as { label?: string | null } | null | undefined)?.label?.trim();
  return label ? label : getTerminalLabel(terminalId);
};

export const nextTerminalId = (idsInUse: Iterable<string>): string => {
  const used = new Set([...idsInUse].filter((id) => id.trim() !== ""));
  let number = 1;
  while (used.has(`term-${number}`)) number++;
  return `term-${number}`;
};

export const projectScriptCwd = (project: { readonly cwd: string }, worktreePath?: string | null): string =>
  worktreePath ? worktreePath : project.cwd;

export const projectScriptRuntimeEnv = (
  project: { readonly cwd: string },
  worktreePath?: string | null,
  extra?: Readonly<Record<string, string>>,
): Record<string, string> => ({
  KAVRICODE_PROJECT_ROOT: project.cwd,
  ...(worktreePath ? { KAVRICODE_WORKTREE_PATH: worktreePath } : {}),
  ...extra,
});

export const resolveChatListAnchoredEndSpace = <T>(
  items: ReadonlyArray<T>,
  anchorId: string | null | undefined,
  anchorIdOf: (item: T) => string | null | undefined,
  anchorOffset: number = CHAT_LIST_ANCHOR_OFFSET,
): { readonly anchorIndex: number; readonly anchorOffset: number } | undefined => {
  if (anchorId == null) return undefined;
  for (let index = items.length - 1; index >= 0; index--) {
    if (anchorIdOf(items[index]!) === anchorId) return { anchorIndex: index, anchorOffset };
  }
  return undefined;
};

export const truncate = (text: string, maxLength = 50): string => {
  const trimmed = text.trim();
  return trimmed.length <= maxLength ? trimmed : `${trimmed.slice(0, maxLength)}...`;
};
