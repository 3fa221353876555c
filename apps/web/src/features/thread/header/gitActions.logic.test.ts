import type { GitActionProgressEvent } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import {
  applyGitActionProgressEvent,
  buildGitActionProgressStages,
  buildMenuItems,
  createGitActionProgressState,
  formatElapsedDescription,
  getMenuActionDisabledReason,
  openWorkingTreeFile,
  requiresDefaultBranchConfirmation,
  resolveDefaultBranchActionDialogCopy,
  resolveDraftBranchFollow,
  resolveLiveThreadBranchUpdate,
  resolveProgressDescription,
  resolveQuickAction,
  resolveQuickActionIconName,
  resolveThreadBranchUpdate,
  type GitStatusFacts,
} from "./gitActions.logic.ts";

const status = (patch: Partial<GitStatusFacts> = {}): GitStatusFacts => ({
  refName: "feature",
  hasWorkingTreeChanges: false,
  aheadCount: 0,
  behindCount: 0,
  hasUpstream: true,
  ...patch,
});

describe("resolveQuickAction", () => {
  it.each([
    ["running", status({ hasWorkingTreeChanges: true }), true, false, true, { label: "Commit", kind: "show_hint", hint: "Git action in progress." }],
    ["no status", null, false, false, true, { label: "Commit", kind: "show_hint", hint: "Git status is unavailable." }],
    ["detached", status({ refName: null, hasWorkingTreeChanges: true }), false, false, true, { hint: "Create and checkout a ref before pushing." }],
    ["changes, no upstream, no remote", status({ hasWorkingTreeChanges: true, hasUpstream: false }), false, false, false, { label: "Commit", kind: "run_action", action: "commit", disabled: false }],
    ["changes, upstream, no origin", status({ hasWorkingTreeChanges: true }), false, false, false, { label: "Commit & push", action: "commit_push" }],
    ["no upstream, no remote", status({ hasUpstream: false, aheadCount: 2 }), false, false, false, { label: "Push", disabled: true, hint: 'Add an "origin" remote before pushing.' }],
    ["no upstream, nothing beyond the default branch", status({ hasUpstream: false, aheadOfDefaultCount: 0 }), false, false, true, { label: "Push", hint: "No local commits to push." }],
    ["no upstream, nothing counted", status({ hasUpstream: false }), false, false, true, { label: "Push", hint: "No local commits to push." }],
    // A new branch: nothing to count against an upstream, its commits beyond the default branch are what a push publishes.
    ["a new branch with a commit", status({ hasUpstream: false, aheadCount: 0, aheadOfDefaultCount: 1 }), false, false, true, { label: "Push", action: "push", disabled: false }],
    ["a new branch's upstream count is not read", status({ hasUpstream: false, aheadCount: 3, aheadOfDefaultCount: 0 }), false, false, true, { label: "Push", disabled: true }],
    ["upstream, only ahead of the default branch", status({ aheadOfDefaultCount: 4 }), false, false, true, { label: "Commit", disabled: true, hint: "Branch is up to date. No action needed." }],
    ["diverged", status({ aheadCount: 1, behindCount: 2 }), false, false, true, { label: "Sync ref", disabled: true, hint: "Branch has diverged from upstream. Rebase/merge first." }],
    ["behind", status({ behindCount: 2 }), false, false, true, { label: "Pull", kind: "run_pull", disabled: false }],
    ["default branch ahead", status({ refName: "main", aheadCount: 1 }), false, true, true, { label: "Push", action: "commit_push" }],
    // The server counts what no remote has on a default branch that was never pushed.
    ["default branch never pushed", status({ refName: "main", hasUpstream: false, aheadOfDefaultCount: 1 }), false, true, true, { label: "Push", action: "commit_push", disabled: false }],
    ["up to date", status(), false, false, true, { label: "Commit", disabled: true, hint: "Branch is up to date. No action needed." }],
  ] as const)("%s", (_name, facts, busy, isDefault, remote, expected) => {
    expect(resolveQuickAction(facts, busy, isDefault, remote)).toMatchObject(expected);
  });

  it("picks an icon per kind", () => {
    expect(resolveQuickActionIconName(resolveQuickAction(status({ behindCount: 1 }), false))).toBe("info");
    expect(resolveQuickActionIconName(resolveQuickAction(status({ hasWorkingTreeChanges: true, hasUpstream: false }), false, false, false))).toBe("commit");
    expect(resolveQuickActionIconName(resolveQuickAction(status({ aheadCount: 1 }), false))).toBe("push");
    expect(resolveQuickActionIconName(resolveQuickAction(status(), false))).toBe("commit");
    expect(resolveQuickActionIconName(resolveQuickAction(status({ aheadCount: 1, behindCount: 1 }), false))).toBe("info");
  });
});

