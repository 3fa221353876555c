import { describe, expect, it } from "vitest";
import { diffLines } from "./lineDiff.ts";
import { languageFromPath } from "./languageFromPath.ts";

describe("diffLines", () => {
  it("keeps common lines as context and puts a removal before the addition that replaces it", () => {
    expect(diffLines("a\nb", "a\nc")).toEqual([
      { kind: "context", text: "a" },
      { kind: "removed", text: "b" },
      { kind: "added", text: "c" },
    ]);
    expect(diffLines("x\na\ny\n", "a\nz\n")).toEqual([
      { kind: "removed", text: "x" },
      { kind: "context", text: "a" },
      { kind: "removed", text: "y" },
      { kind: "added", text: "z" },
    ]);
    expect(diffLines("", "")).toEqual([]);
    expect(diffLines("", "new\n")).toEqual([{ kind: "added", text: "new" }]);
  });

  it("past 600 lines on a side answers every old line removed, then every new line added", () => {
    const many = Array.from({ length: 601 }, (_, index) => `line ${index}`).join("\n");
    const result = diffLines(many, "line 0");
    expect(result).toHaveLength(602);
    expect(result.slice(0, 601).every((line) => line.kind === "removed")).toBe(true);
    expect(result[601]).toEqual({ kind: "added", text: "line 0" });
  });
});

describe("languageFromPath", () => {
  it("decides by whole file name first, then by the extension", () => {
    const cases: Array<[string | null, string]> = [
      [null, "text"],
      ["src/App.TSX", "tsx"],
      ["C:\\work\\main.rs", "rust"],
      ["docker/Dockerfile", "dockerfile"],
      ["Dockerfile.dev", "dockerfile"],
      ["Makefile", "makefile"],
      ["Cargo.lock", "toml"],
      [".env.local", "ini"],
      [".gitignore", "ini"],
      ["notes", "text"],
      ["x.constructor", "text"],
      ["icon.svg", "xml"],
    ];
    for (const [path, language] of cases) expect(languageFromPath(path), String(path)).toBe(language);
  });
});
