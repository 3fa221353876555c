// The draft's attached images as 64 px tiles above the prompt: preview, a warning when the stored copy failed,
// and remove; after them, busy tiles (a small preview) for pasted images still compressing. The tiles decode
// their images before they paint (an image decoded later would show an empty tile where the preview just was),
// so an attached image's tile shows its small preview where it has one, never decoding the whole picture.
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import XIcon from "lucide-solid/icons/x";
import LoaderIcon from "lucide-solid/icons/loader-circle";
import { For, Show, type JSX } from "solid-js";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import type { ComposerImageAttachment } from "./drafts/composerDraftState.ts";
import type { PendingImagePreview } from "./composerAttachments.ts";

export function ComposerImageThumbnails(props: {
  readonly images: ReadonlyArray<ComposerImageAttachment>;
  readonly pending?: ReadonlyArray<PendingImagePreview>;
  readonly nonPersistedImageIds: ReadonlyArray<string>;
  readonly onExpand: (imageId: string) => void;
  readonly onRemove: (imageId: string) => void;
}): JSX.Element {
  return (
    <Show when={props.images.length > 0 || (props.pending?.length ?? 0) > 0}>
      <div class="mb-2 flex flex-wrap gap-2" data-testid="composer-images">
        <For each={props.images}>
          {(image) => (
            <div class="group/thumb relative size-16 shrink-0 overflow-hidden rounded-lg border bg-muted/40" data-composer-image-id={image.id}>
              <Show
                when={image.thumbnailUrl ?? image.previewUrl}
                fallback={<span class="block break-all p-1.5 text-[10px] leading-tight text-muted-foreground">{image.name}</span>}
              >
                {(url) => (
                  <button type="button" aria-label={`Preview ${image.name}`} class="block size-full" onClick={() => props.onExpand(image.id)}>
                    <img src={url()} alt={image.name} class="size-full object-cover" draggable={false} />
                  </button>
                )}
              </Show>
              <Show when={props.nonPersistedImageIds.includes(image.id)}>
                <Tooltip>
                  <TooltipTrigger
                    render={(p) => (
                      <span
                        {...p}
                        role="img"
                        aria-label="Draft attachment may not persist"
                        class="absolute bottom-1 left-1 inline-flex size-4 items-center justify-center rounded-full bg-background/90 text-warning"
                      />
                    )}
                  >
                    <TriangleAlertIcon class="size-3" aria-hidden="true" />
                  </TooltipTrigger>
                  <TooltipPopup>Draft attachment could not be saved locally and may be lost on navigation.</TooltipPopup>
                </Tooltip>
              </Show>
              <button
                type="button"
                aria-label={`Remove ${image.name}`}
                class="absolute top-1 right-1 inline-flex size-4 items-center justify-center rounded-full bg-background/90 text-foreground shadow-xs hover:bg-background"
                onClick={() => props.onRemove(image.id)}
              >
                <XIcon class="size-3" aria-hidden="true" />
              </button>
            </div>
          )}
        </For>
        <For each={props.pending ?? []}>
          {(preview) => (
            <div
              class="relative size-16 shrink-0 overflow-hidden rounded-lg border bg-muted/40"
              data-composer-image-pending=""
              aria-busy="true"
              title={`Compressing ${preview.name}`}
            >
              <img src={preview.url} alt={`Compressing ${preview.name}`} class="size-full object-cover opacity-60" draggable={false} />
              <span class="absolute inset-0 flex items-center justify-center text-foreground">
                <LoaderIcon aria-hidden="true" class="size-4 animate-spin" />
              </span>
            </div>
          )}
        </For>
      </div>
    </Show>
  );
}
