import { describe, expect, it, vi } from "vitest";
import { buildBranchMismatchNotification } from "./branchMismatchNotice.logic.ts";

const input = (restoring: boolean) => ({
  key: "env:t1:main:feature",
  show: true,
  mismatch: { threadBranch: "feature", currentBranch: "main" },
  threadRef: { environmentId: "env", threadId: "t1" },
  restoring,
  onRestore: vi.fn(),
  onDismiss: vi.fn(),
});

describe("the branch mismatch notice", () => {
  it("names both branches and offers the restore action, disabled while it runs", () => {
    const idle = buildBranchMismatchNotification(input(false));
    expect(idle).toMatchObject({
      id: "branch-mismatch:env:t1:main:feature",
      type: "info",
      title: "Branch changed, was feature",
      description: "This thread last ran on feature. Sending will continue on main.",
    });
    expect(idle?.actions).toEqual([expect.objectContaining({ id: "restore", label: "Restore branch", disabled: false })]);
    expect(buildBranchMismatchNotification(input(true))?.actions).toEqual([expect.objectContaining({ id: "restore", label: "Restoring...", disabled: true })]);
  });

  it("says nothing while hidden or without a mismatch", () => {
    expect(buildBranchMismatchNotification({ ...input(false), show: false })).toBeNull();
    expect(buildBranchMismatchNotification({ ...input(false), mismatch: null })).toBeNull();
    expect(buildBranchMismatchNotification({ ...input(false), key: null })).toBeNull();
  });
});
