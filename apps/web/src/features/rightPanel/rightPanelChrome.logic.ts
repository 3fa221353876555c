// What the right panel's frame decides without a DOM: sheet or inline, whether it may be maximised, which surfaces
// may be added (and why not), the tab titles, the tab context menu and the "Open a surface" cards.
import { getTerminalLabel } from "@kavri/shared/smallHelpers";
import type { RightPanelKind, RightPanelSurface } from "./rightPanelSurfaces.logic.ts";

export const RIGHT_PANEL_SHEET_QUERY = "(max-width: 980px)";

export type RightPanelMode = "inline" | "sheet" | "sidebar" | "embedded";

export interface RightPanelLayout {
  readonly canMaximize: boolean;
  readonly maximized: boolean;
  readonly inlineOwnsTitleBar: boolean;
}

export const resolveRightPanelLayout = (input: {
  readonly open: boolean;
  readonly useSheet: boolean;
  readonly maximizedThreadKey: string | null;
  readonly routeThreadKey: string | null;
}): RightPanelLayout => {
  const canMaximize = input.open && !input.useSheet;
  return {
    canMaximize,
    maximized: canMaximize && input.routeThreadKey !== null && input.maximizedThreadKey === input.routeThreadKey,
    inlineOwnsTitleBar: input.open && !input.useSheet,
  };
};

/** Sets the routed thread as the maximised one, or clears it when it already is. */
export const toggleMaximizedThreadKey = (current: string | null, routeThreadKey: string | null): string | null =>
  current !== null && current === routeThreadKey ? null : routeThreadKey;

export interface RightPanelGitStatus {
  readonly isRepo: boolean;
  readonly hasWorkingTreeChanges: boolean;
}

export type DiffPanelGitScope = "branch" | "unstaged";

export const resolveInitialDiffPanelGitScope = (status: RightPanelGitStatus | null): DiffPanelGitScope =>
  status?.hasWorkingTreeChanges === true ? "unstaged" : "branch";

/** The diff panel remounts once the status has arrived, so its first scope can follow it. */
export const diffPanelGitStatusResolutionKey = (status: RightPanelGitStatus | null): "pending" | "resolved" =>
  status === null ? "pending" : "resolved";

/** Taken as a repository while the status loads, so the toolbar does not flicker. */
export const resolveIsGitRepo = (status: RightPanelGitStatus | null): boolean => status?.isRepo ?? true;

export interface RightPanelAvailability {
  readonly browser: boolean;
  readonly diff: boolean;
  readonly files: boolean;
  readonly terminal: boolean;
  readonly mcp: boolean;
  readonly qlix: boolean;
}

export const resolveRightPanelAvailability = (input: {
  readonly previewsSupported: boolean;
  readonly isServerThread: boolean;
  readonly isGitRepo: boolean;
  readonly projectActive: boolean;
}): RightPanelAvailability => ({
  browser: input.previewsSupported,
  diff: input.isServerThread && input.isGitRepo,
  files: input.projectActive,
  terminal: true,
  mcp: true,
  qlix: true,
});

export type RightPanelAddKind = "browser" | "terminal" | "files" | "diff" | "mcp" | "qlix";

export interface RightPanelAddEntry {
  readonly kind: RightPanelAddKind;
  readonly label: string;
  readonly description: string;
  /** Shown in a tooltip while the entry is unavailable. */
  readonly unavailableReason: string | null;
}

/** The add menu and the picker offer these, in this order. */
export const RIGHT_PANEL_ADD_ENTRIES: ReadonlyArray<RightPanelAddEntry> = [
  { kind: "browser", label: "Browser", description: "Open a local app or URL.", unavailableReason: "Browser previews are only available in the KavriCode desktop app." },
  { kind: "terminal", label: "Terminal", description: "Start a shell in this workspace.", unavailableReason: null },
  { kind: "files", label: "Files", description: "Browse and read workspace files.", unavailableReason: "Files are only available when a project is open." },
  { kind: "diff", label: "Diff", description: "Review changes in this thread.", unavailableReason: "Diff is only available for server threads in Git repositories." },
  { kind: "mcp", label: "MCP", description: "Inspect and control this session's MCP servers.", unavailableReason: null },
  { kind: "qlix", label: "Claude accounts", description: "QLIX usage, quota windows, and account switching.", unavailableReason: null },
];

