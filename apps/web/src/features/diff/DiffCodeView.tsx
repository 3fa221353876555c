// The platform's multi-file virtualised code view, bound to Solid: made once per mount into a host element,
// given new options or items in a microtask after each reactive change, and cleaned up on unmount.
import { CodeView, type CodeViewDiffItem, type FileDiffMetadata } from "@pierre/diffs";
import { createEffect, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { buildFileDiffRenderKey, diffChangeTone, resolveFileDiffPath } from "../../lib/diffRendering.ts";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { createFileTypeIconElement } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { diffCommentItemVersion, type DiffCommentAnnotation, type DiffCommentAnnotationGroup } from "./annotatableCodeView.logic.ts";
import type { DiffCodeViewOptions } from "./diffCodeOptions.ts";
import { diffCollapseButton } from "./diffCollapseButton.ts";
import { diffWorkerPool, followDiffWorkerPoolTheme } from "./diffWorkerPool.ts";
import { clickedDiffTitlePath } from "./diffPanel.logic.ts";

export type DiffCodeViewer = CodeView<DiffCommentAnnotationGroup, undefined>;
type Item = CodeViewDiffItem<DiffCommentAnnotationGroup>;

export interface DiffCodeViewProps {
  readonly files: ReadonlyArray<FileDiffMetadata>;
  readonly collapsedKeys: ReadonlySet<string>;
  readonly options: DiffCodeViewOptions;
  /** Each file's annotations by its render key; a file's version follows them and its collapse state. */
  readonly annotations?: ReadonlyMap<string, ReadonlyArray<DiffCommentAnnotation>>;
  /** Receives the view once it is set up. */
  readonly viewerRef?: (viewer: DiffCodeViewer) => void;
  /** A file to scroll to the top, asked again for each new request id. */
  readonly reveal: { readonly path: string; readonly requestId: number } | null;
  readonly onTitleClick?: ((path: string) => void) | undefined;
  readonly onCollapseToggle?: ((key: string) => void) | undefined;
  readonly class?: string | undefined;
}

const sameItems = (a: ReadonlyArray<Item>, b: ReadonlyArray<Item>) =>
  a.length === b.length && a.every((item, index) => item.id === b[index]!.id && item.fileDiff === b[index]!.fileDiff && item.version === b[index]!.version);

const NO_ANNOTATIONS: ReadonlyArray<DiffCommentAnnotation> = [];

// Rows are built this far past each edge of the view (the view's own default is 200 px). A scrolled frame's style,
// layout and paint grow with the rows in that window, so a shorter margin makes every frame of a scroll cheaper; one
// wheel notch (about 100 px) still lands on rows already built.
const OVERSCROLL_PX = 120;

export function DiffCodeView(props: DiffCodeViewProps): JSX.Element {
  let host!: HTMLDivElement;
  onMount(() => {
    // The header callback reads the latest state, so it stays one function for the view's life.
    const withHeader = (options: DiffCodeViewOptions): DiffCodeViewOptions => ({
      ...options,
      renderHeaderPrefix: (item: unknown) => {
        const fileDiff = item as FileDiffMetadata;
        const key = buildFileDiffRenderKey(fileDiff);
        const path = resolveFileDiffPath(fileDiff);
        const prefix = document.createElement("span");
        prefix.className = "inline-flex items-center gap-1.5";
        prefix.append(diffCollapseButton(path, untrack(() => props.collapsedKeys).has(key), diffChangeTone(fileDiff.type), () => props.onCollapseToggle?.(key)));
        const icon = createFileTypeIconElement(path, String(untrack(() => props.options.theme)).includes("dark") ? "dark" : "light");
        if (icon) prefix.append(icon);
        return prefix;
      },
    } as unknown as DiffCodeViewOptions);
    const view: DiffCodeViewer = new CodeView<DiffCommentAnnotationGroup, undefined>(withHeader(untrack(() => props.options)), diffWorkerPool(untrack(() => props.options.theme) as DiffThemeName));
    view.config.overscrollSize = OVERSCROLL_PX;
    view.setup(host);
    props.viewerRef?.(view);
    let disposed = false;
    let currentOptions = untrack(() => props.options);
    let currentItems: Item[] = [];
    // the view takes a new item only under a new version: it is what tells it the file's state changed
    const items = (): Item[] =>
      props.files.map((file) => {
        const id = buildFileDiffRenderKey(file);
        const collapsed = props.collapsedKeys.has(id);
        const annotations = props.annotations?.get(id) ?? NO_ANNOTATIONS;
        return { id, type: "diff", fileDiff: file, collapsed, annotations: [...annotations], version: diffCommentItemVersion(collapsed, annotations) };
      });
    createEffect(() => {
      const nextOptions = props.options;
      const nextItems = items();
      queueMicrotask(() => {
        if (disposed) return;
        let changed = false;
        if (currentOptions !== nextOptions) {
          currentOptions = nextOptions;
          view.setOptions(withHeader(nextOptions));
          changed = true;
        }
        if (!sameItems(currentItems, nextItems)) {
          currentItems = nextItems;
          view.setItems(nextItems);
          changed = true;
        }
        if (changed) view.render();
      });
    });
    // the page's workers highlight in the theme of the appearance now shown
    createEffect(() => followDiffWorkerPoolTheme(props.options.theme as DiffThemeName));
    let lastReveal = -1;
    createEffect(() => {
      const reveal = props.reveal;
      if (!reveal || reveal.requestId === lastReveal) return;
      const file = props.files.find((candidate) => resolveFileDiffPath(candidate) === reveal.path);
      if (!file) return;
      lastReveal = reveal.requestId;
      const frame = requestAnimationFrame(() => view.scrollTo({ type: "item", id: buildFileDiffRenderKey(file), align: "start" }));
      onCleanup(() => cancelAnimationFrame(frame));
    });
    // The view stops clicks inside its shadow tree; the title's text is caught on the way down.
    const onClick = (event: MouseEvent) => {
      const path = clickedDiffTitlePath(event.composedPath());
      if (path && props.onTitleClick) props.onTitleClick(path);
    };
    host.addEventListener("click", onClick, { capture: true });
    onCleanup(() => {
      disposed = true;
      host.removeEventListener("click", onClick, { capture: true });
      view.cleanUp();
    });
  });
  return <div ref={host} class={props.class} data-diff-code-view />;
}
