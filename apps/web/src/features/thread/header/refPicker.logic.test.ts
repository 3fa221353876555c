import type { VcsListRefsResult, VcsRef } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  buildBaseRefChoices,
  buildBranchPickerItems,
  CREATE_BRANCH_ITEM_PREFIX,
  filterBaseRefChoices,
  filterBranchPickerItems,
  firstRefPageError,
  localBranchNameForRef,
  mergeRefPages,
  resolveBranchPickerBadge,
  resolveBranchPickerStatusText,
  resolveBranchSelectionTarget,
  resolveBranchToolbarValue,
  resolveBranchTriggerLabel,
} from "./refPicker.logic.ts";

const ref = (name: string, patch: Partial<VcsRef> = {}): VcsRef => ({ name, current: false, isDefault: false, worktreePath: null, ...patch });

describe("what the strip shows", () => {
  it("prefers the thread's branch only while a new worktree is being set up", () => {
    const facts = { activeThreadBranch: "thread", currentGitBranch: "checkout" };
    expect(resolveBranchToolbarValue({ envMode: "worktree", activeWorktreePath: null, ...facts })).toBe("thread");
    expect(resolveBranchToolbarValue({ envMode: "worktree", activeWorktreePath: "/wt", ...facts })).toBe("checkout");
    expect(resolveBranchToolbarValue({ envMode: "local", activeWorktreePath: null, activeThreadBranch: "thread", currentGitBranch: null })).toBe("thread");
  });

  it.each([
    [null, "local", null, null, false, "Select ref"],
    [null, "worktree", "main", false, true, "From origin/main"],
    [null, "worktree", "origin/main", true, true, "From origin/main"],
    [null, "worktree", "main", null, true, "From main"],
    [null, "worktree", "main", false, false, "From main"],
    ["/wt", "worktree", "main", false, true, "main"],
  ] as const)("trigger wt=%j mode=%s ref=%j", (activeWorktreePath, effectiveEnvMode, resolvedActiveBranch, resolvedActiveBranchIsRemote, startFromOrigin, label) => {
    expect(resolveBranchTriggerLabel({ activeWorktreePath, effectiveEnvMode, resolvedActiveBranch, resolvedActiveBranchIsRemote, startFromOrigin })).toBe(label);
  });
});

describe("resolveBranchSelectionTarget", () => {
  it.each([
    ["a ref in another worktree moves there", null, ref("f", { worktreePath: "/wt/f" }), { checkoutCwd: "/wt/f", nextWorktreePath: "/wt/f", reuseExistingWorktree: true }],
    ["a ref in the project checkout", "/wt/x", ref("main", { worktreePath: "/repo" }), { checkoutCwd: "/repo", nextWorktreePath: null, reuseExistingWorktree: true }],
    ["the default branch leaves the worktree", "/wt/x", ref("main", { isDefault: true }), { checkoutCwd: "/repo", nextWorktreePath: null, reuseExistingWorktree: false }],
    ["another branch stays in the worktree", "/wt/x", ref("dev"), { checkoutCwd: "/wt/x", nextWorktreePath: "/wt/x", reuseExistingWorktree: false }],
    ["no worktree switches the project", null, ref("dev"), { checkoutCwd: "/repo", nextWorktreePath: null, reuseExistingWorktree: false }],
  ] as const)("%s", (_name, activeWorktreePath, refName, expected) => {
    expect(resolveBranchSelectionTarget({ activeProjectCwd: "/repo", activeWorktreePath, refName })).toEqual(expected);
  });

  it("derives the local name of a remote ref", () => {
    expect(localBranchNameForRef(ref("origin/feature/x", { isRemote: true, remoteName: "origin" }))).toBe("feature/x");
    expect(localBranchNameForRef(ref("feature/x"))).toBe("feature/x");
  });
});

