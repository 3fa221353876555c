// Which images the expanded image viewer pages through, where it starts, and how it steps between them.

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

/** The image shown `offset` steps from `start`, wrapping both ways. */
export const expandedImageIndex = (start: number, offset: number, count: number): number =>
  count <= 0 ? 0 : (((start + offset) % count) + count) % count;

export const expandedImageCaptionSuffix = (index: number, count: number): string =>
  count > 1 ? ` (${index + 1}/${count})` : "";
