// The palette's rows as data: actions and pages, the builders that turn projects, threads and directory entries into
// rows, and the filter that a typed query applies (a "> " prefix searches actions only). No view code here: a row's
// slots hold text or a render function that the view calls afresh wherever the row is drawn.
import { THREAD_JUMP_KEYBINDING_COMMANDS } from "@kavri/contracts";
import { sortThreads, threadSearchMatchKey, type ThreadOrder, type ThreadSearchMatch } from "@kavri/client-runtime";
import { formatRelativeTimeLabel } from "../../lib/timestampFormat.ts";

export type CommandPaletteNode = string | number | null | undefined | (() => unknown);

export interface CommandPaletteThreadContentMatch {
  readonly source: "user" | "assistant";
  readonly snippet: string;
  readonly query: string;
}

/**
 * Each thread's first match from one of its messages, by `threadSearchMatchKey`. A match of the title itself comes
 * from no message: the title already matches on the page, and as a match line it would read as something said.
 */
export function messageMatchesByThread(
  matches: ReadonlyArray<ThreadSearchMatch>,
): ReadonlyMap<string, Omit<CommandPaletteThreadContentMatch, "query">> {
  const map = new Map<string, Omit<CommandPaletteThreadContentMatch, "query">>();
  for (const match of matches) {
    if (match.messageCreatedAt === null) continue;
    if (match.source !== "user" && match.source !== "assistant") continue;
    const key = threadSearchMatchKey(match);
    if (!map.has(key)) map.set(key, { source: match.source, snippet: match.snippet });
  }
  return map;
}

interface CommandPaletteItemBase {
  readonly value: string;
  readonly searchTerms: ReadonlyArray<string>;
  readonly title: CommandPaletteNode;
  readonly description?: CommandPaletteNode;
  readonly threadContentMatch?: CommandPaletteThreadContentMatch;
  readonly timestamp?: string;
  readonly icon: CommandPaletteNode;
  readonly disabled?: boolean;
  readonly titleLeadingContent?: CommandPaletteNode;
  readonly titleTrailingContent?: CommandPaletteNode;
  readonly shortcutCommand?: string;
}

export interface CommandPaletteActionItem extends CommandPaletteItemBase {
  readonly kind: "action";
  readonly keepOpen?: boolean;
  readonly run: () => Promise<void>;
}

export interface CommandPaletteSubmenuItem extends CommandPaletteItemBase {
  readonly kind: "submenu";
  readonly addonIcon: CommandPaletteNode;
  readonly groups: ReadonlyArray<CommandPaletteGroup>;
  readonly initialQuery?: string;
}

export type CommandPaletteItem = CommandPaletteActionItem | CommandPaletteSubmenuItem;

export interface CommandPaletteGroup {
  readonly value: string;
  readonly label: string;
  readonly items: ReadonlyArray<CommandPaletteItem>;
}

export interface CommandPaletteView {
  readonly addonIcon: CommandPaletteNode;
  readonly groups: ReadonlyArray<CommandPaletteGroup>;
  readonly initialQuery?: string;
  /** What the page says while it lists nothing, instead of the general "no matches". */
  readonly emptyMessage?: string | null;
}

export type CommandPaletteMode = "root" | "root-browse" | "submenu" | "submenu-browse";

export const RECENT_THREAD_LIMIT = 12;

export const normalizeSearchText = (text: string): string => text.trim().toLowerCase().replace(/\s+/g, " ");

/** The first nine rows answer Mod+1..Mod+9; later rows lose any shortcut they had. */
export const enumerateCommandPaletteItems = (items: ReadonlyArray<CommandPaletteActionItem>): Array<CommandPaletteActionItem> =>
  items.map((item, index) => {
    const command = THREAD_JUMP_KEYBINDING_COMMANDS[index];
    if (command !== undefined) return { ...item, shortcutCommand: command };
    const { shortcutCommand: _dropped, ...rest } = item;
    return rest;
  });

export interface PaletteProjectLike {
  readonly id: string;
  readonly environmentId: string;
  readonly title: string;
  readonly workspaceRoot: string;
}

export const buildProjectActionItems = <P extends PaletteProjectLike>(input: {
  readonly projects: ReadonlyArray<P>;
  readonly valuePrefix: string;
  readonly icon: (project: P) => CommandPaletteNode;
  readonly run: (project: P) => Promise<void>;
  readonly extraSearchTerms?: (project: P) => ReadonlyArray<string>;
  readonly shortcutCommand?: string;
}): Array<CommandPaletteActionItem> =>
  input.projects.map((project) => ({
    kind: "action",
    value: `${input.valuePrefix}:${project.environmentId}:${project.id}`,
    searchTerms: [project.title, project.workspaceRoot, ...(input.extraSearchTerms?.(project) ?? [])],
    title: project.title,
    description: project.workspaceRoot,
    icon: input.icon(project),
    ...(input.shortcutCommand === undefined ? {} : { shortcutCommand: input.shortcutCommand }),
    run: () => input.run(project),
  }));

