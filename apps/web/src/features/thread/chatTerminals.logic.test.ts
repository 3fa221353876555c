import { describe, expect, it } from "vitest";
import {
  liveTerminalThreadKeys,
  decideTerminalToggle,
  planProjectScriptRun,
  resolveTerminalLaunchTarget,
  sameTerminalLaunchTarget,
  settleAwaitedTerminalToggle,
} from "./chatTerminals.logic.ts";

const base = {
  gitCwd: "/repo",
  workspaceRoot: "/repo",
  threadWorktreePath: null,
  activeTerminalId: "term-1",
  knownTerminalIds: ["term-1"],
  runningTerminalIds: [] as Array<string>,
  allocatableTerminalIds: ["term-1", "term-3"],
};

describe("project script placement", () => {
  it.each([
    { name: "an idle active terminal is reused", input: base, plan: { cwd: "/repo", worktreePath: null, terminalId: "term-1", createNewTerminal: false } },
    {
      name: "a busy active terminal (a running build) gets a new terminal beside it",
      input: { ...base, runningTerminalIds: ["term-1"] },
      plan: { cwd: "/repo", worktreePath: null, terminalId: "term-2", createNewTerminal: true },
    },
    {
      name: "a thread without terminals uses term-1",
      input: { ...base, activeTerminalId: "", knownTerminalIds: [], allocatableTerminalIds: [] },
      plan: { cwd: "/repo", worktreePath: null, terminalId: "term-1", createNewTerminal: false },
    },
    {
      name: "the options' directory and worktree (null included) win, and a new terminal when asked",
      input: { ...base, threadWorktreePath: "/wt", options: { cwd: "/elsewhere", worktreePath: null, preferNewTerminal: true } },
      plan: { cwd: "/elsewhere", worktreePath: null, terminalId: "term-2", createNewTerminal: true },
    },
    {
      name: "the thread's worktree without options",
      input: { ...base, gitCwd: null, threadWorktreePath: "/wt" },
      plan: { cwd: "/repo", worktreePath: "/wt", terminalId: "term-1", createNewTerminal: false },
    },
  ])("$name", ({ input, plan }) => {
    expect(planProjectScriptRun(input)).toEqual(plan);
  });
});

describe("where a thread's terminal starts", () => {
  it.each([
    {
      name: "a worktree known before its project waits for the project (no shell without KAVRICODE_PROJECT_ROOT)",
      input: { launchContext: null, gitCwd: "/wt", workspaceRoot: null, threadWorktreePath: "/wt" },
      target: null,
    },
    {
      name: "the project root, with the root as the project variable",
      input: { launchContext: null, gitCwd: "/repo", workspaceRoot: "/repo", threadWorktreePath: null },
      target: { cwd: "/repo", worktreePath: null, env: { KAVRICODE_PROJECT_ROOT: "/repo" } },
    },
    {
      name: "the thread's worktree, with both variables",
      input: { launchContext: null, gitCwd: "/wt", workspaceRoot: "/repo", threadWorktreePath: "/wt" },
      target: { cwd: "/wt", worktreePath: "/wt", env: { KAVRICODE_PROJECT_ROOT: "/repo", KAVRICODE_WORKTREE_PATH: "/wt" } },
    },
    {
      name: "a script's launch context wins, its missing worktree included",
      input: { launchContext: { cwd: "/repo/sub", worktreePath: null }, gitCwd: "/wt", workspaceRoot: "/repo", threadWorktreePath: "/wt" },
      target: { cwd: "/repo/sub", worktreePath: null, env: { KAVRICODE_PROJECT_ROOT: "/repo" } },
    },
  ])("$name", ({ input, target }) => {
    expect(resolveTerminalLaunchTarget(input)).toEqual(target);
  });

  it("treats targets with the same folder, worktree and variables as one", () => {
    const target = { cwd: "/wt", worktreePath: "/wt", env: { KAVRICODE_PROJECT_ROOT: "/repo", KAVRICODE_WORKTREE_PATH: "/wt" } };
    expect(sameTerminalLaunchTarget(target, { ...target, env: { ...target.env } })).toBe(true);
    expect(sameTerminalLaunchTarget(target, { ...target, env: { KAVRICODE_PROJECT_ROOT: "/other", KAVRICODE_WORKTREE_PATH: "/wt" } })).toBe(false);
    expect(sameTerminalLaunchTarget(target, { ...target, env: { KAVRICODE_PROJECT_ROOT: "/repo" } })).toBe(false);
    expect(sameTerminalLaunchTarget(target, null)).toBe(false);
  });
});

