// The diff panel's decisions: turns newest first and their numbers, which request a turn's diff makes, the scope
// labels, what the panel shows before any files (in order of precedence), and the files in display order.
import type { FileDiffMetadata } from "@pierre/diffs";
import { resolveFileDiffPath, type RenderablePatch } from "../../lib/diffRendering.ts";
import type { DiffPanelSelection } from "./diffPanelStore.logic.ts";

export interface TurnDiffSummary {
  readonly turnId: string;
  readonly checkpointTurnCount?: number | null | undefined;
  readonly completedAt: string;
}

/** Newest first: by turn count (missing counts as 0), ties by completion time. */
export const orderTurnDiffSummaries = <T extends TurnDiffSummary>(summaries: ReadonlyArray<T>, inferred: Readonly<Record<string, number>> = {}): T[] =>
  [...summaries].sort((a, b) => {
    const byCount = (turnCountOf(b, inferred) ?? 0) - (turnCountOf(a, inferred) ?? 0);
    if (byCount !== 0) return byCount;
    return a.completedAt < b.completedAt ? 1 : a.completedAt > b.completedAt ? -1 : 0;
  });

/** The turn's checkpoint count, else its position among the thread's turns by completion time. */
export const turnCountOf = (summary: TurnDiffSummary, inferred: Readonly<Record<string, number>> = {}): number | null =>
  summary.checkpointTurnCount ?? inferred[summary.turnId] ?? null;

export type CheckpointDiffRequest =
  | { readonly method: "getFullThreadDiff"; readonly input: { readonly threadId: string; readonly toTurnCount: number; readonly ignoreWhitespace: boolean } }
  | {
      readonly method: "getTurnDiff";
      readonly input: { readonly threadId: string; readonly fromTurnCount: number; readonly toTurnCount: number; readonly ignoreWhitespace: boolean };
    };

/** The first turn asks for the whole thread up to it; a later one for the step from the turn before. */
export const checkpointDiffRequest = (threadId: string, turnCount: number, ignoreWhitespace: boolean): CheckpointDiffRequest => {
  const from = Math.max(0, turnCount - 1);
  return from === 0
    ? { method: "getFullThreadDiff", input: { threadId, toTurnCount: turnCount, ignoreWhitespace } }
    : { method: "getTurnDiff", input: { threadId, fromTurnCount: from, toTurnCount: turnCount, ignoreWhitespace } };
};

export const turnLabel = (count: number | null): string => `Turn ${count ?? "?"}`;

/** The scope menu's trigger text. */
export const diffScopeLabel = (selection: DiffPanelSelection, selectedTurnCount: number | null, isLatestTurn: boolean): string => {
  if (selection.kind === "unstaged") return "Working tree";
  if (selection.kind === "branch") return "Branch changes";
  return isLatestTurn ? "Latest turn" : turnLabel(selectedTurnCount);
};

export const diffSectionTitle = (selection: DiffPanelSelection, selectedTurnCount: number | null): string =>
  selection.kind === "turn" ? turnLabel(selectedTurnCount) : selection.kind === "unstaged" ? "Working tree" : "Branch changes";

/** The section review comments made in this scope belong to; none while the selected turn is not known. */
export const reviewCommentSection = (selection: DiffPanelSelection, turnId: string | null, selectedTurnCount: number | null): { id: string; title: string } | null => {
  if (selection.kind === "turn") return turnId === null ? null : { id: `turn:${turnId}`, title: diffSectionTitle(selection, selectedTurnCount) };
  return { id: selection.kind, title: diffSectionTitle(selection, selectedTurnCount) };
};

export const diffLoadingLabel = (selection: DiffPanelSelection): string =>
  selection.kind === "turn" ? "Loading checkpoint diff..." : selection.kind === "unstaged" ? "Loading working tree diff..." : "Loading branch diff...";

export const NO_THREAD_TEXT = "Select a thread to inspect turn diffs.";
export const NOT_A_REPOSITORY_TEXT = "Turn diffs are unavailable because this project is not a git repository.";
export const NO_TURNS_TEXT = "No completed turns yet.";
export const TRUNCATED_TEXT = "This diff was truncated because it exceeded the preview limit. The changes shown are incomplete.";
export const NO_NET_CHANGES_TEXT = "No net changes in this selection.";
export const NO_PATCH_TEXT = "No patch available for this selection.";

/** What shows before anything else, in this order; null when the diff itself decides. */
export const diffPanelGate = (input: { readonly hasThread: boolean; readonly isGitRepo: boolean; readonly turnSelected: boolean; readonly turnCount: number }): string | null => {
  if (!input.hasThread) return NO_THREAD_TEXT;
  if (!input.isGitRepo) return NOT_A_REPOSITORY_TEXT;
  if (input.turnSelected && input.turnCount === 0) return NO_TURNS_TEXT;
  return null;
};

