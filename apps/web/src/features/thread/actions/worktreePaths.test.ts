import { expect, test } from "vitest";
import { formatWorktreePathForDisplay, getOrphanedWorktreePathForThread } from "./worktreePaths.ts";

test.each([
  ["only thread of its worktree", [{ id: "a", worktreePath: " /w/feature " }, { id: "b", worktreePath: "/w/other" }], "/w/feature"],
  ["another thread shares the trimmed path", [{ id: "a", worktreePath: "/w/feature" }, { id: "b", worktreePath: "/w/feature  " }], null],
  ["no worktree", [{ id: "a", worktreePath: null }, { id: "b", worktreePath: null }], null],
  ["blank worktree", [{ id: "a", worktreePath: "   " }], null],
  ["thread not in the list", [{ id: "b", worktreePath: "/w/feature" }], null],
])("orphaned worktree: %s", (_name, threads, expected) => {
  expect(getOrphanedWorktreePathForThread(threads, "a")).toBe(expected);
});

test.each([
  ["/home/me/.kavricode/worktrees/app/feature-x", "feature-x"],
  ["C:\\work\\trees\\fix\\", "fix"],
  ["/trees/fix///", "fix"],
  ["/", "/"],
])("display form of %s", (path, expected) => {
  expect(formatWorktreePathForDisplay(path)).toBe(expected);
});