export interface PaletteThreadLike {
  readonly id: string;
  readonly environmentId: string;
  readonly projectId: string;
  readonly title: string;
  readonly branch?: string | null;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly latestUserMessageAt?: string | null;
}

export const buildThreadActionItems = <T extends PaletteThreadLike>(input: {
  readonly threads: ReadonlyArray<T>;
  readonly activeThreadId: string | null;
  readonly projectTitleById: ReadonlyMap<string, string>;
  readonly sortOrder: ThreadOrder;
  readonly icon: CommandPaletteNode;
  readonly leadingContent?: (thread: T) => CommandPaletteNode;
  readonly trailingContent?: (thread: T) => CommandPaletteNode;
  readonly contentMatch?: (thread: T) => CommandPaletteThreadContentMatch | undefined;
  readonly run: (thread: T) => Promise<void>;
  readonly limit?: number;
  readonly nowMs?: number;
}): Array<CommandPaletteActionItem> => {
  const sorted = sortThreads(input.threads, input.sortOrder);
  const shown = input.limit === undefined ? sorted : sorted.slice(0, input.limit);
  return shown.map((thread) => {
    const projectTitle = input.projectTitleById.get(thread.projectId);
    const branch = thread.branch ?? null;
    const description = [projectTitle, branch ? `#${branch}` : undefined, thread.id === input.activeThreadId ? "Current thread" : undefined]
      .filter((part): part is string => !!part)
      .join(" · ");
    const match = input.contentMatch?.(thread);
    const leading = input.leadingContent?.(thread);
    const trailing = input.trailingContent?.(thread);
    const time = thread.latestUserMessageAt ?? thread.updatedAt ?? thread.createdAt;
    return {
      kind: "action",
      value: `thread:${thread.id}`,
      searchTerms: [thread.title ?? "", projectTitle ?? "", branch ?? "", match?.snippet ?? ""],
      title: thread.title,
      ...(description === "" ? {} : { description }),
      timestamp: formatRelativeTimeLabel(time, input.nowMs),
      icon: input.icon,
      ...(leading === undefined || leading === null ? {} : { titleLeadingContent: leading }),
      ...(trailing === undefined || trailing === null ? {} : { titleTrailingContent: trailing }),
      ...(match === undefined ? {} : { threadContentMatch: match }),
      run: () => input.run(thread),
    };
  });
};

const fieldRank = (field: string, query: string): number | null => {
  const normalized = normalizeSearchText(field);
  if (normalized === "" || !normalized.includes(query)) return null;
  if (normalized === query) return 3;
  return normalized.startsWith(query) ? 2 : 1;
};

/** The first non-empty term that holds the query decides: earlier terms and closer matches rank higher. */
export const rankCommandPaletteItem = (item: Pick<CommandPaletteItem, "searchTerms">, query: string): number => {
  const terms = item.searchTerms.filter((term) => term.trim() !== "");
  for (let index = 0; index < terms.length; index++) {
    const rank = fieldRank(terms[index]!, query);
    if (rank !== null) return 1000 - 100 * index + rank;
  }
  return 0;
};

export const isActionsFilterQuery = (query: string): boolean => query.startsWith(">");

export const filterCommandPaletteGroups = (input: {
  readonly activeGroups: ReadonlyArray<CommandPaletteGroup>;
  readonly query: string;
  readonly isInSubmenu: boolean;
  readonly projectSearchItems: ReadonlyArray<CommandPaletteItem>;
  readonly threadSearchItems: ReadonlyArray<CommandPaletteItem>;
}): Array<CommandPaletteGroup> => {
  const actionsOnly = isActionsFilterQuery(input.query);
  const text = normalizeSearchText(actionsOnly ? input.query.slice(1) : input.query);
  if (text === "") return actionsOnly ? input.activeGroups.filter((group) => group.value === "actions") : [...input.activeGroups];
  const groups = input.activeGroups.filter((group) =>
    actionsOnly ? group.value === "actions" : input.isInSubmenu || group.value !== "recent-threads",
  );
  if (!input.isInSubmenu && !actionsOnly) {
    if (input.projectSearchItems.length > 0) groups.push({ value: "projects-search", label: "Projects", items: input.projectSearchItems });
    if (input.threadSearchItems.length > 0) groups.push({ value: "threads-search", label: "Threads", items: input.threadSearchItems });
  }
  const shown: Array<CommandPaletteGroup> = [];
  for (const group of groups) {
    const items = group.items
      .filter((item) => normalizeSearchText(item.searchTerms.join(" ")).includes(text))
      .map((item, index) => ({ item, index, rank: rankCommandPaletteItem(item, text) }))
      .sort((a, b) => b.rank - a.rank || a.index - b.index)
      .map((entry) => entry.item);
    if (items.length > 0) shown.push({ ...group, items });
  }
  return shown;
};

