import { describe, expect, it } from "vitest";
import {
  resolveRunContextLabel,
  resolveDraftEnvModeAfterBranchChange,
  resolveEnvironmentOptionLabel,
  resolvePreviousWorktreeSeed,
  resolveStripCompact,
  shouldShowComposerContextStrip,
  shouldShowEnvironmentIndicator,
} from "./branchToolbar.logic.ts";

describe("resolveEnvironmentOptionLabel", () => {
  it.each([
    [true, "Local Environment", undefined, "This device"],
    [true, " LOCAL ", "local environment", "This device"],
    [true, "local", "Workstation", "Workstation"],
    [true, "Laptop", "Saved", "Laptop"],
    [false, " ", "Build box", "Build box"],
    [false, undefined, undefined, "env-7"],
    [false, "Runtime", "Saved", "Runtime"],
  ] as const)("primary=%s runtime=%j saved=%j", (isPrimary, runtimeLabel, savedLabel, expected) => {
    expect(resolveEnvironmentOptionLabel({ isPrimary, environmentId: "env-7", runtimeLabel, savedLabel })).toBe(expected);
  });
});

describe("strip visibility", () => {
  it("shows a lone remote environment, hides a lone primary outside a repository", () => {
    expect(shouldShowEnvironmentIndicator({ activeEnvironment: { isPrimary: false }, canPickEnvironment: false })).toBe(true);
    expect(shouldShowEnvironmentIndicator({ activeEnvironment: { isPrimary: true }, canPickEnvironment: false })).toBe(false);
    expect(shouldShowEnvironmentIndicator({ activeEnvironment: null, canPickEnvironment: true })).toBe(true);
    expect(shouldShowComposerContextStrip({ hasActiveProject: true, isGitRepo: false, showEnvironmentIndicator: false })).toBe(false);
    expect(shouldShowComposerContextStrip({ hasActiveProject: true, isGitRepo: false, showEnvironmentIndicator: true })).toBe(true);
    expect(shouldShowComposerContextStrip({ hasActiveProject: false, isGitRepo: true, showEnvironmentIndicator: true })).toBe(false);
  });
});

describe("resolveDraftEnvModeAfterBranchChange", () => {
  it.each([
    ["/wt/a", null, "local", "worktree"],
    [null, null, "worktree", "worktree"],
    [null, "/wt/a", "worktree", "local"],
    [null, null, "local", "local"],
  ] as const)("next=%j current=%j mode=%s", (nextWorktreePath, currentWorktreePath, effectiveEnvMode, expected) => {
    expect(resolveDraftEnvModeAfterBranchChange({ nextWorktreePath, currentWorktreePath, effectiveEnvMode })).toBe(expected);
  });
});

describe("resolvePreviousWorktreeSeed", () => {
  it("takes the latest other worktree, skipping the current one and unreadable times; ties keep the first", () => {
    const threads = [
      { branch: "a", worktreePath: "/wt/a", updatedAt: "2026-01-02T00:00:00Z" },
      { branch: "b", worktreePath: "/wt/b", updatedAt: "2026-01-02T00:00:00Z" },
      { branch: "cur", worktreePath: "/wt/current", updatedAt: "2027-01-01T00:00:00Z" },
      { branch: "bad", worktreePath: "/wt/bad", updatedAt: "not a time" },
      { branch: "none", worktreePath: null, updatedAt: "2028-01-01T00:00:00Z" },
      { branch: "old", worktreePath: "/wt/old", updatedAt: "2025-01-01T00:00:00Z" },
    ];
    expect(resolvePreviousWorktreeSeed({ threads, currentWorktreePath: "/wt/current" })).toEqual({ branch: "a", worktreePath: "/wt/a" });
    expect(resolvePreviousWorktreeSeed({ threads: threads.slice(2, 5), currentWorktreePath: "/wt/current" })).toBeNull();
  });
});

describe("resolveStripCompact", () => {
  it.each([
    [false, 300, 300, false],
    [false, 301, 300, true],
    [true, 290, 300, true],
    [true, 284, 300, false],
    [true, 999, 0, true],
    [false, 999, 0, false],
  ] as const)("compact=%s needed=%s available=%s", (compact, neededWidth, availableWidth, expected) => {
    expect(resolveStripCompact({ compact, neededWidth, availableWidth })).toBe(expected);
  });
});

describe("resolveRunContextLabel", () => {
  const remote = { label: "Build box" };
  it.each([
    ["the environment while its indicator shows", true, remote, false, "local", null, "Build box"],
    ["\"Run on\" for an environment not listed", true, null, false, "local", null, "Run on"],
    ["a locked worktree", false, null, true, "worktree", "/w/feature", "Worktree"],
    ["a locked checkout", false, null, true, "local", null, "Local checkout"],
    ["worktree mode", false, null, false, "worktree", null, "New worktree"],
    ["a draft already in a worktree", false, null, false, "local", "/w/feature", "Current worktree"],
    ["the checkout", false, null, false, "local", null, "Current checkout"],
  ] as const)("%s", (_name, showEnvironmentIndicator, activeEnvironment, workspaceLocked, effectiveEnvMode, activeWorktreePath, expected) => {
    expect(resolveRunContextLabel({ showEnvironmentIndicator, activeEnvironment, workspaceLocked, effectiveEnvMode, activeWorktreePath })).toBe(expected);
  });
});
