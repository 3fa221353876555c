// The file browser's tree over a 20,000-file listing: building it from the listing (what a listing or refresh
// costs), the rows of the first screen with the first level open (what the first paint waits for), and one search
// keystroke over every file. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/fileTree.bench.ts
import { bench, describe } from "vitest";
import { buildFileTree, initialExpandedPaths, visibleFileTreeRows, type FileTreeEntry } from "../../apps/web/src/features/files/fileTree.logic.ts";

// 20 top-level packages × 10 folders × 10 subfolders × 10 files, plus their directory entries.
const entries: FileTreeEntry[] = [];
for (let a = 0; a < 20; a++) {
  entries.push({ path: `pkg${a}`, kind: "directory" });
  for (let b = 0; b < 10; b++) {
    entries.push({ path: `pkg${a}/mod${b}`, kind: "directory" });
    for (let c = 0; c < 10; c++) {
      entries.push({ path: `pkg${a}/mod${b}/part${c}`, kind: "directory" });
      for (let d = 0; d < 10; d++) entries.push({ path: `pkg${a}/mod${b}/part${c}/file${d}.ts`, kind: "file" });
    }
  }
}
const tree = buildFileTree(entries);
const expanded = initialExpandedPaths(tree);

describe("file tree, 20,000 files", () => {
  bench("build the tree from the listing", () => {
    buildFileTree(entries);
  });
  bench("rows of the first screen (first level open)", () => {
    visibleFileTreeRows(tree, expanded, "").slice(0, 60);
  });
  bench("build and first-screen rows together", () => {
    const built = buildFileTree(entries);
    visibleFileTreeRows(built, initialExpandedPaths(built), "").slice(0, 60);
  });
  bench("one search keystroke over every file", () => {
    visibleFileTreeRows(tree, expanded, "part7/file3");
  });
});
