import { describe, expect, it } from "vitest";
import {
  buildTurnDiffTree,
  changedFilesHeading,
  formatChangedFileScope,
  formatCompactDiffCount,
  selectChangedFilePreview,
  shouldAutoExpandChangedFiles,
  summarizeChangedFileScopes,
  summarizeTurnDiffStats,
} from "./changedFiles.logic.ts";

const file = (path: string, additions?: number, deletions?: number) => ({ path, kind: "modified", additions, deletions });

describe("changed-files tree", () => {
  it("joins a chain of single directories into one node with the files' counts summed", () => {
    expect(buildTurnDiffTree([file("a/b/c/x.ts", 3, 1), file("a/b/c/y.ts", 2, 0)])).toEqual([
      {
        kind: "directory",
        name: "a/b/c",
        path: "a/b/c",
        stat: { additions: 5, deletions: 1 },
        children: [
          { kind: "file", name: "x.ts", path: "a/b/c/x.ts", stat: { additions: 3, deletions: 1 } },
          { kind: "file", name: "y.ts", path: "a/b/c/y.ts", stat: { additions: 2, deletions: 0 } },
        ],
      },
    ]);
  });

  it("lists directories before files, in natural order whatever the case; splits on either slash and skips empty paths", () => {
    const tree = buildTurnDiffTree([file("file10.ts", 1, 1), file("src\\b.ts"), file("File9.ts", 1, 0), file("lib/z.ts", 1, 0), file("//"), file("Src2/a.ts")]);
    expect(tree.map((node) => `${node.kind}:${node.name}`)).toEqual(["directory:lib", "directory:src", "directory:Src2", "file:File9.ts", "file:file10.ts"]);
    // a file without counts adds nothing
    expect(tree.find((node) => node.name === "src")).toMatchObject({ stat: { additions: 0, deletions: 0 }, children: [{ name: "b.ts", stat: null }] });
  });

  it("totals count only files with both counts", () => {
    expect(summarizeTurnDiffStats([file("a", 2, 3), file("b"), file("c", 5, undefined)])).toEqual({ additions: 2, deletions: 3 });
  });
});

describe("compact preview", () => {
  it("orders scopes by files, then by first appearance; preview files take one per scope first", () => {
    const files = [file("src/a.ts"), file("docs/x.md"), file("src/b.ts"), file("README.md"), file("src/c.ts")];
    expect(summarizeChangedFileScopes(files).map(formatChangedFileScope)).toEqual(["src 3 files", "docs 1 file", "root 1 file"]);
    expect(selectChangedFilePreview(files).map((entry) => entry.path)).toEqual(["src/a.ts", "docs/x.md", "README.md"]);
    expect(selectChangedFilePreview([file("src/a.ts"), file("src/b.ts"), file("src/c.ts"), file("src/d.ts")]).map((entry) => entry.path)).toEqual([
      "src/a.ts",
      "src/b.ts",
      "src/c.ts",
    ]);
    expect(summarizeChangedFileScopes(["a", "b", "c", "d", "e"].map((scope) => file(`${scope}/x`)))).toHaveLength(4);
  });

  it("opens by itself only for the latest turn with at most five files and 200 changed lines", () => {
    const five = Array.from({ length: 5 }, (_, index) => file(`f${index}`, 20, 20));
    const cases: Array<[name: string, files: ReturnType<typeof file>[], latest: boolean, expected: boolean]> = [
      ["five files, 200 lines", five, true, true],
      ["six files", [...five, file("f5", 0, 0)], true, false],
      ["five files, 201 lines", [...five.slice(0, 4), file("f4", 20, 21)], true, false],
      ["an older turn", five, false, false],
    ];
    for (const [name, files, latest, expected] of cases) expect(shouldAutoExpandChangedFiles(files, latest), name).toBe(expected);
  });

  it("writes counts compactly and names the heading by count", () => {
    const cases: Array<[number, string]> = [
      [0, "0"],
      [999, "999"],
      [1000, "1k"],
      [1500, "1.5k"],
      [9999, "10k"],
      [12_345, "12k"],
      [1_250_000, "1.3m"],
      [3_000_000_000, "3b"],
    ];
    for (const [count, shown] of cases) expect(formatCompactDiffCount(count), String(count)).toBe(shown);
    expect([changedFilesHeading(1), changedFilesHeading(2)]).toEqual(["1 changed file", "2 changed files"]);
  });
});
