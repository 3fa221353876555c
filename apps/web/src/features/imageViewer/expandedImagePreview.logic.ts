// Which images the expanded image viewer pages through, and where it starts.
export { expandedImageCaptionSuffix, expandedImageIndex } from "../thread/threadViewParts.logic.ts";

export interface ExpandableImage {
  readonly id: string;
  readonly name: string;
  readonly previewUrl?: string | undefined;
}

export interface ExpandedImagePreviewModel {
  readonly images: ReadonlyArray<{ readonly src: string; readonly name: string }>;
  readonly index: number;
}

/** Only images the page can show take part; an image without a preview (or not among them) opens nothing. */
export const buildExpandedImagePreview = (
  images: ReadonlyArray<ExpandableImage>,
  selectedImageId: string,
): ExpandedImagePreviewModel | null => {
  const shown: Array<{ src: string; name: string }> = [];
  let index = -1;
  for (const image of images) {
    if (!image.previewUrl) continue;
    if (image.id === selectedImageId) index = shown.length;
    shown.push({ src: image.previewUrl, name: image.name });
  }
  return index < 0 ? null : { images: shown, index };
};
