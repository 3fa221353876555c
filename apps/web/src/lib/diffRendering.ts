// Patch text to renderable file diffs: a stable cache key per patch (so parses and highlighting are reused), the
// raw-text fallbacks, file identity and line counts, and the size of the highlighting worker pool.
import { parsePatchFiles, type FileDiffMetadata } from "@pierre/diffs";

export const DEFAULT_PATCH_CACHE_SCOPE = "diff-panel";
export const UNSUPPORTED_PATCH_REASON = "Unsupported diff format. Showing raw patch.";
export const FAILED_PATCH_REASON = "Failed to parse patch. Showing raw patch.";

const FNV_OFFSET_BASIS = 0x811c9dc5;
const FNV_PRIME = 0x01000193;

/** A 32-bit FNV-1a style hash over the UTF-16 code units. */
export const fnv1a32 = (text: string, seed: number = FNV_OFFSET_BASIS, multiplier: number = FNV_PRIME): number => {
  let hash = seed >>> 0;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, multiplier) >>> 0;
  }
  return hash >>> 0;
};

/** Blank lines around a patch do not change its key. */
export const buildPatchCacheKey = (patch: string, scope: string = DEFAULT_PATCH_CACHE_SCOPE): string => {
  const trimmed = patch.trim();
  const first = fnv1a32(trimmed);
  const second = fnv1a32(trimmed, 2654435769, 2246822507);
  return `${scope}:${trimmed.length}:${first.toString(36)}:${second.toString(36)}`;
};

export type RenderablePatch =
  | { readonly kind: "files"; readonly files: ReadonlyArray<FileDiffMetadata> }
  | { readonly kind: "raw"; readonly text: string; readonly reason: string };

export type PatchParser = (patch: string, cacheKeyPrefix: string) => ReadonlyArray<{ readonly files: ReadonlyArray<FileDiffMetadata> }>;

const platformParser: PatchParser = (patch, cacheKeyPrefix) => parsePatchFiles(patch, { cacheKeyPrefix, throwOnError: true });

/**
 * A file that carries only parts of itself (a working-tree or branch patch) with its hunks' rows counted from 0, one
 * after the other, so the view reserves rows for what the patch holds rather than for the whole file; the hunks'
 * line numbers, and so the counts of unchanged lines between them, stay. Whole files come back unchanged.
 */
export const compactPartialHunkOffsets = (file: FileDiffMetadata): FileDiffMetadata => {
  if (!file.isPartial) return file;
  let split = 0;
  let unified = 0;
  const hunks = file.hunks.map((hunk) => {
    const compact = { ...hunk, splitLineStart: split, unifiedLineStart: unified };
    split += hunk.splitLineCount;
    unified += hunk.unifiedLineCount;
    return compact;
  });
  return { ...file, hunks, splitLineCount: split, unifiedLineCount: unified, ...(file.cacheKey ? { cacheKey: `${file.cacheKey}:compact-partial` } : {}) };
};

export interface RenderablePatchOptions {
  readonly compactPartialHunkOffsets?: boolean;
}

/** Nothing for an empty patch; the parsed files, or the raw text with the reason when none parse or parsing throws. */
export const getRenderablePatch = (
  patch: string | null | undefined,
  cacheScope: string = DEFAULT_PATCH_CACHE_SCOPE,
  options: RenderablePatchOptions = {},
  parse: PatchParser = platformParser,
): RenderablePatch | null => {
  const trimmed = patch?.trim() ?? "";
  if (trimmed === "") return null;
  try {
    const parsed = parse(trimmed, buildPatchCacheKey(trimmed, cacheScope)).flatMap((result) => result.files);
    const files = options.compactPartialHunkOffsets ? parsed.map(compactPartialHunkOffsets) : parsed;
    return files.length > 0 ? { kind: "files", files } : { kind: "raw", text: trimmed, reason: UNSUPPORTED_PATCH_REASON };
  } catch {
    return { kind: "raw", text: trimmed, reason: FAILED_PATCH_REASON };
  }
};

const stripSidePrefix = (path: string): string => path.replace(/^[ab]\//, "");

/** The name (else the previous name) without a leading "a/" or "b/". */
export const resolveFileDiffPath = (file: Pick<FileDiffMetadata, "name" | "prevName">): string => stripSidePrefix(file.name || file.prevName || "");

export const buildFileDiffRenderKey = (file: Pick<FileDiffMetadata, "name" | "prevName" | "cacheKey">): string =>
  file.cacheKey ? file.cacheKey.replace(/:hydrated$/, "") : `${file.prevName ?? "none"}:${file.name}`;

export const getDiffLineStat = (files: ReadonlyArray<Pick<FileDiffMetadata, "hunks">>): { additions: number; deletions: number } => {
  let additions = 0;
  let deletions = 0;
  for (const file of files)
    for (const hunk of file.hunks) {
      additions += hunk.additionLines;
      deletions += hunk.deletionLines;
    }
  return { additions, deletions };
};

/** Half the logical cores, between 2 and 6; 4 cores are assumed when the browser does not say. */
export const diffWorkerPoolSize = (logicalCores: number | undefined): number => {
  const cores = typeof logicalCores === "number" && logicalCores > 0 ? logicalCores : 4;
  return Math.min(6, Math.max(2, Math.floor(cores / 2)));
};

export type DiffChangeTone = "added" | "removed" | "modified";

/** The collapse chevron's colour: additions for new files, deletions for deleted ones, modified otherwise. */
export const diffChangeTone = (type: FileDiffMetadata["type"]): DiffChangeTone => (type === "new" ? "added" : type === "deleted" ? "removed" : "modified");
