import { describe, expect, test } from "vitest";
import {
  buildFileLinkParentSuffixByPath,
  extractInlineCodeSpans,
  extractMarkdownLinkHrefs,
  fileChipLabel,
  normalizeMarkdownLinkHrefKey,
  resolveInlineCodeFileLinkMeta,
  resolveMarkdownFileLinkMeta,
  resolveMarkdownFileLinkTarget,
  rewriteMarkdownFileUriHref,
} from "./markdownFileLinks.logic.ts";

describe("link targets", () => {
  test("a relative link with a line and column fragment resolves against the working directory", () => {
    expect(resolveMarkdownFileLinkMeta("src/a.ts#L10C2", "/repo")).toEqual({
      filePath: "/repo/src/a.ts",
      targetPath: "/repo/src/a.ts:10:2",
      displayPath: "repo/src/a.ts:10:2",
      workspaceRelativePath: "src/a.ts",
      basename: "a.ts",
      line: 10,
      column: 2,
    });
  });

  test.each([
    ["src/a.ts", undefined, null],
    ["/app/settings", "/repo", null],
    ["/srv/x", "/repo", "/srv/x"],
    ["/x/y.ts", undefined, "/x/y.ts"],
    ["/x/y:12", undefined, "/x/y:12"],
    ["#section", "/repo", null],
    ["https://example.com/a.ts", "/repo", null],
    ["mailto:a", "/repo", null],
    ["file.ts:12", "/repo", "/repo/file.ts:12"],
    ["<src/a b.ts>", "/repo", null],
    ["./a%20b.ts?x=1#L3", "/repo", "/repo/./a b.ts:3"],
    ["C:/work/a.ts", undefined, "C:/work/a.ts"],
    ["/C:/work/a.ts", undefined, "C:/work/a.ts"],
    ["~/notes.md", "/home/me/repo", "/home/me/notes.md"],
  ])("%s with %s", (href, cwd, expected) => {
    expect(resolveMarkdownFileLinkTarget(href, cwd)).toBe(expected);
  });

  test("a file URL keeps its escapes as the href and decodes for the target", () => {
    expect(rewriteMarkdownFileUriHref("file:///C:/work/a%20b.ts")).toBe("C:/work/a%20b.ts");
    expect(resolveMarkdownFileLinkTarget("file:///C:/work/a%20b.ts")).toBe("C:/work/a b.ts");
    expect(normalizeMarkdownLinkHrefKey(" <file:///tmp/x.ts#L2> ")).toBe("/tmp/x.ts#L2");
    expect(rewriteMarkdownFileUriHref("https://x")).toBeNull();
  });

  test("the workspace-relative path compares case-insensitively and keeps the path's case", () => {
    expect(resolveMarkdownFileLinkMeta("/Repo/Src/A.ts", "/repo")?.workspaceRelativePath).toBe("Src/A.ts");
    expect(resolveMarkdownFileLinkMeta("/elsewhere/A.ts", "/repo")?.workspaceRelativePath).toBeNull();
  });
});

describe("inline code", () => {
  test.each([
    ["origin/main", null],
    ["example.com/x.js", null],
    ["port:3000", null],
    ["error:1", null],
    ["node.meta", null],
    ["a b/c.ts", null],
    ["Makefile:12", "/repo/Makefile:12"],
    ["conf.d/x.conf", "/repo/conf.d/x.conf"],
    ["pkg.pl/mod.pm:3", "/repo/pkg.pl/mod.pm:3"],
    ["pkg.pl/mod.pm", null],
    ["src/app.ts:10", "/repo/src/app.ts:10"],
    ["..\\lib\\util.ts", "/repo/../lib/util.ts"],
    ["localhost/x.ts", null],
    ["127.0.0.1/x.ts", null],
  ])("%s", (code, expected) => {
    expect(resolveInlineCodeFileLinkMeta(code, "/repo")?.targetPath ?? null).toBe(expected);
  });
});

describe("extraction, suffixes and labels", () => {
  test("link destinations and inline code outside fences", () => {
    expect(extractMarkdownLinkHrefs('[a](src/a.ts) [b](x.ts "t") [c]()')).toEqual(["src/a.ts", "x.ts"]);
    expect(extractInlineCodeSpans("`a.ts` ```\n`in.ts`\n``` ` ` `b.ts`\n```\n`open.ts`")).toEqual(["a.ts", "b.ts"]);
  });

  test.each([
    [["a/web/src/index.ts", "b/server/src/index.ts"], { "a/web/src/index.ts": "web/src", "b/server/src/index.ts": "server/src" }],
    [["x/index.ts", "y/index.ts"], { "x/index.ts": "x", "y/index.ts": "y" }],
    [["a/b/c.ts", "d/e.ts"], {}],
    [["index.ts", "x/index.ts"], { "x/index.ts": "x" }],
  ])("parent suffixes of %j", (paths, expected) => {
    expect(Object.fromEntries(buildFileLinkParentSuffixByPath(paths))).toEqual(expected);
  });

  test("chip labels join name, suffix and position", () => {
    const meta = resolveMarkdownFileLinkMeta("src/a.ts#L3C4", "/repo")!;
    expect(fileChipLabel(meta, "web/src")).toBe("a.ts · web/src · L3:C4");
    expect(fileChipLabel(resolveMarkdownFileLinkMeta("src/a.ts", "/repo")!)).toBe("a.ts");
  });
});
