// The diff code view with review comments: the gutter button on selected lines opens a comment draft under them;
// a submitted comment goes to the thread's composer draft and shows under its lines until it is removed there.
import type { FileDiffMetadata, SelectedLineRange } from "@pierre/diffs";
import { createEffect, createMemo, createSignal, Show, type JSX } from "solid-js";
import { buildFileDiffRenderKey, resolveFileDiffPath } from "../../lib/diffRendering.ts";
import { buildDiffCommentAnnotations, nextFileCommentId, type DiffCommentAnnotation, type OpenReviewDraft } from "./annotatableCodeView.logic.ts";
import { drawnAsRows, type DiffCodeViewOptions } from "./diffCodeOptions.ts";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { DiffRowsView } from "./DiffRowsView.tsx";
import { DiffCodeView, type DiffCodeViewer, type DiffCodeViewProps } from "./DiffCodeView.tsx";
import { renderCommentAnnotation } from "./LocalCommentAnnotation.ts";
import { buildDiffReviewComment, type ReviewCommentContext } from "./reviewCommentContext.ts";

export interface ReviewCommentSection {
  /** "turn:" + turn id, "unstaged" or "branch". */
  readonly id: string;
  /** "Turn N", "Working tree" or "Branch changes". */
  readonly title: string;
}

export interface AnnotatableCodeViewProps extends Omit<DiffCodeViewProps, "annotations" | "viewerRef"> {
  readonly section: ReviewCommentSection;
  /** The composer draft's comments (all sections and files; each file shows its own). */
  readonly comments: ReadonlyArray<ReviewCommentContext>;
  readonly onAddComment: (comment: ReviewCommentContext) => void;
  readonly onRemoveComment: (commentId: string) => void;
}

interface Draft extends OpenReviewDraft {
  readonly fileDiff: FileDiffMetadata;
  readonly sectionId: string;
}

export function AnnotatableCodeView(props: AnnotatableCodeViewProps): JSX.Element {
  let viewer: DiffCodeViewer | undefined;
  let clearRows: (() => void) | undefined;
  const [draft, setDraft] = createSignal<Draft | null>(null);
  let draftText = "";

  const build = (fileDiff: FileDiffMetadata, id: string, range: SelectedLineRange, text: string) =>
    buildDiffReviewComment({ id, sectionId: props.section.id, sectionTitle: props.section.title, filePath: resolveFileDiffPath(fileDiff), fileDiff, range, text });

  const close = () => {
    setDraft(null);
    draftText = "";
    viewer?.clearSelectedLines();
    clearRows?.();
  };
  const open = (range: SelectedLineRange, fileDiff: FileDiffMetadata) => {
    const id = nextFileCommentId();
    // built once with no text for its label; a range that finds no rows opens nothing
    const probe = build(fileDiff, id, range, "");
    if (!probe) return;
    draftText = "";
    setDraft({ id, fileKey: buildFileDiffRenderKey(fileDiff), range, rangeLabel: probe.rangeLabel, fileDiff, sectionId: props.section.id });
  };
  const submit = (text: string) => {
    const current = draft();
    if (!current) return;
    const comment = build(current.fileDiff, current.id, current.range, text);
    if (comment && comment.text !== "") props.onAddComment(comment);
    close();
  };

  // a draft whose file left the view (another scope, a refreshed diff without it) is dropped
  createEffect(() => {
    const current = draft();
    const sectionId = props.section.id;
    if (current && (current.sectionId !== sectionId || !props.files.some((file) => buildFileDiffRenderKey(file) === current.fileKey))) close();
  });

  const annotations = createMemo(() => {
    const current = draft();
    const byFile = new Map<string, ReadonlyArray<DiffCommentAnnotation>>();
    for (const fileDiff of props.files) {
      const key = buildFileDiffRenderKey(fileDiff);
      const list = buildDiffCommentAnnotations({
        fileDiff,
        filePath: resolveFileDiffPath(fileDiff),
        sectionId: props.section.id,
        comments: props.comments,
        draft: current?.fileKey === key ? current : null,
      });
      if (list.length > 0) byFile.set(key, list);
    }
    return byFile;
  });

  const renderAnnotation = (annotation: DiffCommentAnnotation) =>
    renderCommentAnnotation(annotation.metadata ?? [], {
      draftText: () => draftText,
      onDraftInput: (text) => {
        draftText = text;
      },
      onSubmit: submit,
      onCancel: close,
      onDelete: (commentId) => props.onRemoveComment(commentId),
    });
  const drafting = () => draft() !== null;

  // While a draft is open the gutter button and line selection are off, so only one draft exists at a time.
  const options = createMemo((): DiffCodeViewOptions => {
    const isDrafting = drafting();
    return {
      ...props.options,
      enableLineSelection: !isDrafting,
      enableGutterUtility: !isDrafting,
      onGutterUtilityClick: isDrafting ? undefined : (range: SelectedLineRange, context: { item: { fileDiff: FileDiffMetadata } }) => open(range, context.item.fileDiff),
      renderAnnotation,
    } as unknown as DiffCodeViewOptions;
  });

  return (
    <Show
      when={drawnAsRows(props.options)}
      fallback={
        <DiffCodeView
          class={props.class}
          files={props.files}
          collapsedKeys={props.collapsedKeys}
          options={options()}
          reveal={props.reveal}
          onTitleClick={props.onTitleClick}
          onCollapseToggle={props.onCollapseToggle}
          annotations={annotations()}
          viewerRef={(view) => {
            viewer = view;
          }}
        />
      }
    >
      <DiffRowsView
        class={props.class}
        files={props.files}
        collapsedKeys={props.collapsedKeys}
        theme={props.options.theme as DiffThemeName}
        wrap={props.options.overflow === "wrap"}
        split={props.options.diffStyle === "split"}
        reveal={props.reveal}
        onTitleClick={props.onTitleClick}
        onCollapseToggle={props.onCollapseToggle}
        annotations={annotations()}
        renderAnnotation={renderAnnotation}
        enableLineSelection={!drafting()}
        onGutterUtilityClick={drafting() ? undefined : open}
        clearSelectionRef={(clear) => {
          clearRows = clear;
        }}
      />
    </Show>
  );
}