describe("the drawer toggle", () => {
  const closedEmpty = { hasThread: true, awaitingFolder: false, drawerOpen: false, terminalCount: 0, hasTarget: true };
  it.each([
    { name: "no thread: nothing", input: { ...closedEmpty, hasThread: false }, step: { kind: "none" } },
    { name: "a closed drawer without terminals opens its first terminal", input: closedEmpty, step: { kind: "open-first" } },
    { name: "pressed before the folder is known, the press is kept", input: { ...closedEmpty, hasTarget: false }, step: { kind: "await-folder" } },
    { name: "a second press before the folder is known takes it back", input: { ...closedEmpty, hasTarget: false, awaitingFolder: true }, step: { kind: "withdraw" } },
    { name: "a closed drawer with terminals shows them, folder or not", input: { ...closedEmpty, terminalCount: 2, hasTarget: false }, step: { kind: "set-open", open: true } },
    { name: "an open drawer closes", input: { ...closedEmpty, drawerOpen: true, terminalCount: 1 }, step: { kind: "set-open", open: false } },
  ])("$name", ({ input, step }) => {
    expect(decideTerminalToggle(input)).toEqual(step);
  });

  it.each([
    { name: "nothing awaited", input: { awaitingKey: null, activeKey: "e:t1", hasTarget: true, terminalCount: 0 }, outcome: "idle" },
    { name: "the folder still unknown", input: { awaitingKey: "e:t1", activeKey: "e:t1", hasTarget: false, terminalCount: 0 }, outcome: "wait" },
    { name: "the folder arrives: the first terminal opens", input: { awaitingKey: "e:t1", activeKey: "e:t1", hasTarget: true, terminalCount: 0 }, outcome: "open-first" },
    {
      name: "the folder arrives after the drawer got terminals (restored layout): they show, no extra terminal",
      input: { awaitingKey: "e:t1", activeKey: "e:t1", hasTarget: true, terminalCount: 1 },
      outcome: "show",
    },
    {
      name: "another thread shows (the press's thread had no folder, or was left): the press is forgotten",
      input: { awaitingKey: "e:t1", activeKey: "e:t2", hasTarget: true, terminalCount: 0 },
      outcome: "drop",
    },
    { name: "the thread goes away", input: { awaitingKey: "e:t1", activeKey: null, hasTarget: false, terminalCount: 0 }, outcome: "drop" },
  ])("awaiting the folder: $name", ({ input, outcome }) => {
    expect(settleAwaitedTerminalToggle(input)).toBe(outcome);
  });
});

describe("liveTerminalThreadKeys", () => {
  it("sweeps nothing until every environment has loaded, then keeps server threads, drafts and the shown thread", () => {
    const input = { serverThreadKeys: ["e:t1"], draftThreads: [{ environmentId: "e", threadId: "d1" }], activeThreadKey: "e:t9", catalogReady: true, environmentCount: 1 };
    expect(liveTerminalThreadKeys({ ...input, environmentsLoaded: false })).toBeNull();
    expect([...(liveTerminalThreadKeys({ ...input, environmentsLoaded: true }) ?? [])].sort()).toEqual(["e:d1", "e:t1", "e:t9"]);
  });

  it("sweeps nothing on a page that has not read its catalogue (no environment is loaded yet, so all look loaded)", () => {
    const input = { serverThreadKeys: [], draftThreads: [], activeThreadKey: null, environmentsLoaded: true };
    expect(liveTerminalThreadKeys({ ...input, catalogReady: false, environmentCount: 0 })).toBeNull();
    expect(liveTerminalThreadKeys({ ...input, catalogReady: true, environmentCount: 0 })).toBeNull();
  });
});
