import { describe, expect, it } from "vitest";
import {
  appendBrowsePathSegment,
  canNavigateUp,
  getBrowseDirectoryPath,
  getBrowseLeafPathSegment,
  getBrowseParentPath,
  isFilesystemBrowseQuery,
  splitAbsolutePath,
} from "./browsePaths.ts";

describe("browse paths", () => {
  it.each([
    ["/home/user/", "/home/"],
    ["/home/user", "/home/"],
    ["/home/", "/"],
    ["/", null],
    ["C:\\Users\\me\\", "C:\\Users\\"],
    ["C:/Users", "C:\\"],
    ["C:\\", null],
    ["\\\\srv\\share\\a\\b", "\\\\srv\\share\\a\\"],
    ["\\\\srv\\share\\", null],
    ["~/code/app/", "~/code/"],
    ["~/", null],
    ["plain", null],
  ])("parent of %j is %j", (path, parent) => {
    expect(getBrowseParentPath(path)).toBe(parent);
  });

  it("splits roots, requiring both parts of a UNC root", () => {
    expect(splitAbsolutePath("\\\\srv\\share\\x")).toEqual({ root: "\\\\srv\\share\\", segments: ["x"] });
    expect(splitAbsolutePath("\\\\srv")).toBeUndefined();
    expect(splitAbsolutePath("rel/x")).toBeUndefined();
  });

  it.each([
    ["/home/us", "/home/", "us"],
    ["/home/", "/home/", ""],
    ["C:\\Us", "C:\\", "Us"],
    ["name", "name", "name"],
  ])("%j browses %j filtered by %j", (path, directory, leaf) => {
    expect(getBrowseDirectoryPath(path)).toBe(directory);
    expect(getBrowseLeafPathSegment(path)).toBe(leaf);
  });

  it("appends with the directory's own separator and navigates up only from a directory", () => {
    expect(appendBrowsePathSegment("C:\\Users\\", "me")).toBe("C:\\Users\\me\\");
    expect(appendBrowsePathSegment("/home/", "me")).toBe("/home/me/");
    expect(canNavigateUp("/home/me/")).toBe(true);
    expect(canNavigateUp("/home/me")).toBe(false);
    expect(canNavigateUp("/")).toBe(false);
  });

  it.each([
    ["./src", "linux", true],
    ["..\\x", "linux", true],
    ["~/", "darwin", true],
    ["/", "linux", true],
    ["C:\\x", "windows", true],
    ["C:\\x", "linux", false],
    ["app", "win32", false],
  ])("%j on %s is a browse query: %s", (text, platform, expected) => {
    expect(isFilesystemBrowseQuery(text, platform)).toBe(expected);
  });
});
