import type { VcsRef, VcsStatusResult, VcsStatusStreamEvent } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  applyGitStatusStreamEvent,
  buildTemporaryWorktreeBranchName,
  dedupeRemoteBranchesWithLocalMatches,
  deriveLocalBranchNameFromRemoteRef,
  isTemporaryWorktreeBranch,
} from "./gitRefs.ts";

describe("temporary worktree branches", () => {
  it("takes 8 hexadecimal digits from whatever the random source returns", () => {
    expect(buildTemporaryWorktreeBranchName(() => "1A2B3C4D-5E6F-4000-8000-000000000000")).toBe("kavricode/1a2b3c4d");
  });
  it.each([
    [" KavriCode/ABCDEF01 ", true],
    ["kavricode/1234567", false],
    ["kavricode/123456789", false],
    ["kavricode/1a2b3c4d-5e6f-4abc-9def-0123456789ab", true],
    ["kavricode/1a2b3c4d-5e6f-3abc-9def-0123456789ab", false],
    ["feature/12345678", false],
  ])("%j is temporary: %s", (name, expected) => {
    expect(isTemporaryWorktreeBranch(name)).toBe(expected);
  });
});

describe("remote refs", () => {
  const ref = (name: string, remoteName?: string): VcsRef =>
    ({ name, current: false, isDefault: false, worktreePath: null, ...(remoteName ? { isRemote: true, remoteName } : {}) }) as VcsRef;

  it("hides origin refs that mirror a local branch, keeping other remotes and order", () => {
    const refs = [ref("origin/feature/demo", "origin"), ref("feature/demo"), ref("upstream/feature/demo", "upstream"), ref("origin/only", "origin")];
    expect(dedupeRemoteBranchesWithLocalMatches(refs).map((item) => item.name)).toEqual([
      "feature/demo",
      "upstream/feature/demo",
      "origin/only",
    ]);
  });

  it.each([
    ["origin/main", "main"],
    ["/main", "/main"],
    ["main/", "main/"],
    ["main", "main"],
  ])("local name of %j is %j", (name, expected) => {
    expect(deriveLocalBranchNameFromRemoteRef(name)).toBe(expected);
  });
});

describe("applyGitStatusStreamEvent", () => {
  const local = {
    isRepo: true,
    hasPrimaryRemote: true,
    isDefaultRef: true,
    refName: "main",
    hasWorkingTreeChanges: false,
    workingTree: { files: [], insertions: 0, deletions: 0 },
  };
  const remote = { hasUpstream: true, aheadCount: 1, behindCount: 2, pr: null };
  const event = (value: unknown) => value as VcsStatusStreamEvent;

  it("treats a remote update before any status as a repository with no branch and no changes", () => {
    expect(applyGitStatusStreamEvent(undefined, event({ _tag: "remoteUpdated", remote: null }))).toEqual({
      isRepo: true,
      hasPrimaryRemote: false,
      isDefaultRef: false,
      refName: null,
      hasWorkingTreeChanges: false,
      workingTree: { files: [], insertions: 0, deletions: 0 },
      hasUpstream: false,
      aheadCount: 0,
      behindCount: 0,
      aheadOfDefaultCount: 0,
      pr: null,
    });
  });

  it("keeps the other half of the current status", () => {
    const current = applyGitStatusStreamEvent(undefined, event({ _tag: "snapshot", local, remote })) as VcsStatusResult;
    const updated = applyGitStatusStreamEvent(current, event({ _tag: "localUpdated", local: { ...local, refName: "dev" } }));
    expect(updated).toEqual({ ...local, refName: "dev", ...remote });
    expect(updated).not.toHaveProperty("aheadOfDefaultCount");
    expect(applyGitStatusStreamEvent(updated, event({ _tag: "remoteUpdated", remote: null }))).toMatchObject({
      refName: "dev",
      hasUpstream: false,
      aheadOfDefaultCount: 0,
    });
  });
});
