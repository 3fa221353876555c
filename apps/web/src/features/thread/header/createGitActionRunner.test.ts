import type { GitRunStackedActionResult, VcsStatusResult } from "@kavri/contracts";
import { Exit } from "effect";
import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createGitActionRunner, type ToastOptions } from "./createGitActionRunner.ts";
import type { SourceControlActions } from "./headerState.ts";

const status = (patch: Partial<VcsStatusResult> = {}): VcsStatusResult => ({
  isRepo: true,
  hasPrimaryRemote: true,
  isDefaultRef: true,
  refName: "main",
  hasWorkingTreeChanges: true,
  workingTree: { files: [], insertions: 0, deletions: 0 },
  hasUpstream: true,
  aheadCount: 0,
  behindCount: 0,
  pr: null,
  ...patch,
});

const result = (patch: Partial<GitRunStackedActionResult> = {}): GitRunStackedActionResult => ({
  action: "commit_push",
  branch: { status: "skipped_not_requested" },
  commit: { status: "created" },
  push: { status: "pushed" },
  pr: { status: "skipped_not_requested" },
  toast: { title: "Pushed", cta: { kind: "none" } },
  ...patch,
});

const setup = (
  answer: Exit.Exit<GitRunStackedActionResult, unknown> = Exit.succeed(result()),
  current = status(),
  events: ReadonlyArray<Record<string, unknown>> = [],
) => {
  const toasts: Array<string> = [];
  const sent: Array<Record<string, unknown>> = [];
  const persisted: Array<string> = [];
  let ids = 0;
  const actions = {
    stacked: {
      run: vi.fn(async (input: Record<string, unknown>) => {
        const { onProgress, ...rest } = input;
        sent.push(rest);
        for (const event of events) (onProgress as (event: unknown) => void)({ actionId: rest["actionId"], cwd: "/repo", action: rest["action"], ...event });
        return answer;
      }),
      resetError: vi.fn(),
    },
    pull: { run: vi.fn(), resetError: vi.fn() },
  } as unknown as SourceControlActions;
  const describeToast = (options: ToastOptions) => `${options.type} ${options.title}${options.description ? ` | ${options.description}` : ""}`;
  let dispose = () => undefined as void;
  const runner = createRoot((disposeRoot) => {
    dispose = disposeRoot;
    const [statusValue] = createSignal<VcsStatusResult | null>(current);
    return createGitActionRunner({
      gitCwd: () => "/repo",
      status: statusValue,
      actions,
      toasts: {
        add: (options) => {
          toasts.push(`add ${describeToast(options)}`);
          return `t${++ids}`;
        },
        update: (id, options) => toasts.push(`update ${id} ${describeToast(options)}`),
        close: (id) => toasts.push(`close ${id}`),
      },
      persistThreadBranch: (branch) => persisted.push(branch),
      newActionId: () => "action-1",
      now: () => 0,
    });
  });
  return { runner, toasts, sent, persisted, dispose, actions };
};

describe("pushing to the default branch", () => {
  it("asks first; Abort runs nothing", async () => {
    const { runner, sent, dispose } = setup();
    await runner.run({ action: "commit_push", commitMessage: "msg" });
    expect(runner.pending()).toMatchObject({ action: "commit_push", branchName: "main", includesCommit: true, commitMessage: "msg" });
    runner.dropPending();
    expect(runner.pending()).toBeNull();
    expect(sent).toEqual([]);
    dispose();
  });

  it("the feature-branch path runs once, with a feature branch, without asking again", async () => {
    const { runner, sent, dispose } = setup(Exit.succeed(result({ branch: { status: "created", name: "kavri/20261216" } })));
    await runner.run({ action: "push", statusOverride: status({ hasWorkingTreeChanges: false, aheadCount: 1 }) });
    expect(runner.pending()).toMatchObject({ action: "push", includesCommit: false });
    runner.continuePending({ featureBranch: true });
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toEqual({ actionId: "action-1", action: "push", featureBranch: true });
    expect(runner.pending()).toBeNull();
    dispose();
  });
});

