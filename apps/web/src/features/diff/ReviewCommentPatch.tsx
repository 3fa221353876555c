// The lines a sent review comment quotes, drawn as the diff panel draws a file: unified, never collapsed, in the code
// theme of the appearance shown; a patch the parser cannot read is shown as it stands.
import { FileDiff, type FileDiffMetadata } from "@pierre/diffs";
import { createEffect, createMemo, For, onCleanup, Show, type JSX } from "solid-js";
import { getRenderablePatch } from "../../lib/diffRendering.ts";
import { resolveDiffThemeName, type DiffThemeName } from "../../lib/syntaxThemes.ts";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { DIFF_SURFACE_THEME_UNSAFE_CSS } from "./diffSurfaceCss.ts";
import { diffWorkerPool, followDiffWorkerPoolTheme } from "./diffWorkerPool.ts";

export interface ReviewCommentPatchProps {
  /** A one-file patch of the quoted lines. */
  readonly patch: string;
  /** Keys the parsed patch among the page's cached ones. */
  readonly cacheScope: string;
}

function QuotedFileDiff(props: { readonly file: FileDiffMetadata; readonly theme: DiffThemeName }): JSX.Element {
  let host!: HTMLDivElement;
  createEffect(() => {
    const theme = props.theme;
    // the card above names the file: no header of the view's own; the quote is all there is, no hidden lines to count
    const view = new FileDiff(
      { diffStyle: "unified", lineDiffType: "none", overflow: "wrap", hunkSeparators: "simple", disableFileHeader: true, theme, unsafeCSS: DIFF_SURFACE_THEME_UNSAFE_CSS },
      diffWorkerPool(theme),
    );
    view.render({ fileDiff: props.file, containerWrapper: host });
    followDiffWorkerPoolTheme(theme);
    onCleanup(() => view.cleanUp());
  });
  return <div ref={host} data-review-comment-diff="" />;
}

export function ReviewCommentPatch(props: ReviewCommentPatchProps): JSX.Element {
  const theme = () => resolveDiffThemeName(resolvedAppearance());
  const renderable = createMemo(() => getRenderablePatch(props.patch, `${props.cacheScope}:${theme()}`));
  return (
    <Show when={renderable()} keyed>
      {(value) =>
        value.kind === "files" ? (
          <div class="overflow-hidden rounded-md border border-border">
            <For each={value.files}>{(file) => <QuotedFileDiff file={file} theme={theme()} />}</For>
          </div>
        ) : (
          <pre class="overflow-x-auto rounded-md border border-border bg-muted/40 p-2 font-mono text-xs" data-review-comment-raw="">
            {value.text}
          </pre>
        )
      }
    </Show>
  );
}
