// The code view's options as the diff panel renders them: stacked or split, wrapped or scrolled, in the theme of
// the current appearance, with sticky 32 px file headers and 24 px hunk separators.
import type { CodeViewOptions } from "@pierre/diffs";
import type { DiffCommentAnnotationGroup } from "./annotatableCodeView.logic.ts";
import { DIFF_PANEL_UNSAFE_CSS } from "./diffSurfaceCss.ts";

export interface DiffCodeLayout {
  readonly split: boolean;
  readonly wrap: boolean;
  readonly theme: string;
}

/** Each annotated line carries its review comments. */
export type DiffCodeViewOptions = CodeViewOptions<DiffCommentAnnotationGroup, undefined>;

export const diffCodeViewOptions = (layout: DiffCodeLayout): DiffCodeViewOptions => ({
  diffStyle: layout.split ? "split" : "unified",
  lineDiffType: "none",
  overflow: layout.wrap ? "wrap" : "scroll",
  theme: layout.theme,
  stickyHeaders: true,
  // The view otherwise turns pointer events off on its rows while scrolling and back on 120 ms after: each switch of
  // that inherited property restyles every row in the window, twice per pause in a scroll. Rows under a still pointer
  // only change their hover colour instead.
  pointerEventsOnScroll: true,
  hunkSeparators: "line-info",
  itemMetrics: { diffHeaderHeight: 32, hunkSeparatorHeight: 24, paddingTop: 0, paddingBottom: 0 },
  layout: { paddingTop: 0, paddingBottom: 0, gap: 0 },
  unsafeCSS: DIFF_PANEL_UNSAFE_CSS,
});

/**
 * Whether the panel draws these options with its own rows (`DiffRowsView`), stacked or split: when there is no hidden
 * context to expand from the files' contents. The code view draws the rest.
 */
export const drawnAsRows = (options: DiffCodeViewOptions): boolean => !(options as { loadDiffFiles?: unknown }).loadDiffFiles;