describe("list items", () => {
  it("offers a create row unless a ref has exactly the typed name; the filter keeps the other case's ref", () => {
    const names = ["main", "Feature"];
    expect(buildBranchPickerItems({ branchNames: names, trimmedQuery: "Feature", isSelectingWorktreeBase: false })).toEqual(names);
    const items = buildBranchPickerItems({ branchNames: names, trimmedQuery: "feature", isSelectingWorktreeBase: false });
    expect(items).toEqual([...names, `${CREATE_BRANCH_ITEM_PREFIX}feature`]);
    expect(filterBranchPickerItems({ items, normalizedQuery: "feature", createBranchItemValue: `${CREATE_BRANCH_ITEM_PREFIX}feature` })).toEqual([
      "Feature",
      `${CREATE_BRANCH_ITEM_PREFIX}feature`,
    ]);
    expect(buildBranchPickerItems({ branchNames: names, trimmedQuery: "new", isSelectingWorktreeBase: true })).toEqual(names);
    expect(buildBranchPickerItems({ branchNames: names, trimmedQuery: "", isSelectingWorktreeBase: false })).toEqual(names);
  });

  it.each([
    [ref("a", { current: true, isDefault: true }), "current"],
    [ref("b", { worktreePath: "/wt/b", isDefault: true }), "worktree"],
    [ref("c", { worktreePath: "/repo" }), null],
    [ref("origin/d", { isRemote: true, isDefault: true }), "remote"],
    [ref("e", { isDefault: true }), "default"],
  ] as const)("badge of %j", (value, badge) => {
    expect(resolveBranchPickerBadge(value, "/repo")).toBe(badge);
  });

  it.each([
    [{ isInitialLoad: true, isFetchingNextPage: false, hasNextPage: false, shown: 0, total: 0 }, "Loading refs..."],
    [{ isInitialLoad: false, isFetchingNextPage: true, hasNextPage: true, shown: 100, total: 250 }, "Loading more refs..."],
    [{ isInitialLoad: false, isFetchingNextPage: false, hasNextPage: true, shown: 100, total: 250 }, "Showing 100 of 250 refs"],
    [{ isInitialLoad: false, isFetchingNextPage: false, hasNextPage: false, shown: 250, total: 250 }, null],
  ] as const)("status %j", (input, text) => {
    expect(resolveBranchPickerStatusText(input)).toBe(text);
  });
});

describe("mergeRefPages", () => {
  const page = (names: ReadonlyArray<string>, patch: Partial<VcsListRefsResult> = {}): VcsListRefsResult => ({
    refs: names.map((name) => ref(name)),
    isRepo: true,
    hasPrimaryRemote: true,
    nextCursor: null,
    totalCount: names.length,
    ...patch,
  });

  it("lists a ref met on two pages once, in its first place with the later value", () => {
    const second = page(["b", "c"], { totalCount: 3, hasPrimaryRemote: false });
    const merged = mergeRefPages([page(["a", "b"], { nextCursor: 2, totalCount: 2 }), { ...second, refs: [ref("b", { current: true }), ref("c")] }]);
    expect(merged?.refs.map((value) => value.name)).toEqual(["a", "b", "c"]);
    expect(merged?.refs[1]?.current).toBe(true);
    expect(merged).toMatchObject({ hasPrimaryRemote: true, nextCursor: null, totalCount: 3 });
  });

  it("is null until a page arrives, and a page still loading adds nothing", () => {
    expect(mergeRefPages([undefined])).toBeNull();
    expect(mergeRefPages([page(["a"], { nextCursor: 1 }), undefined])?.nextCursor).toBe(1);
  });
});

describe("base-ref choices", () => {
  const locals = [ref("main"), ref("dev")];
  const remotes = [
    ref("upstream/main", { isRemote: true, remoteName: "upstream" }),
    ref("origin/main", { isRemote: true, remoteName: "origin" }),
    ref("origin/topic", { isRemote: true, remoteName: "origin" }),
  ];

  it("pairs each local ref with origin's remote first and lists the unpaired remotes after", () => {
    const choices = buildBaseRefChoices(locals, remotes);
    expect(choices.map((choice) => [choice.id, choice.remote?.name ?? null])).toEqual([
      ["local:main", "origin/main"],
      ["local:dev", null],
      ["remote:upstream/main", "upstream/main"],
      ["remote:origin/topic", "origin/topic"],
    ]);
    expect(filterBaseRefChoices(choices, "  TOP ").map((choice) => choice.id)).toEqual(["remote:origin/topic"]);
    expect(filterBaseRefChoices(choices, "origin/main").map((choice) => choice.id)).toEqual(["local:main"]);
    expect(filterBaseRefChoices(choices, "")).toHaveLength(4);
  });
});

describe("firstRefPageError", () => {
  it("reads the first failed page, with a fallback for a blank message", () => {
    expect(firstRefPageError([{ error: null }, { error: null }])).toBeNull();
    expect(firstRefPageError([{ error: null }, { error: "not a git repository" }, { error: "later" }])).toBe("not a git repository");
    expect(firstRefPageError([{ error: "  " }])).toBe("Failed to load refs.");
  });
});