describe("a stacked action's toast", () => {
  it("a blank message sends none and starts at the generated-message stage; success records a created branch", async () => {
    const { runner, sent, toasts, persisted, dispose } = setup(
      Exit.succeed(result({ branch: { status: "created", name: "kavri/x" }, toast: { title: "Committed", description: "abc", cta: { kind: "none" } } })),
      status({ isDefaultRef: false }),
    );
    await runner.run({ action: "commit", commitMessage: "   ", filePaths: ["a.txt", "b.txt"] });
    expect(sent).toEqual([{ actionId: "action-1", action: "commit", filePaths: ["a.txt", "b.txt"] }]);
    expect(toasts).toEqual(["add loading Generating commit message... | Waiting for Git...", "update t1 success Committed | abc"]);
    expect(persisted).toEqual(["kavri/x"]);
    dispose();
  });

  it.each([
    ["fails", Exit.fail(new Error("Source control action 'commit' failed during commit.")), ["update t1 error Action failed | Source control action 'commit' failed during commit."], 1],
    ["is interrupted", Exit.interrupt(0 as never), ["close t1"], 0],
  ] as const)("turns into one final state when the action %s", async (_name, answer, tail, resets) => {
    const { runner, toasts, persisted, dispose, actions } = setup(answer as never, status({ isDefaultRef: false }));
    await runner.run({ action: "commit", commitMessage: "typed" });
    expect(toasts).toEqual(["add loading Committing... | Waiting for Git...", ...tail]);
    expect(persisted).toEqual([]);
    // The failure shown in its toast leaves the directory's action state.
    expect(vi.mocked(actions.stacked.resetError).mock.calls).toEqual(resets ? [[]] : []);
    dispose();
  });
});

describe("the progress toast's clock", () => {
  it("ticks only while an action runs: no timer wakes the page before or after", async () => {
    vi.useFakeTimers();
    try {
      const { runner, toasts, dispose, actions } = setup(Exit.succeed(result()), status({ isDefaultRef: false }));
      expect(vi.getTimerCount()).toBe(0);
      let answer: (value: unknown) => void = () => undefined;
      vi.mocked(actions.stacked.run).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)) as never);
      const running = runner.run({ action: "commit", commitMessage: "typed" });
      expect(vi.getTimerCount()).toBe(1);
      vi.advanceTimersByTime(2_000);
      expect(toasts.filter((line) => line.startsWith("update t1 loading"))).toHaveLength(2);
      answer(Exit.succeed(result({ toast: { title: "Committed", cta: { kind: "none" } } })));
      await running;
      expect(vi.getTimerCount()).toBe(0);
      expect(toasts.at(-1)).toBe("update t1 success Committed");
      dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a failed stacked action", () => {
  it.each([
    [
      "commit",
      "commit",
      "Could not write the commit message: no Claude model is selected for writing commit messages; pick one under Settings, General, Source control writer. Nothing was committed; type a message or fix the writer and try again.",
    ],
    // The commit was made: the step that failed says so, git's text says why.
    ["commit_push", "push", "remote: push rejected by policy\nTo ../origin.git\n ! [remote rejected] main -> main (pre-receive hook declined)\nerror: failed to push some refs to '../origin.git'"],
  ] as const)("%s failing during %s tells the step and the server's reason", async (action, phase, reason) => {
    const step = `Source control action '${action}' failed during ${phase}.`;
    const { runner, toasts, dispose } = setup(Exit.fail(new Error(step)) as never, status({ isDefaultRef: false }), [
      { kind: "action_started", phases: ["commit", "push"].slice(0, action === "commit" ? 1 : 2) },
      { kind: "action_failed", phase, message: `  ${reason}  ` },
    ]);
    await runner.run({ action });
    expect(toasts.at(-1)).toBe(`update t1 error Action failed | ${step} ${reason}`);
    dispose();
  });
});
