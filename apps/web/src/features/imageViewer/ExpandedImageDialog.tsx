// A large preview of an attached image, paging through the message's images with the arrow keys or side buttons.
import ChevronLeft from "lucide-solid/icons/chevron-left";
import ChevronRight from "lucide-solid/icons/chevron-right";
import { createMemo, createSignal, Show, type JSX } from "solid-js";
import { expandedImageCaptionSuffix, expandedImageIndex, type ExpandedImagePreviewModel } from "./expandedImagePreview.logic.ts";
import X from "lucide-solid/icons/x";
import { Dialog, DialogClose, DialogPopup } from "../../ui/popups/dialog.tsx";

export type ExpandedImagePreview = ExpandedImagePreviewModel;

export const EXPANDED_IMAGE_DIALOG_CLASS = "w-auto max-w-[min(92vw,72rem)] items-center gap-2 p-4 pt-10";

const SIDE_BUTTON_CLASS =
  "absolute top-1/2 z-10 -translate-y-1/2 rounded-full border bg-popover/90 p-2 text-foreground shadow-xs hover:bg-popover";

/** The view mounts a fresh dialog for each newly expanded image, so paging starts at that image. */
export function ExpandedImageDialog(props: { readonly preview: ExpandedImagePreview; readonly onClose: () => void }): JSX.Element {
  const [offset, setOffset] = createSignal(0);
  const count = () => props.preview.images.length;
  const index = createMemo(() => expandedImageIndex(props.preview.index, offset(), count()));
  const image = () => props.preview.images[index()];
  const page = (step: number) => setOffset((value) => value + step);
  const onKeyDown = (event: KeyboardEvent) => {
    if (count() < 2 || (event.key !== "ArrowLeft" && event.key !== "ArrowRight")) return;
    event.preventDefault();
    page(event.key === "ArrowLeft" ? -1 : 1);
  };

  return (
    <Show when={image()}>
      {(shown) => (
        <Dialog open onOpenChange={(open) => !open && props.onClose()}>
          <DialogPopup
            aria-label="Expanded image preview"
            bottomStickOnMobile={false}
            showCloseButton={false}
            class={EXPANDED_IMAGE_DIALOG_CLASS}
            data-expanded-image=""
            onKeyDown={onKeyDown}
          >
            <Show when={count() > 1}>
              <button type="button" aria-label="Previous image" class={`${SIDE_BUTTON_CLASS} start-2`} onClick={() => page(-1)}>
                <ChevronLeft class="size-5" />
              </button>
              <button type="button" aria-label="Next image" class={`${SIDE_BUTTON_CLASS} end-2`} onClick={() => page(1)}>
                <ChevronRight class="size-5" />
              </button>
            </Show>
            <DialogClose aria-label="Close image preview" class="absolute end-2 top-2 rounded-full p-1 text-muted-foreground hover:bg-accent hover:text-foreground">
              <X class="size-4" />
            </DialogClose>
            <figure class="flex max-w-full flex-col items-center gap-2">
              <img src={shown().src} alt={shown().name} draggable={false} class="max-h-[78vh] max-w-full rounded-lg object-contain" />
              <figcaption class="text-sm text-muted-foreground">
                {shown().name}
                {expandedImageCaptionSuffix(index(), count())}
              </figcaption>
            </figure>
          </DialogPopup>
        </Dialog>
      )}
    </Show>
  );
}
