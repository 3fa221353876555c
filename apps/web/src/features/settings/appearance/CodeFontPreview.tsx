// The code font's preview: a small sample patch drawn by the diff views' own renderer in the current theme, so the
// code family and size show as they will in diffs; the changed line ends with look-alike glyphs.
import type { JSX } from "solid-js";
import { ChunkBoundary } from "../../../ui/boundary/lazyChunk.ts";
import { LazyReviewCommentPatch } from "../../diff/index.ts";

export const CODE_FONT_PREVIEW_PATCH = [
  "diff --git a/src/retry.ts b/src/retry.ts",
  "--- a/src/retry.ts",
  "+++ b/src/retry.ts",
  "@@ -1,5 +1,5 @@",
  " export async function retry<T>(run: () => Promise<T>): Promise<T> {",
  "-  const attempts = 3;",
  "+  const attempts = 5; // 0O 1lI",
  "   for (let attempt = 1; ; attempt++) {",
  "     try { return await run(); } catch (error) { if (attempt >= attempts) throw error; }",
  "   }",
  "",
].join("\n");

export function CodeFontPreview(): JSX.Element {
  return (
    <div class="text-xs" data-testid="code-font-preview" aria-label="Code font preview" role="img">
      <ChunkBoundary>
        <LazyReviewCommentPatch patch={CODE_FONT_PREVIEW_PATCH} cacheScope="code-font-preview" />
      </ChunkBoundary>
    </div>
  );
}
