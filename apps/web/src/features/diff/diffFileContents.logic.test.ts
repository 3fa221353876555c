import type { FileDiffMetadata } from "@pierre/diffs";
import { describe, expect, it, vi } from "vitest";
import { createDiffFileContentsLoader, diffFileContentsRequest, loadedDiffFiles } from "./diffFileContents.logic.ts";

const source = { kind: "branch-range", baseRef: "main", headRef: "feature", diffHash: "h1" } as const;
const file = (fields: Partial<FileDiffMetadata>) => ({ name: "b/src/x.ts", type: "change", ...fields }) as FileDiffMetadata;

describe("expanding context", () => {
  it.each([
    ["a change", file({}), "src/x.ts", "src/x.ts"],
    ["a rename", file({ name: "b/src/y.ts", prevName: "a/src/x.ts", type: "rename-changed" }), "src/x.ts", "src/y.ts"],
  ])("asks for %s by its old and new paths in the source's refs", (_name, diff, oldPath, newPath) => {
    expect(diffFileContentsRequest(diff, source, "/repo")).toEqual({
      cwd: "/repo",
      sourceKind: "branch-range",
      changeType: diff.type,
      baseRef: "main",
      headRef: "feature",
      oldPath,
      newPath,
    });
  });

  it("keys both sides by the source's hash; a pure rename has no old side", () => {
    const changed = diffFileContentsRequest(file({ name: "b/n.ts", prevName: "a/o.ts", type: "rename-changed" }), source, "/repo");
    expect(loadedDiffFiles(changed, { oldContents: "a\n", newContents: "b\n" }, "h1")).toEqual({
      oldFile: { name: "o.ts", contents: "a\n", cacheKey: "h1:old:o.ts" },
      newFile: { name: "n.ts", contents: "b\n", cacheKey: "h1:new:n.ts" },
    });
    const pure = { ...changed, changeType: "rename-pure" as const };
    expect(loadedDiffFiles(pure, { oldContents: "same", newContents: "same" }, "h1").oldFile).toBeNull();
  });

  it("fetches a file once, and again after a failure", async () => {
    const fetch = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValue({ oldContents: "a", newContents: "b" });
    const load = createDiffFileContentsLoader(source, "/repo", fetch);
    await expect(load(file({}))).rejects.toThrow("gone");
    const first = await load(file({}));
    const second = await load(file({}));
    expect(second).toBe(first);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
