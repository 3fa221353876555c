// The "files" and "file" surfaces: the workspace tree and, with a file open, the file itself beside it. Text files
// edit in place and are written back shortly after typing stops; Markdown can be read rendered with task boxes that
// edit the source; images show as images; a file cut at 1 MB is read-only under a note; picked lines take a comment
// that waits in the composer draft; a page or PDF opens in the in-app browser.
import EyeIcon from "lucide-solid/icons/eye";
import CodeIcon from "lucide-solid/icons/code";
import GlobeIcon from "lucide-solid/icons/globe";
import PanelRightIcon from "lucide-solid/icons/panel-right";
import { createEffect, createMemo, createSignal, onCleanup, Show, untrack, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { buildFileReviewComment, LazyFileCodeView, renderCommentAnnotation, type DiffCommentAnnotationGroup, type FileLineAnnotation, type ReviewCommentContext } from "../diff/index.ts";
import { LazyChatMarkdown } from "../markdown/index.ts";
import { isBrowserPreviewFile } from "../preview/index.ts";
import { FileBrowserPanel, type FileBrowserPanelProps } from "./FileBrowserPanel.tsx";
import { createFileSaveCoordinator, type FileSaveCoordinator } from "./fileSaveCoordinator.logic.ts";
import { buildFileCommentAnnotations, clampFileLine, fileBreadcrumbs, followEditedLines, isImageFile, isMarkdownPreviewFile, resolveFileViewKind, setMarkdownTaskChecked, truncatedFileNote } from "./filePreview.logic.ts";
import { createProjectEntriesQuery, createProjectFileQuery, useProjectFileWriter } from "./projectFileData.ts";

export interface FilePreviewPanelProps {
  readonly environmentId: string;
  readonly cwd: string;
  readonly projectName: string;
  /** The open file, or null when only the tree shows. */
  readonly relativePath: string | null;
  readonly revealLine: number | null;
  readonly revealRequestId: number;
  readonly onOpenFile: (relativePath: string) => void;
  readonly onPendingChange: (relativePath: string, pending: boolean) => void;
  /** Puts a comment into the thread's composer draft (same id replaces). */
  readonly addReviewComment: (comment: ReviewCommentContext) => void;
  /** Takes a comment out of the thread's composer draft. */
  readonly removeReviewComment?: ((commentId: string) => void) | undefined;
  /** Opens the file in a tab of the in-app browser; absent where there is none. */
  readonly openInBrowser?: ((relativePath: string) => Promise<{ readonly _tag: "Success" } | { readonly _tag: "Failure"; readonly cause: unknown }>) | undefined;
  /** A workspace image as an address the page can load, or null when none can be made. */
  readonly imageUrl?: ((relativePath: string) => Promise<string | null>) | undefined;
  /** The thread's composer, for the tree's "Add to chat". */
  readonly composer?: FileBrowserPanelProps["composer"];
  /** The comments waiting in the composer draft, so those on the open file follow its edits. */
  readonly reviewComments?: (() => ReadonlyArray<ReviewCommentContext>) | undefined;
  /** The open file's editor picker in the header, where the environment has one. */
  readonly renderOpenInEditor?: ((relativePath: string) => JSX.Element) | undefined;
}

let commentCounter = 0;
const nextFileCommentId = () => `file-comment-${Date.now()}-${++commentCounter}`;

export function FilePreviewPanel(props: FilePreviewPanelProps): JSX.Element {
  const explorerOpen = createClientSetting((settings) => settings.fileExplorerOpen);
  const entries = createProjectEntriesQuery(
    () => props.environmentId,
    () => props.cwd,
  );
  const tree = () => (
    <FileBrowserPanel
      stateKey={`${props.environmentId}:${props.cwd}`}
      projectName={props.projectName}
      entries={entries.data?.entries}
      error={entries.error}
      loading={entries.pending}
      onRefresh={entries.refresh}
      selectedPath={props.relativePath}
      selectedPathRevealId={props.revealRequestId}
      onOpenFile={props.onOpenFile}
      composer={props.composer}
    />
  );
  // The tree stays mounted while files open and close beside it, so its search and open folders stay too.
  const treeView = tree();
  return (
    <div class="flex min-h-0 flex-1">
      <Show when={props.relativePath} keyed>
        {(path) => <OpenFile {...props} relativePath={path} />}
      </Show>
      <Show when={props.relativePath === null || explorerOpen()}>
        <div
          class={cn(
            "flex min-h-0 flex-col",
            props.relativePath === null ? "min-w-0 flex-1" : "w-[min(22rem,46%)] min-w-64 shrink-0 border-s border-border",
          )}
        >
          {treeView}
        </div>
      </Show>
    </div>
  );
}

function OpenFile(props: FilePreviewPanelProps & { readonly relativePath: string }): JSX.Element {
  const wordWrap = createClientSetting((settings) => settings.wordWrap);
  const renderMarkdownPreferred = createClientSetting((settings) => settings.renderMarkdownPreferred);
  const explorerOpen = createClientSetting((settings) => settings.fileExplorerOpen);
  const image = isImageFile(props.relativePath);
  const file = createProjectFileQuery(
    () => props.environmentId,
    () => props.cwd,
    () => props.relativePath,
    () => !image,
  );
  const writer = useProjectFileWriter(
    () => props.environmentId,
    () => props.cwd,
  );
  const path = props.relativePath;
  const saver: FileSaveCoordinator = createFileSaveCoordinator({
    persist: (contents) => writer.write(path, contents),
    onPendingChange: (pending) => props.onPendingChange(path, pending),
    onConfirmed: (contents) => writer.confirm(path, contents),
  });
  onCleanup(() => saver.dispose());
  // Comments on this file keep pointing at their lines while the file is edited: moved with the lines added or
  // removed above them, quoted again from the new text, and put back in the draft under the same id.
  const followComments = (before: string, after: string) => {
    for (const comment of props.reviewComments?.() ?? []) {
      if (comment.sectionId !== `file:${path}` || comment.filePath !== path) continue;
      const range = followEditedLines(before, after, { start: comment.startIndex + 1, end: comment.endIndex + 1 });
      const moved = buildFileReviewComment({ id: comment.id, filePath: path, startLine: range.start, endLine: range.end, text: comment.text, contents: after });
      if (moved.startIndex !== comment.startIndex || moved.endIndex !== comment.endIndex || moved.diff !== comment.diff) props.addReviewComment(moved);
    }
  };
  const edit = (contents: string) => {
    const before = file.data?.contents;
    if (before !== undefined && before !== contents) followComments(before, contents);
    writer.setOptimistic(path, contents);
    saver.change(contents);
  };

  // A reveal shows the source until it has been handled (the line exists only there).
  const [handledReveal, setHandledReveal] = createSignal<number>(props.revealLine === null ? props.revealRequestId : -1);
  const revealPending = () => props.revealLine !== null && handledReveal() !== props.revealRequestId;
  const viewKind = createMemo(() =>
    file.data ? resolveFileViewKind({ path, truncated: file.data.truncated, renderMarkdownPreferred: renderMarkdownPreferred(), revealPending: revealPending() }) : null,
  );
  // Typing lays new text over the file on every key; the reveal must not be asked again for that (it would pull the
  // view back to the revealed line and redo its layout on each key), only for a new request or another line.
  const reveal = createMemo(
    () => {
      const data = file.data;
      if (props.revealLine === null || !data) return null;
      return { line: clampFileLine(data.contents, props.revealLine), requestId: props.revealRequestId };
    },
    null,
    { equals: (a, b) => a?.line === b?.line && a?.requestId === b?.requestId },
  );

  // Finishing a pick of lines opens one comment draft under them; a saved comment waits in the composer draft and
  // shows under its lines until it is taken out there.
  const [draft, setDraft] = createSignal<{ id: string; start: number; end: number } | null>(null);
  let draftText = "";
  // saving or dropping a comment clears the lines picked for it in the view
  const [selectionClears, setSelectionClears] = createSignal(0);
  const closeDraft = () => {
    setDraft(null);
    draftText = "";
    setSelectionClears((count) => count + 1);
  };
  createEffect(() => {
    void props.revealRequestId;
    untrack(() => draft() && closeDraft());
  });
  const submitComment = (text: string) => {
    const current = draft();
    const data = file.data;
    if (!current || text.trim() === "" || !data) return;
    props.addReviewComment(buildFileReviewComment({ id: current.id, filePath: path, startLine: current.start, endLine: current.end, text, contents: data.contents }));
    closeDraft();
  };
  const annotations = createMemo(() => buildFileCommentAnnotations(path, props.reviewComments?.() ?? [], draft()));
  const renderAnnotation = (annotation: FileLineAnnotation) =>
    renderCommentAnnotation((annotation as { metadata?: DiffCommentAnnotationGroup }).metadata ?? [], {
      draftText: () => draftText,
      onDraftInput: (text) => {
        draftText = text;
      },
      onSubmit: submitComment,
      onCancel: closeDraft,
      onDelete: (commentId) => props.removeReviewComment?.(commentId),
    });

  const openInBrowser = async () => {
    const result = await props.openInBrowser?.(path);
    if (result?._tag !== "Failure") return;
    const cause = result.cause;
    toastManager.add({
      type: "error",
      title: "Unable to open file in browser",
      description: cause instanceof Error && cause.message ? cause.message : "An error occurred.",
    } as never);
  };

  const [imageUrl, setImageUrl] = createSignal<string | null | undefined>(undefined);
  const [imageFailed, setImageFailed] = createSignal(false);
  if (image)
    void (props.imageUrl?.(path) ?? Promise.resolve(null)).then(
      (url) => setImageUrl(url),
      () => setImageUrl(null),
    );

  const toggleMarkdown = () => {
    setHandledReveal(props.revealRequestId);
    updateClientSettings({ renderMarkdownPreferred: !(viewKind() === "markdown") });
  };

  return (
    <div class="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="file-preview" data-file-path={path}>
      <div class="flex h-9 shrink-0 items-center gap-1 border-b border-border px-2">
        <nav aria-label="File path" class="flex min-w-0 flex-1 items-center gap-1 overflow-hidden text-muted-foreground text-xs">
          {fileBreadcrumbs(props.projectName, path).map((crumb, index) => (
            <>
              <Show when={index > 0}>
                <span aria-hidden="true">/</span>
              </Show>
              <span class={cn("truncate", crumb.isFile ? "max-w-[75%] shrink-0 font-medium text-foreground" : "min-w-0")} data-crumb={crumb.path}>
                {crumb.label}
              </span>
            </>
          ))}
        </nav>
        {props.renderOpenInEditor?.(path)}
        <Show when={isMarkdownPreviewFile(path)}>
          <button
            type="button"
            class="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
            aria-label={viewKind() === "markdown" ? "Show markdown source" : "Show rendered markdown"}
            title={viewKind() === "markdown" ? "Show markdown source" : "Show rendered markdown"}
            onClick={toggleMarkdown}
          >
            {viewKind() === "markdown" ? <CodeIcon class="size-3.5" /> : <EyeIcon class="size-3.5" />}
          </button>
        </Show>
        <Show when={props.openInBrowser && isBrowserPreviewFile(path)}>
          <button
            type="button"
            class="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
            aria-label="Open file in preview browser"
            title="Open file in preview browser"
            onClick={() => void openInBrowser()}
          >
            <GlobeIcon class="size-3.5" />
          </button>
        </Show>
        <button
          type="button"
          class="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
          aria-label={explorerOpen() ? "Hide file explorer" : "Show file explorer"}
          title={explorerOpen() ? "Hide file explorer" : "Show file explorer"}
          onClick={() => updateClientSettings({ fileExplorerOpen: !explorerOpen() })}
        >
          <PanelRightIcon class="size-3.5" />
        </button>
      </div>
      <div class="min-h-0 flex-1 overflow-auto" data-file-scroll="">
        <Show when={!image} fallback={<ImageView url={imageUrl()} failed={imageFailed()} onError={() => setImageFailed(true)} path={path} />}>
          <Show
            when={file.data}
            fallback={
              <Show when={file.error} fallback={<p class="p-3 text-muted-foreground text-sm">Loading…</p>}>
                <p class="p-3 text-destructive text-sm">{file.error}</p>
              </Show>
            }
          >
            {(data) => (
              <>
                <Show when={data().truncated}>
                  <p class="border-b border-border bg-muted/40 px-3 py-1.5 text-muted-foreground text-xs" data-testid="file-truncated-note">
                    {truncatedFileNote(data().byteLength)}
                  </p>
                </Show>
                <Show
                  when={viewKind() === "markdown"}
                  fallback={
                    <LazyFileCodeView
                      path={path}
                      contents={data().contents}
                      editable={viewKind() === "editable"}
                      wrap={wordWrap()}
                      reveal={reveal()}
                      onChange={edit}
                      onLinesPicked={(range) => {
                        if (viewKind() === "editable" && !untrack(draft)) {
                          draftText = "";
                          setDraft({ id: nextFileCommentId(), start: range.start, end: range.end });
                        }
                      }}
                      clearSelectionRequest={selectionClears()}
                      annotations={viewKind() === "editable" ? annotations() : []}
                      renderAnnotation={renderAnnotation}
                      holdSelection={draft() !== null}
                    />
                  }
                >
                  <div class="px-5 py-4" data-testid="file-markdown">
                    <LazyChatMarkdown
                      text={data().contents}
                      cwd={props.cwd}
                      onTaskListChange={
                        data().truncated
                          ? undefined
                          : (change) => {
                              const source = writer.optimisticContents(path) ?? data().contents;
                              const next = setMarkdownTaskChecked(source, change.markerOffset, change.checked);
                              if (next !== null) edit(next);
                            }
                      }
                    />
                  </div>
                </Show>
              </>
            )}
          </Show>
        </Show>
      </div>
    </div>
  );
}

function ImageView(props: { readonly url: string | null | undefined; readonly failed: boolean; readonly onError: () => void; readonly path: string }): JSX.Element {
  return (
    <Show when={props.url !== undefined} fallback={<p class="p-3 text-muted-foreground text-sm">Loading…</p>}>
      <Show when={props.url && !props.failed} fallback={<p class="p-3 text-destructive text-sm">Unable to load workspace image.</p>}>
        <div class="flex justify-center p-4">
          <img src={props.url!} alt={props.path} class="max-w-full" onError={() => props.onError()} />
        </div>
      </Show>
    </Show>
  );
}
