// Expanding hidden context in a working-tree or branch diff: which file contents to ask the server for, and the two
// sides the renderer needs, cached under the source's hash so a later expansion of the same file asks nothing.
import type { FileDiffLoadedFiles, FileDiffMetadata } from "@pierre/diffs";
import type { ReviewDiffChangeType, ReviewDiffFileContentsResult, ReviewDiffPreviewSource } from "@kavri/contracts";
import { resolveFileDiffPath } from "../../lib/diffRendering.ts";

export type DiffContentsSource = Pick<ReviewDiffPreviewSource, "kind" | "baseRef" | "headRef" | "diffHash">;

export interface DiffFileContentsRequest {
  readonly cwd: string;
  readonly sourceKind: ReviewDiffPreviewSource["kind"];
  readonly changeType: ReviewDiffChangeType;
  readonly baseRef: string | null;
  readonly headRef: string | null;
  readonly oldPath: string;
  readonly newPath: string;
}

const stripSide = (path: string) => path.replace(/^[ab]\//, "");

/** The request for one file: the previous name is the old path of a rename, else both paths are the file's. */
export const diffFileContentsRequest = (file: Pick<FileDiffMetadata, "name" | "prevName" | "type">, source: DiffContentsSource, cwd: string): DiffFileContentsRequest => {
  const newPath = resolveFileDiffPath(file);
  const renamed = file.type === "rename-pure" || file.type === "rename-changed";
  return {
    cwd,
    sourceKind: source.kind,
    changeType: file.type,
    baseRef: source.baseRef,
    headRef: source.headRef,
    oldPath: renamed && file.prevName ? stripSide(file.prevName) : newPath,
    newPath,
  };
};

/** The sides for the renderer, keyed for highlighting by the source's hash; a pure rename has no old side. */
export const loadedDiffFiles = (request: DiffFileContentsRequest, answer: ReviewDiffFileContentsResult, diffHash: string): FileDiffLoadedFiles => {
  const newFile = { name: request.newPath, contents: answer.newContents, cacheKey: `${diffHash}:new:${request.newPath}` };
  if (request.changeType === "rename-pure") return { oldFile: null, newFile };
  return { oldFile: { name: request.oldPath, contents: answer.oldContents, cacheKey: `${diffHash}:old:${request.oldPath}` }, newFile };
};

/**
 * A loader for the renderer over one source: each file's contents fetched once while the source's hash stays (a
 * failed fetch is forgotten so the next expansion asks again, and its error reaches the renderer).
 */
export const createDiffFileContentsLoader = (
  source: DiffContentsSource,
  cwd: string,
  fetch: (request: DiffFileContentsRequest) => Promise<ReviewDiffFileContentsResult>,
): ((file: FileDiffMetadata) => Promise<FileDiffLoadedFiles>) => {
  const cache = new Map<string, Promise<FileDiffLoadedFiles>>();
  return (file) => {
    const request = diffFileContentsRequest(file, source, cwd);
    const key = JSON.stringify([request.changeType, request.oldPath, request.newPath]);
    let loaded = cache.get(key);
    if (!loaded) {
      loaded = fetch(request).then((answer) => loadedDiffFiles(request, answer, source.diffHash));
      cache.set(key, loaded);
      loaded.catch(() => cache.delete(key));
    }
    return loaded;
  };
};
