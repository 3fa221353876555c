import { describe, expect, it } from "vitest";
import {
  ensureBrowseDirectoryPath,
  inferProjectTitleFromPath,
  normalizeProjectPathForComparison,
  normalizeProjectPathForDispatch,
  resolveProjectPathForDispatch,
} from "./projectPaths.ts";

describe("project paths", () => {
  it.each([
    ["C:", "C:\\"],
    ["/home/user/", "/home/user"],
    ["/home/user\\", "/home/user\\"],
    ["/", "/"],
    [" rel/dir// ", "rel/dir"],
    ["C:\\Work\\", "C:\\Work"],
  ])("dispatch form of %j is %j", (input, expected) => {
    expect(normalizeProjectPathForDispatch(input)).toBe(expected);
  });

  it("compares Windows paths without case or separator differences", () => {
    expect(normalizeProjectPathForComparison("C:\\Work\\")).toBe(normalizeProjectPathForComparison("c:/work"));
    expect(normalizeProjectPathForComparison("/Home/A")).not.toBe(normalizeProjectPathForComparison("/home/a"));
  });

  it.each([
    ["./sub", "/repo/app", "/repo/app/sub"],
    ["../other/./x/", "/repo/app", "/repo/other/x"],
    ["..\\lib", "C:\\src\\app", "C:\\src\\lib"],
    ["/abs/", "/repo", "/abs"],
    ["sub", null, "sub"],
    ["sub", "/repo", "sub"],
    ["../lib", "C:\\work\\app", "C:\\work\\lib"],
    ["../lib", "relative/dir", "../lib"],
  ])("resolves %j against %j", (path, cwd, expected) => {
    expect(resolveProjectPathForDispatch(path, cwd)).toBe(expected);
  });

  it.each([
    ["/repo/app/", "app"],
    ["C:\\src\\lib\\", "lib"],
    ["/", "/"],
  ])("title of %j is %j", (path, title) => {
    expect(inferProjectTitleFromPath(path)).toBe(title);
  });

  it.each([
    ["", ""],
    [" /a ", "/a/"],
    ["C:\\a", "C:\\a\\"],
    ["a\\b", "a\\b\\"],
    ["~", "~/"],
  ])("browse path of %j is %j", (path, expected) => {
    expect(ensureBrowseDirectoryPath(path)).toBe(expected);
  });
});