describe("menu items", () => {
  it("never lists Push without a primary remote", () => {
    expect(buildMenuItems(status({ aheadCount: 3 }), false, false).map((item) => item.id)).toEqual(["commit"]);
    expect(buildMenuItems(null, false)).toEqual([]);
  });

  it.each([
    ["busy", status({ hasWorkingTreeChanges: true }), true, true, "Git action in progress.", "Git action in progress."],
    ["clean and nothing ahead", status(), false, true, "Worktree is clean. Make changes before committing.", "No local commits to push."],
    ["detached", status({ refName: null, aheadCount: 1 }), false, true, "Worktree is clean. Make changes before committing.", "Detached HEAD: checkout a refName before pushing."],
    ["changes, nothing ahead", status({ hasWorkingTreeChanges: true }), false, true, null, "Commit or stash local changes before pushing."],
    ["behind", status({ aheadCount: 1, behindCount: 1 }), false, true, "Worktree is clean. Make changes before committing.", "Branch is behind upstream. Pull/rebase before pushing."],
    ["ahead", status({ aheadCount: 1 }), false, true, "Worktree is clean. Make changes before committing.", null],
  ] as const)("reasons when %s", (_name, facts, busy, remote, commitReason, pushReason) => {
    const items = buildMenuItems(facts, busy, remote);
    const reason = (id: string) =>
      getMenuActionDisabledReason({ item: items.find((item) => item.id === id)!, gitStatus: facts, isBusy: busy, hasPrimaryRemote: remote });
    expect(reason("commit")).toBe(commitReason);
    expect(reason("push")).toBe(pushReason);
  });

  it("a push with no upstream is possible through the primary remote", () => {
    const items = buildMenuItems(status({ hasUpstream: false, aheadOfDefaultCount: 1 }), false, true);
    expect(items.find((item) => item.id === "push")?.disabled).toBe(false);
    const nothing = status({ hasUpstream: false, aheadOfDefaultCount: 0 });
    const push = buildMenuItems(nothing, false, true).find((item) => item.id === "push")!;
    expect(push.disabled).toBe(true);
    expect(getMenuActionDisabledReason({ item: push, gitStatus: nothing, isBusy: false, hasPrimaryRemote: true })).toBe("No local commits to push.");
  });
});

describe("default branch confirmation", () => {
  it("asks only on the default branch for pushes", () => {
    expect(requiresDefaultBranchConfirmation("push", true)).toBe(true);
    expect(requiresDefaultBranchConfirmation("commit_push", true)).toBe(true);
    expect(requiresDefaultBranchConfirmation("commit", true)).toBe(false);
    expect(requiresDefaultBranchConfirmation("push", false)).toBe(false);
  });

  it("words the dialog by whether a commit is included", () => {
    expect(resolveDefaultBranchActionDialogCopy({ action: "push", branchName: "main", includesCommit: false })).toEqual({
      title: "Push to default ref?",
      description:
        'This action will push local commits on "main". You can continue on this ref or create a feature ref and run the same action there.',
      continueLabel: "Push to main",
    });
    const withCommit = resolveDefaultBranchActionDialogCopy({ action: "commit_push", branchName: "main", includesCommit: true });
    expect(withCommit.title).toBe("Commit & push to default ref?");
    expect(withCommit.description.startsWith('This action will commit and push changes on "main".')).toBe(true);
    expect(withCommit.continueLabel).toBe("Commit & push to main");
  });
});