export type DiffBody =
  | { readonly kind: "error"; readonly message: string }
  | { readonly kind: "loading" }
  | { readonly kind: "message"; readonly text: string }
  | { readonly kind: "patch"; readonly patch: RenderablePatch };

/** Error, loading, no net changes (only whitespace), no patch, else the patch to render. */
export const diffBody = (input: { readonly patch: string | null | undefined; readonly loading: boolean; readonly error: string | null; readonly renderable: RenderablePatch | null }): DiffBody => {
  if (input.error !== null && (input.patch === undefined || input.patch === null)) return { kind: "error", message: input.error };
  if (input.patch === undefined || (input.loading && input.patch === null)) return { kind: "loading" };
  if (input.patch === null) return { kind: "message", text: NO_PATCH_TEXT };
  if (input.patch.trim() === "") return { kind: "message", text: NO_NET_CHANGES_TEXT };
  return input.renderable ? { kind: "patch", patch: input.renderable } : { kind: "message", text: NO_PATCH_TEXT };
};

const naturalOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** The parsed files by display path in natural order. */
export const diffPanelFiles = <T extends Pick<FileDiffMetadata, "name" | "prevName">>(files: ReadonlyArray<T>): T[] =>
  [...files].sort((a, b) => naturalOrder.compare(resolveFileDiffPath(a), resolveFileDiffPath(b)));

/** Collapsing all collapses every file, unless all are collapsed: then all expand. */
export const areAllDiffFilesCollapsed = (keys: ReadonlyArray<string>, collapsed: ReadonlySet<string>): boolean =>
  keys.length > 0 && keys.every((key) => collapsed.has(key));

export const toggleAllDiffFiles = (keys: ReadonlyArray<string>, collapsed: ReadonlySet<string>): ReadonlySet<string> =>
  areAllDiffFilesCollapsed(keys, collapsed) ? new Set() : new Set(keys);

export const toggleDiffFile = (key: string, collapsed: ReadonlySet<string>): ReadonlySet<string> => {
  const next = new Set(collapsed);
  if (!next.delete(key)) next.add(key);
  return next;
};

/** The collapse set belongs to one scope: environment, thread and section. */
export const diffCollapseScopeKey = (environmentId: string, threadId: string, selection: DiffPanelSelection): string =>
  [environmentId, threadId, selection.kind === "turn" ? `turn:${selection.turnId}` : selection.kind].join(":");

/** The path a click in a diff names: the trimmed text of the file title it landed in, or null elsewhere. */
export const clickedDiffTitlePath = (path: ReadonlyArray<EventTarget>): string | null => {
  for (const node of path) {
    if (typeof (node as Element).matches === "function" && (node as Element).matches("[data-title]")) {
      const text = (node as Element).textContent?.trim() ?? "";
      return text === "" ? null : text;
    }
  }
  return null;
};

/** The error text of a preview made at a directory the server refuses only because it is not its own root. */
const OUTSIDE_CONFIGURED_ROOT = "configured workspace root";

/** Where a failed preview is asked again: the server's own directory, when the failure says so and it differs. */
export const diffPreviewRetryCwd = (input: { readonly error: string | null; readonly activeCwd: string; readonly serverCwd: string | null | undefined }): string | null =>
  input.error !== null && input.error.includes(OUTSIDE_CONFIGURED_ROOT) && input.serverCwd && input.serverCwd !== input.activeCwd ? input.serverCwd : null;

const joinCwd = (cwd: string, path: string) => (path.startsWith("/") ? path : `${cwd.replace(/[\\/]+$/, "")}/${path}`);

/**
 * A file title pressed in the diff: with a thread the file opens in the thread's file surface; without one it
 * opens in the preferred editor, resolved against the diff's directory (a failure there is only logged).
 */
export const openDiffFilePrimaryAction = (input: {
  readonly threadRef: unknown | null;
  readonly filePath: string;
  readonly activeCwd: string | null;
  readonly openFileSurface: (relativePath: string) => void;
  readonly openInEditor: ((absolutePath: string) => Promise<unknown>) | null;
  readonly logFailure?: (operation: string, error: unknown) => void;
}): void => {
  if (input.threadRef !== null) {
    input.openFileSurface(input.filePath);
    return;
  }
  if (!input.activeCwd || !input.openInEditor) return;
  void input.openInEditor(joinCwd(input.activeCwd, input.filePath)).catch((error: unknown) => input.logFailure?.("open-diff-file", error));
};