export const buildRootGroups = (input: {
  readonly actionItems: ReadonlyArray<CommandPaletteItem>;
  readonly recentThreadItems: ReadonlyArray<CommandPaletteItem>;
}): Array<CommandPaletteGroup> => {
  const groups: Array<CommandPaletteGroup> = [];
  if (input.actionItems.length > 0) groups.push({ value: "actions", label: "Actions", items: input.actionItems });
  if (input.recentThreadItems.length > 0) groups.push({ value: "recent-threads", label: "Recent Threads", items: input.recentThreadItems });
  return groups;
};

export const buildBrowseGroups = (input: {
  readonly entries: ReadonlyArray<{ readonly name: string; readonly fullPath: string }>;
  readonly browseQuery: string;
  readonly canBrowseUp: boolean;
  readonly upIcon: CommandPaletteNode;
  readonly directoryIcon: CommandPaletteNode;
  readonly browseUp: () => Promise<void>;
  readonly browseTo: (name: string) => Promise<void>;
}): Array<CommandPaletteGroup> => {
  const items: Array<CommandPaletteActionItem> = [];
  if (input.canBrowseUp) {
    items.push({ kind: "action", value: "browse:up", searchTerms: [input.browseQuery, ".."], title: "..", icon: input.upIcon, keepOpen: true, run: input.browseUp });
  }
  for (const entry of input.entries) {
    items.push({
      kind: "action",
      value: `browse:${entry.fullPath}`,
      searchTerms: [input.browseQuery, entry.fullPath, entry.name],
      title: entry.name,
      icon: input.directoryIcon,
      keepOpen: true,
      run: () => input.browseTo(entry.name),
    });
  }
  return [{ value: "directories", label: "Directories", items }];
};

export const getCommandPaletteMode = (input: { readonly isInSubmenu: boolean; readonly isBrowsing: boolean }): CommandPaletteMode =>
  input.isInSubmenu ? (input.isBrowsing ? "submenu-browse" : "submenu") : input.isBrowsing ? "root-browse" : "root";

export const getCommandPaletteInputPlaceholder = (mode: CommandPaletteMode): string => {
  switch (mode) {
    case "root":
      return "Search commands, projects, and threads...";
    case "root-browse":
      return "Enter project path (e.g. ~/projects/my-app)";
    case "submenu":
      return "Search...";
    case "submenu-browse":
      return "Enter path (e.g. ~/projects/my-app)";
  }
};

export const commandPaletteEmptyMessage = (input: { readonly actionsFilter: boolean; readonly message?: string | null | undefined }): string =>
  input.message ?? (input.actionsFilter ? "No matching actions." : "No matching commands, projects, or threads.");

export interface HighlightedPiece {
  readonly text: string;
  readonly marked: boolean;
}

const foldAscii = (text: string): string => text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());

/** The text cut at each occurrence of the query (only A-Z fold to lower case), left to right, without overlaps. */
export const splitHighlightedSearchText = (text: string, query: string): Array<HighlightedPiece> => {
  const needle = foldAscii(query.trim());
  if (needle === "") return text === "" ? [] : [{ text, marked: false }];
  const haystack = foldAscii(text);
  const pieces: Array<HighlightedPiece> = [];
  let at = 0;
  for (let found = haystack.indexOf(needle, at); found >= 0; found = haystack.indexOf(needle, at)) {
    if (found > at) pieces.push({ text: text.slice(at, found), marked: false });
    pieces.push({ text: text.slice(found, found + needle.length), marked: true });
    at = found + needle.length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), marked: false });
  return pieces;
};

/** The rows the list navigates, in order: what the highlight index and the jump keys refer to. */
export const flattenEnabledItems = (groups: ReadonlyArray<CommandPaletteGroup>): Array<CommandPaletteItem> =>
  groups.flatMap((group) => group.items.filter((item) => !item.disabled));
