import { describe, expect, it } from "vitest";
import { planProjectScriptRun } from "./chatTerminals.logic.ts";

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
