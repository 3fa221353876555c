import type { FileDiffMetadata } from "@pierre/diffs";
import { describe, expect, it } from "vitest";
import {
  buildFileDiffRenderKey,
  compactPartialHunkOffsets,
  buildPatchCacheKey,
  diffWorkerPoolSize,
  FAILED_PATCH_REASON,
  fnv1a32,
  getDiffLineStat,
  getRenderablePatch,
  resolveFileDiffPath,
  UNSUPPORTED_PATCH_REASON,
} from "./diffRendering.ts";

const PATCH = ["diff --git a/src/x.ts b/src/x.ts", "index 1111111..2222222 100644", "--- a/src/x.ts", "+++ b/src/x.ts", "@@ -1,2 +1,2 @@", " a", "-b", "+c", ""].join("\n");

describe("patch cache key", () => {
  it("ignores blank lines around the patch and names its scope and length", () => {
    expect(buildPatchCacheKey(`\n\n${PATCH}\n  \n`)).toBe(buildPatchCacheKey(PATCH));
    expect(buildPatchCacheKey(PATCH, "tool")).toMatch(new RegExp(`^tool:${PATCH.trim().length}:[0-9a-z]+:[0-9a-z]+$`));
    expect(buildPatchCacheKey(PATCH)).not.toBe(buildPatchCacheKey(PATCH.replace("+c", "+d")));
  });

  it("hashes with the FNV-1a basis and prime", () => {
    expect(fnv1a32("")).toBe(0x811c9dc5);
    expect(fnv1a32("a")).toBe(0xe40c292c);
  });
});

describe("renderable patch", () => {
  it("parses a git patch into files with display paths and counts", () => {
    const renderable = getRenderablePatch(PATCH);
    if (renderable?.kind !== "files") throw new Error("expected files");
    expect(renderable.files.map(resolveFileDiffPath)).toEqual(["src/x.ts"]);
    expect(getDiffLineStat(renderable.files)).toEqual({ additions: 1, deletions: 1 });
    expect(buildFileDiffRenderKey(renderable.files[0]!)).not.toMatch(/:hydrated$/);
  });

  it.each([
    ["nothing for an empty patch", "  \n ", () => [], null],
    ["the raw text when nothing parses", "foo", () => [], { kind: "raw", text: "foo", reason: UNSUPPORTED_PATCH_REASON }],
    [
      "the raw text when the parser throws",
      "foo",
      () => {
        throw new Error("bad");
      },
      { kind: "raw", text: "foo", reason: FAILED_PATCH_REASON },
    ],
  ] as const)("%s", (_name, patch, parse, expected) => {
    expect(getRenderablePatch(patch, "diff-panel", {}, parse)).toEqual(expected);
  });

  it("\"foo\" through the real parser is the unsupported-format raw view", () => {
    expect(getRenderablePatch("foo")).toEqual({ kind: "raw", text: "foo", reason: UNSUPPORTED_PATCH_REASON });
  });
});

describe("partial files counted compactly", () => {
  // two hunks 40 lines apart: the parser places their rows where the lines sit in the whole file
  const TWO_HUNKS = [
    "diff --git a/x.ts b/x.ts",
    "index 1111111..2222222 100644",
    "--- a/x.ts",
    "+++ b/x.ts",
    "@@ -10,3 +10,4 @@ fn",
    " a",
    "+b",
    " c",
    " d",
    "@@ -50,2 +51,2 @@",
    "-e",
    "+f",
    " g",
  ].join("\n");

  it("starts each hunk's rows where the previous one ended and keeps its line numbers", () => {
    const plain = getRenderablePatch(TWO_HUNKS);
    const compact = getRenderablePatch(TWO_HUNKS, "diff-panel", { compactPartialHunkOffsets: true });
    if (plain?.kind !== "files" || compact?.kind !== "files") throw new Error("expected files");
    const [before, after] = [plain.files[0]!, compact.files[0]!];
    expect(before.hunks.map((hunk) => hunk.unifiedLineStart)).toEqual([9, 50]);
    expect(after.hunks.map((hunk) => [hunk.splitLineStart, hunk.unifiedLineStart])).toEqual([
      [0, 0],
      [4, 4],
    ]);
    expect([after.splitLineCount, after.unifiedLineCount]).toEqual([6, 7]);
    expect(after.hunks.map((hunk) => [hunk.deletionStart, hunk.additionStart])).toEqual(before.hunks.map((hunk) => [hunk.deletionStart, hunk.additionStart]));
    expect(after.cacheKey).toBe(`${before.cacheKey}:compact-partial`);
  });

  it("leaves a whole file as it is", () => {
    const whole = { isPartial: false, hunks: [], splitLineCount: 3, unifiedLineCount: 3 } as unknown as FileDiffMetadata;
    expect(compactPartialHunkOffsets(whole)).toBe(whole);
  });
});

describe("file identity and pool size", () => {
  it.each([
    [{ name: "b/src/x.ts" }, "src/x.ts"],
    [{ name: "", prevName: "a/old.ts" }, "old.ts"],
  ])("%j displays %s", (file, path) => {
    expect(resolveFileDiffPath(file)).toBe(path);
  });

  it("keys a file by its cache key without :hydrated, else by its names", () => {
    expect(buildFileDiffRenderKey({ name: "x", cacheKey: "k:0:hydrated" })).toBe("k:0");
    expect(buildFileDiffRenderKey({ name: "x" })).toBe("none:x");
    expect(buildFileDiffRenderKey({ name: "x", prevName: "y" })).toBe("y:x");
  });

  it.each([
    [8, 4],
    [2, 2],
    [32, 6],
    [undefined, 2],
  ])("%s cores give %i workers", (cores, size) => {
    expect(diffWorkerPoolSize(cores)).toBe(size);
  });
});