describe("buildGitActionProgressStages", () => {
  it.each([
    [{ action: "push", hasCustomCommitMessage: false, hasWorkingTreeChanges: true }, ["Pushing..."]],
    [{ action: "push", hasCustomCommitMessage: false, hasWorkingTreeChanges: false, pushTarget: "origin/main" }, ["Pushing to origin/main..."]],
    [{ action: "commit", hasCustomCommitMessage: true, hasWorkingTreeChanges: true }, ["Committing..."]],
    [{ action: "commit", hasCustomCommitMessage: false, hasWorkingTreeChanges: true }, ["Generating commit message...", "Committing..."]],
    [{ action: "commit_push", hasCustomCommitMessage: false, hasWorkingTreeChanges: false }, ["Pushing..."]],
    [
      { action: "commit_push", hasCustomCommitMessage: true, hasWorkingTreeChanges: true, featureBranch: true },
      ["Preparing feature ref...", "Committing...", "Pushing..."],
    ],
  ] as const)("%j", (input, expected) => {
    expect(buildGitActionProgressStages(input)).toEqual(expected);
  });
});

describe("progress state", () => {
  const base = { actionId: "a1", cwd: "/repo", action: "commit" as const };
  const event = (patch: Record<string, unknown>) => ({ ...base, ...patch }) as unknown as GitActionProgressEvent;
  const start = createGitActionProgressState("a1", "Committing...");

  it("follows phases and hooks; a hook finished before any phase label falls back to committing", () => {
    let state = applyGitActionProgressEvent(start, event({ kind: "phase_started", phase: "commit", label: "Committing..." }), { cwd: "/repo", nowMs: 1_000 })!;
    state = applyGitActionProgressEvent(state, event({ kind: "hook_started", hookName: "pre-commit" }), { cwd: "/repo", nowMs: 2_000 })!;
    expect(state.title).toBe("Running pre-commit...");
    state = applyGitActionProgressEvent(state, event({ kind: "hook_output", hookName: "pre-commit", stream: "stdout", text: "lint ok" }), { nowMs: 2_500 })!;
    expect(resolveProgressDescription(state, 9_000)).toBe("lint ok");
    state = applyGitActionProgressEvent(state, event({ kind: "hook_finished", hookName: "pre-commit", exitCode: 0, durationMs: 5 }), { nowMs: 3_000 })!;
    expect(state).toMatchObject({ title: "Committing...", hookName: null, lastOutputLine: null, phaseStartedAtMs: 1_000 });
    state = applyGitActionProgressEvent(state, event({ kind: "phase_started", phase: "push", label: "Pushing..." }), { nowMs: 4_000 })!;
    expect(state.title).toBe("Pushing...");
    expect(resolveProgressDescription(state, 65_000)).toBe("Running for 1m 1s");

    const noLabel = { ...start, currentPhaseLabel: null };
    expect(applyGitActionProgressEvent(noLabel, event({ kind: "hook_finished", hookName: "h", exitCode: 0, durationMs: 1 }), { nowMs: 0 })?.title).toBe(
      "Committing...",
    );
  });

  it("ignores events of another repository, another action, and the terminal ones", () => {
    expect(applyGitActionProgressEvent(start, event({ kind: "action_started", phases: [], cwd: "/other" }), { cwd: "/repo", nowMs: 0 })).toBeNull();
    expect(applyGitActionProgressEvent(start, event({ kind: "action_started", phases: [], actionId: "a2" }), { nowMs: 0 })).toBeNull();
    expect(applyGitActionProgressEvent(start, event({ kind: "action_failed", phase: null, message: "x" }), { nowMs: 0 })).toBeNull();
  });

  it.each([
    [null, 0, undefined],
    [0, 59_000, "Running for 59s"],
    [0, 61_000, "Running for 1m 1s"],
    [5_000, 1_000, "Running for 0s"],
  ] as const)("formatElapsedDescription(%s, %s)", (started, now, expected) => {
    expect(formatElapsedDescription(started, now)).toBe(expected);
  });
});