export const isAddEntryAvailable = (entry: RightPanelAddEntry, availability: RightPanelAvailability): boolean => availability[entry.kind];

const SINGLETON_TITLES: Partial<Record<RightPanelKind, string>> = { diff: "Diff", files: "Files", mcp: "MCP", qlix: "Claude accounts" };

export interface PreviewTitleSource {
  readonly title?: string | null;
  readonly url?: string | null;
  readonly idle?: boolean;
}

const previewTitle = (session: PreviewTitleSource | undefined): string => {
  if (!session || session.idle) return "Browser";
  const title = session.title?.trim();
  if (title) return title;
  try {
    const host = session.url ? new URL(session.url).host : "";
    if (host) return host;
  } catch {
    // not a URL: the generic title
  }
  return "Browser";
};

export const rightPanelSurfaceTitle = (
  surface: RightPanelSurface,
  context: {
    readonly terminalLabelsById?: Readonly<Record<string, string>>;
    readonly previewSessions?: Readonly<Record<string, PreviewTitleSource>>;
  } = {},
): string => {
  switch (surface.kind) {
    case "file":
      return surface.relativePath.slice(surface.relativePath.lastIndexOf("/") + 1);
    case "terminal":
      return context.terminalLabelsById?.[surface.activeTerminalId] ?? getTerminalLabel(surface.activeTerminalId);
    case "preview":
      return previewTitle(surface.resourceId === null ? undefined : context.previewSessions?.[surface.resourceId]);
    default:
      return SINGLETON_TITLES[surface.kind] ?? surface.kind;
  }
};

export type RightPanelTabMenuAction = "copy-path" | "close" | "close-others" | "close-right" | "close-all";

export interface RightPanelTabMenuItem {
  readonly id: RightPanelTabMenuAction;
  readonly label: string;
  readonly disabled?: boolean;
}

/** The native context menu of one tab: "Copy path" first for a file tab. */
export const rightPanelTabContextMenu = (surfaces: ReadonlyArray<RightPanelSurface>, surfaceId: string): ReadonlyArray<RightPanelTabMenuItem> => {
  const index = surfaces.findIndex((surface) => surface.id === surfaceId);
  if (index < 0) return [];
  const items: RightPanelTabMenuItem[] = [];
  if (surfaces[index]!.kind === "file") items.push({ id: "copy-path", label: "Copy path" });
  items.push(
    { id: "close", label: "Close" },
    { id: "close-others", label: "Close others", disabled: surfaces.length <= 1 },
    { id: "close-right", label: "Close to the right", disabled: index === surfaces.length - 1 },
    { id: "close-all", label: "Close all" },
  );
  return items;
};

/** The right panel's toggle names the command's shortcut when one is bound. */
export const RIGHT_PANEL_TOGGLE_COMMAND = "rightPanel.toggle";
export const DIFF_TOGGLE_COMMAND = "diff.toggle";

const NO_PENDING_FILES: ReadonlySet<string> = new Set();

/** The key of a checkout's unsaved-edit marks: the environment, ":" and the checkout's root. */
export const fileCheckoutKey = (environmentId: string, workspaceRoot: string): string => `${environmentId}:${workspaceRoot}`;

/** The file tabs of a checkout that hold unsaved edits. */
export const pendingFileSurfaceIds = (marks: ReadonlyMap<string, ReadonlySet<string>>, checkoutKey: string | null): ReadonlySet<string> =>
  (checkoutKey === null ? undefined : marks.get(checkoutKey)) ?? NO_PENDING_FILES;

/**
 * Marks or unmarks "file:" + path in one checkout's set. An unchanged mark gives the same map back, and a set
 * left empty is dropped.
 */
export const withFilePendingMark = (
  marks: ReadonlyMap<string, ReadonlySet<string>>,
  checkoutKey: string,
  relativePath: string,
  pending: boolean,
): ReadonlyMap<string, ReadonlySet<string>> => {
  const id = `file:${relativePath}`;
  const current = marks.get(checkoutKey) ?? NO_PENDING_FILES;
  if (current.has(id) === pending) return marks;
  const nextSet = new Set(current);
  if (pending) nextSet.add(id);
  else nextSet.delete(id);
  const next = new Map(marks);
  if (nextSet.size === 0) next.delete(checkoutKey);
  else next.set(checkoutKey, nextSet);
  return next;
};
