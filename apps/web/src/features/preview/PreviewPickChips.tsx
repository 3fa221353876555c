// Picked elements and preview annotations as the composer shows them before sending (chips and cards with remove
// buttons), and as a sent message shows them once read back from its text.
import BrushIcon from "lucide-solid/icons/paintbrush";
import FrameIcon from "lucide-solid/icons/frame";
import PenIcon from "lucide-solid/icons/pen-line";
import PointerIcon from "lucide-solid/icons/mouse-pointer-click";
import XIcon from "lucide-solid/icons/x";
import type { PreviewAnnotationPayload } from "@kavri/contracts";
import { For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import {
  COMPOSER_INLINE_CHIP_CLASS_NAME,
  COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_ICON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME,
} from "../../ui/chips/composerInlineChip.ts";
import {
  formatElementContextLabel,
  formatElementContextSourceLabel,
  normalizeElementContextSelection,
  type ElementContextSelection,
  type ParsedElementContextEntry,
} from "./elementContext.logic.ts";
import type { ParsedPreviewAnnotation } from "./previewAnnotation.logic.ts";

const plural = (count: number, noun: string) => `${count} ${noun}${count === 1 ? "" : "s"}`;

export interface PendingElementContext extends ElementContextSelection {
  readonly id: string;
}

function elementTooltip(context: ElementContextSelection): string {
  const lines = [formatElementContextLabel(context), formatElementContextSourceLabel(context), context.pageUrl || null, context.selector].filter(
    (line): line is string => line !== null && line !== "",
  );
  const html = context.htmlPreview.trim();
  return html === "" ? lines.join("\n") : `${lines.join("\n")}\n\n${html.slice(0, 600)}`;
}

export function ComposerPendingElementContexts(props: {
  readonly contexts: ReadonlyArray<PendingElementContext>;
  readonly onRemove: (contextId: string) => void;
  readonly class?: string;
}): JSX.Element {
  return (
    <Show when={props.contexts.length > 0}>
      <div class={cn("mb-2 flex flex-wrap gap-1.5", props.class)} data-testid="composer-element-contexts">
        <For each={props.contexts}>
          {(context) => {
            const label = () => formatElementContextLabel(context);
            const source = () => formatElementContextSourceLabel(context);
            return (
              <span class={COMPOSER_INLINE_CHIP_CLASS_NAME} data-element-context-chip={context.id}>
                <Tooltip>
                  <TooltipTrigger
                    render={(trigger) => (
                      <span {...trigger} class="inline-flex min-w-0 items-center gap-[0.33em]">
                        <PointerIcon class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} aria-hidden="true" />
                        <span class={`${COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME} font-mono`}>{label()}</span>
                        <Show when={source()}>
                          <span class={`${COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME} text-[0.85em] text-muted-foreground`}>{source()}</span>
                        </Show>
                      </span>
                    )}
                  />
                  <TooltipPopup side="top" class="max-w-[24rem] whitespace-pre-wrap">
                    {elementTooltip(context)}
                  </TooltipPopup>
                </Tooltip>
                <button
                  type="button"
                  aria-label={`Remove ${label()}`}
                  class={COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME}
                  onPointerDown={(event) => event.stopPropagation()}
                  onClick={(event) => {
                    event.stopPropagation();
                    props.onRemove(context.id);
                  }}
                >
                  <XIcon class="size-full" aria-hidden="true" />
                </button>
              </span>
            );
          }}
        </For>
      </div>
    </Show>
  );
}

export interface AnnotationCardImage {
  readonly id: string;
  readonly name: string;
  readonly previewUrl?: string | undefined;
}

function Counter(props: { readonly count: number; readonly noun: string; readonly icon: (p: { class: string }) => JSX.Element }): JSX.Element {
  return (
    <Show when={props.count > 0}>
      <span class="inline-flex items-center gap-0.5" title={plural(props.count, props.noun)}>
        {props.icon({ class: "size-3" })}
        {props.count}
      </span>
    </Show>
  );
}