describe("branch write-back", () => {
  it("records a branch only when the action created one", () => {
    expect(resolveThreadBranchUpdate({ branch: { status: "created", name: "kavri/20260101" } })).toEqual({ branch: "kavri/20260101" });
    expect(resolveThreadBranchUpdate({ branch: { status: "skipped_not_requested" } })).toBeNull();
  });

  it.each([
    ["no status", "a", null, null],
    ["checkout detached", "a", { refName: null }, null],
    ["same branch", "a", { refName: "a" }, null],
    ["own branch onto temporary", "feature", { refName: "kavricode/1a2b3c4d" }, null],
    ["temporary onto own", "kavricode/1a2b3c4d", { refName: "feature" }, "feature"],
    ["moved", "a", { refName: "b" }, "b"],
    ["none recorded", null, { refName: "b" }, "b"],
  ] as const)("live update: %s", (_name, threadBranch, gitStatus, expected) => {
    expect(resolveLiveThreadBranchUpdate({ threadBranch, gitStatus })).toBe(expected);
  });
});

describe("resolveDraftBranchFollow", () => {
  const draft = (patch: Partial<{ branch: string | null; worktreePath: string | null; envMode: "local" | "worktree"; promotedTo: unknown }> = {}) => ({
    branch: "main",
    worktreePath: null,
    envMode: "local" as const,
    promotedTo: null,
    ...patch,
  });
  const onFeature = { refName: "feature/x" };
  it.each([
    { name: "a local draft follows the checkout", input: { isServerThread: false, draft: draft(), actionRunning: false, gitStatus: onFeature }, expected: "feature/x" },
    { name: "a draft already on the branch stays", input: { isServerThread: false, draft: draft({ branch: "feature/x" }), actionRunning: false, gitStatus: onFeature }, expected: null },
    { name: "a server thread never follows", input: { isServerThread: true, draft: draft(), actionRunning: false, gitStatus: onFeature }, expected: null },
    { name: "a promoted draft never follows", input: { isServerThread: false, draft: draft({ promotedTo: { threadId: "t" } }), actionRunning: false, gitStatus: onFeature }, expected: null },
    { name: "nothing moves while an action runs", input: { isServerThread: false, draft: draft(), actionRunning: true, gitStatus: onFeature }, expected: null },
    { name: "a draft choosing a new worktree's base stays", input: { isServerThread: false, draft: draft({ envMode: "worktree" }), actionRunning: false, gitStatus: onFeature }, expected: null },
    { name: "a draft in its worktree follows it", input: { isServerThread: false, draft: draft({ envMode: "worktree", worktreePath: "/wt" }), actionRunning: false, gitStatus: onFeature }, expected: "feature/x" },
    { name: "no status yet, nothing", input: { isServerThread: false, draft: draft(), actionRunning: false, gitStatus: null }, expected: null },
  ])("$name", ({ input, expected }) => {
    expect(resolveDraftBranchFollow(input)).toBe(expected);
  });
});

describe("opening a changed file", () => {
  it.each([
    ["a path of the repository", "src/a.ts", "/home/ada/repo", "/home/ada/repo/src/a.ts"],
    ["a position kept", "src/a.ts:12:3", "/home/ada/repo/", "/home/ada/repo/src/a.ts:12:3"],
    ["an absolute path as it is", "/etc/hosts", "/home/ada/repo", "/etc/hosts"],
    ["a home path under the repository's home", "~/notes.md", "/home/ada/repo", "/home/ada/notes.md"],
    ["a Windows repository", "src/a.ts", "C:\\Users\\ada\\repo", "C:\\Users\\ada\\repo\\src\\a.ts"],
  ])("resolves %s against the repository's folder", async (_name, path, gitCwd, target) => {
    const open = vi.fn(async () => "vscode");
    expect(await openWorkingTreeFile(path, gitCwd, open)).toBeNull();
    expect(open).toHaveBeenCalledWith(target);
  });

  it("needs the repository's folder and hands back the editor's failure", async () => {
    const open = vi.fn(async () => {
      throw new Error("No available editor can open /r/a.ts in environment env.");
    });
    expect(await openWorkingTreeFile("a.ts", null, open)).toEqual({ message: "Editor opening is unavailable." });
    expect(open).not.toHaveBeenCalled();
    expect(await openWorkingTreeFile("a.ts", "/r", open)).toEqual({ message: "No available editor can open /r/a.ts in environment env." });
  });
});
