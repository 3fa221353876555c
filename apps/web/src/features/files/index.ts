// The workspace's files beside a thread: the tree, the open file (edited in place, saved after a pause) and the
// query that reads one file with an editor's unsaved text laid over it.
import { lazyChunk } from "../../ui/boundary/index.ts";
import type { FilePreviewPanelProps } from "./FilePreviewPanel.tsx";

export type { FilePreviewPanelProps };
/** The files surface, loaded the first time it shows. */
export const LazyFilePreviewPanel = lazyChunk<FilePreviewPanelProps>(() => import("./FilePreviewPanel.tsx").then((module) => ({ default: module.FilePreviewPanel })));
export { createProjectFileQuery } from "./projectFileData.ts";
