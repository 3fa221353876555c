import { describe, expect, test } from "vitest";
import { buildFileTree, expandForPath, initialExpandedPaths, visibleFileTreeRows, type FileTreeEntry } from "./fileTree.logic.ts";

const entries: FileTreeEntry[] = [
  { path: "src", kind: "directory" },
  { path: "src/file10.ts", kind: "file" },
  { path: "src/file9.ts", kind: "file" },
  { path: "src/deep/a/b/leaf.ts", kind: "file" },
  { path: "README.md", kind: "file" },
  { path: "docs", kind: "directory" },
  { path: "empty", kind: "directory" },
];

const show = (rows: ReturnType<typeof visibleFileTreeRows>) => rows.map((row) => `${"  ".repeat(row.depth)}${row.node.name}${row.node.kind === "directory" ? "/" : ""}`);

describe("file tree", () => {
  const tree = buildFileTree(entries);

  test("directories first, natural order, single-directory chains joined; the first level open", () => {
    expect(show(visibleFileTreeRows(tree, initialExpandedPaths(tree), ""))).toEqual([
      "docs/",
      "empty/",
      "src/",
      "  deep/a/b/",
      "  file9.ts",
      "  file10.ts",
      "README.md",
    ]);
  });

  test("a search shows only matching files and the directories leading to them, case aside", () => {
    expect(show(visibleFileTreeRows(tree, new Set(), "LEAF"))).toEqual(["src/", "  deep/a/b/", "    leaf.ts"]);
    expect(visibleFileTreeRows(tree, new Set(), "nothing-here")).toEqual([]);
    expect(show(visibleFileTreeRows(tree, new Set(), "   "))).toEqual(["docs/", "empty/", "src/", "README.md"]);
  });

  test("revealing a nested file opens each directory on its way, joined chains included", () => {
    const expanded = expandForPath(new Set(), tree, "src/deep/a/b/leaf.ts");
    expect(show(visibleFileTreeRows(tree, expanded, ""))).toContain("    leaf.ts");
  });
});
