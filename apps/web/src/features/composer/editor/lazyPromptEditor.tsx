// The prompt editor in a chunk of its own: Lexical and the editor's behaviours load on first use, or while the page is
// idle after its first paint. Until then the composer shows a still box of the editor's size with its placeholder.
import type { JSX } from "solid-js";
import { lazyChunk } from "../../../ui/boundary/lazyChunk.ts";
import { cn } from "../../../lib/cn.ts";
import type { ComposerPromptEditorProps } from "./ComposerPromptEditor.tsx";
import { EDITOR_CLASS } from "./editorClass.ts";

export const LazyComposerPromptEditor = lazyChunk<ComposerPromptEditorProps>(() =>
  import("./ComposerPromptEditor.tsx").then((module) => ({ default: module.ComposerPromptEditor })),
);

/** The editor's place while its chunk loads: same size, same placeholder, not yet editable. */
export function ComposerPromptEditorPending(props: { readonly placeholder: string; readonly class?: string | undefined }): JSX.Element {
  return (
    <div class="composer-editor-surface relative" data-composer-editor-pending="">
      <div class={cn(EDITOR_CLASS, props.class)} aria-busy="true" aria-label={props.placeholder} />
      <div class="pointer-events-none absolute inset-0 overflow-hidden leading-relaxed text-placeholder [overflow-wrap:anywhere]" data-composer-placeholder="">{props.placeholder}</div>
    </div>
  );
}
