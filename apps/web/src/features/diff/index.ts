// Diffs beside a thread and in its timeline: the diff panel of the right panel (its code loaded on first use), and
// the changed-files card's rules (its tree, preview, auto-expansion and compact counts).
import { lazyChunk } from "../../ui/boundary/index.ts";
import type { DiffPanelProps } from "./diffPanelProps.ts";
import type { ReviewCommentPatchProps } from "./ReviewCommentPatch.tsx";
import type { FileCodeViewProps } from "./FileCodeView.tsx";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { whenPageInUse } from "../../lib/pageInUse.ts";

export * from "./changedFiles.logic.ts";
export type { DiffPanelProps, DiffReviewComments } from "./diffPanelProps.ts";
export * from "./reviewCommentContext.ts";
export * from "./reviewCommentMessage.logic.ts";
export type { TurnDiffSummary } from "./diffPanel.logic.ts";

/** The diff panel, loaded the first time a diff surface shows. */
export const LazyDiffPanel = lazyChunk<DiffPanelProps>(() => import("./DiffPanel.tsx").then((module) => ({ default: module.DiffPanel })));
/**
 * Starts the diff highlighting for a working tree's changed files in the page's first idle moment once it is in use
 * (loading the panel's code), so the panel opened later finds its workers warm; a page left to itself starts none.
 * Returns the cancel of a start not yet begun.
 */
export const warmDiffHighlightingWhenIdle = (theme: DiffThemeName, paths: ReadonlyArray<string>): (() => void) => {
  const warm = () => void import("./diffWarmup.ts").then((module) => module.warmDiffHighlighting(theme, paths)).catch(() => undefined);
  let cancelIdle = () => undefined as void;
  const cancelUse = whenPageInUse(() => {
    if (typeof requestIdleCallback === "function") {
      const handle = requestIdleCallback(warm, { timeout: 3_000 });
      cancelIdle = () => cancelIdleCallback(handle);
      return;
    }
    // engines without idle callbacks (WebKit): a short pause stands in for one
    const handle = setTimeout(warm, 150);
    cancelIdle = () => clearTimeout(handle);
  });
  return () => {
    cancelUse();
    cancelIdle();
  };
};
/** A sent review comment's quoted lines as a diff, loaded with the diff panel's code. */
export const LazyReviewCommentPatch = lazyChunk<ReviewCommentPatchProps>(() =>
  import("./ReviewCommentPatch.tsx").then((module) => ({ default: module.ReviewCommentPatch })),
);
/** One workspace file in the diff views' renderer and editor, loaded with the diff panel's code. */
export const LazyFileCodeView = lazyChunk<FileCodeViewProps>(() => import("./FileCodeView.tsx").then((module) => ({ default: module.FileCodeView })));
export type { FileCodeViewProps };
export type { FileLineAnnotation } from "./FileCodeView.tsx";
export { renderCommentAnnotation } from "./LocalCommentAnnotation.ts";
export type { DiffCommentAnnotationGroup } from "./annotatableCodeView.logic.ts";
export { ChangedFilesCard, type ChangedFilesCardProps } from "./ChangedFilesCard.tsx";
export { DiffStatLabel } from "./DiffStatLabel.tsx";
export { diffPanelStore } from "./diffPanelState.ts";
export { selectTurn as selectDiffPanelTurn } from "./diffPanelStore.logic.ts";
