import { describe, expect, it } from "vitest";
import { parseUnifiedDiff } from "./parseUnifiedDiff.ts";

describe("parseUnifiedDiff", () => {
  it("reads meta, removed, added and context lines", () => {
    expect(parseUnifiedDiff("--- a/x\n+++ b/x\n@@ -1 +1 @@\n a\n-b\n+c")?.map((line) => line.kind)).toEqual(["meta", "meta", "meta", "context", "removed", "added"]);
  });

  it.each([
    ["plain command output", "built 3 files\n- done"],
    ["a lone header with no change", "--- a/x\n unchanged"],
  ])("%s is not a diff", (_name, text) => {
    expect(parseUnifiedDiff(text)).toBeNull();
  });
});