export function ComposerPreviewAnnotationCards(props: {
  readonly annotations: ReadonlyArray<PreviewAnnotationPayload>;
  readonly images: ReadonlyArray<AnnotationCardImage>;
  readonly onRemove: (annotationId: string) => void;
  readonly onExpandImage: (imageId: string) => void;
  readonly class?: string;
}): JSX.Element {
  return (
    <Show when={props.annotations.length > 0}>
      <div class={cn("mb-2 flex flex-wrap gap-2", props.class)} data-testid="composer-preview-annotations">
        <For each={props.annotations}>
          {(annotation) => {
            const image = () => props.images.find((candidate) => candidate.id === annotation.id && candidate.previewUrl);
            const labels = () =>
              annotation.elements.flatMap((target) => {
                const selection = normalizeElementContextSelection(target.element);
                return selection ? [formatElementContextLabel(selection)] : [];
              });
            return (
              <div class="relative flex max-w-full items-center gap-2 rounded-lg border bg-muted/30 p-1.5 pe-6 text-xs" data-preview-annotation-card={annotation.id}>
                <Show
                  when={image()}
                  fallback={
                    <span class="inline-flex size-8 shrink-0 items-center justify-center rounded-md bg-muted text-muted-foreground">
                      <PointerIcon class="size-4" aria-hidden="true" />
                    </span>
                  }
                >
                  {(shown) => (
                    <button type="button" aria-label={`Preview ${shown().name}`} class="size-10 shrink-0 overflow-hidden rounded-md border" onClick={() => props.onExpandImage(shown().id)}>
                      <img src={shown().previewUrl} alt="Annotated preview crop" class="size-full object-cover" />
                    </button>
                  )}
                </Show>
                <div class="flex min-w-0 flex-col gap-0.5">
                  <Show when={annotation.comment.trim() !== ""}>
                    <span class="max-w-[20rem] truncate">{annotation.comment.trim()}</span>
                  </Show>
                  <span class="flex items-center gap-1.5 text-muted-foreground">
                    <For each={labels().slice(0, 2)}>{(label) => <span class="font-mono">{label}</span>}</For>
                    <Show when={labels().length > 2}>
                      <span>+{labels().length - 2}</span>
                    </Show>
                    <Counter count={annotation.elements.length} noun="element" icon={(p) => <PointerIcon {...p} aria-hidden="true" />} />
                    <Counter count={annotation.regions.length} noun="region" icon={(p) => <FrameIcon {...p} aria-hidden="true" />} />
                    <Counter count={annotation.strokes.length} noun="drawing" icon={(p) => <PenIcon {...p} aria-hidden="true" />} />
                    <Counter count={annotation.styleChanges.length} noun="style change" icon={(p) => <BrushIcon {...p} aria-hidden="true" />} />
                  </span>
                </div>
                <button
                  type="button"
                  aria-label="Remove preview annotation"
                  class="absolute end-1 top-1 inline-flex size-4 items-center justify-center rounded-full text-muted-foreground hover:bg-background hover:text-foreground"
                  onClick={() => props.onRemove(annotation.id)}
                >
                  <XIcon class="size-3" aria-hidden="true" />
                </button>
              </div>
            );
          }}
        </For>
      </div>
    </Show>
  );
}

/** What a sent message carried from the preview, read back from its text. */
/** A sent annotation's screenshot, as the message row knows its attachments. */
export interface SentPreviewImage {
  readonly name: string;
  readonly url: string | undefined;
}

/**
 * What a sent message was sent with from the preview, above its text: one card per annotation (its screenshot,
 * paired by position with the message's annotation images, its comment, targets and the number of style changes),
 * then one chip per picked element.
 */
export function SentPreviewPicks(props: {
  readonly elements: ReadonlyArray<ParsedElementContextEntry>;
  readonly annotations: ReadonlyArray<ParsedPreviewAnnotation>;
  readonly images?: ReadonlyArray<SentPreviewImage> | undefined;
  readonly onExpandImage?: ((index: number) => void) | undefined;
}): JSX.Element {
  return (
    <Show when={props.elements.length > 0 || props.annotations.length > 0}>
      <div class="mb-1.5 flex flex-wrap justify-end gap-1.5" data-testid="sent-preview-picks">
        <For each={props.annotations}>
          {(annotation, index) => {
            const image = () => props.images?.[index()];
            return (
              <div class="flex max-w-full items-start gap-2 rounded-lg border bg-background/60 p-1.5 text-xs" data-sent-preview-annotation={annotation.id}>
                <Show when={image()?.url}>
                  {(url) => (
                    <button
                      type="button"
                      aria-label={`Preview ${image()!.name}`}
                      class="size-14 shrink-0 overflow-hidden rounded-md border"
                      onClick={() => props.onExpandImage?.(index())}
                    >
                      <img src={url()} alt="Annotated preview crop" class="size-full object-cover" />
                    </button>
                  )}
                </Show>
                <div class="flex min-w-0 flex-col gap-0.5">
                  <span class="truncate font-medium">{annotation.title}</span>
                  <Show when={annotation.comment !== ""}>
                    <span class="truncate">{annotation.comment}</span>
                  </Show>
                  <Show when={annotation.targetSummary !== ""}>
                    <span class="truncate text-muted-foreground">{annotation.targetSummary}</span>
                  </Show>
                  <Show when={annotation.styleChanges.length > 0}>
                    <Tooltip>
                      <TooltipTrigger
                        render={(trigger) => (
                          <span {...trigger} class="inline-flex w-fit items-center gap-1 text-muted-foreground" data-sent-style-changes="">
                            <BrushIcon class="size-3" aria-hidden="true" />
                            {annotation.styleChanges.length}
                          </span>
                        )}
                      />
                      <TooltipPopup class="max-w-96 whitespace-pre-wrap">{annotation.styleChanges.join("\n")}</TooltipPopup>
                    </Tooltip>
                  </Show>
                </div>
              </div>
            );
          }}
        </For>
        <For each={props.elements}>
          {(element) => (
            <Tooltip>
              <TooltipTrigger
                render={(trigger) => (
                  <span
                    {...trigger}
                    class="inline-flex max-w-full items-center gap-1 rounded-full border bg-background/60 px-2 py-0.5 text-xs"
                    data-sent-element-context=""
                  >
                    <PointerIcon class="size-3 shrink-0 text-muted-foreground" aria-hidden="true" />
                    <span class="truncate font-mono">{element.header}</span>
                  </span>
                )}
              />
              <TooltipPopup class="max-w-96 whitespace-pre-wrap">{[element.header, element.body].filter((part) => part !== "").join("\n")}</TooltipPopup>
            </Tooltip>
          )}
        </For>
      </div>
    </Show>
  );
}
