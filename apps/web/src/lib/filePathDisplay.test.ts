import { describe, expect, it } from "vitest";
import { formatWorkspaceRelativePath } from "./filePathDisplay.ts";

describe("formatWorkspaceRelativePath", () => {
  it.each([
    ["/home/u/app/src/x.ts:12:3", "/home/u/app", "app/src/x.ts:12:3"],
    ["/home/u/app/src/x.ts:7", "/home/u/app/", "app/src/x.ts:7"],
    ["/home/u/app", "/home/u/app", "app"],
    ["C:\\work\\app\\src\\x.ts:12:3", "C:\\work\\app", "app/src/x.ts:12:3"],
    ["/C:/work/app/src/x.ts", "C:\\work\\app", "app/src/x.ts"],
    ["c:\\WORK\\App\\lib\\y.ts", "C:\\work\\app", "app/lib/y.ts"],
    ["src/y.ts", "C:\\work\\app", "app/src/y.ts"],
    ["./src/y.ts:4", "/home/u/app", "app/src/y.ts:4"],
    ["app/src/y.ts", "/home/u/app", "app/src/y.ts"],
    ["/etc/hosts:3", "/home/u/app", "/etc/hosts:3"],
    ["/home/u/application/x.ts", "/home/u/app", "/home/u/application/x.ts"],
    ["C:\\other\\z.ts", null, "C:/other/z.ts"],
  ])("%s under %s shows %s", (path, root, shown) => {
    expect(formatWorkspaceRelativePath(path, root)).toBe(shown);
  });
});
