// A full-window preview of an attached image, paging through the message's images with the arrow keys.
import ChevronLeft from "lucide-solid/icons/chevron-left";
import ChevronRight from "lucide-solid/icons/chevron-right";
import X from "lucide-solid/icons/x";
import { createMemo, createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { expandedImageCaptionSuffix, expandedImageIndex } from "../../../components/chatView/threadViewParts.logic.ts";

export interface ExpandedImagePreview {
  readonly images: ReadonlyArray<{ readonly src: string; readonly name: string }>;
  readonly index: number;
}

export const EXPANDED_IMAGE_DIALOG_CLASS = "fixed inset-0 z-50 flex items-center justify-center p-6";

const SIDE_BUTTON_CLASS =
  "absolute top-1/2 z-10 -translate-y-1/2 rounded-full border bg-popover/90 p-2 text-foreground shadow-xs hover:bg-popover";

/** The view mounts a fresh dialog for each newly expanded image, so paging starts at that image. */
export function ExpandedImageDialog(props: { readonly preview: ExpandedImagePreview; readonly onClose: () => void }): JSX.Element {
  const [offset, setOffset] = createSignal(0);
  const count = () => props.preview.images.length;
  const index = createMemo(() => expandedImageIndex(props.preview.index, offset(), count()));
  const image = () => props.preview.images[index()];
  const page = (step: number) => setOffset((value) => value + step);

  onMount(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") props.onClose();
      else if (count() > 1 && event.key === "ArrowLeft") page(-1);
      else if (count() > 1 && event.key === "ArrowRight") page(1);
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    onCleanup(() => window.removeEventListener("keydown", onKey, true));
  });

  return (
    <Show when={image()}>
      {(shown) => (
        <Portal>
          <div role="dialog" aria-modal="true" aria-label="Expanded image preview" class={EXPANDED_IMAGE_DIALOG_CLASS} data-slot="expanded-image-dialog">
            <button type="button" aria-label="Close image preview" class="absolute inset-0 size-full cursor-default bg-black/70" onClick={() => props.onClose()} />
            <Show when={count() > 1}>
              <button type="button" aria-label="Previous image" class={`${SIDE_BUTTON_CLASS} start-4`} onClick={() => page(-1)}>
                <ChevronLeft class="size-5" />
              </button>
              <button type="button" aria-label="Next image" class={`${SIDE_BUTTON_CLASS} end-4`} onClick={() => page(1)}>
                <ChevronRight class="size-5" />
              </button>
            </Show>
            <figure class="relative z-10 flex max-h-full max-w-full flex-col items-center gap-2">
              <button
                type="button"
                aria-label="Close image preview"
                class="absolute -end-3 -top-3 rounded-full border bg-popover p-1 text-foreground shadow-xs"
                onClick={() => props.onClose()}
              >
                <X class="size-4" />
              </button>
              <img src={shown().src} alt={shown().name} draggable={false} class="max-h-[80vh] max-w-full rounded-lg object-contain shadow-lg" />
              <figcaption class="text-sm text-white/90">
                {shown().name}
                {expandedImageCaptionSuffix(index(), count())}
              </figcaption>
            </figure>
          </div>
        </Portal>
      )}
    </Show>
  );
}
