// The expanded image viewer: the dialog that pages through a message's or a draft's images.

export { ExpandedImageDialog, type ExpandedImagePreview } from "./ExpandedImageDialog.tsx";
export { buildExpandedImagePreview, type ExpandedImagePreviewModel } from "./expandedImagePreview.logic.ts";
