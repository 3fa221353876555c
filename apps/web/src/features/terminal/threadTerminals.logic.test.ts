import { describe, expect, it, vi } from "vitest";
import {
  buildTerminalOpenInput,
  closeTerminalWithExitFallback,
  serverTerminalIdsStrictSubsetOfClient,
  terminalIdListsEqual,
  type TerminalCommandOutcome,
} from "./threadTerminals.logic.ts";

describe("thread terminals", () => {
  it("builds the open input with a worktree path only when there is one and a size only when pinned", () => {
    expect(buildTerminalOpenInput({ threadId: "t", terminalId: "term-2", cwd: "/p", worktreePath: null, env: { A: "1" } })).toEqual({
      threadId: "t",
      terminalId: "term-2",
      cwd: "/p",
      env: { A: "1" },
    });
    expect(
      buildTerminalOpenInput({ threadId: "t", terminalId: "term-2", cwd: "/w", worktreePath: "/w", env: {}, size: { cols: 120, rows: 30 } }),
    ).toEqual({ threadId: "t", terminalId: "term-2", cwd: "/w", worktreePath: "/w", env: {}, cols: 120, rows: 30 });
  });

  it.each([
    { server: ["term-1"], client: ["term-1", "term-2"], subset: true },
    { server: ["term-1", "term-2"], client: ["term-2", "term-1"], subset: false },
    { server: ["term-3"], client: ["term-1", "term-2"], subset: false },
    { server: [], client: ["term-1"], subset: true },
  ])("server $server against client $client", ({ server, client, subset }) => {
    expect(serverTerminalIdsStrictSubsetOfClient(server, client)).toBe(subset);
  });

  it("compares id lists regardless of order", () => {
    expect(terminalIdListsEqual(["a", "b"], ["b", "a"])).toBe(true);
    expect(terminalIdListsEqual(["a"], ["a", "b"])).toBe(false);
  });

  it.each<{ outcome: TerminalCommandOutcome; exits: number }>([
    { outcome: "ok", exits: 0 },
    { outcome: "interrupted", exits: 0 },
    { outcome: "failed", exits: 1 },
  ])("types exit after a close that is $outcome: $exits time(s)", async ({ outcome, exits }) => {
    const writeExit = vi.fn(async () => undefined);
    await closeTerminalWithExitFallback(async () => outcome, writeExit);
    expect(writeExit).toHaveBeenCalledTimes(exits);
  });
});
